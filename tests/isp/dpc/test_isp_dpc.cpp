// The defect-pixel correction over the simulated module on its stepped clock, with the sample
// tuning: the interpolation and the strength's level choice as tables, the factory calibration
// finding the sensor's hot pixels and writing the factory file, a failed calibration keeping the
// old file, the table load from the file and its refusals, and the hot pixels in the picture.
#include "../ae_rig.h"

#include <fstream>
#include <iterator>

#include "app/app_block.h"
#include "app/app_channels.h"
#include "dpc_model.h"
#include "isp/dpc/dpc.h"
#include "picture.h"
#include "qf_seam.h"

namespace {

using namespace ae_rig;
using namespace std::chrono_literals;

std::vector<uint8_t> fac(uint8_t b2, uint8_t b4) { return {'Q', 0xBA, b2, 0x80, b4, 0xFF, 0, 0}; }

std::string dpc_file() { return qf_path("/qf/fac/dpc"); }

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::vector<uint32_t> &words, size_t cut = 0)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(words.data()), static_cast<std::streamsize>(words.size() * 4 - cut));
}

// Runs frames until the calibration has ended (bounded).
bool calibration_ends()
{
    for (int i = 0; i < 400; ++i) {
        if (!qf_dpc_calibrating()) return true;
        run(1);
    }
    return !qf_dpc_calibrating();
}

// How many of the listed sensor pixels stand out of their row in the rendered picture.
size_t visible(const std::vector<std::pair<uint32_t, uint32_t>> &pixels)
{
    sim::Picture pic;
    sim::picture_channel_now(pic);
    size_t n = 0;
    for (auto [x, y] : pixels) {
        if (x < 8 || y >= pic.h || x + 8 >= pic.w) continue;
        const uint8_t *row = pic.y.data() + static_cast<size_t>(y) * pic.w;
        const double around = (row[x - 6] + row[x - 5] + row[x + 5] + row[x + 6]) / 4.0;
        if (row[x] > around + 6) ++n;
    }
    return n;
}

std::vector<std::pair<uint32_t, uint32_t>> from_table(const std::vector<uint8_t> &file)
{
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (size_t i = 4; i + 4 <= file.size(); i += 4) {
        uint32_t e;
        std::memcpy(&e, file.data() + i, 4);
        v.emplace_back(e & 0xFFFF, e >> 16);
    }
    return v;
}

class Dpc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bring_up([](isp_attr_s &) {});
        ASSERT_EQ(sim::ctl_exec("dpc defects 40 8 1"), "ok\n");
    }
    void SetUp() override
    {
        sim::fault_clear();
        sim::SceneParams p = sim::scene_params();
        p.layout = sim::SceneLayout::flat;
        p.motion = 0;
        sim::scene_params_set(p);
        sim::scene_lux_ramp(100, 0);
        run(60);
    }
};

TEST_F(Dpc, LinearValue)
{
    struct Case {
        int32_t distance, span, from, to, want;
    } cases[] = {
        {5, 10, 100, 200, 150}, {5, 10, 200, 100, 150}, {0, 10, 100, 200, 100}, {-3, 10, 100, 200, 100},
        {11, 10, 100, 200, 200}, {10, 10, 100, 200, 200}, {3, 0, 1, 2, 0},  // no span: 0, said once
        {1, 3, 0, 10, 3},        // truncating
        {1, 3, 10, 0, 7},
        {1, 2, INT32_MIN, INT32_MAX, -1},  // no overflow on the widest span
    };
    for (const Case &c : cases)
        EXPECT_EQ(qf_dpc_calc_linearval(c.distance, c.span, c.from, c.to), c.want)
            << c.distance << " " << c.span << " " << c.from << " " << c.to;
}

TEST_F(Dpc, StrengthFollowsTheGainByWdrTables)
{
    // Sample knots 0, 32, 64 .. 480; WDR off slopes 64 + 10 i, thresholds 96 - 5 i; on 48 + 8 i, 112 - 4 i.
    struct Case {
        uint32_t gain, wdr, slope, thresh;
    } cases[] = {
        {0, 3, 64, 96},      {16, 3, 69, 94},   {32, 3, 74, 91},  {48, 3, 79, 89},
        {479, 3, 213, 22},   {480, 3, 214, 21}, {9999, 3, 214, 21},  // at and past the last knot: the last entries
        {0, 2, 48, 112},     {16, 2, 52, 110},  {480, 2, 168, 52},
    };
    for (const Case &c : cases) {
        uint32_t slope, thresh;
        qf_dpc_strength(c.gain, c.wdr, &slope, &thresh);
        EXPECT_EQ(slope, c.slope) << c.gain << " wdr " << c.wdr;
        EXPECT_EQ(thresh, c.thresh) << c.gain << " wdr " << c.wdr;
    }
    run(1);
    uint32_t slope, thresh;
    qf_dpc_strength(sys_result.ae.gain, sys_result.ae.wdr_switch, &slope, &thresh);
    EXPECT_NE(sim::ctl_exec("dpc").find("slope " + std::to_string(slope) + " thresh " + std::to_string(thresh)), std::string::npos)
        << sim::ctl_exec("dpc");
}

