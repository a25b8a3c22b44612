// The factory lens-offset correction in the running qf_camera, driven as the factory does over
// UDP: a module whose lens groups sit off the design (offsets set on the simulated module) is
// corrected by the factory command, answered with the fixed-format reply, and saves its eight
// bytes; after a restart the curves' calibration points are in focus where before the
// correction they were not. A corrupt or short offset file at start-up is refused with a message
// and the curves run on the library's offsets. The correction runs on the stepped clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ctl_fields.h"
#include "qf_test.h"
#include "sample_records.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::string DEBUG_ON = "FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD";
const std::string OFFSET_FILE = "/qf/fac/lensoffset";
constexpr int kInjectedZoom = -25, kInjectedFocus = 50;

// The curves' two calibration points (VISCA zoom, focus motor step) and the focus scale, from the
// sample library the camera loads.
struct CurvePoints {
    uint32_t zoommax, focusfar, zoommin, focusnear;
    uint32_t focus_min, focus_max;
};

CurvePoints curve_points()
{
    qft::SampleRecords rec{};
    std::string why;
    EXPECT_TRUE(qft::load_sample_records(rec, why)) << why;
    const auto *h = reinterpret_cast<const uint32_t *>(rec.isp.af.pst_curve);
    const uint32_t *m = rec.isp.af.motor.au32Word;
    return {h[0], h[1], h[2], h[3], m[6], m[7]};
}

std::string ctl(const qft::Root &root, const std::string &line) { return qft::sim_ctl(root, line); }

double af_field(const qft::Root &root, const std::string &key)
{
    const auto f = qft::fields(ctl(root, "af"));
    const auto it = f.find(key);
    return it == f.end() ? 1e9 : std::atof(it->second.c_str());
}

// The scene the curves were calibrated on, and the module's lens as built.
void module(const qft::Root &root, int zoom_offset, int focus_offset)
{
    ctl(root, "scene layout chart lux 400 distance 10 detail 1 motion 0");
    ctl(root, "lens offset zoom " + std::to_string(zoom_offset));
    ctl(root, "lens offset focus " + std::to_string(focus_offset));
}

void expect_done(qft::Udp &u, const std::string &hex)
{
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes(hex)), (std::vector<std::string>{"90 41 FF", "90 51 FF"})) << hex;
}

// Manual focus, then zoom and focus direct to a calibration point: how far the optics stand from
// focus there once the lens has stopped.
double defocus_at(const qft::Root &root, qft::Udp &u, const CurvePoints &c, uint32_t zoom, uint32_t focus_step)
{
    expect_done(u, "81 01 04 38 03 FF");
    const uint32_t v = 0x1000 + (focus_step - c.focus_min) * 0xB000 / (c.focus_max - c.focus_min);
    qft::Bytes cmd{0x81, 0x01, 0x04, 0x47};
    for (int s = 12; s >= 0; s -= 4) cmd.push_back(static_cast<uint8_t>(zoom >> s & 0xF));
    for (int s = 12; s >= 0; s -= 4) cmd.push_back(static_cast<uint8_t>(v >> s & 0xF));
    cmd.push_back(0xFF);
    // Sent until taken: the camera refuses it until the focus mode it reads says manual.
    EXPECT_TRUE(qft::wait_until(
        [&] {
            u.send(PORT, cmd);
            return qft::to_hex(u.recv(5000ms).value_or(qft::Bytes{})) == "90 41 FF";
        },
        20000ms, 100ms));
    EXPECT_EQ(qft::to_hex(u.recv(30000ms).value_or(qft::Bytes{})), "90 51 FF") << "the direct move completes";
    double last = 1e9;
    int still = 0;
    EXPECT_TRUE(qft::wait_until(
        [&] {
            const double f = af_field(root, "focus");
            still = f == last ? still + 1 : 0;
            last = f;
            return still >= 3;
        },
        20000ms, 50ms));
    return af_field(root, "defocus");
}

// Signed value of a reply's sign byte and two magnitude bytes.
int off(const qft::Bytes &b, size_t at) { return (b[at] ? -1 : 1) * (b[at + 1] << 8 | b[at + 2]); }

int32_t le32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return static_cast<int32_t>(v);
}

// The factory command B8 01 80 and its reply. The correction is minutes of autofocus searches on
// the module's clock, stepped here; the command waits with the clock standing until a step frees
// the lens lock.
std::optional<qft::Bytes> correction(const qft::Root &root, qft::Udp &u)
{
    u.send(PORT, qft::hex_bytes(DEBUG_ON));
    ctl(root, "clock step");
    u.send(PORT, qft::hex_bytes("51 B8 01 80"));
    std::optional<qft::Bytes> reply;
    int frames = 0;
    for (; frames < 60000 && !reply; frames += 100) {
        ctl(root, "step 100");
        reply = u.recv(1ms);
    }
    ctl(root, "clock realtime");
    std::printf("correction: %d frames (%.0f s of the module's clock)\n", frames, frames / 25.0);
    return reply;
}

