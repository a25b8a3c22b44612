// The 1920 x 1080 capture window of the 1080p sensors, moved by the centre-cross calibration.
#include <cstring>

#include "base/file_util.h"
#include "isp_vi.h"
#include "qf_seam.h"

namespace {

constexpr uint32_t kWinW = 1920, kWinH = 1080;

// The calibration file, read-only from the factory folder; a file of another size is not used.
bool centre_file_read(pm_centre_data_s *cal)
{
    return qf_file_read_exact(qf_path(PM_CENTRE_FILE), cal, sizeof *cal) == static_cast<long>(sizeof *cal);
}

}  // namespace

void vi_rect_compute(const vi_attr_s &set, const pm_centre_data_s *cal, vi_result_s *out)
{
    const uint32_t w = set.width, h = set.height;
    if (w < kWinW || h < kWinH) {  // no margins to move in: the set's own rectangle, uncropped
        out->capture_x = set.capture_x;
        out->capture_y = set.capture_y;
        out->width = w;
        out->height = h;
        return;
    }
    uint16_t x_side = 0, x_off = 0, y_side = 0, y_off = 0, mf = 0;
    const int slot = pm_centre_slot(set.frame_rate);
    if (cal && slot >= 0 && cal->x_offset[slot] <= PM_CENTRE_OFFSET_LIMIT && cal->y_offset[slot] <= PM_CENTRE_OFFSET_LIMIT) {
        x_side = static_cast<uint16_t>(cal->x_side[slot]);
        x_off = static_cast<uint16_t>(cal->x_offset[slot]);
        y_side = static_cast<uint16_t>(cal->y_side[slot]);
        y_off = static_cast<uint16_t>(cal->y_offset[slot]);
        mf = static_cast<uint16_t>(cal->mirror_flip[slot]);
    }
    if (mf & 1) x_side = x_side == 0 ? 1 : 0;
    if (mf & 2) y_side = y_side == 0 ? 1 : 0;
    if (x_off & 1) ++x_off;  // the window moves by even pixels
    if (y_off & 1) ++y_off;
    const uint32_t hx = (w - kWinW) / 2, hy = (h - kWinH) / 2;
    if (x_off == 0)
        out->capture_x = hx;
    else if (x_side == 1)
        out->capture_x = x_off > hx ? w - kWinW : hx + x_off;
    else
        out->capture_x = x_off > hx ? 0 : hx - x_off;
    if (y_off == 0)
        out->capture_y = hy;
    else if (y_side != 0)
        out->capture_y = y_off > hy ? 0 : hy - y_off;
    else
        out->capture_y = y_off > hy ? h - kWinH : hy + y_off;
    out->width = kWinW;
    out->height = kWinH;
}

void SetVIRect(void)
{
    pm_centre_data_s cal{};
    bool have = centre_file_read(&cal);
    vi_rect_compute(vi_attr, have ? &cal : nullptr, &vi_result);
}
