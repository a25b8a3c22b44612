// The digital zoom's window: the calibrated centre point, the base window, the crop of a margin
// and the positions of a window on the two VISCA scales. Callers hold scaler_lock().
#include <cstdio>
#include <cstring>

#include "base/file_util.h"
#include "base/qf_math.h"
#include "mpi/mpi_vpss.h"
#include "osd_attr.h"
#include "qf_seam.h"
#include "scaler.h"
#include "sensor_table.h"
#include "value_sets.h"

const uint16_t sony_pos[SCALER_RATIOS] = {0, 128, 170, 192, 204, 213, 219, 224, 227, 230, 232, 235};
const uint16_t comb_pos[SCALER_RATIOS] = {0, 8192, 10880, 12288, 13056, 13632, 14016, 14336, 14528, 14720, 14848, 15040};
const uint32_t find_pos[SCALER_RATIOS] = {1024, 512, 341, 256, 204, 170, 146, 128, 113, 102, 93, 85};

center_point_s CenterPoint;
uint32_t SclaerVorRatio = 1024;

namespace {

constexpr VPSS_GRP SCALER_GRP = 0;
constexpr uint32_t VOR_X1 = 1024, VOR_X12 = 85;

constexpr uint32_t even_up(uint32_t v) { return (v + 1) & ~1u; }
constexpr uint32_t four_up(uint32_t v) { return (v + 3) & ~3u; }

// A window side rounded up to a multiple of 4, or down when up would pass the picture's edge.
uint32_t side_fit(uint32_t origin, uint32_t side, uint32_t picture)
{
    uint32_t up = four_up(side);
    if (origin + up <= picture) return up;
    return (picture > origin ? picture - origin : 0) & ~3u;
}

uint16_t offset_less(uint16_t off, uint16_t by) { return off > by ? static_cast<uint16_t>(off - by) : 0; }

}  // namespace

int scalervpss_set_base_coordinate(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    mpi_vpss_crop_info_s crop{};
    crop.bEnable = 1;
    crop.enCropCoordinate = VPSS_CROP_ABS_COOR;
    crop.s32X = static_cast<HI_S32>(x);
    crop.s32Y = static_cast<HI_S32>(y);
    crop.u32Width = width;
    crop.u32Height = height;
    HI_S32 s32Ret = HI_MPI_VPSS_SetGrpCrop(SCALER_GRP, &crop);
    if (s32Ret != HI_SUCCESS) std::printf("HI_MPI_VPSS_SetGrpCrop failed with %#x!\n", static_cast<unsigned>(s32Ret));
    return s32Ret;
}

void GetCenterPointPara(void)
{
    CenterPoint = {};
    pm_centre_data_s cal{};
    if (qf_file_read_exact(qf_path(PM_CENTRE_FILE), &cal, sizeof cal) != static_cast<long>(sizeof cal)) return;

    const int slot = pm_centre_slot(sys_result_word(scaler_info.vi, VI_WORD_FRAME_RATE));
    if (slot < 0) return;
    if (cal.x_offset[slot] > PM_CENTRE_OFFSET_LIMIT || cal.y_offset[slot] > PM_CENTRE_OFFSET_LIMIT) return;
    center_point_s c{};
    c.x_offset = static_cast<uint16_t>(cal.x_offset[slot]);
    c.y_offset = static_cast<uint16_t>(cal.y_offset[slot]);
    c.x_side = static_cast<uint16_t>(cal.x_side[slot]);
    c.y_side = static_cast<uint16_t>(cal.y_side[slot]);

    // The group's picture is the sensor's before the channel's mounting mirror and flip.
    if (sys_result_word(scaler_info.image, IMAGE_WORD_ORIENTATION_FLAG) == 1) c.y_side = c.y_side == 0 ? 1 : 0;
    if (sys_result_word(scaler_info.image, IMAGE_WORD_ORIENTATION_FLAG_2) == 1) c.x_side = c.x_side == 0 ? 1 : 0;

    const uint32_t sensor = scaler_info.sns ? sys_result_word(scaler_info.sns, SNS_WORD_SENSOR_TYPE) : SENSOR_IMX265;
    // A 1080p sensor's capture window has already moved by its half margins.
    const sensor_margins_s margins = qf_sensor_half_margins(sensor);
    c.x_offset = offset_less(c.x_offset, margins.x);
    c.y_offset = offset_less(c.y_offset, margins.y);
    CenterPoint = c;
}

uint16_t scaler_margin_of_ratio(uint32_t n)
{
    if (n <= 1) return 0;
    return static_cast<uint16_t>(even_up(static_cast<uint32_t>(uint64_t(n - 1) * Scalerpt.window_h / (2 * uint64_t(n)))));
}

uint16_t scaler_base_margin(void)
{
    const uint32_t p = scaler_attr.base_zoom;
    if (p <= 100) return 0;
    return static_cast<uint16_t>(even_up(static_cast<uint32_t>(uint64_t(p - 100) * Scalerpt.window_h / (2 * uint64_t(p)))));
}

