// Feeds a real H.264 stream into the RTP queue as the encoder stream thread does: frames of the
// simulated scene encoded once with openh264 (Baseline, SPS and PPS before every IDR picture,
// one pack per NAL unit), then handed to saveStream in a loop at the frame rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace rtsptest {

class StreamFeeder {
public:
    // `frames` frames with an IDR picture every `gop`; frames must be a multiple of gop so the
    // loop starts again at an IDR picture.
    StreamFeeder(uint32_t fps, uint32_t gop, uint32_t frames, uint32_t width = 1920, uint32_t height = 1080);
    ~StreamFeeder();
    void start();
    void stop();
    uint32_t fps() const { return fps_; }
    // The NAL units (without start codes) of frame i of the loop.
    const std::vector<std::vector<uint8_t>> &frame(size_t i) const { return nals_[i % nals_.size()]; }
    size_t loop_length() const { return nals_.size(); }
    // Index in the loop of a picture with these units, or -1.
    int find(const std::vector<std::vector<uint8_t>> &units) const;
    uint64_t fed() const { return fed_; }
    // Packs start this many bytes into their data (the offset field of the pack).
    std::atomic<uint32_t> pack_offset{0};
    // While set, frames come at the rate of the module's clock rather than of real time: a held
    // clock holds the stream, so the stream's own time is time on the server's clock.
    std::atomic<bool> follow_module_clock{false};
    const std::vector<uint8_t> &sps() const { return sps_; }
    const std::vector<uint8_t> &pps() const { return pps_; }

private:
    void loop();
    uint32_t fps_;
    std::vector<std::vector<std::vector<uint8_t>>> nals_;  // per frame, NAL units with start codes
    std::vector<std::vector<std::vector<uint8_t>>> bare_;  // the same without start codes
    std::vector<uint8_t> sps_, pps_;
    std::atomic<bool> run_{false};
    std::atomic<uint64_t> fed_{0};
    std::thread th_;
};

}  // namespace rtsptest
