// The camera's RTSP stream as a viewer sees it: ffmpeg decodes it into raw frames on a pipe;
// DecodedStream sums up small RGB pictures by their mean luma and how far they stand from grey.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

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

    // The next whole frame's bytes; nothing when none came within the limit or ffmpeg ended.
    std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
    {
        std::string frame;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (frame.size() < size_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buf[16384];
            const ssize_t n = read(fd_, buf, std::min(sizeof buf, size_ - frame.size()));
            if (n <= 0) return std::nullopt;
            frame.append(buf, static_cast<size_t>(n));
        }
        return frame;
    }

private:
    size_t size_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

// A decoded frame, small: its mean luma and how far its colours stand from grey.
struct FrameLook {
    double luma = 0;
    double chroma = 0;  // mean of |R - G| + |B - G| over the pixels
};

// The camera's RTSP stream decoded by ffmpeg into small RGB pictures, each summed up as a FrameLook.
class DecodedStream {
public:
    static constexpr int kW = 96, kH = 54;
    explicit DecodedStream(const std::string &url = "rtsp://127.0.0.1/stream1")
        : frames_("scale=96:54", "rgb24", static_cast<size_t>(kW) * kH * 3, url)
    {
    }

    std::optional<FrameLook> next(std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
    {
        const auto frame = frames_.next(limit);
        if (!frame) return std::nullopt;
        FrameLook f;
        const auto *px = reinterpret_cast<const uint8_t *>(frame->data());
        for (size_t i = 0; i < frame->size(); i += 3) {
            const double r = px[i], g = px[i + 1], b = px[i + 2];
            f.luma += 0.299 * r + 0.587 * g + 0.114 * b;
            f.chroma += std::fabs(r - g) + std::fabs(b - g);
        }
        f.luma /= kW * kH;
        f.chroma /= kW * kH;
        return f;
    }

    // Reads frames until one satisfies `pred` (the frame is kept in `last`); false when none does
    // within the limit.
    bool until(const std::function<bool(const FrameLook &)> &pred, FrameLook &last, std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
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
    FfmpegFrames frames_;
};

}  // namespace qft
