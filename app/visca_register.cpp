// The register writes 8x 01 04 24 mm 0p 0q FF: the serial baud selector (00), the video format
// (72), the digital zoom maximum (52), register 56 and the day/night threshold scale (5F). Each
// write reads the saved-settings image, changes its words and writes it back at once; the live
// mirror takes the same words and keeps its other unsaved settings.
#include "visca_register.h"

#include <cstdio>

#include "value_sets.h"
#include "visca_camera_common.h"
#include "visca_templates.h"

namespace {

using namespace visca_cam;

constexpr uint8_t REG_BAUD = 0x00, REG_DZOOM_MAX = 0x52, REG_56 = 0x56, REG_THRESHOLD_SCALE = 0x5F,
                  REG_VIDEO_FORMAT = 0x72;
constexpr uint32_t FORMAT_LIST_MAX = 20;
constexpr uint32_t SHUTTER_TIME_MAX = 10000;
constexpr uint32_t SCALE_BIT = 1u << 3;

enum : unsigned { W_BAUD_SEL = 18, W_SHUTTER_MAX = 137, W_SHUTTER_MIN = 138, W_VIDEO_FORMAT = 81, W_REG56 = 82,
                  W_DZOOM_MAX_REG = 84, W_DZOOM_MAX = 219, W_REG5F = 252 };

bool format_listed(uint32_t w)
{
    uint32_t n = visca_info.u32FormatCount < FORMAT_LIST_MAX ? visca_info.u32FormatCount : FORMAT_LIST_MAX;
    for (uint32_t i = 0; i < n; ++i)
        if (visca_info.au32FormatList[i] == w) return true;
    return false;
}

uint32_t snap_wd() { return sys_result_byte(visca_result.gamma, GAMMA_BYTE_WD); }

// The selector the serial front end switches its line to (9600 for any other value), so the
// ready notice tells the host the speed the line really runs at.
uint32_t baud_selector(const uint8_t *f)
{
    const uint32_t sel = nibbles(f, 5, 2, join::bit_or);
    return sel >= 1 && sel <= 3 ? sel : 0;
}

// 72: ACK only, the socket stays held. A format the file cannot take is not run: the sensor goes
// back to the format the module starts in, and the host is told Not Executable.
int video_format(const uint8_t *f, uint32_t len, uint32_t w)
{
    if (!format_listed(w)) return not_executable(f);
    const uint32_t running = snap_output_format();
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    visca_route(VISCA_BLOCK_ISP, f, len);
    // The limits of the new mode: the sensor has been re-programmed by now.
    const sns_result_s sns = sys_result_read(sys_result.sns);
    uint32_t smax = 0, smin = 0;
    visca_shutter_limits_from_defaults(sns, smax, smin);
    if (visca_register_store({{W_VIDEO_FORMAT, w}, {W_SHUTTER_MAX, smax}, {W_SHUTTER_MIN, smin}}) != 0) {
        visca_isp_set(ROW_REG_VIDEO_FORMAT, 0, running, 0);
        return qf_visca_reply(f[3], VISCA_REPLY_NOT_EXECUTED);
    }
    visca_route(VISCA_BLOCK_VO, f, len);
    return 0;
}

int threshold_scale(const uint8_t *f)  // 5F: the ICR re-applies its thresholds on the chosen scale
{
    const uint32_t w5 = nibbles(f, 5, 2, join::low);
    if (visca_register_store({{W_REG5F, w5}}) != 0) return -1;
    if (w5 & SCALE_BIT) {
        visca_vpss_set(ROW_ICR_LOW_FACTOR, 0, sys_result_word(visca_result.icr, ICR_WORD_LOW_THRESHOLD_FACTOR), 0);
        visca_vpss_set(ROW_ICR_ALT_THRESHOLD, 0, sys_result_word(visca_result.icr, ICR_WORD_ALT_THRESHOLD), 0);
    } else {
        visca_vpss_set(ROW_ICR_THRESHOLD, 0, sys_result_word(visca_result.icr, ICR_WORD_THRESHOLD), 0);
    }
    return 0;
}

int cam_register_value(const uint8_t *f, uint32_t len)  // 24
{
    const uint8_t mm = f[4];
    if (len != 8 || mm >= 0x80) return syntax_error(f);
    if (mm == REG_BAUD) return visca_baud_register(f, len), 0;
    // The video format is read as the blocks that act on it read it (each byte's low nibble): a
    // format they would refuse is never answered, recorded or saved as taken.
    const uint32_t w = mm == REG_VIDEO_FORMAT ? visca_field::video_format(f) : nibbles(f, 5, 2, join::bit_or);
    if (snap_wd() == ONOFF_ON && (w == 0x13 || w == 0x14)) return not_executable(f);
    if (mm == REG_VIDEO_FORMAT) return video_format(f, len, w);
    if (mm != REG_DZOOM_MAX && mm != REG_56 && mm != REG_THRESHOLD_SCALE) return not_executable(f);
    // 52 and 56 are read back as two nibbles: their value bytes must be nibbles. A divisor that
    // would make the digital zoom's maximum x1 is no maximum.
    if (mm != REG_THRESHOLD_SCALE && !visca_field::nibbles_only(f, 5, 2)) return syntax_error(f);
    if (mm == REG_DZOOM_MAX && scaler_ratio_of_divisor(w) == 0) return not_executable(f);

    // Done once the file holds the value; a file that cannot take it leaves the block as it was.
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    int r = 0;
    switch (mm) {
    case REG_56:
        r = visca_register_store({{W_REG56, w}});
        if (r == 0) visca_route(VISCA_BLOCK_VO, f, len);
        break;
    case REG_DZOOM_MAX:
        // The maximum it sets is the extension maximum as well, so the restore, which sends the
        // extension maximum after the register, keeps it.
        r = visca_register_store({{W_DZOOM_MAX_REG, w}, {W_DZOOM_MAX, scaler_ratio_of_divisor(w)}});
        if (r == 0) visca_route(VISCA_BLOCK_VO, f, len);
        break;
    default:
        r = threshold_scale(f);
        break;
    }
    return qf_visca_reply(f[3], r == 0 ? VISCA_REPLY_COMPLETION : VISCA_REPLY_NOT_EXECUTED);
}

// The baud selector holds no socket and gets no reply: the serial front end has already switched
// its line, so it is stored even while both sockets are busy.
int baud_first(const uint8_t *f, uint32_t len) { return visca_baud_register(f, len) ? 1 : 0; }

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_NO_SOCKET, 0x24, "CAM_RegisterValue baud", baud_first},
    {VISCA_FAMILY_COMMAND, 0x24, "CAM_RegisterValue", cam_register_value},
};
QF_VISCA_FAMILIES(families);

}  // namespace

