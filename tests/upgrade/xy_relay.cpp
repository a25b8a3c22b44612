#include "xy_relay.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace upg {

namespace {
constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04;
}

XyRelay::XyRelay(int line_fd, bool xmodem, LineFault fault, BackFault back)
    : line_(line_fd), xmodem_(xmodem), fault_(std::move(fault)), back_(std::move(back))
{
}

XyRelay::~XyRelay()
{
    kill_sender();
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (to_sender_ >= 0) ::close(to_sender_);
}

void XyRelay::start(const std::vector<std::string> &argv)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("socketpair");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        int nul = ::open("/dev/null", O_WRONLY);
        if (nul >= 0) dup2(nul, 2);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ::close(sv[1]);
    to_sender_ = sv[0];
    from_sender_ = sv[0];
    thread_ = std::thread([this] { run(); });
}

std::optional<int> XyRelay::wait_sender(std::chrono::milliseconds limit)
{
    if (status_) return status_;
    qft::wait_until(
        [&] {
            int st = 0;
            if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                pid_ = -1;
            }
            return status_.has_value();
        },
        limit, std::chrono::milliseconds(5));
    return status_;
}

void XyRelay::kill_sender()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    status_ = 128 + SIGKILL;
    pid_ = -1;
}

qft::Bytes XyRelay::from_module()
{
    std::lock_guard lk(mu_);
    return log_;
}

bool XyRelay::wait_from_module(const qft::Bytes &pattern, std::chrono::milliseconds limit)
{
    return qft::wait_until(
        [&] {
            auto b = from_module();
            return std::search(b.begin(), b.end(), pattern.begin(), pattern.end()) != b.end();
        },
        limit, std::chrono::milliseconds(5));
}

void XyRelay::forward_frame(qft::Bytes frame)
{
    SenderFrame f{frames_.load(), frame[0], -1, 0, eot_seen_};
    if ((frame[0] == SOH || frame[0] == STX) && frame.size() > 1) f.block = frame[1];
    f.sends = static_cast<int>(std::count(seen_.begin(), seen_.end(), std::make_pair(int(f.first), f.block)));
    seen_.emplace_back(f.first, f.block);
    if (frame[0] == EOT) eot_seen_ = true;
    ++frames_;
    if (fault_) frame = fault_(f, std::move(frame));
    size_t done = 0;
    while (done < frame.size()) {
        ssize_t n = ::write(line_, frame.data() + done, frame.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{line_, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
        }
    }
}

void XyRelay::run()
{
    uint8_t buf[4096];
    while (!stop_) {
        pollfd p[2] = {{line_, POLLIN, 0}, {from_sender_, POLLIN, 0}};
        int n = ::poll(p, from_sender_ >= 0 ? 2 : 1, 20);
        if (n <= 0) continue;
        if (p[0].revents & POLLIN) {
            ssize_t r = ::read(line_, buf, sizeof buf);
            for (ssize_t i = 0; i < r; ++i) {
                {
                    std::lock_guard lk(mu_);
                    log_.push_back(buf[i]);
                }
                int b = back_ ? back_(back_index_++, buf[i]) : buf[i];
                if (b >= 0 && to_sender_ >= 0) {
                    uint8_t c = static_cast<uint8_t>(b);
                    ::send(to_sender_, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            }
        }
        if (from_sender_ >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
            ssize_t r = ::read(from_sender_, buf, sizeof buf);
            if (r <= 0) {
                // The sender is gone: what it left half-sent goes out as it is.
                if (!pending_.empty()) forward_frame(std::move(pending_));
                pending_.clear();
                from_sender_ = -1;
                continue;
            }
            pending_.insert(pending_.end(), buf, buf + r);
            while (!pending_.empty()) {
                size_t want = pending_[0] == SOH ? (xmodem_ ? 132u : 133u) : pending_[0] == STX ? 1029u : 1u;
                if (pending_.size() < want) break;
                qft::Bytes frame(pending_.begin(), pending_.begin() + static_cast<long>(want));
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(want));
                forward_frame(std::move(frame));
            }
        }
    }
}

}  // namespace upg
