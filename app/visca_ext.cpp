// The system's own extension commands 8x 01 04 40 ss .. FF, dispatched on ss: each row checks its
// length and values, its guard, records its mirror words and hands the whole packet to the block
// that acts on it. An ss without a row gets no reply at all (the serial front end's upgrade
// commands 40 00 pq among them).
#include <array>

#include "visca_camera_common.h"
#include "visca_preset.h"

namespace {

using namespace visca_cam;

enum verdict : uint8_t { OK, SYNTAX, NOT_EXEC };

constexpr int8_t NO_BLOCK = -1;

struct ext_row_s {
    uint8_t ss;
    const char *name;
    verdict (*check)(const uint8_t *f, uint32_t len);  // length and values
    bool (*guard)(void);                              // null: none
    void (*record)(const uint8_t *f);                 // null: nothing recorded
    int8_t route;                                     // visca_block, or NO_BLOCK
};

// ---- values ------------------------------------------------------------------------------------
// The extension commands OR the bytes of a nibble field.
constexpr uint32_t ored(const uint8_t *f, size_t at, unsigned n) { return nibbles(f, at, n, join::bit_or); }

template <uint32_t N>
verdict len_is(const uint8_t *, uint32_t len)
{
    return len == N ? OK : SYNTAX;
}

template <uint32_t N>
verdict onoff_q(const uint8_t *f, uint32_t len)
{
    return len == N && onoff(f[5]) ? OK : SYNTAX;
}

template <uint32_t N, uint8_t Max>
verdict q_at_most(const uint8_t *f, uint32_t len)
{
    return len == N && f[5] <= Max ? OK : SYNTAX;
}

template <uint32_t N, uint8_t Max>
verdict low_q_at_most(const uint8_t *f, uint32_t len)
{
    return len == N && (f[5] & 0x0F) <= Max ? OK : SYNTAX;
}

// ---- rows with rules of their own --------------------------------------------------------------
constexpr uint8_t STORED_TABLE_ROWS = 7;

verdict stored_table(const uint8_t *f, uint32_t len)  // 08: row 0..6, then seven values
{
    return len == 14 && f[5] < STORED_TABLE_ROWS ? OK : SYNTAX;
}

verdict slow_shutter_level(const uint8_t *f, uint32_t len)  // 0B: 1..6
{
    return len == 7 && f[5] >= 1 && f[5] <= 6 ? OK : SYNTAX;
}

verdict ext_10(const uint8_t *f, uint32_t len)  // sub-codes 00 and 01 carry four nibbles, 02 one byte
{
    if (f[5] == 0x00 || f[5] == 0x01) return len == 11 ? OK : SYNTAX;
    return len == 11 || len == 8 ? OK : SYNTAX;
}

verdict dzoom_max(const uint8_t *f, uint32_t len)  // 1B: the value before the length
{
    if (f[5] < 2 || f[5] > 12) return NOT_EXEC;
    return len == 7 ? OK : SYNTAX;
}

verdict icr_delay(const uint8_t *f, uint32_t len)  // 26: 6..64 seconds
{
    uint32_t v = ored(f, 5, 2);
    return len == 8 && v >= 6 && v <= 64 ? OK : SYNTAX;
}

verdict ae_value(const uint8_t *f, uint32_t len)  // 4E: four non-zero nibbles
{
    if (len != 10) return SYNTAX;
    for (int i = 5; i <= 8; ++i)
        if ((f[i] & 0x0F) == 0) return NOT_EXEC;
    return OK;
}

verdict ae_tolerance(const uint8_t *f, uint32_t len)  // 51: at most 31
{
    if (len != 8) return SYNTAX;
    return nibbles(f, 5, 2, join::low) <= 31 ? OK : NOT_EXEC;
}

verdict title_row_offset(const uint8_t *f, uint32_t len)  // 53
{
    if (len != 8) return SYNTAX;
    return (f[5] >> 4) == 1 && (f[5] & 0x0F) <= 10 && f[6] <= 13 ? OK : NOT_EXEC;
}

// 06, 07: two three-nibble limits, read back in nibbles; a byte above 0F would reach into the
// place above it and into the other limit of the saved word.
verdict limits(const uint8_t *f, uint32_t len)
{
    return len == 12 && visca_field::nibbles_only(f, 5, 6) ? OK : SYNTAX;
}

// 64: sixteen weights, two a byte; FF inside a packet is its end, never a weight pair.
verdict bin_weights(const uint8_t *f, uint32_t len)
{
    if (len != 14) return SYNTAX;
    for (uint32_t i = 5; i < 13; ++i)
        if (f[i] == 0xFF) return SYNTAX;
    return OK;
}

verdict ext_54(const uint8_t *f, uint32_t len)
{
    if (len != 7) return SYNTAX;
    return (f[5] & 0x0F) == 2 || (f[5] & 0x0F) == 3 ? OK : NOT_EXEC;
}

bool defog_fixed_guard(void) { return visca_inhibit_a_clear() && !ae_mode_in({3, 10, 11, 13}); }
bool inhibit_a(void) { return visca_inhibit_a_clear(); }

// ---- mirror words --------------------------------------------------------------------------------
visca_info_s &m() { return visca_info; }

void rec_ext10(const uint8_t *f)
{
    if (f[5] == 0x00 || f[5] == 0x01) m().au32Ext10[f[5]] = ored(f, 6, 4);
    else if (f[5] == 0x02) m().au32Ext10[2] = f[6];
}

void rec_stored_table(const uint8_t *f)
{
    m().u32TableRow = f[5];
    for (int i = 0; i < 7; ++i) m().au32StoredTable[7 * f[5] + i] = f[6 + i];
}

constexpr int8_t ISP = VISCA_BLOCK_ISP, VPSS = VISCA_BLOCK_VPSS, OSD = VISCA_BLOCK_OSD, VO = VISCA_BLOCK_VO;

// clang-format off
constexpr ext_row_s rows[] = {
    {0x01, "ext_defog_fixed", onoff_q<7>, defog_fixed_guard, [](const uint8_t *f) { m().u32DefogFixed = f[5]; }, VPSS},
    {0x02, "ext_hlc", onoff_q<7>, inhibit_a, [](const uint8_t *f) { m().u32Hlc = f[5]; }, ISP},
    {0x03, "ext_contrast", q_at_most<7, 0x0F>, nullptr, [](const uint8_t *f) { m().u32Contrast = f[5]; }, VPSS},
    {0x04, "ext_ae_target", len_is<8>, nullptr, [](const uint8_t *f) { m().u32AeTarget = ored(f, 5, 2); }, ISP},
    {0x05, "ext_gain_limits", len_is<10>, nullptr, [](const uint8_t *f) { m().u32GainMax = ored(f, 5, 2); m().u32GainMin = ored(f, 7, 2); visca_limits_given |= VISCA_LIMITS_GAIN; }, ISP},
    {0x06, "ext_shutter_limits", limits, nullptr, [](const uint8_t *f) { m().u32ShutterMax = ored(f, 5, 3); m().u32ShutterMin = ored(f, 8, 3); visca_limits_given |= VISCA_LIMITS_SHUTTER; }, ISP},
    {0x07, "ext_iris_limits", limits, nullptr, [](const uint8_t *f) { m().u32IrisMax = ored(f, 5, 3); m().u32IrisMin = ored(f, 8, 3); visca_limits_given |= VISCA_LIMITS_IRIS; }, ISP},
    {0x08, "ext_stored_table", stored_table, nullptr, rec_stored_table, ISP},
    {0x09, "ext_stored", onoff_q<7>, nullptr, [](const uint8_t *f) { m().u32Ext09 = f[5]; }, NO_BLOCK},
    {0x0A, "ext_stored", q_at_most<7, 3>, nullptr, [](const uint8_t *f) { m().u32Ext0A = f[5]; }, NO_BLOCK},
    {0x0B, "ext_auto_slow_shutter_level", slow_shutter_level, nullptr, [](const uint8_t *f) { m().u32AutoSlowShutterLevel = f[5]; }, ISP},
    {0x0C, "ext_slow_shutter_limit", q_at_most<7, 3>, nullptr, [](const uint8_t *f) { m().u32SlowShutterLimit = f[5]; }, ISP},
    {0x0D, "40 0D", len_is<6>, nullptr, nullptr, ISP},
    {0x0E, "40 0E", onoff_q<7>, nullptr, [](const uint8_t *f) { m().u32Ext0E = f[5]; }, ISP},
    {0x0F, "40 0F", q_at_most<7, 5>, nullptr, [](const uint8_t *f) { m().u32Ext0F = f[5]; }, ISP},
    {0x10, "40 10", ext_10, nullptr, rec_ext10, ISP},
    {0x12, "40 12", len_is<10>, nullptr, [](const uint8_t *f) { m().au32Ext12[f[5] == 0 ? 0 : 1] = ored(f, 6, 3); }, VPSS},
    {0x13, "40 13", len_is<9>, nullptr, [](const uint8_t *f) { m().au32Ext13[f[5] == 0 ? 0 : 1] = ored(f, 6, 2); }, VPSS},
    {0x14, "ext_stored", len_is<8>, nullptr, [](const uint8_t *f) { m().u32Ext14 = ored(f, 5, 2); }, NO_BLOCK},
    {0x15, "ext_stored", onoff_q<7>, nullptr, [](const uint8_t *f) { m().au32Ext15to19[0] = f[5]; }, NO_BLOCK},
    {0x16, "ext_stored", len_is<11>, nullptr, [](const uint8_t *f) { m().au32Ext15to19[1] = f[5]; m().au32Ext15to19[2] = ored(f, 6, 4); }, NO_BLOCK},
    {0x17, "ext_stored", len_is<10>, nullptr, [](const uint8_t *f) { m().au32Ext15to19[3] = ored(f, 5, 4); }, NO_BLOCK},
    {0x18, "ext_stored", len_is<11>, nullptr, [](const uint8_t *f) { m().au32Ext15to19[4] = f[5]; m().au32Ext15to19[5] = ored(f, 6, 4); }, NO_BLOCK},
    {0x19, "ext_stored", len_is<10>, nullptr, [](const uint8_t *f) { m().au32Ext15to19[6] = ored(f, 5, 4); }, NO_BLOCK},
    {0x1B, "ext_dzoom_max", dzoom_max, nullptr, [](const uint8_t *f) { m().u32DzoomMax = f[5]; }, VO},
    {0x1C, "ext_stored", onoff_q<7>, nullptr, [](const uint8_t *f) { m().u32Ext1C = f[5]; }, NO_BLOCK},
    {0x1D, "ext_stored", len_is<8>, nullptr, [](const uint8_t *f) { m().u32Ext1D = nibbles(f, 5, 2); }, NO_BLOCK},
    {0x1E, "ext_stored", len_is<6>, nullptr, nullptr, NO_BLOCK},
    {0x1F, "40 1F", onoff_q<7>, nullptr, [](const uint8_t *f) { m().u32Ext1F = f[5]; }, ISP},
    {0x20, "40 20", len_is<14>, nullptr, [](const uint8_t *f) { for (int i = 0; i < 4; ++i) m().au32Ext20[i] = visca_field::bytes(f, 5 + 2 * i, 2); }, ISP},
    {0x22, "40 22", len_is<7>, nullptr, [](const uint8_t *f) { m().u32Ext22 = f[5]; }, ISP},
    {0x23, "ext_zoom_speed", low_q_at_most<7, 7>, nullptr, [](const uint8_t *f) { m().u32ZoomSpeed = f[5] & 0x0F; }, ISP},
    {0x25, "ext_icr_gap", low_q_at_most<7, 4>, nullptr, nullptr, VPSS},
    {0x26, "ext_icr_delay", icr_delay, nullptr, nullptr, VPSS},
    {0x30, "40 30", onoff_q<7>, nullptr, [](const uint8_t *f) { m().u32Ext30 = f[5]; }, VO},
    {0x40, "40 40", len_is<8>, nullptr, [](const uint8_t *f) { m().u32Ext40 = nibbles(f, 5, 2); }, VO},
    {0x41, "40 41", len_is<8>, nullptr, [](const uint8_t *f) { m().u32Ext41 = nibbles(f, 5, 2); }, VO},
    {0x4E, "ext_ae_value", ae_value, nullptr, [](const uint8_t *f) { m().u32Ext4E = ored(f, 5, 4); }, ISP},
    {0x51, "ext_ae_tolerance", ae_tolerance, nullptr, [](const uint8_t *f) { m().u32AeTolerance = nibbles(f, 5, 2, join::low); }, ISP},
    {0x53, "ext_title_row_offset", title_row_offset, nullptr, nullptr, OSD},
    {0x54, "40 54", ext_54, nullptr, nullptr, ISP},
    {0x59, "ext_icr_class_thresholds", len_is<10>, nullptr, nullptr, VPSS},
    {0x5A, "ext_icr_class_thresholds", len_is<10>, nullptr, nullptr, VPSS},
    {0x5B, "ext_icr_class_thresholds", len_is<10>, nullptr, nullptr, VPSS},
    {0x61, "ext_af_speed", len_is<7>, nullptr, nullptr, ISP},
    {0x62, "ext_af_sensitivity", len_is<7>, nullptr, nullptr, ISP},
    {0x63, "ext_ae_speed", len_is<7>, nullptr, nullptr, ISP},
    {0x64, "ext_ae_bin_weights", bin_weights, nullptr, nullptr, ISP},
    {0x65, "ext_zoom_ratio_style", q_at_most<7, 2>, nullptr, nullptr, OSD},
    {0x68, "ext_defog_filter", onoff_q<7>, nullptr, nullptr, VPSS},
};
// clang-format on

constexpr std::array<const ext_row_s *, 256> by_ss = [] {
    std::array<const ext_row_s *, 256> t{};
    for (const ext_row_s &r : rows) t[r.ss] = &r;
    return t;
}();

int visca_extension(const uint8_t *f, uint32_t len)  // 40 ss
{
    const ext_row_s *r = by_ss[f[4]];
    if (!r) return 0;  // no row: no reply at all
    switch (r->check(f, len)) {
    case SYNTAX: return syntax_error(f);
    case NOT_EXEC: return not_executable(f);
    case OK: break;
    }
    if (r->guard && !r->guard()) return not_executable(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    if (r->record) r->record(f);
    if (r->route != NO_BLOCK) visca_route(static_cast<visca_block>(r->route), f, len);
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_COMMAND, 0x40, "visca_extension", visca_extension},
};
QF_VISCA_FAMILIES(families);

}  // namespace
