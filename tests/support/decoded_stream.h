// The camera's RTSP stream as a viewer sees it: ffmpeg decodes it into raw frames on a pipe;
// DecodedStream sums up small RGB pictures by their mean luma and how far they stand from grey.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "qf_test.h"

extern char **environ;

namespace qft {

// The camera's RTSP stream decoded by ffmpeg through `filter` into raw `pix_fmt` frames of
// `frame_bytes` each, read from a pipe one whole frame at a time.
class FfmpegFrames {
public:
    FfmpegFrames(const std::string &filter, const std::string &pix_fmt, size_t frame_bytes,
                 const std::string &url = "rtsp://127.0.0.1/stream1")
        : size_(frame_bytes)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const char *argv[] = {"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url.c_str(),
                              "-vf", filter.c_str(), "-pix_fmt", pix_fmt.c_str(), "-f", "rawvideo", "-flush_packets", "1", "-", nullptr};
        if (posix_spawnp(&pid_, "ffmpeg", &fa, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~FfmpegFrames()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    FfmpegFrames(const FfmpegFrames &) = delete;
    FfmpegFrames &operator=(const FfmpegFrames &) = delete;

    // The next whole frame's bytes; nothing when none came within the limit or ffmpeg ended. The
    // part of a frame read before the limit ran out is kept for the next call.
    std::optional<std::string> next(std::chrono::milliseconds limit = kLastResort)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pending_.size() < size_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0) ended_ = true;
            if (ended_ || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buf[16384];
            const ssize_t n = read(fd_, buf, std::min(sizeof buf, size_ - pending_.size()));
            if (n <= 0) {
                ended_ = true;
                return std::nullopt;
            }
            pending_.append(buf, static_cast<size_t>(n));
        }
        return std::exchange(pending_, std::string());
    }
    // Whether ffmpeg has ended (or never started): no frame will come any more.
    bool ended() const { return ended_; }
    // Ends ffmpeg; a reader waiting in next() sees the end.
    void stop()
    {
        if (pid_ > 0) kill(pid_, SIGKILL);
    }

private:
    size_t size_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    std::atomic<bool> ended_{false};
};

// A decoded frame, small: its mean luma and how far its colours stand from grey.
struct FrameLook {
    double luma = 0;
    double chroma = 0;  // mean of |R - G| + |B - G| over the pixels
};

// The camera's RTSP stream decoded by ffmpeg into small RGB pictures, each summed up as a FrameLook.
// A thread of its own takes ffmpeg's pictures as they come, as a viewer's player does: a test that
// stops reading for a while (waiting for the camera to say something) never leaves the stream
// backed up, so the camera never drops the pictures of a client that cannot keep up, and ffmpeg
// never fills such a hole with copies of the picture before it.
class DecodedStream {
public:
    static constexpr int kW = 96, kH = 54;
    explicit DecodedStream(const std::string &url = "rtsp://127.0.0.1/stream1")
        : frames_("scale=96:54", "rgb24", static_cast<size_t>(kW) * kH * 3, url), reader_([this] { take(); })
    {
    }
    ~DecodedStream()
    {
        stop_ = true;
        frames_.stop();
        reader_.join();
    }
    DecodedStream(const DecodedStream &) = delete;
    DecodedStream &operator=(const DecodedStream &) = delete;

    // The oldest picture not yet read; nothing when none came within the limit or the stream ended.
    std::optional<FrameLook> next(std::chrono::milliseconds limit = kLastResort)
    {
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, limit, [&] { return !looks_.empty() || ended_; });
        if (looks_.empty()) return std::nullopt;
        const FrameLook f = looks_.front();
        looks_.pop_front();
        return f;
    }

    // What came so far, for a failure's message: "N pictures" and whether ffmpeg has ended.
    std::string said()
    {
        std::lock_guard lk(mu_);
        return std::to_string(received_) + " pictures" + (ended_ ? ", ffmpeg ended" : "");
    }

    // Reads frames until one satisfies `pred` (the frame is kept in `last`); false when none does
    // within the limit.
    bool until(const std::function<bool(const FrameLook &)> &pred, FrameLook &last, std::chrono::milliseconds limit = kLastResort)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto f = next();
            if (!f) return false;
            last = *f;
            if (pred(last)) return true;
        }
        return false;
    }

private:
    static FrameLook look(const std::string &frame)
    {
        FrameLook f;
        const auto *px = reinterpret_cast<const uint8_t *>(frame.data());
        for (size_t i = 0; i < frame.size(); i += 3) {
            const double r = px[i], g = px[i + 1], b = px[i + 2];
            f.luma += 0.299 * r + 0.587 * g + 0.114 * b;
            f.chroma += std::fabs(r - g) + std::fabs(b - g);
        }
        f.luma /= kW * kH;
        f.chroma /= kW * kH;
        return f;
    }
    void take()
    {
        while (!stop_) {
            const auto frame = frames_.next(std::chrono::milliseconds(200));
            if (!frame) {
                if (frames_.ended()) break;
                continue;
            }
            const FrameLook f = look(*frame);
            std::lock_guard lk(mu_);
            looks_.push_back(f);
            ++received_;
            cv_.notify_all();
        }
        std::lock_guard lk(mu_);
        ended_ = true;
        cv_.notify_all();
    }

    FfmpegFrames frames_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<FrameLook> looks_;
    size_t received_ = 0;
    bool ended_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;  // last: it starts once everything it uses is there
};

}  // namespace qft
