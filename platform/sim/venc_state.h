// The simulated encoder channels' state, shared under one lock by the channel calls of the
// platform (venc_model.cpp) and the pipeline that renders and encodes the pictures into the
// channels' stream buffers (venc_encode.cpp).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "h264_encoder.h"
#include "mpi/mpi_venc.h"
#include "picture.h"
#include "sensor_model.h"
#include "venc_model.h"

namespace sim::venc {

struct EncodedFrame {
    uint64_t seq = 0;
    uint64_t pts_us = 0;
    bool idr = false;
    bool handed_out = false;
    std::vector<uint8_t> data;
    std::vector<mpi_venc_pack_s> packs;
};

struct Channel {
    bool created = false, receiving = false;
    mpi_venc_chn_attr_s attr{};
    int efd = -1;
    std::deque<std::unique_ptr<EncodedFrame>> frames;
    size_t bytes = 0;
    uint64_t seq = 0;
    bool force_idr = true;
    uint64_t in_frames = 0;  // pictures offered (for the frame-rate conversion)
    VencStats stats;
};

struct Job {
    VENC_CHN chn;
    FrameInfo frame;
    uint64_t pts_us;
    PictureView picture;  // the group's window, mirror and flip at the frame
    uint32_t width, height;  // the channel's picture size
    uint64_t arrival = 0;    // the consumer arrivals before it was taken (Model::arrivals)
};

struct Model {
    std::mutex mu;
    std::condition_variable cv;      // a frame waits / a job waits
    std::array<Channel, VENC_MAX_CHN_NUM> chn;
    std::deque<Job> jobs;  // waiting to be rendered
    struct Rendered {
        Job job;
        std::unique_ptr<Picture> pic;
    };
    std::deque<Rendered> ready;  // rendered, waiting to be encoded
    std::vector<std::unique_ptr<Picture>> spare;
    unsigned busy = 0;  // pictures a worker is rendering or encoding now
    bool worker_started = false;
    int hook = 0;
    VencDemand demand = VencDemand::automatic;
    bool had_consumer = false;
    uint64_t arrivals = 0;  // times a consumer came to a stream that had none
    bool stalled = false;
    uint32_t pack_offset = 0;
    // Time stamps: regular from the sensor's frame count and rate, re-anchored to the clock
    // when the rate changes or frames stopped coming for a while.
    bool pts_valid = false;
    double pts_fps = 0;
    uint64_t pts_frame0 = 0, pts0_us = 0, last_pts_us = 0;
    // The worker's encoder, re-made when the channel's encoding parameters change.
    std::unique_ptr<H264Encoder> enc;
    H264Config enc_cfg{};
};

// Lives until the process ends: the worker thread waits on it to the last.
Model &m();

inline bool chn_ok(VENC_CHN c) { return c >= 0 && c < VENC_MAX_CHN_NUM; }

// The channel's descriptor is readable exactly while a frame waits: one count per frame.
void efd_take(int fd);
void efd_give(int fd);

// A channel record as the journal and the status show it.
std::string attr_text(const mpi_venc_chn_attr_s &a);

// Starts the render and encode workers and hooks them to the frame clock, once; the caller holds
// the model's lock.
void start_worker_locked();

}  // namespace sim::venc
