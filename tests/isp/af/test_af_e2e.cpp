// Autofocus in the running qf_camera, driven as a host does over UDP: the focus mode set and
// inquired, a one-push in manual mode; in the decoded RTSP stream: the chart defocused by hand
// comes sharp again when the camera is switched to auto focus; and the diagnostic focus scan's
// file, whose sharpness peaks where the simulated optics are in focus. Every search is watched
// frame by frame on the held clock and ends within half a fine step of the in-focus position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "decoded_stream.h"
#include "held_search.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::string DEBUG_ON = "FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD";
const std::string ACK_DONE = "90 51 FF";
const std::string AF_SCAN_FILE_PATH = "/home/1.txt";
// Commands that start a search: auto focus (from manual), and the one push in manual focus.
const char AUTO[] = "81 01 04 38 02 FF", ONE_PUSH[] = "81 01 04 18 01 FF";
// A search from a far defocus takes 54 to 88 frames; the lens then stands for 30 more.
constexpr int kSearchFrames = 400;

// The middle of the picture as ffmpeg decodes it from the stream, grey, and its detail: the mean
// absolute Laplacian, which a defocused chart loses.
class CentreDetail {
public:
    static constexpr int kW = 480, kH = 270;
    CentreDetail() : frames_("crop=480:270", "gray", static_cast<size_t>(kW) * kH) {}

    std::optional<double> next(std::chrono::milliseconds limit = qft::kLastResort)
    {
        const auto f = frames_.next(limit);
        if (!f) return std::nullopt;
        const auto *px = reinterpret_cast<const uint8_t *>(f->data());
        double sum = 0;
        for (int y = 1; y + 1 < kH; ++y)
            for (int x = 1; x + 1 < kW; ++x) {
                const int i = y * kW + x;
                sum += std::abs(4 * px[i] - px[i - 1] - px[i + 1] - px[i - kW] - px[i + kW]);
            }
        return sum / ((kW - 2) * (kH - 2));
    }
    // A fresh client's view, after its first frames.
    static std::optional<double> now()
    {
        CentreDetail d;
        for (int i = 0; i < 3; ++i)
            if (!d.next()) return std::nullopt;
        double s = 0;
        for (int i = 0; i < 3; ++i) {
            auto v = d.next();
            if (!v) return std::nullopt;
            s += *v / 3;
        }
        return s;
    }

private:
    qft::FfmpegFrames frames_;
};

std::string AutofocusE2E_inquire(const std::string &hex)
{
    qft::Udp u;
    auto r = qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
    return r.empty() ? "" : r[0];
}

class AutofocusE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new qft::Root();
        cam_ = qft::start_camera(*root_).release();
    }
    static void TearDownTestSuite()
    {
        delete cam_;
        delete root_;
    }
    void SetUp() override
    {
        ASSERT_NE(cam_, nullptr);
        ASSERT_TRUE(qft::camera_ready(*cam_)) << cam_->output();
        ctl("scene layout chart lux 400 distance 10 detail 1 motion 0");
    }
    void TearDown() override
    {
        if (HasFailure()) std::cerr << cam_->output() << ctl("af");
    }

    static std::string ctl(const std::string &line) { return qft::sim_ctl(*root_, line); }
    static std::optional<double> field(const std::string &key)
    {
        std::istringstream in(ctl("af"));
        std::string k, v;
        while (in >> k && std::getline(in, v))
            if (k == key) return std::atof(v.c_str());
        return std::nullopt;
    }
    static double defocus() { return std::fabs(field("defocus").value_or(1e9)); }

    static std::vector<std::string> send(const std::string &hex)
    {
        qft::Udp u;
        return qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
    }
    static void command(const std::string &hex)
    {
        auto r = send(hex);
        ASSERT_EQ(r.size(), 2u) << hex;
        EXPECT_EQ(r[1], qft::to_hex(qft::hex_bytes(ACK_DONE))) << hex;
    }
    static std::string inquire(const std::string &hex)
    {
        auto r = send(hex);
        return r.empty() ? "" : r[0];
    }
    // The search's grid near the peak at a zoom motor step: 4 steps at the wide end, 12 at the tele
    // end (2500) of the sample tuning, rounded as the camera rounds it.
    static double fine_step(double zoom) { return std::round(4 + 8 * std::clamp(zoom, 0.0, 2500.0) / 2500); }
    // A search started by `cmd` on the held clock ended within half a fine step of the in-focus
    // position, at the nearest of the positions its fine round can visit.
    static ::testing::AssertionResult search_ends_in_focus(const char *cmd)
    {
        qft::Udp u;
        const qft::HeldSearch s = qft::held_search(*root_, u, PORT, cmd, kSearchFrames);
        if (s.replies != std::vector<std::string>{"90 41 FF", "90 51 FF"})
            return ::testing::AssertionFailure() << cmd << " answered " << ::testing::PrintToString(s.replies);
        if (!s.ended) return ::testing::AssertionFailure() << "the search did not end within " << s.frames << " frames";
        const double zoom = field("zoom").value_or(0), off = field("defocus").value_or(1e9);
        if (std::fabs(off) > fine_step(zoom) / 2)
            return ::testing::AssertionFailure() << "ended " << off << " steps from the in-focus position at zoom " << zoom
                                                 << ", more than half the fine step " << fine_step(zoom);
        std::printf("search ended %.2f steps from the in-focus position at zoom %.0f (fine step %.0f)\n", off, zoom, fine_step(zoom));
        return ::testing::AssertionSuccess();
    }
    static bool manual_once_the_zoom_stands()
    {
        return qft::wait_until(
            [] {
                auto r = send("81 01 04 38 03 FF");
                return r.size() == 2 && r[1] == qft::to_hex(qft::hex_bytes(ACK_DONE));
            },
            30000ms, 100ms);
    }
    // Waits until the module has made n more frames.
    static void wait_frames(int n)
    {
        const double start = field("frames").value_or(0);
        EXPECT_TRUE(qft::wait_until([&] { return field("frames").value_or(0) >= start + n; }, 30000ms, 20ms));
    }

    static qft::Root *root_;
    static qft::Process *cam_;
};
qft::Root *AutofocusE2E::root_;
qft::Process *AutofocusE2E::cam_;