void visca_shutter_limits_from_defaults(const sns_result_s &sns, uint32_t &shutter_max, uint32_t &shutter_min)
{
    const uint64_t fps = sns.frame_rate_now, smax = sns.shutter_max;
    auto limit = [&](uint32_t time, uint32_t otherwise) -> uint32_t {
        if (time == 0 || fps > time || time > SHUTTER_TIME_MAX) return otherwise;
        return static_cast<uint32_t>(smax - (fps * smax) / time);
    };
    shutter_max = limit(visca_attr.u32ShutterMax, sns.shutter_max);
    shutter_min = limit(visca_attr.u32ShutterMin, sns.shutter_min);
}

namespace {

// The saved image a register write changes: the file, or the live mirror when there is none (or
// one of another size). False for a file that is there but could not be read: it may hold saved
// settings that the mirror would write over.
bool register_image(visca_info_s &image)
{
    const int got = qf_visca_para_rw(0, &image);
    if (got == VISCA_FILE_UNREADABLE) {
        std::printf("**** visca.txt cannot be read: the register is not saved\n");
        return false;
    }
    if (got != 0) image = visca_info;
    return true;
}

}  // namespace

int visca_register_store(std::initializer_list<std::pair<unsigned, uint32_t>> words)
{
    std::lock_guard lk(visca_engine_lock());
    visca_info_s image;
    if (!register_image(image)) return -1;
    for (const auto &[index, value] : words) visca_word_set(image, index, value);
    if (qf_visca_para_rw(1, &image) != 0) return -1;
    for (const auto &[index, value] : words) visca_word_set(visca_info, index, value);
    return 0;
}

bool visca_baud_register(const uint8_t *f, uint32_t len)
{
    if (!f || len != 8 || f[3] != 0x24 || f[4] != REG_BAUD) return false;
    std::lock_guard lk(visca_engine_lock());
    // The serial front end has switched its line already: the mirror follows it whether or not
    // the file can (the ready notice tells the speed the line runs at).
    visca_info_s image;
    const bool saved = register_image(image);
    const uint32_t shift = ViscaComIndex ? 8 : 0;
    uint32_t sel = (saved ? image.u32BaudSel : visca_info.u32BaudSel) & 0xFFFF;
    sel = (sel & ~(0xFFu << shift)) | (baud_selector(f) << shift);
    image.u32BaudSel = sel;
    visca_info.u32BaudSel = sel;
    if (saved) qf_visca_para_rw(1, &image);
    return true;
}
