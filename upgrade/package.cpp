#include "package.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qf_seam.h"

std::atomic<uint32_t> g_package_max{PKG_MAX_SIZE};

namespace {

// The whole of a regular file of at most `limit` bytes. Read as the start-up files are: never
// waiting in the open (a FIFO in the file's place would hold it until a writer came), and nothing
// but a regular file taken ("**** PATH is not a regular file: not used").
bool read_whole(const std::string &path, std::vector<uint8_t> &out, off_t limit)
{
    int fd = qf_dev_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) std::printf("**** %s is not a regular file: not used\n", path.c_str());
    ok = ok && st.st_size <= limit;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            ssize_t n = qf_dev_read(fd, out.data() + done, out.size() - done);
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    qf_dev_close(fd);
    return ok;
}

}  // namespace

int qf_package_verify(const std::string &package_path, const std::string &key_path)
{
    std::vector<uint8_t> key, pkg;
    if (!read_whole(key_path, key, 4096) || key.size() != PKG_KEY_LEN) {
        std::printf("**** Upgrade key %s missing or not %zu bytes!\n", PKG_KEY_PATH, PKG_KEY_LEN);
        return PKG_NOT_AUTHENTIC;
    }
    if (!read_whole(package_path, pkg, static_cast<off_t>(g_package_max.load()))) {
        std::printf("**** Upgrade package unreadable!\n");
        return PKG_NOT_AUTHENTIC;
    }
    long body = qf_package_signed_length(pkg.data(), pkg.size(), key.data());
    if (body < 0) {
        std::printf("**** Upgrade package is not authentic!\n");
        return PKG_NOT_AUTHENTIC;
    }
    if (::truncate(qf_path(package_path.c_str()).c_str(), body) != 0) {
        std::printf("**** Upgrade package cannot be cut to its archive!\n");
        return PKG_NOT_AUTHENTIC;
    }
    return PKG_OK;
}