// The inquiry reads the AF area, which the next frame's run publishes.
bool answers(const std::string &inquiry, const std::string &reply)
{
    return qft::wait_until([&] { return AutofocusE2E_inquire(inquiry) == qft::to_hex(qft::hex_bytes(reply)); }, 10000ms, 20ms);
}

TEST_F(AutofocusE2E, FocusModeIsSetAndInquired)
{
    command("81 01 04 38 03 FF");
    EXPECT_TRUE(answers("81 09 04 38 FF", "90 50 03 FF"));
    command("81 01 04 38 02 FF");
    EXPECT_TRUE(answers("81 09 04 38 FF", "90 50 02 FF"));
    command("81 01 04 38 10 FF");
    EXPECT_TRUE(answers("81 09 04 38 FF", "90 50 03 FF"));
    command("81 01 04 38 02 FF");
    EXPECT_TRUE(answers("81 09 04 38 FF", "90 50 02 FF"));
}

TEST_F(AutofocusE2E, OnePushInManualFocusesOnceAndStaysManual)
{
    send("81 01 04 47 04 00 00 00 FF");  // tele, where the distance matters (its Completion comes later)
    ASSERT_TRUE(qft::wait_until([] { return field("zoom").value_or(0) > 2400; }, 30000ms, 50ms));
    // Manual focus, sent until taken (the camera refuses it while the zoom still runs to its
    // target); auto focus then searches.
    ASSERT_TRUE(manual_once_the_zoom_stands());
    ASSERT_TRUE(search_ends_in_focus(AUTO)) << "auto focus first";
    command("81 01 04 38 03 FF");
    ctl("scene distance 3");  // the object comes nearer: manual focus does not follow
    wait_frames(40);
    EXPECT_GT(defocus(), 20);
    EXPECT_TRUE(search_ends_in_focus(ONE_PUSH)) << "one push";
    ctl("scene distance 10");
    wait_frames(40);
    EXPECT_GT(defocus(), 20) << "no search after the one push";
    command("81 01 04 38 02 FF");
}

// At the wide end, where half a fine step is 2 focus steps.
TEST_F(AutofocusE2E, DefocusedByHandComesSharpInTheStreamInAuto)
{
    qft::Udp u;
    auto r = qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 47 00 00 00 00 FF"));
    if (r.size() == 1)
        if (auto done = u.recv(30000ms)) r.push_back(qft::to_hex(*done));  // once the lens stands at the wide end
    ASSERT_EQ(r, (std::vector<std::string>{"90 41 FF", ACK_DONE})) << "the zoom direct";
    command("81 01 04 38 03 FF");
    ASSERT_TRUE(search_ends_in_focus(AUTO));
    const auto sharp = CentreDetail::now();
    ASSERT_TRUE(sharp) << "no decoded frame";
    command("81 01 04 38 03 FF");
    command("81 01 04 08 27 FF");  // far, fast
    ASSERT_TRUE(qft::wait_until([] { return defocus() > 150; }, 20000ms, 50ms));
    command("81 01 04 08 00 FF");
    const auto blurred = CentreDetail::now();
    ASSERT_TRUE(blurred);
    EXPECT_LT(*blurred, 0.6 * *sharp);
    ASSERT_TRUE(search_ends_in_focus(AUTO));
    const auto again = CentreDetail::now();
    ASSERT_TRUE(again);
    EXPECT_GT(*again, 0.85 * *sharp);
}

