#include "serial_rig.h"

#include <algorithm>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace upg {

HostPort::HostPort(const std::string &path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
}

HostPort::~HostPort()
{
    if (fd_ >= 0) ::close(fd_);
}

void HostPort::write(const Bytes &b)
{
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) throw std::runtime_error("host port write stalled");
        }
    }
}

void HostPort::write_paced(const Bytes &b, std::chrono::microseconds per_byte)
{
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < b.size();) {
        std::this_thread::sleep_until(start + per_byte * i);
        // Every byte whose time has come goes now.
        size_t due = i + 1;
        while (due < b.size() && std::chrono::steady_clock::now() >= start + per_byte * due) ++due;
        write(Bytes(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(due)));
        i = due;
    }
}

void HostPort::pump(int timeout_ms)
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    uint8_t tmp[4096];
    for (;;) {
        ssize_t n = ::read(fd_, tmp, sizeof tmp);
        if (n <= 0) break;
        buf_.insert(buf_.end(), tmp, tmp + n);
    }
}

const Bytes &HostPort::seen()
{
    pump(0);
    return buf_;
}

Bytes HostPort::take()
{
    pump(0);
    Bytes out;
    out.swap(buf_);
    return out;
}

bool HostPort::wait_for(const Bytes &pattern, std::chrono::milliseconds limit)
{
    return qft::wait_until(
        [&] {
            pump(5);
            return contains(buf_, pattern);
        },
        limit, 0ms);
}

Bytes HostPort::drain(std::chrono::milliseconds quiet)
{
    for (;;) {
        size_t before = buf_.size();
        pump(static_cast<int>(quiet.count()));
        if (buf_.size() == before) break;
    }
    return take();
}

PtyPair::PtyPair(const std::string &program_end, const std::string &host_end)
    : program_end_(program_end), host_end_(host_end)
{
    ::unlink(program_end.c_str());
    ::unlink(host_end.c_str());
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int nul = ::open("/dev/null", O_RDWR);
        if (nul >= 0) {
            dup2(nul, 0);
            dup2(nul, 1);
        }
        std::string a = "pty,raw,echo=0,link=" + program_end;
        std::string b = "pty,raw,echo=0,link=" + host_end;
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    struct stat st{};
    bool up = qft::wait_until(
        [&] { return ::stat(program_end.c_str(), &st) == 0 && ::stat(host_end.c_str(), &st) == 0; }, 10000ms, 2ms);
    if (!up) throw std::runtime_error("socat did not make the pty pair");
}

PtyPair::~PtyPair() { cut(); }

void PtyPair::cut()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    if (!qft::wait_until([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, 5000ms, 2ms)) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
    }
    pid_ = -1;
}

unsigned line_speed(const std::string &tty_path)
{
    int fd = ::open(tty_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    termios t{};
    unsigned out = 0;
    if (tcgetattr(fd, &t) == 0) {
        switch (cfgetospeed(&t)) {
        case B2400: out = 2400; break;
        case B4800: out = 4800; break;
        case B9600: out = 9600; break;
        case B19200: out = 19200; break;
        case B38400: out = 38400; break;
        case B57600: out = 57600; break;
        case B115200: out = 115200; break;
        default: out = 1; break;
        }
    }
    ::close(fd);
    return out;
}

size_t pending_input(const std::string &tty_path)
{
    int fd = ::open(tty_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) n = 0;
    ::close(fd);
    return static_cast<size_t>(n);
}

Bytes heard_at(unsigned port_baud, unsigned host_baud, const Bytes &sent)
{
    std::vector<bool> bits;
    for (uint8_t b : sent) {
        bits.push_back(false);
        for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
        bits.push_back(true);
    }
    const double bit = 1.0 / host_baud, port_bit = 1.0 / port_baud, end = static_cast<double>(bits.size()) * bit;
    auto level = [&](double t) {
        return t >= end || bits[std::min(bits.size() - 1, static_cast<size_t>(t / bit))];
    };
    Bytes out;
    for (double t = 0; t < end;) {
        if (level(t) || level(t + port_bit / 2)) {
            t += port_bit / 16;
            continue;
        }
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>(v | (level(t + port_bit * (1.5 + i)) ? 1u << i : 0u));
        out.push_back(level(t + port_bit * 9.5) ? v : 0);
        t += port_bit * 9.5 + port_bit / 16;
    }
    return out;
}

bool contains(const Bytes &hay, const Bytes &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

size_t count_of(const Bytes &hay, const Bytes &needle)
{
    size_t n = 0;
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
    return n;
}

FakeCamera::FakeCamera()
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3000);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) throw std::runtime_error("bind 3000");
}

FakeCamera::~FakeCamera() { ::close(fd_); }

std::optional<Bytes> FakeCamera::recv(std::chrono::milliseconds limit)
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    Bytes b(512);
    socklen_t len = sizeof peer_;
    ssize_t n = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&peer_), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<size_t>(n));
    return b;
}

std::optional<Bytes> FakeCamera::recv_packet(std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto b = recv(left);
        if (!b) return std::nullopt;
        if (*b != kPoll) return b;
    }
}

void FakeCamera::reply(const Bytes &b)
{
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&peer_), sizeof peer_);
}

void FakeCamera::wait_first_poll()
{
    auto b = recv(5000ms);
    if (!b || *b != kPoll) throw std::runtime_error("no ready poll from the bridge");
}

UpgradeRig::UpgradeRig(const std::map<std::string, std::string> &e)
    : line0(root.path("/dev/ttyAMA1"), root.path("/sim/host0")),
      line1(root.path("/dev/ttyAMA2"), root.path("/sim/host1")),
      env(e)
{
    host0 = std::make_unique<HostPort>(line0.host_end());
    host1 = std::make_unique<HostPort>(line1.host_end());
}

void UpgradeRig::start()
{
    proc = std::make_unique<qft::Process>(root, qft::bin("qf_upgrade"), std::vector<std::string>{}, env);
    // A pty starts at 38400; both ports read 9600 once the program has applied its settings.
    bool up = qft::wait_until([&] {
        return !proc->running() ||
               (line_speed(line0.program_end()) == 9600 && line_speed(line1.program_end()) == 9600);
    });
    if (!up || !proc->running()) throw std::runtime_error("qf_upgrade did not come up:\n" + proc->output());
}

}  // namespace upg
