#include "base/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

int qf_file_write_atomic(const std::string &path, const void *data, size_t len, mode_t mode)
{
    // One temporary name per file: writers of one file are serialised by its owner's lock. Made
    // anew: whatever stands at that name (a FIFO would hold the open, a link lead the write
    // elsewhere) is removed first.
    std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    bool ok = ::fchmod(fd, mode) == 0;  // the umask must not change the file's mode
    const char *p = static_cast<const char *>(data);
    for (size_t off = 0; ok && off < len;) {
        ssize_t w = ::write(fd, p + off, len - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            off += static_cast<size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    // The rename itself reaches the disk only with its folder.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

namespace {
void not_regular(const std::string &path)
{
    std::printf("**** %s is not a regular file: not used\n", path.c_str());
}

int unreadable(const std::string &path, int err)
{
    std::printf("**** %s cannot be read (%s): not used\n", path.c_str(), std::strerror(err));
    return QF_FILE_UNREADABLE;
}
}  // namespace

int qf_file_open_regular(const std::string &path)
{
    // Without blocking: a FIFO put in a file's place would hold the open until a writer came.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? QF_FILE_MISSING : unreadable(path, errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        not_regular(path);
        return QF_FILE_MISSING;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int qf_file_check(const std::string &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? QF_FILE_MISSING : unreadable(path, errno);
    if (S_ISREG(st.st_mode)) return 1;
    not_regular(path);
    return QF_FILE_MISSING;
}

long qf_file_read(const std::string &path, void *buf, size_t max)
{
    const int fd = qf_file_open_regular(path);
    if (fd < 0) return fd;
    size_t off = 0;
    char *p = static_cast<char *>(buf);
    int err = 0;
    while (off < max) {
        ssize_t r = ::read(fd, p + off, max - off);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) err = errno;
        if (r <= 0) break;
        off += static_cast<size_t>(r);
    }
    ::close(fd);
    // A read that failed part way is no short file: what it holds is not known.
    if (err) return unreadable(path, err);
    return static_cast<long>(off);
}

long qf_file_read_exact(const std::string &path, void *buf, size_t size)
{
    // One byte more than the layout: a file that grew meanwhile is seen as too long.
    std::vector<unsigned char> tmp(size + 1);
    long n = qf_file_read(path, tmp.data(), tmp.size());
    if (n == static_cast<long>(size)) std::memcpy(buf, tmp.data(), size);
    return n;
}