TEST(LensOffsetE2E, CorrectionOverUdpSavesTheOffsetsAndTheNextStartFocusesTheCurves)
{
    const CurvePoints c = curve_points();
    qft::Root root;
    auto cam = qft::start_camera(root);
    module(root, kInjectedZoom, kInjectedFocus);
    qft::Udp u;
    const double tele_before = defocus_at(root, u, c, c.zoommax, c.focusfar);
    const double wide_before = defocus_at(root, u, c, c.zoommin, c.focusnear);
    std::printf("before the correction: defocus %.1f at tele, %.1f at wide\n", tele_before, wide_before);
    expect_done(u, "81 01 04 38 02 FF");

    const auto reply = correction(root, u);
    ASSERT_TRUE(reply) << cam->output();

    // 51 B8 01 80, the focus and zoom offsets (sign, magnitude high, low), nine 00, 01 (done), FF.
    const qft::Bytes &r = *reply;
    ASSERT_EQ(r.size(), 21u) << qft::to_hex(r);
    EXPECT_EQ(qft::to_hex(qft::Bytes(r.begin(), r.begin() + 4)), "51 B8 01 80");
    EXPECT_EQ(qft::Bytes(r.begin() + 10, r.begin() + 19), qft::Bytes(9, 0)) << qft::to_hex(r);
    EXPECT_EQ(r[19], 0x01) << "a correction that ended with its offsets saved";
    EXPECT_EQ(r[20], 0xFF);
    const int focus = off(r, 4), zoom = off(r, 7);
    // Within what autofocus allows (see test_lens_offset): the tele measure turns a focus step
    // into two zoom steps.
    EXPECT_NEAR(focus, kInjectedFocus, 20);
    EXPECT_NEAR(zoom, kInjectedZoom, 20);

    const std::string file = root.read(OFFSET_FILE).value_or("");
    ASSERT_EQ(file.size(), 8u) << "the whole record, nothing more";
    EXPECT_EQ(le32(file, 0), focus);
    EXPECT_EQ(le32(file, 4), zoom);
    struct stat st{};
    ASSERT_EQ(::stat(root.path(OFFSET_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The next start homes on the saved offsets: the calibration points are in focus as the
    // curves say.
    cam.reset();
    cam = qft::start_camera(root);
    module(root, kInjectedZoom, kInjectedFocus);  // the module keeps its lens
    EXPECT_EQ(cam->output().find("lens offset file"), std::string::npos) << cam->output();
    const double tele_after = defocus_at(root, u, c, c.zoommax, c.focusfar);
    const double wide_after = defocus_at(root, u, c, c.zoommin, c.focusnear);
    std::printf("after the restart: defocus %.1f at tele, %.1f at wide\n", tele_after, wide_after);
    EXPECT_LE(std::fabs(tele_after), 15);
    EXPECT_LE(std::fabs(wide_after), 15);
    EXPECT_GT(std::fabs(tele_before), std::fabs(tele_after) + 20);
    EXPECT_GT(std::fabs(wide_before), std::fabs(wide_after) + 20);
    if (HasFailure()) std::cerr << cam->output();
}

TEST(LensOffsetE2E, CorruptOrShortFileIsRefusedAtStartAndTheCurvesRunOnTheLibraryOffsets)
{
    const CurvePoints c = curve_points();
    struct Case {
        const char *name;
        std::string bytes;
        const char *message;
    };
    const Case cases[] = {
        {"short", std::string("\x28\x00\x00\x00\x1E", 5), "lens offset file holds 5 bytes, not 8"},
        {"corrupt", std::string("\x01\x01\x01\x01\x1E\x00\x00\x00", 8), "beyond the lens's travel"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        qft::Root root;
        root.write(OFFSET_FILE, k.bytes);
        auto cam = qft::start_camera(root);
        module(root, 0, 0);
        EXPECT_NE(cam->output().find(k.message), std::string::npos) << cam->output();
        qft::Udp u;
        // The offsets in use, as the factory inquiry reports them: the library's zeros.
        u.send(PORT, qft::hex_bytes(DEBUG_ON));
        EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("51 B8 04 90")),
                  (std::vector<std::string>{"51 B8 04 90 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 FF"}));
        EXPECT_LE(std::fabs(defocus_at(root, u, c, c.zoommax, c.focusfar)), 15);
        EXPECT_EQ(root.read(OFFSET_FILE).value_or(""), k.bytes) << "the file is left as it was";
        if (HasFailure()) std::cerr << cam->output();
    }
}

TEST(LensOffsetE2E, CorrectionThatCannotSaveAnswersAFailure)
{
    qft::Root root;
    root.write(OFFSET_FILE + "/in-the-way", "");  // a folder where the file goes: it cannot be replaced
    auto cam = qft::start_camera(root);
    module(root, 0, 0);
    qft::Udp u;
    const auto reply = correction(root, u);
    ASSERT_TRUE(reply) << cam->output();
    ASSERT_EQ(reply->size(), 21u);
    EXPECT_EQ(qft::to_hex(qft::Bytes(reply->begin(), reply->begin() + 4)), "51 B8 01 80");
    EXPECT_EQ((*reply)[19], 0x00) << "not done: " << qft::to_hex(*reply);
    EXPECT_TRUE(cam->wait_output("creat file wrong!"));
    EXPECT_TRUE(cam->wait_output("FAC lens / iris correction command failed!"));
    if (HasFailure()) std::cerr << cam->output();
}

}  // namespace
