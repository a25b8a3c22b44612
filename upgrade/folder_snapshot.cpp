#include "folder_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kRecord[] = "record";
constexpr char kRecordMagic[] = "QFSNAP2";

std::string join(const std::string &rel, const std::string &name) { return rel.empty() ? name : rel + "/" + name; }

std::string parent_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string leaf_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> names_in(int dir_fd)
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
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    return names;
}

// The folder `rel` below the folder open as `root_fd`, reached a name at a time without following
// a link; -1 when it is not there. One descriptor at a time, however deep.
int open_dir(int root_fd, const std::string &rel)
{
    int fd = ::dup(root_fd);
    for (size_t pos = 0; fd >= 0 && pos < rel.size();) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        const int next = ::openat(fd, rel.substr(pos, slash - pos).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        pos = slash + 1;
    }
    return fd;
}

// The last folder opened by path, kept open while its entries are worked on.
class dir_cache {
public:
    explicit dir_cache(int root_fd) : root_(root_fd) {}
    ~dir_cache() { close(); }
    dir_cache(const dir_cache &) = delete;
    dir_cache &operator=(const dir_cache &) = delete;
    int get(const std::string &rel)
    {
        if (fd_ < 0 || rel != rel_) {
            close();
            fd_ = open_dir(root_, rel);
            rel_ = rel;
        }
        return fd_;
    }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int root_;
    int fd_ = -1;
    std::string rel_;
};

struct found {
    std::string path;
    struct stat st;
};

// Every entry below the folder open as `root_fd`, each folder before what it holds; no link is
// followed and no depth is too deep. The names in `skip` are left out at the top.
std::vector<found> list_tree(int root_fd, const std::vector<std::string> &skip)
{
    std::vector<found> out;
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string rel = folders.back();
        folders.pop_back();
        const int fd = open_dir(root_fd, rel);
        if (fd < 0) continue;
        for (const std::string &name : names_in(fd)) {
            bool skipped = false;
            for (const std::string &s : skip) skipped = skipped || (rel.empty() && name == s);
            struct stat st{};
            if (skipped || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            out.push_back({join(rel, name), st});
            if (S_ISDIR(st.st_mode)) folders.push_back(out.back().path);
        }
        ::close(fd);
    }
    return out;
}

void remove_entry(int dir_fd, const std::string &name, const struct stat &st)
{
    ::unlinkat(dir_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
}

// Removes everything below the folder open as `root_fd`, what a folder holds before the folder.
void empty_tree(int root_fd, const std::vector<std::string> &skip = {})
{
    const std::vector<found> all = list_tree(root_fd, skip);
    dir_cache parents(root_fd);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const int p = parents.get(parent_of(it->path));
        if (p >= 0) remove_entry(p, leaf_of(it->path), it->st);
    }
}

