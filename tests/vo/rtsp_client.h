// A small RTSP/RTP client for the tests: raw requests over TCP, RTP over UDP or interleaved,
// depacketising back into pictures with a check of every RFC 6184 rule on the way; and a runner
// for the real clients (ffprobe, ffmpeg, GStreamer).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "qf_test.h"

namespace rtsptest {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

struct Response {
    int status = 0;
    std::string status_line;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string raw;  // header block and body as received
    std::string header(const std::string &name) const;
};

struct RtpPacket {
    uint16_t seq = 0;
    uint32_t ts = 0;
    uint32_t ssrc = 0;
    uint8_t version = 0, pt = 0;
    bool marker = false, padding = false, extension = false;
    uint8_t csrc_count = 0;
    size_t size = 0;  // the whole RTP packet
    Bytes payload;
};
std::optional<RtpPacket> parse_rtp(const uint8_t *p, size_t n);

class RtspConn {
public:
    // rcvbuf > 0: the socket's receive buffer (set before connecting).
    explicit RtspConn(const std::string &host = "127.0.0.1", uint16_t port = 554, int rcvbuf = 0);
    ~RtspConn();
    RtspConn(const RtspConn &) = delete;
    RtspConn &operator=(const RtspConn &) = delete;
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send_raw(const std::string &bytes);
    // A request with the next CSeq and the given extra header lines ("Transport: ...\r\n").
    std::optional<Response> request(const std::string &method, const std::string &url, const std::string &extra = "",
                                     std::chrono::milliseconds limit = qft::kLastResort);
    // The next response; interleaved RTP met on the way is kept for read_rtp.
    std::optional<Response> read_response(std::chrono::milliseconds limit = qft::kLastResort);
    // The next interleaved RTP packet on channel 0.
    std::optional<RtpPacket> read_rtp(std::chrono::milliseconds limit = qft::kLastResort);
    // True when the server closed the connection within the limit.
    bool closed_by_peer(std::chrono::milliseconds limit = qft::kLastResort);
    int cseq() const { return cseq_; }
    std::string url_base;  // "rtsp://host/"

private:
    bool fill(std::chrono::milliseconds limit);
    int fd_ = -1;
    int cseq_ = 0;
    std::string in_;
    std::vector<RtpPacket> rtp_;
};

// A UDP socket for RTP on an ephemeral loopback port.
class RtpUdp {
public:
    RtpUdp();
    uint16_t port() const { return udp_.port(); }
    std::optional<RtpPacket> read(std::chrono::milliseconds limit = qft::kLastResort);

private:
    qft::Udp udp_;
};

// Reassembles NAL units and pictures from RTP packets, recording every rule that is broken.
struct Picture {
    uint32_t ts = 0;
    std::vector<Bytes> nals;  // without start codes
};
class Depacketiser {
public:
    void add(const RtpPacket &p);
    std::vector<Picture> pictures;   // complete pictures (closed by a marker)
    std::vector<std::string> errors; // rule violations, in order
    size_t packets = 0;
    size_t max_size = 0;

private:
    bool have_seq_ = false;
    uint16_t next_seq_ = 0;
    Picture cur_;
    bool in_fu_ = false;
    Bytes fu_;
};

// Reads packets until `count` complete pictures arrived (or the source dries up).
template <typename ReadFn>
Depacketiser collect(ReadFn read, size_t count)
{
    Depacketiser d;
    while (d.pictures.size() < count) {
        std::optional<RtpPacket> p = read();
        if (!p) break;
        d.add(*p);
    }
    return d;
}

// Runs a program with a time limit; its exit status (128 + signal, or -1 on time-out) and output.
// `started`, when given, is told the program's process id once it runs.
struct RunResult {
    int status = -1;
    std::string out, err;
};
RunResult run(const std::vector<std::string> &argv, std::chrono::milliseconds limit = 30000ms,
              const std::function<void(pid_t)> &started = {});
// As run(), but `stall` bounds only the time without output: a player the machine holds up
// takes as long as it needs, one that stopped making progress is killed.
RunResult run_while_progressing(const std::vector<std::string> &argv, std::chrono::milliseconds stall);

// One 1920 x 1080 picture of the stream as ffmpeg decodes it, in grey levels; empty, with a test
// failure, when none came.
Bytes decoded_grey_picture(const std::string &url = "rtsp://127.0.0.1/stream1");
// Such pictures, one after another, until `pred` holds for one (at most 12: pictures already on
// their way to the client still show the screen before a command); false when none does.
bool decoded_grey_until(const std::function<bool(const Bytes &)> &pred);

// Splits an Annex B stream into NAL units (without start codes).
std::vector<Bytes> split_annexb(const Bytes &stream);

}  // namespace rtsptest
