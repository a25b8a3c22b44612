// A serial host for the firmware download: runs lrzsz's sx or sb on pipes and relays between them
// and the host end of the serial line, frame by frame, so a test can corrupt or drop what the
// sender sends, and keeps a log of everything the module writes on the line (the protocol's
// control bytes and the bridge's final 90 10 FF or 90 20 FF).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qf_test.h"

namespace upg {

struct SenderFrame {
    int index;       // 0, 1, 2 ... in the order sent
    uint8_t first;   // SOH, STX, EOT, CAN or another byte
    int block;       // block number for SOH/STX frames, else -1
    int sends;       // how often a frame with this first byte and block number has come before
    bool after_eot;  // an EOT has gone before it
};

// What the line does to one sender frame: returns the bytes that reach the module (empty: lost).
using LineFault = std::function<qft::Bytes(const SenderFrame &, qft::Bytes)>;
// What the line does to one byte the module sends back (return -1 to lose it).
using BackFault = std::function<int(size_t index, uint8_t byte)>;

class XyRelay {
public:
    // `line_fd`: the host end of the serial line (raw). `xmodem`: 132-byte SOH frames (checksum)
    // instead of 133 (CRC).
    XyRelay(int line_fd, bool xmodem, LineFault fault = {}, BackFault back = {});
    ~XyRelay();
    XyRelay(const XyRelay &) = delete;
    XyRelay &operator=(const XyRelay &) = delete;

    // Starts the sender (argv[0] is looked up on PATH) with its stdin and stdout on pipes.
    void start(const std::vector<std::string> &argv);
    // The sender's exit status, or nullopt while it runs after `limit`.
    std::optional<int> wait_sender(std::chrono::milliseconds limit);
    void kill_sender();
    // Everything the module wrote on the line so far.
    qft::Bytes from_module();
    bool wait_from_module(const qft::Bytes &pattern, std::chrono::milliseconds limit);
    int frames_sent() const { return frames_.load(); }

private:
    void run();
    void forward_frame(qft::Bytes frame);
    int line_;
    bool xmodem_;
    LineFault fault_;
    BackFault back_;
    pid_t pid_ = -1;
    int to_sender_ = -1, from_sender_ = -1;
    std::optional<int> status_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> frames_{0};
    std::mutex mu_;
    qft::Bytes log_;
    qft::Bytes pending_;  // sender bytes of a frame not yet complete
    std::vector<std::pair<int, int>> seen_;  // (first byte, block) of frames sent so far
    size_t back_index_ = 0;
    bool eot_seen_ = false;
};

}  // namespace upg
