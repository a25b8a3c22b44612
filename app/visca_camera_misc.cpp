// VISCA camera commands that only the engine handles: the two stored parameters, the custom
// preset, and the families that are recognised and always refused.
#include "visca_camera_common.h"
#include "visca_preset.h"

namespace {

using namespace visca_cam;

constexpr uint8_t CUSTOM_PRESET = 0x7F;

int cam_param22(const uint8_t *f, uint32_t len)  // 22
{
    if (len != 9) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32Param22 = value4(f); }, {});
}

int cam_param23(const uint8_t *f, uint32_t len)  // 23
{
    if (len != 10 || f[4] > 7) return syntax_error(f);
    return accept(f, len, [&] {
        visca_info.u32Param23A = f[4];
        visca_info.u32Param23B = nibbles(f, 5, 4);
    }, {});
}

// 3F: only the custom preset. Done once the file is whole in its place (a host may switch the
// module off on the Completion), or the saved settings re-applied; a file that could not be
// written (or read, for the recall) is answered Not Executable, and the old file stays.
int cam_memory(const uint8_t *f, uint32_t len)
{
    if (len != 7 || f[4] > 0x02) return syntax_error(f);
    if (f[5] < 0x10) return not_executable(f);  // numbered memories do not exist
    if (f[5] != CUSTOM_PRESET) return syntax_error(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    int r = 0;
    switch (f[4]) {
    case 0x00:
        r = qf_visca_custompara_reset();
        break;
    case 0x01:
        r = qf_visca_custom_set();
        break;
    case 0x02:
        r = qf_visca_custom_recall();
        break;
    }
    return qf_visca_reply(f[3], r == 0 ? VISCA_REPLY_COMPLETION : VISCA_REPLY_NOT_EXECUTED);
}

// ---- families that are recognised and refused: the known form gets Not Executable, any other
// form Syntax Error; nothing is recorded or routed.
int refuse_if(const uint8_t *f, bool known_form)
{
    return known_form ? not_executable(f) : syntax_error(f);
}

int cam_hlc(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 7 && f[4] <= 3 && f[5] <= 15); }  // 14
int cam_refused_onoff(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 6 && onoff(f[4])); }   // 16 1B 50 52 5E 69
int cam_refused_9(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 9); }                      // 1A 6A
int cam_refused_11(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 11); }                    // 1C
int cam_refused_10(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 10); }                    // 1D

int cam_refused_1e(const uint8_t *f, uint32_t len)  // 1E
{
    uint32_t w = nibbles(f, 8, 2, join::bit_or);
    bool form = len == 11 && !f[4] && !f[5] && !f[6] && ((f[7] == 0x00 && w <= 0x40) || (f[7] == 0x01 && w <= 0x10));
    return refuse_if(f, form);
}

int cam_refused_20(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 13 && f[5] == 0); }  // 20

int cam_refused_5d(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 6 && f[4] >= 0x01 && f[4] <= 0x30); }  // 5D
int cam_refused_5f(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 6 && f[4] <= 3); }                      // 5F
int cam_refused_68(const uint8_t *f, uint32_t) { return not_executable(f); }                                          // 68
int cam_refused_75(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 6 && one_of(f[4], {0x02, 0x03, 0x10})); }  // 75
int cam_refused_7c(const uint8_t *f, uint32_t len) { return refuse_if(f, len == 6 && (f[4] == 0x03 || f[4] == 0x04)); }    // 7C

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_COMMAND, 0x22, "stored_param_22", cam_param22},
    {VISCA_FAMILY_COMMAND, 0x23, "stored_param_23", cam_param23},
    {VISCA_FAMILY_COMMAND, 0x3F, "CAM_Memory", cam_memory},
    {VISCA_FAMILY_COMMAND, 0x14, "CAM_HLC", cam_hlc},
    {VISCA_FAMILY_COMMAND, 0x16, "refused 16", cam_refused_onoff},
    {VISCA_FAMILY_COMMAND, 0x1B, "refused 1B", cam_refused_onoff},
    {VISCA_FAMILY_COMMAND, 0x50, "refused 50", cam_refused_onoff},
    {VISCA_FAMILY_COMMAND, 0x52, "refused 52", cam_refused_onoff},
    {VISCA_FAMILY_COMMAND, 0x5E, "refused 5E", cam_refused_onoff},
    {VISCA_FAMILY_COMMAND, 0x69, "refused 69", cam_refused_onoff},
    {VISCA_FAMILY_COMMAND, 0x1A, "refused 1A", cam_refused_9},
    {VISCA_FAMILY_COMMAND, 0x6A, "refused 6A", cam_refused_9},
    {VISCA_FAMILY_COMMAND, 0x1C, "refused 1C", cam_refused_11},
    {VISCA_FAMILY_COMMAND, 0x1D, "refused 1D", cam_refused_10},
    {VISCA_FAMILY_COMMAND, 0x1E, "refused 1E", cam_refused_1e},
    {VISCA_FAMILY_COMMAND, 0x20, "refused 20", cam_refused_20},
    {VISCA_FAMILY_COMMAND, 0x5D, "refused 5D", cam_refused_5d},
    {VISCA_FAMILY_COMMAND, 0x5F, "refused 5F", cam_refused_5f},
    {VISCA_FAMILY_COMMAND, 0x68, "refused 68", cam_refused_68},
    {VISCA_FAMILY_COMMAND, 0x75, "refused 75", cam_refused_75},
    {VISCA_FAMILY_COMMAND, 0x7C, "refused 7C", cam_refused_7c},
};
QF_VISCA_FAMILIES(families);

}  // namespace