std::string link_target(int dir_fd, const std::string &name)
{
    char buf[4096];
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

bool copy_bytes(int from, int to)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// A copy of the regular file `name` (in the folder `dir_fd`) as `copy` in the folder `keep_fd`.
bool copy_file(int dir_fd, const std::string &name, int keep_fd, const std::string &copy)
{
    const int from = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from < 0) return false;
    struct stat st{};
    bool ok = ::fstat(from, &st) == 0 && S_ISREG(st.st_mode);
    const int to = ok ? ::openat(keep_fd, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    ok = to >= 0 && copy_bytes(from, to);
    if (to >= 0) ok = ::close(to) == 0 && ok;
    ::close(from);
    if (!ok) ::unlinkat(keep_fd, copy.c_str(), 0);
    return ok;
}

// The file changed in place gets its old bytes back from the copy, keeping its inode (and so any
// other name it has).
void rewrite(int dir_fd, const std::string &name, int keep_fd, long kept, const folder_snapshot::entry_s &e)
{
    const int from = ::openat(keep_fd, std::to_string(kept).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return;
    const int to = ::openat(dir_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st{};
    if (to >= 0 && ::fstat(to, &st) == 0 && st.st_ino == e.ino && st.st_dev == e.dev && ::ftruncate(to, 0) == 0) {
        copy_bytes(from, to);
        ::fchmod(to, e.mode & 07777);
    }
    if (to >= 0) ::close(to);
    ::close(from);
}

// ---- the record in the private folder ----------------------------------------------------------
void put_u64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_text(std::string &out, const std::string &s)
{
    put_u64(out, s.size());
    out += s;
}

struct reader {
    const std::string &in;
    size_t at = 0;
    bool ok = true;
    uint64_t u64()
    {
        if (in.size() - at < 8) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
        at += 8;
        return v;
    }
    std::string text()
    {
        const uint64_t n = u64();
        if (!ok || in.size() - at < n) {
            ok = false;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
};

bool write_all(int fd, const std::string &s)
{
    for (size_t done = 0; done < s.size();) {
        const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int dir_fd, const char *name, std::string &out)
{
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

}  // namespace

int qf_tree_remove(const std::string &path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            empty_tree(fd);
            ::close(fd);
        }
        return ::rmdir(path.c_str());
    }
    return ::unlink(path.c_str());
}

folder_snapshot::~folder_snapshot() { drop(); }

bool folder_snapshot::take(const std::string &dir, const std::string &linked)
{
    drop();
    dir_ = dir;
    linked_ = linked;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("**** %s cannot be read: a failed install cannot be undone\n", dir.c_str());
        return false;
    }
    struct stat top{};
    ::fstat(fd, &top);
    entries_[""] = entry_s{top.st_mode, top.st_dev, top.st_ino, top.st_ctim.tv_sec, top.st_ctim.tv_nsec, {}, -1};
    // A name no package can know in advance, readable by the installer alone.
    std::string keep = dir + "/" + FOLDER_SNAPSHOT_PREFIX + "XXXXXX";
    if (::mkdtemp(keep.data())) keep_name_ = keep.substr(keep.rfind('/') + 1);
    const int keep_fd = keep_name_.empty() ? -1 : ::openat(fd, keep_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    long kept = 0;
    std::map<std::pair<dev_t, ino_t>, long> copies;  // a file of several names is kept once
    dir_cache parents(fd);
    for (const found &f : list_tree(fd, {keep_name_})) {
        const struct stat &st = f.st;
        entry_s e{st.st_mode, st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, {}, -1};
        const int p = parents.get(parent_of(f.path));
        const std::string name = leaf_of(f.path);
        if (S_ISLNK(st.st_mode) && p >= 0) e.link = link_target(p, name);
        if (S_ISREG(st.st_mode) && p >= 0 && keep_fd >= 0) {
            const auto id = std::make_pair(st.st_dev, st.st_ino);
            if (const auto it = copies.find(id); it != copies.end()) {
                e.kept = it->second;
            } else {
                const std::string copy = std::to_string(kept);
                const bool ok = f.path == linked_ ? ::linkat(p, name.c_str(), keep_fd, copy.c_str(), 0) == 0
                                                : copy_file(p, name, keep_fd, copy);
                if (ok) copies[id] = e.kept = kept++;
            }
        }
        entries_[f.path] = std::move(e);
    }
    if (keep_fd >= 0) {
        if (!save_record(keep_fd)) std::printf("**** %s: the record of its entries cannot be written\n", dir.c_str());
        ::close(keep_fd);
    }
    ::close(fd);
    return true;
}

bool folder_snapshot::save_record(int keep_fd) const
{
    std::string out = kRecordMagic;
    put_text(out, linked_);
    put_u64(out, entries_.size());
    for (const auto &[path, e] : entries_) {
        put_text(out, path);
        put_u64(out, e.mode);
        put_u64(out, e.dev);
        put_u64(out, e.ino);
        put_u64(out, static_cast<uint64_t>(e.ctime_s));
        put_u64(out, static_cast<uint64_t>(e.ctime_ns));
        put_text(out, e.link);
        put_u64(out, static_cast<uint64_t>(e.kept));
    }
    // Whole or not at all: a record cut short would undo a part of the install only.
    const std::string tmp = std::string(kRecord) + ".tmp";
    const int fd = ::openat(keep_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write_all(fd, out) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat(keep_fd, tmp.c_str(), keep_fd, kRecord) == 0;
    if (!ok) ::unlinkat(keep_fd, tmp.c_str(), 0);
    return ok;
}

bool folder_snapshot::load(const std::string &dir, const std::string &keep_name)
{
    drop();
    const int fd = ::open((dir + "/" + keep_name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string in;
    const bool got = read_all(fd, kRecord, in);
    ::close(fd);
    if (!got || in.compare(0, sizeof kRecordMagic - 1, kRecordMagic) != 0) return false;
    reader r{in, sizeof kRecordMagic - 1};
    std::string linked = r.text();
    std::map<std::string, entry_s> entries;
    for (uint64_t n = r.u64(); r.ok && n > 0; --n) {
        std::string path = r.text();
        entry_s e;
        e.mode = static_cast<mode_t>(r.u64());
        e.dev = static_cast<dev_t>(r.u64());
        e.ino = static_cast<ino_t>(r.u64());
        e.ctime_s = static_cast<int64_t>(r.u64());
        e.ctime_ns = static_cast<int64_t>(r.u64());
        e.link = r.text();
        e.kept = static_cast<long>(r.u64());
        entries[std::move(path)] = std::move(e);
    }
    if (!r.ok || r.at != in.size() || !entries.count("")) return false;
    dir_ = dir;
    keep_name_ = keep_name;
    linked_ = std::move(linked);
    entries_ = std::move(entries);
    return true;
}

void folder_snapshot::restore()
{
    if (dir_.empty()) return;
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const int keep_fd = keep_name_.empty() ? -1 : ::openat(fd, keep_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // What is there now and was not, or stands where something else stood, goes (what a folder
    // holds before the folder); a file changed in place gets its old bytes back.
    {
        const std::vector<found> now = list_tree(fd, {keep_name_});
        dir_cache parents(fd);
        for (auto it = now.rbegin(); it != now.rend(); ++it) {
            const struct stat &st = it->st;
            const int p = parents.get(parent_of(it->path));
            if (p < 0) continue;
            const std::string name = leaf_of(it->path);
            const auto e_it = entries_.find(it->path);
            if (e_it == entries_.end()) {
                remove_entry(p, name, st);
                continue;
            }
            const entry_s &e = e_it->second;
            if ((st.st_mode & S_IFMT) != (e.mode & S_IFMT)) {
                remove_entry(p, name, st);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if ((st.st_mode & 07777) != (e.mode & 07777)) ::fchmodat(p, name.c_str(), e.mode & 07777, 0);
                continue;
            }
            const bool same_inode = st.st_dev == e.dev && st.st_ino == e.ino;
            const bool changed = st.st_ctim.tv_sec != e.ctime_s || st.st_ctim.tv_nsec != e.ctime_ns;
            if (same_inode && S_ISREG(st.st_mode) && changed && e.kept >= 0 && keep_fd >= 0 && it->path != linked_) {
                rewrite(p, name, keep_fd, e.kept, e);
                continue;
            }
            const bool same = same_inode && (!S_ISLNK(st.st_mode) || link_target(p, name) == e.link);
            // A replaced file goes only when the old one can be put back.
            if (!same && (!S_ISREG(st.st_mode) || e.kept >= 0)) remove_entry(p, name, st);
        }
    }

    // What is missing comes back, a folder before what it holds.
    {
        dir_cache parents(fd);
        for (const auto &[path, e] : entries_) {
            if (path.empty()) continue;
            const int parent = parents.get(parent_of(path));
            if (parent < 0) continue;
            const std::string leaf = leaf_of(path);
            struct stat st{};
            if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
            int r = 0;
            if (S_ISDIR(e.mode)) {
                r = ::mkdirat(parent, leaf.c_str(), e.mode & 07777);
                if (r == 0) ::fchmodat(parent, leaf.c_str(), e.mode & 07777, 0);  // past the umask
            } else if (S_ISREG(e.mode)) {
                r = e.kept >= 0 && keep_fd >= 0 ? ::linkat(keep_fd, std::to_string(e.kept).c_str(), parent, leaf.c_str(), 0) : -1;
                if (r == 0) ::fchmodat(parent, leaf.c_str(), e.mode & 07777, 0);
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
    }
    if (keep_fd >= 0) ::close(keep_fd);
    struct stat top{};
    if (::fstat(fd, &top) == 0 && (top.st_mode & 07777) != (entries_[""].mode & 07777)) ::fchmod(fd, entries_[""].mode & 07777);
    ::close(fd);
    drop();
}

void folder_snapshot::drop()
{
    if (!keep_name_.empty()) qf_tree_remove(dir_ + "/" + keep_name_);
    keep_name_.clear();
    linked_.clear();
    entries_.clear();
    dir_.clear();
}
