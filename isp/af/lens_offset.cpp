// The factory lens-offset correction: homes the lens with zero offsets, lets autofocus find the
// chart at the curve record's wide and tele points, and moves the focus and zoom offsets until
// autofocus lands where the curves expect; then saves them to "/qf/fac/lensoffset" for the next
// start. Runs on its command's receive thread while the frame thread keeps running the AF block.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "af.h"
#include "base/file_util.h"
#include "base/qf_math.h"

namespace {

constexpr int kRoundsMin = 4;   // rounds 0..3 always run
constexpr int kRoundsMax = 21;  // rounds 0..20
constexpr uint64_t kSettleMs = 200;
constexpr uint64_t kFirstPollMs = 200, kRoundPollMs = 2000;
// A search over the whole focus range takes tens of seconds; a lens still searching after this
// never finds the chart (manual focus, no contrast), and the correction gives up.
constexpr uint64_t kFocusWaitMs = 180000;
constexpr int kZoomBitRound = 3;
constexpr int kWideFocusTolerance = 16;
constexpr const char *kLensOffsetFile = "/qf/fac/lensoffset";

using zoom_focus_cmd = std::array<uint8_t, 13>;

// The VISCA focus value of a focus motor position over the AF block's geometry, kept in range.
uint16_t focus_visca_value(int32_t focus)
{
    const lens_init_info_s &g = zoomtrack_init_info;
    const int32_t v = ipc_liner_caculate(0xC000, 0x1000, g.focus_max, g.focus_min, focus, 0);
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0x1000, 0xC000));
}

zoom_focus_cmd zoom_focus_direct(uint16_t zoom, uint16_t focus)
{
    zoom_focus_cmd c{0x81, 0x01, 0x04, 0x47};
    for (int i = 0; i < 4; ++i) {
        c[4 + i] = static_cast<uint8_t>((zoom >> (12 - 4 * i)) & 0xF);
        c[8 + i] = static_cast<uint8_t>((focus >> (12 - 4 * i)) & 0xF);
    }
    c[12] = 0xFF;
    return c;
}

struct correction {
    zoom_focus_cmd pcmd_max{}, pcmd_min{};
    motor_attr_s attr{};

    int32_t focus_offset() const { return static_cast<int32_t>(attr.au32Word[MOTOR_ATTR_FOCUS_OFFSET]); }
    int32_t zoom_offset() const { return static_cast<int32_t>(attr.au32Word[MOTOR_ATTR_ZOOM_OFFSET]); }
};

void send(const zoom_focus_cmd &c) { qf_af_visca_ctrl(c.data(), static_cast<uint32_t>(c.size()), nullptr); }

uint32_t lens_task_id()
{
    std::lock_guard lk(LensInit_Lock);
    return af_result.autofocus.lens_task_id;
}

// Waits for autofocus to settle (focused and monitoring); false when it never does.
bool wait_for_focus(uint64_t poll_ms)
{
    qf_sleep_ms(kSettleMs);
    const uint64_t deadline = qf_clock_ms() + kFocusWaitMs;
    while (lens_task_id() != LENS_TASK_AF_FOCUSED) {
        if (qf_clock_ms() >= deadline) {
            std::printf("**** lens offset correction: autofocus found no focus within %llu s\n",
                        static_cast<unsigned long long>(kFocusWaitMs / 1000));
            return false;
        }
        qf_sleep_ms(poll_ms);
    }
    return true;
}

int32_t focus_now()
{
    std::lock_guard lk(LensInit_Lock);
    return static_cast<int32_t>(qf_motor_focus_now_get());
}

void focus_shift(correction &c, int32_t by)
{
    std::lock_guard lk(LensInit_Lock);
    c.attr.au32Word[MOTOR_ATTR_FOCUS_OFFSET] = static_cast<uint32_t>(c.focus_offset() + by);
    qf_motor_focus_now_set((qf_motor_focus_now_get() + static_cast<uint32_t>(by)) & 0xFFFF);
}

void zoom_shift(correction &c, int32_t by)
{
    std::lock_guard lk(LensInit_Lock);
    c.attr.au32Word[MOTOR_ATTR_ZOOM_OFFSET] = static_cast<uint32_t>(c.zoom_offset() + by);
    qf_motor_zoom_now_set((qf_motor_zoom_now_get() + static_cast<uint32_t>(by)) & 0xFFFF);
}

