#include "rtsp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rtsptest {
namespace {

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point until)
{
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return d < 0 ? 0 : static_cast<int>(d);
}

std::string lower(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string Response::header(const std::string &name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

std::optional<RtpPacket> parse_rtp(const uint8_t *p, size_t n)
{
    if (n < 12) return std::nullopt;
    RtpPacket r;
    r.version = p[0] >> 6;
    r.padding = p[0] & 0x20;
    r.extension = p[0] & 0x10;
    r.csrc_count = p[0] & 0x0F;
    r.marker = p[1] & 0x80;
    r.pt = p[1] & 0x7F;
    r.seq = static_cast<uint16_t>(p[2] << 8 | p[3]);
    r.ts = static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 | static_cast<uint32_t>(p[6]) << 8 | p[7];
    r.ssrc = static_cast<uint32_t>(p[8]) << 24 | static_cast<uint32_t>(p[9]) << 16 | static_cast<uint32_t>(p[10]) << 8 | p[11];
    r.size = n;
    r.payload.assign(p + 12, p + n);
    return r;
}

RtspConn::RtspConn(const std::string &host, uint16_t port, int rcvbuf)
{
    url_base = "rtsp://" + host + "/";
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RtspConn::~RtspConn()
{
    if (fd_ >= 0) close(fd_);
}

void RtspConn::send_raw(const std::string &bytes)
{
    size_t off = 0;
    while (fd_ >= 0 && off < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

bool RtspConn::fill(std::chrono::milliseconds limit)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    return true;
}

std::optional<Response> RtspConn::request(const std::string &method, const std::string &url, const std::string &extra,
                                          std::chrono::milliseconds limit)
{
    ++cseq_;
    send_raw(method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq_) + "\r\n" + extra + "User-Agent: qf-test\r\n\r\n");
    return read_response(limit);
}

std::optional<Response> RtspConn::read_response(std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        // Interleaved frames ahead of the response are kept.
        while (!in_.empty() && in_[0] == '$') {
            if (in_.size() < 4) break;
            size_t len = static_cast<size_t>(static_cast<uint8_t>(in_[2])) << 8 | static_cast<uint8_t>(in_[3]);
            if (in_.size() < 4 + len) break;
            if (in_[1] == 0) {
                if (auto r = parse_rtp(reinterpret_cast<const uint8_t *>(in_.data()) + 4, len)) rtp_.push_back(*r);
            }
            in_.erase(0, 4 + len);
        }
        if (!in_.empty() && in_[0] != '$') {
            size_t end = in_.find("\r\n\r\n");
            if (end != std::string::npos) {
                Response r;
                std::string head = in_.substr(0, end + 2);
                size_t pos = 0;
                bool first = true;
                while (pos < head.size()) {
                    size_t nl = head.find("\r\n", pos);
                    std::string line = head.substr(pos, nl - pos);
                    pos = nl + 2;
                    if (first) {
                        r.status_line = line;
                        if (line.size() > 12) r.status = std::atoi(line.c_str() + 9);
                        first = false;
                        continue;
                    }
                    size_t colon = line.find(':');
                    if (colon == std::string::npos) continue;
                    std::string v = line.substr(colon + 1);
                    while (!v.empty() && v[0] == ' ') v.erase(0, 1);
                    r.headers[lower(line.substr(0, colon))] = v;
                }
                size_t body = static_cast<size_t>(std::atoi(r.header("content-length").c_str()));
                if (in_.size() >= end + 4 + body) {
                    r.body = in_.substr(end + 4, body);
                    r.raw = in_.substr(0, end + 4 + body);
                    in_.erase(0, end + 4 + body);
                    return r;
                }
            }
        }
        int left = ms_left(until);
        if (left == 0 || !fill(std::chrono::milliseconds(left))) return std::nullopt;
    }
}

std::optional<RtpPacket> RtspConn::read_rtp(std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        if (!rtp_.empty()) {
            RtpPacket p = rtp_.front();
            rtp_.erase(rtp_.begin());
            return p;
        }
        while (in_.size() >= 4 && in_[0] == '$') {
            size_t len = static_cast<size_t>(static_cast<uint8_t>(in_[2])) << 8 | static_cast<uint8_t>(in_[3]);
            if (in_.size() < 4 + len) break;
            std::optional<RtpPacket> r;
            if (in_[1] == 0) r = parse_rtp(reinterpret_cast<const uint8_t *>(in_.data()) + 4, len);
            in_.erase(0, 4 + len);
            if (r) return r;
        }
        if (!in_.empty() && in_[0] != '$') {
            // A response in the stream: read it past (kept nowhere).
            if (!read_response(std::chrono::milliseconds(ms_left(until)))) return std::nullopt;
            continue;
        }
        int left = ms_left(until);
        if (left == 0 || !fill(std::chrono::milliseconds(left))) return std::nullopt;
    }
}

bool RtspConn::closed_by_peer(std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    char buf[65536];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, ms_left(until));
        if (r <= 0) return false;
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
        in_.append(buf, static_cast<size_t>(n));
    }
}

