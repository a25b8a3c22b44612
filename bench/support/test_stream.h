// The H.264 stream the RTSP peers serve: 1080p30 Baseline at 4 Mbit/s, four seconds of ffmpeg's
// testsrc2 through libx264, an IDR picture every 30 with its SPS and PPS.
#pragma once

#include <cstdint>
#include <string>

namespace qfb {

constexpr uint32_t kTestStreamFps = 30;

// Writes the stream to `path`; false (with ffmpeg's complaint on stderr) when it could not.
bool make_test_stream(const std::string &path);

// GStreamer's RTSP server serving `file` on `port` (bench/rtsp/gst_rtsp_server.py), started as
// a child process; its pid.
pid_t start_gst_rtsp_server(const std::string &file, uint16_t port);

}  // namespace qfb
