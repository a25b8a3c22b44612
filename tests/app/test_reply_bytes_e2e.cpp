// No reply of the running qf_camera carries FF inside its data, whatever a host sets or a file
// holds: FF ends a VISCA packet, so a host would read the rest of the answer as garbage. The
// metering weights refuse a byte of FF, the exposure values are answered clamped below it, and a
// centre calibration file with offsets out of the cross's reach is checked when it is loaded.
#include <gtest/gtest.h>

#include <cstring>

#include "camera_suite.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::vector<std::string> kDone = {"90 41 FF", "90 51 FF"};

// The calibration slots 0 (25 frames per second) and 1 (30): offsets past the cross's reach of
// 128 pixels among good ones. Sides are 0 or 1.
std::string hostile_centre_file()
{
    uint32_t w[20] = {};
    w[0] = 255, w[4] = 255, w[8] = 1, w[12] = 1;  // slot 0: x and y offsets of 255
    w[1] = 20, w[5] = 0x1FF, w[9] = 0, w[13] = 0;  // slot 1: x 20 kept, y out of range
    w[17] = 9;                                      // slot 1's mirror and flip: two bits only
    return std::string(reinterpret_cast<const char *>(w), sizeof w);
}

class ReplyBytesE2E : public qft::CameraSuite {
protected:
    static void SetUpTestSuite()
    {
        root_ = new qft::Root();
        root_->write("/qf/fac/privacymask.txt", hostile_centre_file());
        cam_ = qft::start_camera(*root_).release();
    }
    qft::Udp u;
};

// FF only as the last byte; the replies here are all headed 90 (the camera's) or 51 (factory).
bool ff_only_last(const std::string &hex)
{
    const qft::Bytes b = qft::hex_bytes(hex);
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF) return false;
    return !b.empty() && b.back() == 0xFF;
}

std::vector<std::string> norm(const std::vector<std::string> &l)
{
    std::vector<std::string> r;
    for (const std::string &s : l) r.push_back(qft::to_hex(qft::hex_bytes(s)));
    return r;
}

TEST_F(ReplyBytesE2E, NoReplyCarriesFfInsideItsData)
{
    struct {
        const char *send;
        std::vector<std::string> want;  // empty: any answer, checked for FF alone
        bool prefix = false;             // the one answer begins with want[0] without its FF
    } steps[] = {
        // The weights: a byte of FF is the packet's end, not a pair of weights of 15.
        {"81 01 04 40 64 FF 07 02 7F 00 07 FE FF FF", {"90 60 02 FF"}},
        {"81 01 04 40 64 FE EF 0F F0 00 77 11 FE FF", kDone},
        {"81 09 04 40 64 FF", {"90 50 FE EF 0F F0 00 77 11 FE FF"}},
        // Shutter limits of 0xFF lines: the exposure values are answered below FF.
        {"81 01 04 40 06 00 0F 0F 00 0F 0F FF", kDone},
        {"81 09 04 40 06 FF", {"90 50 00 0F 0F 00 0F 0F FF"}},
        {"81 09 04 40 42 FF", {"90 50 00 FE"}, true},
        {"81 01 04 40 06 10 0F 0F 00 0F 0F FF", {"90 60 02 FF"}},  // limits are nibbles
        // A defog level of FF would take the switch's place in the byte the block keeps.
        {"81 01 04 37 02 FF FF", {"90 60 02 FF"}},
        {"81 09 04 37 FF", {}},
        // The centre calibration: out-of-range offsets took the library's (0); the good one stays.
        {"81 09 04 40 52 FF", {"90 50 01 00 01 00 00 00 00 14 FF"}},
        {"51 B9 30 80", {"51 B9 30 80 01 00 00 00 00 80 14 80 00 00 00 00 00 FF"}},
        {"81 09 7E 7E 00 FF", {}},
        {"81 09 7E 7E 01 FF", {}},
        {"81 09 7E 7E 03 FF", {}},
    };
    qft::Bytes debug_on(16, 0);  // the factory frames are taken in debug mode
    debug_on.front() = debug_on.back() = 0xFD;
    u.send(PORT, debug_on);
    for (const auto &s : steps) {
        SCOPED_TRACE(s.send);
        std::vector<std::string> got = qft::visca_exchange(u, PORT, qft::hex_bytes(s.send));
        auto as_wanted = [&] {
            if (!s.prefix) return got == norm(s.want);
            return got.size() == 1 && got[0].rfind(norm(s.want)[0], 0) == 0;
        };
        if (!s.want.empty() && !as_wanted()) {
            // An inquiry reads the snapshot of the engine's next tick.
            EXPECT_TRUE(qft::wait_until([&] { return (got = qft::visca_exchange(u, PORT, qft::hex_bytes(s.send))), as_wanted(); }))
                << (got.empty() ? "nothing" : got[0]);
        }
        EXPECT_FALSE(got.empty());
        for (const std::string &r : got) EXPECT_TRUE(ff_only_last(r)) << r;
    }
    EXPECT_NE(cam_->output().find("privacymask.txt: x_offset[0] 255 out of range: 0 taken"), std::string::npos);
    EXPECT_NE(cam_->output().find("privacymask.txt: mirror_flip[1] 9 out of range: 0 taken"), std::string::npos);
}

}  // namespace