RtpUdp::RtpUdp() : udp_("0.0.0.0")
{
    // Room for seconds of stream, so a test thread the machine keeps waiting loses nothing (as
    // root past the system's cap).
    int big = 16 << 20;
    if (setsockopt(udp_.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        setsockopt(udp_.fd(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
}

std::optional<RtpPacket> RtpUdp::read(std::chrono::milliseconds limit)
{
    const auto b = udp_.recv(limit);
    if (!b || b->empty()) return std::nullopt;
    return parse_rtp(b->data(), b->size());
}

void Depacketiser::add(const RtpPacket &p)
{
    auto fail = [&](const std::string &what) {
        if (errors.size() < 50) errors.push_back("seq " + std::to_string(p.seq) + ": " + what);
    };
    ++packets;
    max_size = std::max(max_size, p.size);
    if (p.version != 2) fail("version " + std::to_string(p.version));
    if (p.padding || p.extension || p.csrc_count) fail("padding, extension or contributing sources");
    if (p.pt != 96) fail("payload type " + std::to_string(p.pt));
    if (p.ssrc != 10) fail("ssrc " + std::to_string(p.ssrc));
    if (have_seq_ && p.seq != next_seq_) fail("expected seq " + std::to_string(next_seq_));
    have_seq_ = true;
    next_seq_ = static_cast<uint16_t>(p.seq + 1);
    if (!cur_.nals.empty() || in_fu_) {
        if (p.ts != cur_.ts) fail("time stamp changed inside a picture");
    }
    cur_.ts = p.ts;
    if (p.payload.empty()) {
        fail("empty payload");
        return;
    }
    const uint8_t type = p.payload[0] & 0x1F;
    if (type == 28) {
        if (p.payload.size() < 3) {
            fail("short FU-A");
            return;
        }
        const uint8_t fu = p.payload[1];
        const bool s = fu & 0x80, e = fu & 0x40;
        if (s && e) fail("FU-A with both start and end");
        if (fu & 0x20) fail("FU-A reserved bit");
        if (p.size > 1414) fail("FU-A packet of " + std::to_string(p.size) + " bytes");
        if (s) {
            if (in_fu_) fail("FU-A start inside a fragmented unit");
            in_fu_ = true;
            fu_.assign(1, static_cast<uint8_t>((p.payload[0] & 0xE0) | (fu & 0x1F)));
        } else if (!in_fu_) {
            fail("FU-A continuation without start");
            return;
        }
        if (!e && p.payload.size() - 2 != 1400) fail("FU-A middle fragment of " + std::to_string(p.payload.size() - 2));
        fu_.insert(fu_.end(), p.payload.begin() + 2, p.payload.end());
        if (e) {
            in_fu_ = false;
            cur_.nals.push_back(fu_);
        } else if (p.marker) {
            fail("marker on a fragment that does not end its unit");
        }
    } else {
        if (in_fu_) fail("single unit inside a fragmented unit");
        if (type == 0 || type >= 24) fail("unexpected unit type " + std::to_string(type));
        if (p.size > 1413) fail("single unit packet of " + std::to_string(p.size) + " bytes");
        cur_.nals.push_back(p.payload);
    }
    if (p.marker) {
        if (in_fu_) fail("marker inside a fragmented unit");
        pictures.push_back(std::move(cur_));
        cur_ = Picture{};
    }
}

namespace {

RunResult run_child(const std::vector<std::string> &argv, std::chrono::milliseconds limit, bool stall,
                    const std::function<void(pid_t)> &started)
{
    RunResult res;
    // Everything the child needs is made before the fork: in the child of this many-threaded
    // process only async-signal-safe calls are sound (an allocation can wait forever on a lock
    // another thread held at the fork).
    std::vector<char *> a;
    for (const auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return res;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        int nul = open("/dev/null", O_RDONLY);
        dup2(nul, 0);
        setpgid(0, 0);
        execvp(a[0], a.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (started && pid > 0) started(pid);
    auto until = Clock::now() + limit;
    bool open_out = true, open_err = true;
    while (open_out || open_err) {
        pollfd p[2] = {{open_out ? out[0] : -1, POLLIN, 0}, {open_err ? err[0] : -1, POLLIN, 0}};
        int left = ms_left(until);
        if (left == 0 || poll(p, 2, left) <= 0) break;
        char buf[8192];
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(i ? err[0] : out[0], buf, sizeof buf);
            if (n <= 0) (i ? open_err : open_out) = false;
            else (i ? res.err : res.out).append(buf, static_cast<size_t>(n));
            if (n > 0 && stall) until = Clock::now() + limit;
        }
    }
    int st = 0;
    bool timed_out = open_out || open_err;
    if (timed_out) kill(-pid, SIGKILL);
    waitpid(pid, &st, 0);
    close(out[0]);
    close(err[0]);
    if (timed_out) res.status = -1;
    else res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return res;
}

}  // namespace

RunResult run(const std::vector<std::string> &argv, std::chrono::milliseconds limit, const std::function<void(pid_t)> &started)
{
    return run_child(argv, limit, false, started);
}

RunResult run_while_progressing(const std::vector<std::string> &argv, std::chrono::milliseconds stall)
{
    return run_child(argv, stall, true, {});
}

Bytes decoded_grey_picture(const std::string &url)
{
    RunResult r = run({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-frames:v", "1", "-f",
                       "rawvideo", "-pix_fmt", "gray", "-"},
                      qft::kLastResort);
    if (r.status == 0 && r.out.size() == 1920u * 1080u) return {r.out.begin(), r.out.end()};
    ADD_FAILURE() << "ffmpeg " << r.status << ": " << r.err;
    return {};
}

bool decoded_grey_until(const std::function<bool(const Bytes &)> &pred)
{
    for (int i = 0; i < 12; ++i) {
        const Bytes g = decoded_grey_picture();
        if (g.empty()) return false;
        if (pred(g)) return true;
    }
    return false;
}

std::vector<Bytes> split_annexb(const Bytes &s)
{
    std::vector<Bytes> out;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && s[end - 1] == 0) --end;
                out.emplace_back(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(end));
            }
            i += 3;
            start = i;
            continue;
        }
        ++i;
    }
    if (start != std::string::npos && start < s.size()) out.emplace_back(s.begin() + static_cast<long>(start), s.end());
    return out;
}

}  // namespace rtsptest
