// A viewer of an RTSP stream, as a person's player is: DESCRIBE, SETUP (RTP over UDP or
// interleaved in the TCP connection), PLAY; what arrives is depacketised and, for the first
// picture, decoded with ffmpeg's H.264 decoder (libavcodec), so "first picture" means the first
// one a player can show.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rtsp_client.h"

namespace qfb {

using Clock = std::chrono::steady_clock;

class Viewer {
public:
    // Connects and sets the stream up; ok() tells whether it worked, why() why not.
    Viewer(uint16_t port, const std::string &path, bool tcp);
    ~Viewer();
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;
    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }

    // Sends PLAY; the time it went out.
    Clock::time_point play();
    // Reads, depacketises and decodes until the decoder puts out its first picture: the time it
    // did, or nothing when `limit` passed first.
    std::optional<Clock::time_point> first_picture(std::chrono::milliseconds limit);
    // The next RTP packet, or nothing within `limit`; its size is added to bytes().
    std::optional<rtsptest::RtpPacket> next(std::chrono::milliseconds limit);
    uint64_t bytes() const { return bytes_; }
    // When the first RTP packet came in (once one has).
    std::optional<Clock::time_point> first_packet() const { return first_packet_; }
    // Tells the server the session is alive (an OPTIONS request carrying it).
    void keepalive();

private:
    struct Decoder;
    std::unique_ptr<rtsptest::RtspConn> conn_;
    std::unique_ptr<rtsptest::RtpUdp> udp_;
    std::unique_ptr<Decoder> dec_;
    std::string play_url_, session_, why_;
    int cseq_ = 0;
    bool ok_ = false;
    std::atomic<uint64_t> bytes_{0};
    std::optional<Clock::time_point> first_packet_;
};

}  // namespace qfb