void ScalerRunFaction(uint32_t v, uint32_t m)
{
    scaler_pt_s &s = Scalerpt;
    const uint32_t H = s.window_h, W = s.window_w;
    if (H == 0 || W == 0 || v == 0 || v > H) return;

    // The visible fraction of the base-zoom window (x1 there, wherever the zoom-out target lies).
    if (m == even_up(11 * H / 24)) {
        SclaerVorRatio = VOR_X12;
    } else {
        const uint32_t base_h = H > 2u * s.BaseNum ? H - 2u * s.BaseNum : H;
        uint64_t r = uint64_t(v) * VOR_X1 / base_h;
        SclaerVorRatio = static_cast<uint32_t>(r > VOR_X1 ? VOR_X1 : r);
    }

    const uint32_t vw = static_cast<uint32_t>(uint64_t(v) * W / H);
    const uint32_t cw = four_up(vw), ch = four_up(v);
    uint32_t x = s.base_x + even_up((W - vw) / 2);
    uint32_t y = s.base_y + m;
    if (x + cw > s.base_x + W) x = s.base_x + W - cw;
    if (y + ch > s.base_y + H) y = s.base_y + H - ch;
    scalervpss_set_base_coordinate(x, y, cw, ch);
}

void scaler_base_window_apply(void)
{
    scaler_pt_s &s = Scalerpt;
    const vi_result_s vi = sys_result_read(scaler_info.vi);
    const uint32_t PW = vi.width;
    const uint32_t PH = vi.height;
    if (PW == 0 || PH == 0) {
        std::puts(">>>> scaler: no picture size from the video input, base window not set");
        return;
    }
    const center_point_s &c = CenterPoint;
    const uint32_t xoff = c.x_offset * 2u < PW ? c.x_offset : 0, yoff = c.y_offset * 2u < PH ? c.y_offset : 0;

    // Shortened on one side only, so the window's centre moves by the offset.
    uint32_t x0 = c.x_side == 1 ? 2 * xoff : 0;
    uint32_t w = PW - 2 * xoff;
    uint32_t y0 = c.y_side != 1 ? 2 * yoff : 0;
    uint32_t h = PH - 2 * yoff;

    // Keep the picture's aspect.
    const uint32_t rw = static_cast<uint32_t>(uint64_t(w) * 1024 / PW);
    const uint32_t rh = static_cast<uint32_t>(uint64_t(h) * 1024 / PH);
    if (rw < rh) {
        uint32_t d = h - static_cast<uint32_t>(uint64_t(rw) * PH / 1024);
        y0 += d / 2;
        h -= d;
    } else if (rw > rh) {
        uint32_t d = w - static_cast<uint32_t>(uint64_t(rh) * PW / 1024);
        x0 += d / 2;
        w -= d;
    }

    s.base_x = even_up(x0);
    s.base_y = even_up(y0);
    s.window_w = static_cast<uint16_t>(side_fit(s.base_x, w, PW));
    s.window_h = static_cast<uint16_t>(side_fit(s.base_y, h, PH));
    s.BaseNum = 0;
    SclaerVorRatio = VOR_X1;
    scalervpss_set_base_coordinate(s.base_x, s.base_y, s.window_w, s.window_h);

    const uint16_t m = scaler_base_margin();
    if (m > s.BaseNum) {
        s.BaseNum = m;
        ScalerRunFaction(s.window_h - 2u * m, m);
    }

    s.SrcNum = s.out_target = s.BaseNum;
    s.ScalerMaxNum = scaler_margin_of_ratio(scaler_attr.max_ratio);
    s.DzoomSonyPos = s.ScalerMaxNum;
    s.max_toggle = 0;
}

uint32_t scaler_position_of(uint32_t vor_ratio, const uint16_t (&scale)[SCALER_RATIOS])
{
    if (vor_ratio < find_pos[SCALER_RATIOS - 1]) return 0;
    if (vor_ratio >= find_pos[0]) return scale[0];
    for (int i = 0; i < SCALER_RATIOS; ++i) {
        if (find_pos[i] == vor_ratio) return scale[i];
        if (i + 1 < SCALER_RATIOS && find_pos[i] > vor_ratio && vor_ratio > find_pos[i + 1])
            return DataMap(static_cast<uint16_t>(find_pos[i]), static_cast<uint16_t>(find_pos[i + 1]), scale[i],
                           scale[i + 1], static_cast<uint16_t>(vor_ratio));
    }
    return 0;
}

uint32_t scaler_ratio_of(uint32_t position, const uint16_t (&scale)[SCALER_RATIOS])
{
    if (position > scale[SCALER_RATIOS - 1]) return 0;
    uint32_t n = 0;
    for (int i = 0; i < SCALER_RATIOS; ++i)
        if (scale[i] <= position) n = static_cast<uint32_t>(i + 1);
    return n;
}
