// An autofocus search of the running camera watched frame by frame on the held clock, so that
// where it ends does not depend on how busy the machine is.
#pragma once

#include <string>
#include <vector>

#include "ctl_fields.h"
#include "qf_test.h"

namespace qft {

struct HeldSearch {
    std::vector<std::string> replies;  // the command's answers, in hex
    int frames = 0;                    // frames run
    bool ended = false;                // the focus motor moved, then stood still for 30 frames
};

// On the held clock: sends `cmd`, a command that starts a search (its handler may wait for the
// frame thread's lens lock, which a step frees), and runs frames until its ACK and Completion
// have come and the focus motor, having moved, has stood still for 30 frames, at most `budget`
// of them. The clock runs in real time again afterwards.
inline HeldSearch held_search(const Root &root, Udp &u, uint16_t port, const std::string &cmd, int budget = 400)
{
    const HeldClock held(root);
    const auto focus = [&] { return fields(sim_ctl(root, "af"))["focus"]; };
    HeldSearch s;
    u.send(port, hex_bytes(cmd));
    std::string last = focus();
    int still = 0;
    bool moved = false;
    for (; s.frames < budget && (s.replies.size() < 2 || !moved || still < 30); ++s.frames) {
        sim_ctl(root, "step 1");
        while (auto d = u.recv(std::chrono::milliseconds(1))) s.replies.push_back(to_hex(*d));
        const std::string f = focus();
        moved = moved || f != last;
        still = f == last ? still + 1 : 0;
        last = f;
    }
    s.ended = moved && still >= 30;
    return s;
}

}  // namespace qft
