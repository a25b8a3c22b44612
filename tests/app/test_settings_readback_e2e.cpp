// What a host sets it can read back, against the running qf_camera over UDP: the defog switch in
// the form the command took, the backlight and spot flags of block inquiry 01, the register
// values, the WD level and the defog filter reaching the blocks that act on them (the tone
// curve's range compression, the filter changer's defog slot), and the digital zoom's maximum
// by register that the extension inquiry, the picture and a restart all agree on.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ctl_fields.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using qft::fields;

constexpr uint16_t PORT = 3000;
const std::vector<std::string> kDone = {"90 41 FF", "90 51 FF"};
constexpr size_t DRC_AUTO_STRENGTH = 82;  // word of the platform DRC record

// One step: a packet and the exact datagrams it draws; an inquiry's answer is waited for, as the
// engine reads a snapshot its tick refreshes. `holds`, when given, is the model's side of it.
struct Step {
    const char *send;
    std::vector<std::string> want;
    std::function<bool()> holds = nullptr;
    bool restart_first = false;
};

class SettingsReadbackE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new qft::Root();
        qft::use_fixture_library(*root_, "IcrQt17r");  // a changer with a defog slot
        start();
    }
    static void TearDownTestSuite()
    {
        delete cam_;
        delete root_;
    }
    static void start() { cam_ = qft::start_camera(*root_, {{"QF_SIM_IRCUT", "qt17r"}}).release(); }
    static void restart()
    {
        delete cam_;
        start();
    }
    void TearDown() override
    {
        if (HasFailure() && cam_) std::cerr << cam_->output();
    }

    static std::string ctl(const std::string &line) { return qft::sim_ctl(*root_, line); }
    std::vector<std::string> exchange(const char *hex) { return qft::visca_exchange(u_, PORT, qft::hex_bytes(hex)); }

    static inline qft::Root *root_ = nullptr;
    static inline qft::Process *cam_ = nullptr;
    qft::Udp u_;
};

std::vector<std::string> norm(const std::vector<std::string> &l)
{
    std::vector<std::string> r;
    for (const std::string &s : l) r.push_back(qft::to_hex(qft::hex_bytes(s)));
    return r;
}

uint32_t drc_strength(const qft::Root &root)
{
    std::string t = qft::sim_ctl(root, "attr isp.drc");
    auto p = t.find("words ");
    if (p == std::string::npos) return 0;
    std::stringstream ss(t.substr(p + 6));
    std::string item;
    for (size_t i = 0; std::getline(ss, item, ','); ++i)
        if (i == DRC_AUTO_STRENGTH) return static_cast<uint32_t>(std::stoul(item, nullptr, 16));
    return 0;
}

// The height of the window the digital zoom crops from the 1080-line picture.
int crop_height(const qft::Root &root)
{
    const std::string a = qft::sim_ctl(root, "object vpss.grp0.crop");
    const auto at = a.find(" h=");
    return at == std::string::npos ? -1 : std::stoi(a.substr(at + 3));
}

// Bits 2 and 3 of block inquiry 01's flags byte (backlight, spot metering) read `bits`.
std::function<bool()> camera1_flags_are(qft::Udp &u, uint8_t bits)
{
    return [&u, bits] {
        const auto got = qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 7E 7E 01 FF"));
        return got.size() == 1 && (qft::hex_bytes(got[0]).at(9) & 0x0C) == bits;
    };
}

std::string joined(const std::vector<std::string> &l)
{
    std::string r;
    for (const std::string &s : l) r += "[" + s + "]";
    return r;
}

