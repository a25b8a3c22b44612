// The tuning children in the real qf_camera: VISCA commands over UDP change what they name on
// the simulated module, the shading calibration over the private channel writes its file and
// the next start loads it (a file of another size is not used), and the gyro mode works over
// the BMI160.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;

constexpr uint16_t PORT = 3000;
const std::string Z12 = " 00 00 00 00 00 00 00 00 00 00 00 00 ";
const std::string DEBUG_ON = "FD 00 00" + Z12 + "FD";

std::vector<std::string> exchange(qft::Udp &u, const std::string &hex) { return qft::visca_exchange(u, PORT, qft::hex_bytes(hex)); }

// The words of an attribute object ("attr NAME"), as numbers.
std::vector<uint32_t> words(const qft::Root &root, const std::string &name)
{
    std::string t = qft::sim_ctl(root, "attr " + name);
    std::vector<uint32_t> w;
    auto p = t.find("words ");
    if (p == std::string::npos) return w;
    std::stringstream ss(t.substr(p + 6));
    std::string item;
    while (std::getline(ss, item, ',')) w.push_back(static_cast<uint32_t>(std::stoul(item, nullptr, 16)));
    return w;
}

size_t sets(const qft::Root &root, const std::string &name)
{
    std::string t = qft::sim_ctl(root, "attr " + name);
    return std::stoul(t.substr(t.find("sets ") + 5));
}

// Waits until a word of an attribute object reads `v` (the VPSS thread applies most settings on
// its next tick).
bool word_becomes(const qft::Root &root, const std::string &name, size_t i, uint32_t v)
{
    return qft::wait_until([&] {
        auto w = words(root, name);
        return w.size() > i && w[i] == v;
    });
}

class TuningE2E : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output();
    }
    std::unique_ptr<qft::Process> cam;
};

TEST_F(TuningE2E, ViscaCommandsChangeWhatTheyName)
{
    qft::Root root;
    cam = qft::start_camera(root);
    qft::Udp u;
    const std::vector<std::string> done{"90 41 FF", "90 51 FF"};
    // The tick runs: GAMMA, DENOISE and SHARP set their objects every 40 ms.
    ASSERT_TRUE(qft::wait_until([&] { return sets(root, "vi.csc") > 3 && sets(root, "isp.bayer_sharpen") > 3; }));

    struct Case {
        const char *cmd;
        const char *object;
        size_t word;
        uint32_t value;
    };
    const Case cases[] = {
        {"81 01 04 5B 03 FF", "isp.gamma", 1, 406u << 16},         // curve 3: node 1 is 406
        {"81 01 04 4F 00 00 00 0E FF", "vi.csc", 3, 100},          // hue 14
        {"81 01 04 63 04 FF", "vi.csc", 4, 0},                     // black and white
        {"81 01 04 63 00 FF", "vi.csc", 4, 50},
        {"81 01 04 37 02 03 FF", "isp.defog", 0, 1},               // defog on
        {"81 01 04 37 03 00 FF", "isp.defog", 0, 0},
        {"81 01 04 34 02 FF", "vi.dis_attr", 0, 1},                // stabiliser on
        {"81 01 04 34 03 FF", "vi.dis_attr", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(exchange(u, c.cmd), done);
        EXPECT_TRUE(word_becomes(root, c.object, c.word, c.value)) << qft::sim_ctl(root, std::string("attr ") + c.object);
    }

    // Sharpness and noise reduction: the strongest setting against the weakest.
    auto sharpen = [&] { return words(root, "isp.bayer_sharpen")[3] & 0xFF; };
    EXPECT_EQ(exchange(u, "81 01 04 42 00 00 00 00 FF"), done);
    ASSERT_TRUE(qft::wait_until([&] { return sharpen() == 120 - 88 || sharpen() == 0; }));
    const uint32_t soft = sharpen();
    EXPECT_EQ(exchange(u, "81 01 04 42 00 00 00 0F FF"), done);
    ASSERT_TRUE(qft::wait_until([&] { return sharpen() > soft + 100; })) << sharpen();
    auto nr = [&] {
        std::string j = qft::sim_ctl(root, "object vpss.grp0.nrs");
        std::stringstream ss(j.substr(j.find("= ") + 2));
        std::string item;
        std::vector<uint32_t> w;
        while (std::getline(ss, item, ',')) w.push_back(static_cast<uint32_t>(std::stoul(item)));
        return w.size() > 5 ? w[5] & 0xFF : 0u;  // byte 20
    };
    // The picture applies the strength the record carries.
    auto applied = [&](uint32_t strength) {
        return qft::sim_ctl(root, "vpss").find("nr 1 strength " + std::to_string(strength) + "\n") != std::string::npos;
    };
    EXPECT_EQ(exchange(u, "81 01 04 53 00 FF"), done);
    ASSERT_TRUE(qft::wait_until([&] { return nr() == 0; })) << nr();
    EXPECT_TRUE(qft::wait_until([&] { return applied(0); })) << qft::sim_ctl(root, "vpss");
    EXPECT_EQ(exchange(u, "81 01 04 53 05 FF"), done);
    ASSERT_TRUE(qft::wait_until([&] { return nr() == 64 + 64; })) << nr();
    EXPECT_TRUE(qft::wait_until([&] { return applied(64 + 64); })) << qft::sim_ctl(root, "vpss");

    // Mirror and flip turn the channel; freeze unbinds the input and sends the held frame.
    EXPECT_EQ(exchange(u, "81 01 04 61 02 FF"), done);
    EXPECT_NE(qft::sim_ctl(root, "vpss").find("chn 0 enabled 1 mirror 1 flip 0"), std::string::npos);
    EXPECT_EQ(exchange(u, "81 01 04 66 02 FF"), done);
    EXPECT_NE(qft::sim_ctl(root, "vpss").find("chn 0 enabled 1 mirror 0 flip 1"), std::string::npos);
    EXPECT_EQ(exchange(u, "81 01 04 62 02 FF"), done);
    EXPECT_EQ(qft::sim_ctl(root, "binds").find("16:0:0 -> 7:0:0"), std::string::npos);
    ASSERT_TRUE(qft::wait_until([&] { return qft::sim_ctl(root, "vpss_frames").find("sends 0 ") == std::string::npos; }));
    EXPECT_EQ(exchange(u, "81 01 04 62 03 FF"), done);
    EXPECT_NE(qft::sim_ctl(root, "binds").find("16:0:0 -> 7:0:0"), std::string::npos);
    EXPECT_NE(qft::sim_ctl(root, "vpss_frames").find("backup 0 held 0"), std::string::npos);
    EXPECT_EQ(cam->output().find("Faild"), std::string::npos) << cam->output();
    EXPECT_EQ(cam->output().find("failed with"), std::string::npos) << cam->output();
}

TEST_F(TuningE2E, ShadingCalibrationWritesItsFileAndTheNextStartLoadsIt)
{
    qft::Root root;
    cam = qft::start_camera(root);
    qft::Udp u;
    EXPECT_TRUE(exchange(u, DEBUG_ON).empty());
    EXPECT_TRUE(exchange(u, "FE 17 01").empty());  // category 23, item 1: calibrate
    ASSERT_TRUE(qft::wait_until([&] { return root.exists("/qf/fac/shading"); }));
    auto file = root.read("/qf/fac/shading");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 12316u);
    EXPECT_TRUE(word_becomes(root, "isp.mesh_shading", 0, 1)) << "the correction is on";
    const std::vector<uint32_t> calibrated = words(root, "isp.mesh_shading");
    EXPECT_GT(calibrated[7], 1024u + 200) << "the corner gain lifts the vignette";
    cam.reset();

    // The next start reads the calibrated tables, with the correction off until switched on.
    cam = qft::start_camera(root);
    EXPECT_EQ(cam->output().find("**** Open the shading correction file failed"), std::string::npos);
    std::vector<uint32_t> w = words(root, "isp.mesh_shading");
    ASSERT_EQ(w.size(), calibrated.size());
    EXPECT_EQ(w[0], 0u);
    EXPECT_TRUE(std::equal(w.begin() + 7, w.end(), calibrated.begin() + 7));
    qft::Udp u2;
    EXPECT_TRUE(exchange(u2, DEBUG_ON).empty());
    EXPECT_TRUE(exchange(u2, "FE 17 02 01").empty());
    EXPECT_TRUE(word_becomes(root, "isp.mesh_shading", 0, 1));
}

