// The centre cross: a green cross in cover slots 0 and 1 that production moves onto the optical
// centre and saves per frame rate in "/qf/fac/privacymask.txt"; the masks take their reference
// point from the saved centre.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block_entries.h"
#include "base/file_util.h"
#include "mpi/mpi_vpss.h"
#include "osd/osd_draw.h"
#include "osd/pm/pm.h"
#include "qf_seam.h"
#include "sys_result.h"

uint16_t centre_x, centre_y;
uint8_t centre_enable_flag;
uint8_t PmComIndex;
int16_t u_WidthMove, u_HightMove;
uint32_t frame_flag;
uint32_t PM_H_PIX, PM_V_PIX;

namespace {

constexpr uint16_t BAR_LONG = 120, BAR_THIN = 2;
constexpr int32_t MOVE_LIMIT = int32_t{PM_CENTRE_OFFSET_LIMIT};

uint32_t vi_word(size_t w) { return sys_result_word(pm_info.vi ? *pm_info.vi : sys_result.vi, w); }
uint32_t vi_frame_rate() { return vi_word(VI_WORD_FRAME_RATE); }

// A saved calibration word as a save can make it: an offset within the cross's reach, a side 0
// or 1, mirror and flip two bits. The inquiries and the factory report carry these words in
// bytes, so a word out of range takes the library's value (or 0) with a message.
pm_centre_data_s centre_checked(const pm_centre_data_s &file, const pm_centre_data_s &library)
{
    using W = uint32_t[PM_CENTRE_SLOTS];
    pm_centre_data_s out = file;
    auto check = [&](const char *name, const W &in, const W &lib, W &to, uint32_t max) {
        for (uint32_t s = 0; s < PM_CENTRE_SLOTS; ++s) {
            if (in[s] <= max) continue;
            to[s] = lib[s] <= max ? lib[s] : 0;
            std::printf("privacymask.txt: %s[%u] %u out of range: %u taken\n", name, s, in[s], to[s]);
        }
    };
    check("x_offset", file.x_offset, library.x_offset, out.x_offset, uint32_t{MOVE_LIMIT});
    check("y_offset", file.y_offset, library.y_offset, out.y_offset, uint32_t{MOVE_LIMIT});
    check("x_side", file.x_side, library.x_side, out.x_side, 1);
    check("y_side", file.y_side, library.y_side, out.y_side, 1);
    check("mirror_flip", file.mirror_flip, library.mirror_flip, out.mirror_flip, 3);
    return out;
}

void result_from_calibration(uint32_t s)
{
    const pm_centre_data_s &c = privacymask_attr.centre;
    privacymask_result.centre_x_offset[s] = c.x_offset[s];
    privacymask_result.centre_y_offset[s] = c.y_offset[s];
    privacymask_result.centre_x_sign[s] = c.x_side[s];
    privacymask_result.centre_y_sign[s] = c.y_side[s];
    privacymask_result.mirror_flip_at_save[s] = c.mirror_flip[s];
}

void draw_cross(void)
{
    PM_RGN_Set(0, BAR_LONG, BAR_THIN, static_cast<int16_t>(centre_x), static_cast<int16_t>(centre_y), PM_CROSS_COLOUR);
    PM_RGN_Set(1, BAR_THIN, BAR_LONG, static_cast<int16_t>(centre_x), static_cast<int16_t>(centre_y), PM_CROSS_COLOUR);
}

// The cross goes and the masks take their slots back at the next tick.
void cross_off(void)
{
    centre_enable_flag = 0;
    PM_RGN_Display(0, 0);
    PM_RGN_Display(1, 0);
    PM_ContFlag();
}

void qf_pm_centre_enable(void)
{
    if (pm_centre_slot(vi_frame_rate()) < 0) return;
    if (centre_enable_flag) {
        cross_off();
        return;
    }
    centre_enable_flag = 1;
    centre_x = static_cast<uint16_t>(vi_word(VI_WORD_WIDTH) / 2);
    centre_y = static_cast<uint16_t>(vi_word(VI_WORD_HEIGHT) / 2);
    draw_cross();
    PM_RGN_Display(0, 1);
    PM_RGN_Display(1, 1);
}

void qf_pm_centre_cross(int32_t dx, int32_t dy)
{
    if (pm_centre_slot(vi_frame_rate()) < 0 || !centre_enable_flag) return;  // a hidden cross is not drawn over the masks
    const int32_t cx = int32_t(PM_H_PIX / 2), cy = int32_t(PM_V_PIX / 2);
    centre_x = static_cast<uint16_t>(std::clamp(int32_t(centre_x) + dx, std::max(0, cx - MOVE_LIMIT), cx + MOVE_LIMIT));
    centre_y = static_cast<uint16_t>(std::clamp(int32_t(centre_y) + dy, std::max(0, cy - MOVE_LIMIT), cy + MOVE_LIMIT));
    draw_cross();
}

// The calibration `c` into the file, whole; only once it is there does it take the place of the
// one in force, so the centre the masks use is always the one the next start reads.
bool centre_file_write(const pm_centre_data_s &c)
{
    if (qf_file_write_atomic(qf_path(PM_CENTRE_FILE), &c, sizeof c) != 0) {
        std::puts("write privacymask.txt is failed!");
        return false;
    }
    privacymask_attr.centre = c;
    return true;
}

// The cross's distance from the picture's centre along one axis, and its side: `before` when it
// stands short of the centre, the other side otherwise.
void offset_from(uint32_t at, uint32_t centre, uint32_t before, uint32_t &side, uint32_t &offset)
{
    side = at < centre ? before : 1 - before;
    offset = at < centre ? centre - at : at - centre;
}

void qf_pm_centre_datasave(void)
{
    mpi_vpss_chn_attr_s attr{};
    const HI_S32 r = HI_MPI_VPSS_GetChnAttr(0, 0, &attr);
    uint32_t mirror_flip = 0;
    if (r != 0)
        std::printf("HI_MPI_VPSS_GetChnAttr failed with %#x\n", static_cast<unsigned>(r));
    else
        mirror_flip = (attr.bMirror ? 1u : 0u) + 2u * (attr.bFlip ? 1u : 0u);
    const int s = pm_centre_slot(vi_frame_rate());
    if (s < 0) return;
    // Only a cross on the screen says where the centre is: a save without one (none placed since
    // start, or already saved) keeps what is calibrated.
    pm_centre_data_s c = privacymask_attr.centre;
    if (centre_enable_flag) {
        const uint32_t cx = PM_H_PIX / 2, cy = PM_V_PIX / 2;
        c.mirror_flip[s] = mirror_flip;
        // Left of the centre is side 0, above it side 1.
        offset_from(centre_x, cx, 0, c.x_side[s], c.x_offset[s]);
        offset_from(centre_y, cy, 1, c.y_side[s], c.y_offset[s]);
    }
    const bool written = centre_file_write(c);
    // A save that did not reach the file changes nothing and is not answered as done; the cross
    // stays up for another try.
    if (written) {
        result_from_calibration(static_cast<uint32_t>(s));
        pm_result_publish();
        if (centre_enable_flag) cross_off();
    }
    const uint8_t reply[6] = {0x51, 0xBB, 0x02, 0x80, static_cast<uint8_t>(written ? 0x01 : 0x00), 0xFF};
    if (app_entries.pfn_socket_return) app_entries.pfn_socket_return(PmComIndex, reply, sizeof reply);
}

void qf_pm_centre_dataclear(void)
{
    const int s = pm_centre_slot(vi_frame_rate());
    if (s < 0) return;
    pm_centre_data_s c = privacymask_attr.centre;
    c.x_offset[s] = c.y_offset[s] = c.x_side[s] = c.y_side[s] = c.mirror_flip[s] = 0;
    if (!centre_file_write(c)) return;
    result_from_calibration(static_cast<uint32_t>(s));
    pm_result_publish();
    u_WidthMove = u_HightMove = 0;
    PM_ContFlag();
}

}  // namespace