TEST_F(SettingsReadbackE2E, WhatAHostSetsReachesItsBlockAndReadsBack)
{
    static uint32_t drc_level0 = 0;
    const qft::Root &root = *root_;
    qft::Udp probe;
    auto path_is = [&root](const char *slot) { return [&root, slot] { return fields(qft::sim_ctl(root, "ircut"))["path"] == slot; }; };
    auto defog_enable_is = [&root](const char *word0) {
        return [&root, word0] { return qft::sim_ctl(root, "attr isp.defog").find(std::string("words ") + word0 + ",") != std::string::npos; };
    };
    auto quarter_window = [&root] { return std::abs(crop_height(root) - 1080 / 4) <= 16; };
    const Step steps[] = {
        // Defog: the inquiries answer the switch as commanded (not the switch and level packed),
        // block inquiry 04 flags it (byte 6), and the platform's defog follows.
        {"81 01 04 37 02 02 FF", kDone, defog_enable_is("1")},
        {"81 09 04 37 FF", {"90 50 02 FF"}},
        {"81 09 04 40 01 FF", {"90 50 02 FF"}},
        {"81 09 7E 7E 04 FF", {"90 50 00 00 00 00 00 01 00 00 00 00 00 00 00 FF"}},
        {"81 01 04 37 03 00 FF", kDone, defog_enable_is("0")},
        {"81 09 04 37 FF", {"90 50 03 FF"}},
        {"81 09 7E 7E 04 FF", {"90 50 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"}},
        // Block inquiry 01's flags: backlight on is bit 2 alone, spot metering bit 3.
        {"81 01 04 33 02 FF", kDone, camera1_flags_are(probe, 0x04)},
        {"81 09 04 33 FF", {"90 50 02 FF"}},
        {"81 01 04 33 03 FF", kDone, camera1_flags_are(probe, 0x00)},
        {"81 01 04 59 02 FF", kDone, camera1_flags_are(probe, 0x08)},
        {"81 01 04 59 03 FF", kDone, camera1_flags_are(probe, 0x00)},
        // The defog filter reaches the day/night block: the changer takes its defog slot and
        // goes back to the day filter.
        {"81 01 04 40 68 02 FF", kDone, path_is("defog")},
        {"81 01 04 40 68 03 FF", kDone, path_is("ircut")},
        {"81 01 04 40 68 05 FF", {"90 60 02 FF"}},
        // The WD level reaches the tone curve: with WD on, level 2 compresses harder than level 0.
        {"81 01 04 3D 02 FF", kDone},
        {"81 01 04 2D 00 00 00 00 00 00 00 00 FF", kDone, [&root] { return (drc_level0 = drc_strength(root)) > 0; }},
        {"81 01 04 2D 00 00 00 02 00 00 00 00 FF", kDone, [&root] { return drc_strength(root) > drc_level0; }},
        {"81 01 04 2D 00 00 00 03 00 00 00 00 FF", {"90 60 02 FF"}},
        {"81 01 04 3D 03 FF", kDone},
        // Registers read back what was written.
        {"81 01 04 24 56 03 09 FF", kDone},
        {"81 09 04 24 56 FF", {"90 50 03 09 FF"}},
        // Register 52 0xC0: 256 / 64, a maximum of x4, which the extension inquiry reports and
        // the zoomed picture shows.
        {"81 01 04 24 52 0C 00 FF", kDone},
        {"81 09 04 24 52 FF", {"90 50 0C 00 FF"}},
        {"81 09 04 40 1B FF", {"90 50 04 FF"}},
        {"81 01 04 36 01 FF", kDone},  // the digital zoom on its own
        {"81 01 04 06 02 FF", kDone},
        {"81 01 04 06 27 FF", kDone, quarter_window},
        // A divisor that would make the maximum x1 is refused; nothing changes.
        {"81 01 04 24 52 07 0F FF", {"90 61 41 FF"}},
        {"81 09 04 24 52 FF", {"90 50 0C 00 FF"}},
        {"81 09 04 40 1B FF", {"90 50 04 FF"}},
        // After a restart the registers and the maximum are what they were.
        {"81 09 04 24 52 FF", {"90 50 0C 00 FF"}, nullptr, true},
        {"81 09 04 24 56 FF", {"90 50 03 09 FF"}},
        {"81 09 04 40 1B FF", {"90 50 04 FF"}},
        {"81 01 04 36 01 FF", kDone},  // the digital zoom on its own
        {"81 01 04 06 02 FF", kDone},
        {"81 01 04 06 27 FF", kDone, quarter_window},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.send);
        if (s.restart_first) {
            restart();
            ASSERT_TRUE(cam_->running()) << cam_->output();
        }
        std::vector<std::string> got = exchange(s.send);
        if (qft::hex_bytes(s.send)[1] == 0x09) {
            // An inquiry reads the snapshot of the engine's next tick.
            EXPECT_TRUE(qft::wait_until([&] { return got == norm(s.want) || (got = exchange(s.send)) == norm(s.want); }))
                << joined(got);
        } else {
            EXPECT_EQ(got, norm(s.want));
        }
        if (s.holds) {
            EXPECT_TRUE(qft::wait_until(s.holds, 30000ms))
                << ctl("ircut") << ctl("attr isp.drc") << ctl("attr isp.defog") << ctl("object vpss.grp0.crop");
        }
    }
}

}  // namespace