TEST_F(TuningE2E, ShadingFileOfAnotherSizeIsNotUsed)
{
    struct Case {
        size_t size;
        bool used;
    };
    for (const Case c : {Case{12316, true}, Case{12315, false}, Case{12317, false}, Case{0, false}}) {
        SCOPED_TRACE(c.size);
        qft::Root root;
        // Tables of 2000 throughout, the header of a calibrated record.
        std::string rec(c.size, '\0');
        for (size_t i = 28; i + 4 <= c.size; i += 4) {
            rec[i] = static_cast<char>(2000 & 0xFF);
            rec[i + 1] = static_cast<char>(2000 >> 8);
        }
        root.write("/qf/fac/shading", rec);
        cam = qft::start_camera(root);
        std::vector<uint32_t> w = words(root, "isp.mesh_shading");
        ASSERT_GT(w.size(), 100u);
        EXPECT_EQ(w[100], c.used ? 2000u : 1024u);
        EXPECT_EQ(cam->output().find("**** Open the shading correction file failed") == std::string::npos, c.used);
        cam.reset();
    }
}

TEST_F(TuningE2E, GyroModeOverTheBmi160)
{
    qft::Root root;
    cam = qft::start_camera(root);
    qft::Udp u;
    EXPECT_TRUE(exchange(u, DEBUG_ON).empty());
    EXPECT_TRUE(exchange(u, "FE 3C 01 02").empty());  // IMAGE, item 1: DIS mode 2
    ASSERT_TRUE(qft::wait_until([&] { return qft::sim_ctl(root, "gyro").find("init 1 started 1") != std::string::npos; }));
    qft::sim_ctl(root, "shake 20 2");
    EXPECT_EQ(exchange(u, "81 01 04 34 02 FF"), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    ASSERT_TRUE(qft::wait_until([&] {
        std::string d = qft::sim_ctl(root, "dis");
        auto p = d.find("gyro_samples ");
        return p != std::string::npos && std::stoul(d.substr(p + 13)) > 500;
    })) << qft::sim_ctl(root, "dis");
    // The data goes missing: reported, and the camera goes on.
    qft::sim_ctl(root, "gyro missing on");
    EXPECT_TRUE(cam->wait_output("gyrodev get gyrodata failed"));
    EXPECT_EQ(exchange(u, "81 01 04 34 03 FF"), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    EXPECT_TRUE(cam->running());
}

}  // namespace