void qf_pm_data_init(void)
{
    pm_lens_tables_set(privacymask_attr);
    pm_centre_data_s saved;
    const long n = qf_file_read_exact(qf_path(PM_CENTRE_FILE), &saved, sizeof saved);
    // No file yet (never saved): the library's calibration stays.
    if (n == static_cast<long>(sizeof saved))
        privacymask_attr.centre = centre_checked(saved, privacymask_attr.centre);
    else if (n >= 0)
        std::printf("privacymask.txt holds %ld bytes, not %zu: not used\n", n, sizeof saved);
    for (uint32_t s = 0; s < PM_CENTRE_SLOTS; ++s) result_from_calibration(s);
}

void qf_pm_centre_adjust(uint32_t frame_rate)
{
    const int s = pm_centre_slot(frame_rate);
    if (s < 0) return;
    const privacymask_result_s &r = privacymask_result;
    // Offsets beyond the cross's own range are not a calibration the cross could have saved.
    const int16_t x = static_cast<int16_t>(std::min<uint32_t>(r.centre_x_offset[s], MOVE_LIMIT));
    const int16_t y = static_cast<int16_t>(std::min<uint32_t>(r.centre_y_offset[s], MOVE_LIMIT));
    if (r.centre_x_sign[s] == 0) u_WidthMove = static_cast<int16_t>(-x);
    if (r.centre_x_sign[s] == 1) u_WidthMove = x;
    if (r.centre_y_sign[s] == 0) u_HightMove = y;
    if (r.centre_y_sign[s] == 1) u_HightMove = static_cast<int16_t>(-y);
    PM_ContFlag();
}

int qf_pm_centre_ctrl(uint8_t sub, uint32_t step)
{
    const int32_t d = static_cast<int32_t>(step & 0xFF);
    switch (sub) {
    case 0x01: case 0x21: qf_pm_centre_enable(); return 0;
    case 0x02: qf_pm_centre_datasave(); return 0;
    case 0x11: qf_pm_centre_cross(0, -d); return 0;
    case 0x12: qf_pm_centre_cross(0, d); return 0;
    case 0x13: qf_pm_centre_cross(-d, 0); return 0;
    case 0x14: qf_pm_centre_cross(d, 0); return 0;
    case 0x20: qf_pm_centre_dataclear(); return 0;
    default: return -1;
    }
}
