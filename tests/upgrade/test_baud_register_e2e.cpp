// The baud-rate register written by a serial host through qf_upgrade to the real qf_camera: the
// bridge switches its line and answers, the camera stores the selector of the serial channel in
// its saved-settings file without a reply, and the next ready notice carries it.
#include <gtest/gtest.h>

#include <cstring>

#include "serial_rig.h"

using qft::hex_bytes;
using namespace std::chrono_literals;

namespace {

uint32_t baud_word(const qft::Root &root)
{
    auto f = root.read("/qf/fac/visca.txt");
    if (!f || f->size() != 1024) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, f->data() + 4 * 18, 4);
    return v;
}

struct BaudRegister : ::testing::Test {
    qft::Root camera_root;
    std::unique_ptr<qft::Process> camera = qft::start_camera(camera_root);
    upg::UpgradeRig rig;
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF 00")));
        rig.host0->drain(50ms);
        rig.host0->take();
    }
};

TEST_F(BaudRegister, SelectorLandsInTheFileAndTheNextReadyNotice)
{
    struct {
        const char *cmd;
        unsigned speed;
        uint8_t selector;
    } steps[] = {
        {"81 01 04 24 00 00 03 FF", 115200, 0x03},
        {"81 01 04 24 00 00 01 FF", 19200, 0x01},
        {"81 01 04 24 00 00 07 FF", 9600, 0x00},  // a selector the bridge does not know: the line runs at 9600
        {"81 01 04 24 00 00 02 FF", 38400, 0x02},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.cmd);
        rig.host0->write(hex_bytes(s.cmd));
        EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 40 FF 90 50 FF")));
        EXPECT_EQ(upg::line_speed(rig.line0.program_end()), s.speed);
        EXPECT_TRUE(qft::wait_until([&] { return (baud_word(camera_root) & 0xFF) == s.selector; }))
            << std::hex << baud_word(camera_root);
        rig.host0->take();
        // The camera sends nothing for the command itself; the poll draws the notice.
        rig.host0->write(hex_bytes("81 09 04 40 31 FF"));
        const qft::Bytes notice = {0x90, 0x38, 0xFF, s.selector};
        EXPECT_TRUE(rig.host0->wait_for(notice));
        qft::Bytes seen = rig.host0->drain(300ms);
        EXPECT_FALSE(upg::contains(seen, hex_bytes("90 41 FF")));
        EXPECT_FALSE(upg::contains(seen, hex_bytes("90 60 02 FF")));
        rig.host0->take();
    }
    EXPECT_EQ(baud_word(camera_root) >> 8, 0u) << "the other channel's byte and the high bits stay clear";
}

// The serial front end's own upgrade steps reach the camera too, which has no row for them and
// stays silent: the host sees only the bridge's answers.
TEST_F(BaudRegister, UpgradeArmingStepsGetOnlyTheBridgesAnswers)
{
    for (const char *step : {"81 01 04 40 00 71 FF", "81 01 04 40 00 72 FF", "81 01 04 40 00 73 FF"}) {
        SCOPED_TRACE(step);
        rig.host0->write(hex_bytes(step));
        EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 10 FF")));
        qft::Bytes seen = rig.host0->drain(300ms);
        EXPECT_EQ(seen, hex_bytes("90 10 FF")) << "nothing from the camera";
    }
    // The camera still answers what it has rows for.
    rig.host0->write(hex_bytes("81 01 04 40 09 02 FF"));
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 41 FF 90 51 FF")));
}

}  // namespace