// One round at tele then wide: bit 2 when the zoom correction was at most one step, bit 1 when
// the wide focus error was within tolerance (both only from round 3 on). -1 when autofocus
// never settled.
int AutoCheck(correction &c, int round)
{
    int bits = 0;
    send(c.pcmd_max);
    if (!wait_for_focus(kRoundPollMs)) return -1;
    const int32_t tele_error = static_cast<int32_t>(focusfar) - focus_now();
    const auto z = static_cast<int16_t>(lensZoomK ? tele_error / static_cast<int32_t>(lensZoomK) : 0);
    if (z >= -1 && z <= 1 && round >= kZoomBitRound) bits |= 2;
    zoom_shift(c, z);

    send(c.pcmd_min);
    if (!wait_for_focus(kRoundPollMs)) return -1;
    const int32_t e = static_cast<int32_t>(focusnear) - focus_now();
    const auto f = static_cast<int16_t>(e / 2);
    if (e >= -kWideFocusTolerance && e <= kWideFocusTolerance && round >= kZoomBitRound) bits |= 1;
    focus_shift(c, f);
    return bits;
}

// A failed correction must not leave MOTOR on the zero offsets it homed with: the offsets it had
// come back and the lens homes again on them.
int give_up(const motor_attr_s &before)
{
    qf_motor_attr_set(&before);
    ipc_lens_init();
    return -1;
}

}  // namespace

int qf_lensoffset_read(const motor_attr_s &motor, int32_t offsets[2])
{
    int32_t words[2];
    const long n = qf_file_read_exact(qf_path(kLensOffsetFile), words, sizeof words);
    if (n < 0) return 0;
    if (n != static_cast<long>(sizeof words)) {
        std::printf("**** lens offset file holds %ld bytes, not %zu: the library's offsets are used\n", n, sizeof words);
        return -1;
    }
    // A corrupt file would put the references far off the lens's travel and every position with them.
    const auto travel = [&](int lo, int hi) {
        return std::llabs(static_cast<long long>(motor.au32Word[hi]) - static_cast<long long>(motor.au32Word[lo]));
    };
    const long long limits[2] = {travel(MOTOR_ATTR_FOCUS_MIN, MOTOR_ATTR_FOCUS_MAX), travel(MOTOR_ATTR_ZOOM_MIN, MOTOR_ATTR_ZOOM_MAX)};
    if (std::llabs(words[0]) > limits[0] || std::llabs(words[1]) > limits[1]) {
        std::printf("**** lens offset file holds focus %d and zoom %d, beyond the lens's travel (%lld, %lld): the "
                    "library's offsets are used\n",
                    words[0], words[1], limits[0], limits[1]);
        return -1;
    }
    offsets[0] = words[0];
    offsets[1] = words[1];
    return 1;
}

int StartLensCorrection(void)
{
    correction c;
    c.pcmd_max = zoom_focus_direct(zoommax, focus_visca_value(focusfar));
    c.pcmd_min = zoom_focus_direct(zoommin, focus_visca_value(focusnear));

    if (qf_motor_attr_get(&c.attr) != 0) return -1;
    const motor_attr_s before = c.attr;
    c.attr.au32Word[MOTOR_ATTR_FOCUS_OFFSET] = 0;
    c.attr.au32Word[MOTOR_ATTR_ZOOM_OFFSET] = 0;
    qf_motor_attr_set(&c.attr);
    ipc_lens_init();

    send(c.pcmd_min);
    if (!wait_for_focus(kFirstPollMs)) return give_up(before);
    focus_shift(c, static_cast<int32_t>(focusnear) - focus_now());

    for (int round = 0; round < kRoundsMax; ++round) {
        const int bits = AutoCheck(c, round);
        if (bits < 0) return give_up(before);
        if (bits == 3 && round + 1 >= kRoundsMin) break;
    }
    qf_motor_attr_set(&c.attr);

    uint8_t file[8];
    const int32_t words[2] = {c.focus_offset(), c.zoom_offset()};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b) file[4 * w + b] = static_cast<uint8_t>(static_cast<uint32_t>(words[w]) >> (8 * b));
    if (qf_file_write_atomic(qf_path(kLensOffsetFile), file, sizeof file, 0640) != 0) {
        std::printf("creat file wrong!\n");
        return -1;
    }
    std::printf("lens offset correction: focus offset %d, zoom offset %d\n", words[0], words[1]);
    return 0;
}
