#include "inproc.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace upg {

qft::Root &inproc_root()
{
    static qft::Root *root = [] {
        auto *r = new qft::Root();
        setenv("QF_ROOT", r->dir().c_str(), 1);
        return r;
    }();
    return *root;
}

namespace {
// Made before any test runs, so the first platform call already sees QF_ROOT.
struct RootEnv : ::testing::Environment {
    void SetUp() override { inproc_root(); }
    void TearDown() override { delete &inproc_root(); }
};
[[maybe_unused]] ::testing::Environment *const root_env = ::testing::AddGlobalTestEnvironment(new RootEnv);
}  // namespace

KernelPty::KernelPty(const std::string &device)
{
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slave_path_ = inproc_root().path(device);
    ::unlink(slave_path_.c_str());
    if (::symlink(name, slave_path_.c_str()) != 0) throw std::runtime_error("symlink failed");
}

KernelPty::~KernelPty()
{
    ::unlink(slave_path_.c_str());
    ::close(slave_);
    ::close(master_);
}

void KernelPty::write(const qft::Bytes &b) const
{
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::write(master_, b.data() + done, b.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 2000) <= 0) throw std::runtime_error("pty write stalled");
    }
}

qft::Bytes KernelPty::read_all(std::chrono::milliseconds quiet) const
{
    qft::Bytes out;
    uint8_t buf[4096];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

qft::Bytes KernelPty::read_n(size_t want, std::chrono::milliseconds limit) const
{
    qft::Bytes out;
    uint8_t buf[4096];
    auto end = std::chrono::steady_clock::now() + limit;
    while (out.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, want - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace upg
