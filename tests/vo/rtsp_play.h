// Playing the stream as a client does, and the checks the stream tests share: the transport as
// one parameter, the spacing of pictures (whole frame periods, no long gap: the simulated encoder
// skips a picture it has no time for, more often on a busy machine), the IDR search, and the real
// clients (ffprobe, ffmpeg, GStreamer) run one way for every test. Rates belong in the benchmarks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "rtsp_client.h"

namespace rtsptest {

enum class Transport { udp, tcp };

// As ffmpeg's -rtsp_transport and GStreamer's protocols name it.
const char *transport_name(Transport t);
// Test names for a suite instantiated over the transports.
inline std::string transport_test_name(const ::testing::TestParamInfo<Transport> &i) { return transport_name(i.param); }
#define QF_RTSP_TRANSPORTS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Transports, Suite, ::testing::Values(Transport::udp, Transport::tcp), transport_test_name)

// A client that has described, set up and started playing `url` over `t` (RTP over its own UDP
// port, or interleaved on the connection). While it reads it keeps its session alive, as a real
// player does, so a slow machine never lets the session run out under a test.
class Player {
    std::unique_ptr<RtpUdp> udp_;  // before the requests that name its port
    std::string url_;
    std::chrono::steady_clock::time_point talked_;  // its last request

public:
    explicit Player(Transport t, const std::string &url = "rtsp://127.0.0.1/stream1", int rcvbuf = 0);
    RtspConn conn;
    std::optional<Response> describe, setup, play;
    std::string session() const;
    // The next RTP packet of the stream; a keep-alive request first once half the session's
    // timeout has passed since the last request.
    std::optional<RtpPacket> read(std::chrono::milliseconds limit = qft::kLastResort);
    // Packets until `pictures` complete pictures arrived (or the stream dried up).
    Depacketiser collect(size_t pictures);
};

// The longest gap accepted between two pictures: two seconds of frames. A stream that stops is a
// fault at any machine speed.
constexpr uint32_t kMaxGapSeconds = 2;

// Frame periods (rounded) of an interval at `fps`, 0 when it is not a whole number of them
// (within 2 ticks of 90 kHz).
uint32_t whole_frames(uint32_t dt, uint32_t fps);
// Each interval between pictures from `from` on is a whole number (at least one) of frame periods
// at `fps`, none longer than kMaxGapSeconds.
void expect_frame_spacing(const Depacketiser &d, uint32_t fps, size_t from = 0);
// The first picture from `from` on that begins with a sequence parameter set (an IDR picture), or
// pictures.size().
size_t first_idr(const Depacketiser &d, size_t from = 0);
// SPS, PPS and the IDR slice, in this order.
void expect_idr_picture(const Picture &p);
// After a change of rate: the time stamps settle on the new rate's frame grid once, early
// (at least `min_tail` intervals stay on it), keep to it as expect_frame_spacing says, and there
// some interval is not a whole number of the old rate's periods, which the old rate never gives.
void expect_new_rate(const Depacketiser &d, uint32_t old_fps, uint32_t new_fps, size_t min_tail);

// ffprobe's compact line for the stream's `entries` ("codec_name,width,height") is `want`.
void expect_ffprobe(const std::string &url, Transport t, const std::string &entries, const std::string &want);
// ffmpeg decodes `seconds` of the stream, its pictures spanning at least `min_frames` frame
// periods of the stream's time, and exits 0 with no error. A player the machine slows down may
// miss pictures (the server skips them for a client that cannot keep up); over UDP ffmpeg can
// also lose packets on its own receive side: then it says so, and only the decoder's errors
// about the pictures they belonged to may follow.
void expect_ffmpeg_decodes(const std::string &url, Transport t, int seconds, size_t min_frames);
// ffmpeg's messages (`err`, at level "warning") hold no error, but for what may follow a packet
// ffmpeg itself lost over UDP (see above).
void expect_no_ffmpeg_error(const std::string &err, Transport t);
// GStreamer (rtspsrc, depayloader, parser, libav decoder) decodes `frames` pictures of 1920x1080,
// with the colorimetry given (as GStreamer writes it) unless it is empty.
void expect_gstreamer_decodes(const std::string &url, Transport t, int frames, const std::string &colorimetry = "");

}  // namespace rtsptest