TEST_F(Dpc, CalibrationWritesTheTableAndItCorrectsThePicture)
{
    std::remove(dpc_file().c_str());
    ASSERT_EQ(qf_isp_fac_ctrl(1, fac(0x02, 0x02).data()), 0);  // both corrections off
    run(2);
    const auto hot = sim::dpc_hot_pixels();
    const size_t seen = visible(hot);
    EXPECT_GE(seen, hot.size() * 3 / 4) << "hot pixels show while nothing corrects them";

    ASSERT_EQ(qf_isp_fac_ctrl(1, fac(0x01, 0x00).data()), 0);
    EXPECT_TRUE(qf_dpc_calibrating());
    EXPECT_NE(sim::ctl_exec("dpc").find("calibration running"), std::string::npos);
    ASSERT_TRUE(calibration_ends());
    run(1);
    EXPECT_NE(sim::ctl_exec("dpc").find("calibration done"), std::string::npos) << sim::ctl_exec("dpc");

    const std::vector<uint8_t> file = file_bytes(dpc_file());
    ASSERT_GE(file.size(), 4u);
    uint32_t n;
    std::memcpy(&n, file.data(), 4);
    EXPECT_EQ(file.size(), 4 + 4 * n) << "the count, then exactly that many entries";
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, hot.size());
    EXPECT_EQ(sys_result.dpc.bad_pixel_count, n);
    const auto table = from_table(file);
    for (const auto &p : table) EXPECT_NE(std::find(hot.begin(), hot.end(), p), hot.end()) << p.first << "," << p.second;

    // The table takes effect at the next load: the listed pixels are gone from the picture.
    EXPECT_GE(visible(table), table.size() * 3 / 4);
    ASSERT_EQ(qf_isp_fac_ctrl(1, fac(0x02, 0x01).data()), 0);
    run(2);
    EXPECT_EQ(visible(table), 0u);
    EXPECT_NE(sim::ctl_exec("dpc").find("static 1 bright " + std::to_string(n)), std::string::npos);
}

// The factory's two channels, as the camera serves them, with a host on each.
struct Hosts {
    qft::Udp on[2];
    bool ready = false;
    Hosts()
    {
        if (qf_app_channels_start() != 0) return;
        // Each channel learns its host from the host's first datagram (one the camera ignores).
        for (uint32_t ch = 0; ch < 2; ++ch) {
            on[ch].send(ch ? QF_APP_PORT_CH1 : QF_APP_PORT_CH0, {0x00});
            const uint8_t probe[] = {0x7E};
            for (int i = 0; i < 100 && qf_app_socket_return(ch, probe, 1) <= 0; ++i) run(1);
            if (!on[ch].recv(5000ms)) return;
        }
        ready = true;
    }
    // The first 6-byte factory answer on a channel, in hex, while the frames run (bounded).
    std::string answer(uint32_t ch)
    {
        for (int i = 0; i < 400; ++i) {
            for (auto &d : on[ch].drain(0ms))
                if (d.size() == 6 && d[0] == 0x51) return qft::to_hex(d);
            run(1);
        }
        return "";
    }
};

