#include "rtsp_play.h"

#include <cstdlib>
#include <sstream>

namespace rtsptest {

const char *transport_name(Transport t) { return t == Transport::udp ? "udp" : "tcp"; }

Player::Player(Transport t, const std::string &url, int rcvbuf)
    : udp_(t == Transport::udp ? std::make_unique<RtpUdp>() : nullptr), url_(url), conn("127.0.0.1", 554, rcvbuf)
{
    EXPECT_TRUE(conn.connected());
    describe = conn.request("DESCRIBE", url, "Accept: application/sdp\r\n");
    EXPECT_TRUE(describe && describe->status == 200);
    const std::string transport =
        udp_ ? "Transport: RTP/AVP;unicast;client_port=" + std::to_string(udp_->port()) + "-" + std::to_string(udp_->port() + 1) + "\r\n"
             : "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
    setup = conn.request("SETUP", url + "/trackID=0", transport);
    EXPECT_TRUE(setup && setup->status == 200);
    play = conn.request("PLAY", url + "/", "Session: " + session() + "\r\nRange: npt=0.000-\r\n");
    EXPECT_TRUE(play && play->status == 200);
    talked_ = std::chrono::steady_clock::now();
}

std::string Player::session() const
{
    std::string s = setup ? setup->header("session") : "";
    return s.substr(0, s.find(';'));
}

std::optional<RtpPacket> Player::read(std::chrono::milliseconds limit)
{
    // The timeout the server announced with the session ("1234;timeout=60"), 60 s when it did not.
    const std::string s = setup ? setup->header("session") : "";
    const auto at = s.find("timeout=");
    const long timeout_s = at == std::string::npos ? 60 : std::atol(s.c_str() + at + 8);
    const auto now = std::chrono::steady_clock::now();
    if (now - talked_ >= std::chrono::seconds(timeout_s) / 2) {
        talked_ = now;
        // Interleaved packets met before the answer are kept for the reads.
        EXPECT_TRUE(conn.request("GET_PARAMETER", url_ + "/", "Session: " + session() + "\r\n")) << "keep-alive";
    }
    return udp_ ? udp_->read(limit) : conn.read_rtp(limit);
}

Depacketiser Player::collect(size_t pictures)
{
    return rtsptest::collect([this] { return read(); }, pictures);
}

uint32_t whole_frames(uint32_t dt, uint32_t fps)
{
    const uint32_t step = 90000 / fps;
    const uint32_t k = (dt + step / 2) / step;
    return k >= 1 && dt + 2 >= k * step && dt <= k * step + 2 ? k : 0;
}

void expect_frame_spacing(const Depacketiser &d, uint32_t fps, size_t from)
{
    size_t reported = 0;
    for (size_t i = from + 1; i < d.pictures.size(); ++i) {
        const uint32_t dt = d.pictures[i].ts - d.pictures[i - 1].ts;
        const uint32_t k = whole_frames(dt, fps);
        if ((k == 0 || k > kMaxGapSeconds * fps) && reported++ < 10)
            ADD_FAILURE() << "picture " << i << " comes " << dt << " ticks after the one before: "
                          << (k ? "a gap past the bound" : "not a whole number of frames") << " at " << fps
                          << " frames per second";
    }
}

size_t first_idr(const Depacketiser &d, size_t from)
{
    size_t i = from;
    while (i < d.pictures.size() && (d.pictures[i].nals.empty() || (d.pictures[i].nals[0][0] & 0x1F) != 7)) ++i;
    return i;
}

void expect_idr_picture(const Picture &p)
{
    ASSERT_GE(p.nals.size(), 3u);
    EXPECT_EQ(p.nals[0][0] & 0x1F, 7);
    EXPECT_EQ(p.nals[1][0] & 0x1F, 8);
    EXPECT_EQ(p.nals[2][0] & 0x1F, 5);
}

void expect_new_rate(const Depacketiser &d, uint32_t old_fps, uint32_t new_fps, size_t min_tail)
{
    // Where the time stamps settled on the new grid: after the last interval off it.
    size_t settled = 0;
    for (size_t i = 1; i < d.pictures.size(); ++i)
        if (!whole_frames(d.pictures[i].ts - d.pictures[i - 1].ts, new_fps)) settled = i;
    ASSERT_GE(d.pictures.size() - settled, min_tail + 1) << "the stream settles on the new rate at picture " << settled;
    // The step onto the new grid may be any length of time, up to the bound.
    if (settled > 0) {
        EXPECT_LE(d.pictures[settled].ts - d.pictures[settled - 1].ts, kMaxGapSeconds * 90000)
            << "picture " << settled << ", where the stream settles on the new rate, comes too late";
    }
    expect_frame_spacing(d, new_fps, settled);
    bool off_old_grid = false;
    for (size_t i = settled + 1; i < d.pictures.size(); ++i)
        off_old_grid = off_old_grid || !whole_frames(d.pictures[i].ts - d.pictures[i - 1].ts, old_fps);
    EXPECT_TRUE(off_old_grid) << "every interval is a whole number of frames at the old rate, " << old_fps;
}

void expect_ffprobe(const std::string &url, Transport t, const std::string &entries, const std::string &want)
{
    RunResult r = run({"ffprobe", "-v", "error", "-rtsp_transport", transport_name(t), "-show_entries", "stream=" + entries,
                       "-of", "compact", url},
                      60000ms);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want) << r.err;
}