// Parts of a big-endian file.
uint32_t be(const std::string &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

TEST_F(AutofocusE2E, FocusScanDumpsOneRecordPerStepAndPeaksWhereTheOpticsAreInFocus)
{
    // At tele, where the depth of focus is a few steps and the peak is sharp.
    send("81 01 04 47 04 00 00 00 FF");
    ASSERT_TRUE(qft::wait_until([] { return field("zoom").value_or(0) > 2400; }, 30000ms, 50ms));
    ASSERT_TRUE(manual_once_the_zoom_stands());
    ASSERT_TRUE(search_ends_in_focus(AUTO));
    root_->remove(AF_SCAN_FILE_PATH);

    qft::Udp u;
    u.send(PORT, qft::hex_bytes(DEBUG_ON));
    // The search range the scan covers, as the camera prints it.
    const size_t printed = cam_->output().size();
    u.send(PORT, qft::hex_bytes("FE 32 00"));
    unsigned lo = 0, hi = 0;
    std::string tail;
    ASSERT_TRUE(qft::wait_until([&] {
        tail = cam_->output().substr(printed);
        const size_t at = tail.find("focusmin:");
        return at != std::string::npos && std::sscanf(tail.c_str() + at, "focusmin:%u focusmax:%u", &lo, &hi) == 2;
    })) << tail;
    ASSERT_LT(lo, hi);
    const double zoom = field("zoom").value_or(-1), in_focus = field("in_focus").value_or(-1);

    // One record a frame over a few thousand steps: on the stepped clock. The command goes with
    // the clock standing; its handler waits for the frame thread's lens lock, which a step frees.
    struct Stepped {
        Stepped() { ctl("clock step"); }
        ~Stepped() { ctl("clock realtime"); }
    };
    auto stepped = std::make_optional<Stepped>();
    u.send(PORT, qft::hex_bytes("FE 32 08"));
    // Written whole when it ends: the zoom, then a record for each step of 4 from the bottom of
    // the range until the focus reaches its top.
    const size_t records = (hi - lo + 3) / 4;
    std::string file;
    for (int i = 0; i < 100 && file.size() <= 2; ++i) {
        ctl("step 20");
        file = root_->read(AF_SCAN_FILE_PATH).value_or("");
    }
    stepped.reset();
    ASSERT_EQ(file.size(), 2 + 24 * records);
    EXPECT_NEAR(be(file, 0, 2), zoom, 5) << "the zoom motor's position, high byte first";
    struct stat st{};
    ASSERT_EQ(::stat(root_->path(AF_SCAN_FILE_PATH).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Each record: V1, V2, H1, H2 and the two mixes of one frame.
    size_t best = 0;
    for (size_t k = 0; k < records; ++k) {
        const size_t at = 2 + 24 * k;
        const uint32_t v1 = be(file, at, 4), v2 = be(file, at + 4, 4), h1 = be(file, at + 8, 4), h2 = be(file, at + 12, 4);
        EXPECT_EQ(be(file, at + 16, 4), (8 * v1 + 7 * h1) / 16 / 345) << k;
        EXPECT_EQ(be(file, at + 20, 4), (8 * v2 + 7 * h2) / 16 / 345) << k;
        if (v1 > be(file, 2 + 24 * best, 4)) best = k;
    }
    // A record shows the frame after the step before it, so the peak may come a record or two
    // late; the homing leaves the motor count a few steps off the mechanism.
    const double peak = lo + 4.0 * best;
    std::printf("scan %u..%u: %zu records, peak at %.0f, in focus at %.1f\n", lo, hi, records, peak, in_focus);
    EXPECT_NEAR(peak, in_focus, 20) << "scan peak at record " << best << " of " << records;
    EXPECT_GT(best, 0u);
    EXPECT_LT(best + 1, records) << "the peak lies inside the range, not at its end";

    // The scan left autofocus idle; auto focus takes up again.
    EXPECT_TRUE(search_ends_in_focus(AUTO));
}

}  // namespace
