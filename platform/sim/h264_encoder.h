// A real H.264 encoder (openh264) as the simulated encoder channel uses it: Baseline, one slice
// per picture, each NAL unit with a 4-byte start code, SPS and PPS before every IDR picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

struct H264Config {
    uint32_t width = 1920, height = 1080;
    uint32_t fps = 30;
    uint32_t gop = 30;            // IDR interval in frames
    uint32_t bitrate_kbps = 4096;
};

// A planar 4:2:0 picture (I420), rows packed.
struct Picture {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> y, u, v;
    void resize(uint32_t width, uint32_t height);
};

class H264Encoder {
public:
    explicit H264Encoder(const H264Config &cfg);
    ~H264Encoder();
    H264Encoder(const H264Encoder &) = delete;
    H264Encoder &operator=(const H264Encoder &) = delete;

    bool ok() const { return enc_ != nullptr; }
    const H264Config &config() const { return cfg_; }
    // Encodes one picture of the configured size; the frame's NAL units, each with its start
    // code, in order (empty when the encoder produced nothing).
    std::vector<std::vector<uint8_t>> encode(const Picture &pic, uint64_t ts_ms);
    // The next picture is an IDR picture with SPS and PPS before it.
    void force_idr();

private:
    H264Config cfg_;
    void *enc_ = nullptr;
};

}  // namespace sim