void expect_no_ffmpeg_error(const std::string &err, Transport t)
{
    bool lost = false;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (t == Transport::udp && line.find("RTP: missed ") != std::string::npos) {
            lost = true;
        } else if (t == Transport::udp && line.find("max delay reached") != std::string::npos) {
            lost = true;
        } else if (line.find("[rtsp @") != std::string::npos && line.find(" expected, ") != std::string::npos &&
                   line.find(" received.") != std::string::npos) {
            // "CSeq 6 expected, 5 received.": ffmpeg sends its keep-alive without waiting for the
            // answer and, when it stops before it looked, meets that answer first at its TEARDOWN.
        } else if (!(lost && line.find("[h264 @") != std::string::npos)) {
            ADD_FAILURE() << "ffmpeg over " << transport_name(t) << ": " << line;
        }
    }
}

void expect_ffmpeg_decodes(const std::string &url, Transport t, int seconds, size_t min_frames)
{
    // A receive buffer as large as the system allows for UDP. ffmpeg ends by itself once it has
    // `seconds` of the stream's time, however long a busy machine makes that take; each picture's
    // line is written at once and shows it still plays.
    RunResult r = run_while_progressing({"ffmpeg", "-nostdin", "-v", "warning", "-buffer_size", "4194304", "-rtsp_transport",
                                         transport_name(t), "-i", url, "-t", std::to_string(seconds), "-flush_packets", "1",
                                         "-f", "framemd5", "-"},
                                        qft::kLastResort);
    EXPECT_EQ(r.status, 0) << r.err;
    // The stream's own time the decoded pictures span, in frame periods (the time base is the
    // frame rate): a picture skipped for a player that could not keep up, or lost on the way,
    // leaves its period in the time line.
    long first = -1, last = -1;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("0,", 0) != 0) continue;
        const size_t pts = line.find(',', 2);  // stream, dts, pts, ...
        if (pts == std::string::npos) continue;
        last = std::strtol(line.c_str() + pts + 1, nullptr, 10);
        if (first < 0) first = last;
    }
    const size_t spanned = first < 0 ? 0 : static_cast<size_t>(last - first + 1);

    expect_no_ffmpeg_error(r.err, t);
    EXPECT_GE(spanned, min_frames) << r.out.substr(0, 400);
}

void expect_gstreamer_decodes(const std::string &url, Transport t, int frames, const std::string &colorimetry)
{
    // It ends by itself after `frames` pictures, or when none came for the last-resort bound.
    const auto stall_s = std::chrono::duration_cast<std::chrono::seconds>(qft::kLastResort).count();
    RunResult r = run_while_progressing({"/usr/bin/python3", std::string(QF_SOURCE_DIR) + "/tests/vo/gst_client.py", url,
                                         transport_name(t), std::to_string(frames), std::to_string(stall_s)},
                                        qft::kLastResort + 30s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string decoded = "frames " + std::to_string(frames) + " width 1920 height 1080 colorimetry ";
    EXPECT_EQ(r.out.substr(0, decoded.size()), decoded) << r.out << r.err;
    if (!colorimetry.empty()) {
        EXPECT_EQ(r.out.substr(std::min(decoded.size(), r.out.size())), colorimetry + "\n");
    }
}

}  // namespace rtsptest
