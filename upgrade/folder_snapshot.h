// What stood in the unpack folder before an install, so that a failed install can leave the
// folder as it found it: every entry below it by its path (no link followed, however deep), and
// a copy of each regular file (a script may append to a file in place, which a link to it would
// share), kept in a private folder beside them. The private folder also holds the record of the
// entries, so that an install cut short (the program killed) is undone at the next start.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

// Removes whatever stands at `path` (a host path): a file, a link (never what it points at), a
// folder with all it holds, however deep. 0, or -1 when something is still there.
int qf_tree_remove(const std::string &path);

// The private folders' names begin with this.
constexpr const char *FOLDER_SNAPSHOT_PREFIX = ".qf_install_";

class folder_snapshot {
public:
    folder_snapshot() = default;
    ~folder_snapshot();
    folder_snapshot(const folder_snapshot &) = delete;
    folder_snapshot &operator=(const folder_snapshot &) = delete;

    // Records the folder `dir` (a path on the host). The file `linked` at its top (the package:
    // large, and removed after a failed install anyway) is kept by a link rather than a copy.
    // False, with a message, when it cannot.
    bool take(const std::string &dir, const std::string &linked = "");
    // The record a snapshot of `dir` left in its private folder `keep_name` (an install cut
    // short). False when there is none (the snapshot was never finished).
    bool load(const std::string &dir, const std::string &keep_name);
    // Removes every entry that was not there (the folders the unpack made implicitly, names of
    // any bytes, files written through links inside the folder) or that took the place of one
    // that was, puts back what is missing and what was changed in place: the folder holds what
    // it held at take(). The private folder goes too.
    void restore();

    struct entry_s {
        mode_t mode = 0;       // type and permissions
        dev_t dev = 0;
        ino_t ino = 0;
        int64_t ctime_s = 0, ctime_ns = 0;  // the inode's last change
        std::string link;      // a symbolic link's target
        long kept = -1;        // a regular file's copy in the private folder
    };

private:
    bool save_record(int keep_fd) const;
    void drop();
    std::string dir_;
    std::string keep_name_;    // the private folder, directly below dir_
    std::string linked_;
    std::map<std::string, entry_s> entries_;  // by path below dir_; a folder before what it holds
};
