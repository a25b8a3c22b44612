#include "folder_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Deeper trees are left as they are (each level holds a descriptor while it is walked).
constexpr int kMaxDepth = 64;

std::string join(const std::string &rel, const std::string &name) { return rel.empty() ? name : rel + "/" + name; }

std::vector<std::string> names_in(int dir_fd, const std::string &skip)
{
    std::vector<std::string> names;
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return names;
    }
    while (const dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != skip) names.push_back(n);
    }
    ::closedir(d);
    return names;
}

// Calls fn(dir_fd, name, path, stat) for each entry below the folder open as `dir_fd`; a folder
// comes before what it holds, or after it when `post`. No link is followed. `skip` is left out
// at the top.
template <typename Fn>
void walk(int dir_fd, const std::string &rel, int depth, bool post, const std::string &skip, Fn &fn)
{
    for (const std::string &name : names_in(dir_fd, rel.empty() ? skip : std::string())) {
        struct stat st{};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = join(rel, name);
        if (!post) fn(dir_fd, name, path, st);
        if (S_ISDIR(st.st_mode) && depth < kMaxDepth) {
            const int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                walk(sub, path, depth + 1, post, skip, fn);
                ::close(sub);
            }
        }
        if (post) fn(dir_fd, name, path, st);
    }
}

// The folder that holds `path` (below the folder open as `root_fd`), reached without following a
// link; -1 when it is not there.
int open_parent(int root_fd, const std::string &path, std::string *leaf)
{
    int fd = ::dup(root_fd);
    size_t pos = 0;
    for (size_t slash; fd >= 0 && (slash = path.find('/', pos)) != std::string::npos; pos = slash + 1) {
        const int next = ::openat(fd, path.substr(pos, slash - pos).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    *leaf = path.substr(pos);
    return fd;
}

void remove_entry(int dir_fd, const std::string &name, const struct stat &st)
{
    ::unlinkat(dir_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
}

std::string link_target(int dir_fd, const std::string &name)
{
    char buf[4096];
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

int qf_tree_remove(const std::string &path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            auto gone = [](int dir_fd, const std::string &name, const std::string &, const struct stat &s) { remove_entry(dir_fd, name, s); };
            walk(fd, "", 0, true, {}, gone);
            ::close(fd);
        }
        return ::rmdir(path.c_str());
    }
    return ::unlink(path.c_str());
}

folder_snapshot::~folder_snapshot() { drop(); }

bool folder_snapshot::take(const std::string &dir)
{
    drop();
    dir_ = dir;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("**** %s cannot be read: a failed install cannot be undone\n", dir.c_str());
        return false;
    }
    struct stat top{};
    ::fstat(fd, &top);
    entries_[""] = entry_s{top.st_mode, top.st_dev, top.st_ino, {}, -1};
    // A name no package can know in advance, readable by the installer alone.
    std::string keep = dir + "/.qf_install_XXXXXX";
    if (::mkdtemp(keep.data())) keep_name_ = keep.substr(keep.rfind('/') + 1);
    const int keep_fd = keep_name_.empty() ? -1 : ::openat(fd, keep_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    long kept = 0;
    auto record = [&](int dir_fd, const std::string &name, const std::string &path, const struct stat &st) {
        entry_s e{st.st_mode, st.st_dev, st.st_ino, {}, -1};
        if (S_ISLNK(st.st_mode)) e.link = link_target(dir_fd, name);
        if (S_ISREG(st.st_mode) && keep_fd >= 0 &&
            ::linkat(dir_fd, name.c_str(), keep_fd, std::to_string(kept).c_str(), 0) == 0)
            e.kept = kept++;
        entries_[path] = std::move(e);
    };
    walk(fd, "", 0, false, keep_name_, record);
    if (keep_fd >= 0) ::close(keep_fd);
    ::close(fd);
    return true;
}

void folder_snapshot::restore()
{
    if (dir_.empty()) return;
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // What is there now and was not, or stands where something else stood, goes (what a folder
    // holds before the folder).
    auto sweep = [&](int dir_fd, const std::string &name, const std::string &path, const struct stat &st) {
        const auto it = entries_.find(path);
        if (it == entries_.end()) return remove_entry(dir_fd, name, st);
        const entry_s &e = it->second;
        if ((st.st_mode & S_IFMT) != (e.mode & S_IFMT)) return remove_entry(dir_fd, name, st);
        if (S_ISDIR(st.st_mode)) {
            if ((st.st_mode & 07777) != (e.mode & 07777)) ::fchmodat(dir_fd, name.c_str(), e.mode & 07777, 0);
            return;
        }
        const bool same = st.st_dev == e.dev && st.st_ino == e.ino && (!S_ISLNK(st.st_mode) || link_target(dir_fd, name) == e.link);
        // A replaced file goes only when the old one can be put back.
        if (!same && (!S_ISREG(st.st_mode) || e.kept >= 0)) remove_entry(dir_fd, name, st);
    };
    walk(fd, "", 0, true, keep_name_, sweep);

    // What is missing comes back, a folder before what it holds.
    const int keep_fd = keep_name_.empty() ? -1 : ::openat(fd, keep_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (const auto &[path, e] : entries_) {
        if (path.empty()) continue;
        std::string leaf;
        const int parent = open_parent(fd, path, &leaf);
        if (parent < 0) continue;
        struct stat st{};
        if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            int r = 0;
            if (S_ISDIR(e.mode)) {
                r = ::mkdirat(parent, leaf.c_str(), e.mode & 07777);
                if (r == 0) ::fchmodat(parent, leaf.c_str(), e.mode & 07777, 0);  // past the umask
            } else if (S_ISREG(e.mode)) {
                r = e.kept >= 0 && keep_fd >= 0 ? ::linkat(keep_fd, std::to_string(e.kept).c_str(), parent, leaf.c_str(), 0) : -1;
            } else if (S_ISLNK(e.mode)) {
                r = ::symlinkat(e.link.c_str(), parent, leaf.c_str());
            } else if (S_ISFIFO(e.mode)) {
                r = ::mkfifoat(parent, leaf.c_str(), e.mode & 07777);
                if (r == 0) ::fchmodat(parent, leaf.c_str(), e.mode & 07777, 0);
            } else {
                r = -1;
            }
            if (r != 0) std::printf("**** %s/%s could not be put back\n", dir_.c_str(), path.c_str());
        }
        ::close(parent);
    }
    if (keep_fd >= 0) ::close(keep_fd);
    struct stat top{};
    if (::fstat(fd, &top) == 0 && (top.st_mode & 07777) != (entries_[""].mode & 07777)) ::fchmod(fd, entries_[""].mode & 07777);
    ::close(fd);
    drop();
}

void folder_snapshot::drop()
{
    if (!keep_name_.empty()) {
        const int fd = ::open((dir_ + "/" + keep_name_).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            for (const std::string &n : names_in(fd, {})) ::unlinkat(fd, n.c_str(), 0);
            ::close(fd);
        }
        ::rmdir((dir_ + "/" + keep_name_).c_str());
    }
    keep_name_.clear();
    entries_.clear();
    dir_.clear();
}