TEST_F(Dpc, CalibrationAnswersOnTheChannelThatStartedIt)
{
    Hosts hosts;
    ASSERT_TRUE(hosts.ready) << "the command channels did not open";
    std::remove(dpc_file().c_str());
    ASSERT_EQ(qf_isp_fac_ctrl(1, fac(0x01, 0x00).data()), 0);
    // Another host switches the correction while it runs: the answer still goes to the first.
    ASSERT_EQ(qf_isp_fac_ctrl(0, fac(0x02, 0x01).data()), 0);
    EXPECT_EQ(hosts.answer(1), "51 BA 01 80 01 FF");
    EXPECT_TRUE(hosts.on[0].drain(100ms).empty()) << "nothing for the other host";
    const std::vector<uint8_t> file = file_bytes(dpc_file());
    ASSERT_GE(file.size(), 4u);
    uint32_t n;
    std::memcpy(&n, file.data(), 4);
    EXPECT_EQ(file.size(), 4 + 4 * static_cast<size_t>(n));
    EXPECT_NE(sim::ctl_exec("dpc").find("calibration done found " + std::to_string(n) + " "), std::string::npos);

    // The next start from the other channel answers there; a failure answers failure.
    sim::ctl_exec("dpc fail");
    ASSERT_EQ(qf_isp_fac_ctrl(0, fac(0x01, 0x00).data()), 0);
    EXPECT_EQ(hosts.answer(0), "51 BA 01 80 00 FF");
    EXPECT_EQ(file_bytes(dpc_file()), file);
}

TEST_F(Dpc, FailedCalibrationKeepsTheOldFile)
{
    const std::vector<uint32_t> old = {3, 0x00100010, 0x00200020, 0x00300030};
    write_file(dpc_file(), old);
    const auto before = file_bytes(dpc_file());
    ASSERT_EQ(qf_dpc_enable(1), 0);
    run(1);
    ASSERT_EQ(sys_result.dpc.bad_pixel_count, 3u);
    sim::ctl_exec("dpc fail");
    ASSERT_EQ(qf_isp_fac_ctrl(1, fac(0x01, 0x00).data()), 0);
    ASSERT_TRUE(calibration_ends());
    run(1);
    EXPECT_NE(sim::ctl_exec("dpc").find("calibration failed"), std::string::npos) << sim::ctl_exec("dpc");
    EXPECT_EQ(file_bytes(dpc_file()), before);
    EXPECT_EQ(sys_result.dpc.bad_pixel_count, 3u);

    // A platform that refuses to start answers at once.
    sim::fault_set("HI_MPI_ISP_SetDPCalibrate", 0xA01C8006u, 1);
    ASSERT_EQ(qf_isp_fac_ctrl(1, fac(0x01, 0x00).data()), 0);
    EXPECT_FALSE(qf_dpc_calibrating());
}

TEST_F(Dpc, TableLoadTakesOnlyAWholeFile)
{
    const std::vector<uint32_t> good = {2, 0x00400040, 0x00500050};
    write_file(dpc_file(), good);
    ASSERT_EQ(qf_dpc_enable(1), 0);
    run(1);
    ASSERT_EQ(sys_result.dpc.bad_pixel_count, 2u);
    ASSERT_NE(sim::ctl_exec("dpc").find("static 1 bright 2 dark 0"), std::string::npos);

    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        size_t cut;
    } cases[] = {
        {"short", {5, 1, 2, 3}, 0},
        {"torn", {3, 1, 2, 3}, 2},
        {"longer than its count", {1, 1, 2}, 0},
        {"count above the table", std::vector<uint32_t>(4097, 4096), 0},
        {"empty", {0}, 4},
    };
    for (const Case &c : cases) {
        write_file(dpc_file(), c.words, c.cut);
        EXPECT_EQ(qf_dpc_enable(1), 0) << c.what;
        run(1);
        EXPECT_EQ(sys_result.dpc.bad_pixel_count, 2u) << c.what;
        EXPECT_NE(sim::ctl_exec("dpc").find("static 1 bright 2 dark 0"), std::string::npos) << c.what;
    }
    std::remove(dpc_file().c_str());
    EXPECT_EQ(qf_dpc_enable(0), 0);
    EXPECT_NE(sim::ctl_exec("dpc").find("static 0 bright 2 dark 0"), std::string::npos) << "missing: the table is kept";

    // The other factory frames and a failing attribute read change nothing.
    ASSERT_EQ(qf_isp_fac_ctrl(1, fac(0x02, 0x03).data()), 0);
    EXPECT_NE(sim::ctl_exec("dpc").find("static 0"), std::string::npos);
    sim::fault_set("HI_MPI_ISP_GetDPAttr", 0xA01C8006u, 1);
    EXPECT_EQ(qf_dpc_enable(1), -1);
    EXPECT_NE(sim::ctl_exec("dpc").find("static 0"), std::string::npos);
    EXPECT_EQ(qf_dpc_attr_set(nullptr), -1);
    EXPECT_EQ(qf_dpc_attr_get(nullptr), -1);
}

}  // namespace
