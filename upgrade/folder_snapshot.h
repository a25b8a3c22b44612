// What stood in the unpack folder before an install, so that a failed install can leave the
// folder as it found it: every entry below it by its path (no link followed), and a hard link to
// each regular file, kept in a private folder beside them (tar replaces a file by unlinking it,
// so the kept link still holds the old one).
#pragma once

#include <map>
#include <string>
#include <sys/types.h>

// Removes whatever stands at `path` (a host path): a file, a link (never what it points at), a
// folder with all it holds. 0, or -1 when something is still there.
int qf_tree_remove(const std::string &path);

class folder_snapshot {
public:
    folder_snapshot() = default;
    ~folder_snapshot();
    folder_snapshot(const folder_snapshot &) = delete;
    folder_snapshot &operator=(const folder_snapshot &) = delete;

    // Records the folder `dir` (a path on the host). False, with a message, when it cannot.
    bool take(const std::string &dir);
    // Removes every entry that was not there (the folders the unpack made implicitly, names
    // of any bytes, files written through links inside the folder) or that took the place of
    // one that was, and puts back what is missing: the folder holds what it held at take().
    void restore();

    struct entry_s {
        mode_t mode = 0;       // type and permissions
        dev_t dev = 0;
        ino_t ino = 0;
        std::string link;      // a symbolic link's target
        long kept = -1;        // a regular file's hard link in the private folder
    };

private:
    void drop();
    std::string dir_;
    std::string keep_name_;    // the private folder, directly below dir_
    std::map<std::string, entry_s> entries_;  // by path below dir_; a folder before what it holds
};
