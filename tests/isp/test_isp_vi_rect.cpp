// The video input's capture window: centred in the set's sensor picture, moved by the
// centre-cross calibration slot of the set's frame rate.
#include <gtest/gtest.h>

#include <cstring>

#include "isp/isp_vi.h"
#include "qf_test.h"

namespace {

vi_attr_s set_of(uint32_t fps, uint32_t w, uint32_t h)
{
    vi_attr_s s{};
    s.frame_rate = fps;
    s.width = w;
    s.height = h;
    s.output_width = 1920;
    s.output_height = 1080;
    return s;
}

// One slot of the calibration, the others left 0.
pm_centre_data_s cal_slot(int slot, uint32_t x_off, uint32_t x_side, uint32_t y_off, uint32_t y_side, uint32_t mf = 0)
{
    pm_centre_data_s c{};
    c.x_offset[slot] = x_off;
    c.x_side[slot] = x_side;
    c.y_offset[slot] = y_off;
    c.y_side[slot] = y_side;
    c.mirror_flip[slot] = mf;
    return c;
}

struct Case {
    const char *name;
    vi_attr_s set;
    bool have_cal;
    pm_centre_data_s cal;
    uint32_t x, y, w, h;
};

TEST(ViRect, WindowRule)
{
    const Case cases[] = {
        {"centred", set_of(25, 2592, 1520), false, {}, 336, 220, 1920, 1080},
        {"odd offset moves by even pixels", set_of(25, 2008, 1096), true, cal_slot(0, 7, 1, 0, 0), 52, 8, 1920, 1080},
        {"offset past the margin stops at the edge", set_of(25, 2008, 1096), true, cal_slot(0, 60, 1, 0, 0), 88, 8, 1920, 1080},
        {"left", set_of(25, 2008, 1096), true, cal_slot(0, 10, 0, 0, 0), 34, 8, 1920, 1080},
        {"left past the margin", set_of(25, 2008, 1096), true, cal_slot(0, 50, 0, 0, 0), 0, 8, 1920, 1080},
        {"up", set_of(25, 2008, 1096), true, cal_slot(0, 0, 0, 4, 1), 44, 4, 1920, 1080},
        {"up past the margin", set_of(25, 2008, 1096), true, cal_slot(0, 0, 0, 10, 1), 44, 0, 1920, 1080},
        {"down", set_of(25, 2008, 1096), true, cal_slot(0, 0, 0, 4, 0), 44, 12, 1920, 1080},
        {"down past the margin", set_of(25, 2008, 1096), true, cal_slot(0, 0, 0, 10, 0), 44, 16, 1920, 1080},
        {"mirror and flip invert the sides", set_of(25, 2008, 1096), true, cal_slot(0, 10, 0, 4, 1, 3), 54, 12, 1920, 1080},
        {"an offset above 128 ignores the slot", set_of(25, 2008, 1096), true, cal_slot(0, 129, 1, 4, 1), 44, 8, 1920, 1080},
        {"30 fps takes slot 1", set_of(30, 2008, 1096), true, cal_slot(1, 10, 1, 0, 0), 54, 8, 1920, 1080},
        {"50 fps takes slot 2", set_of(50, 2008, 1096), true, cal_slot(2, 10, 1, 0, 0), 54, 8, 1920, 1080},
        {"60 fps takes slot 3", set_of(60, 2008, 1096), true, cal_slot(3, 10, 1, 0, 0), 54, 8, 1920, 1080},
        {"50 fps does not take slot 0", set_of(50, 2008, 1096), true, cal_slot(0, 10, 1, 0, 0), 44, 8, 1920, 1080},
        {"another rate has no slot", set_of(40, 2008, 1096), true, cal_slot(0, 10, 1, 0, 0), 44, 8, 1920, 1080},
        {"exactly 1080p: no margin", set_of(25, 1920, 1080), true, cal_slot(0, 10, 1, 10, 1), 0, 0, 1920, 1080},
        {"a smaller set is not cropped", set_of(25, 1280, 720), true, cal_slot(0, 10, 1, 10, 1), 0, 0, 1280, 720},
    };
    for (const auto &c : cases) {
        vi_result_s r{};
        vi_rect_compute(c.set, c.have_cal ? &c.cal : nullptr, &r);
        EXPECT_EQ(r.capture_x, c.x) << c.name;
        EXPECT_EQ(r.capture_y, c.y) << c.name;
        EXPECT_EQ(r.width, c.w) << c.name;
        EXPECT_EQ(r.height, c.h) << c.name;
    }
}

TEST(ViRect, ReadsTheFactoryFileWithoutCreatingIt)
{
    const qft::Root &root = qft::unit_root();
    root.remove(PM_CENTRE_FILE);
    vi_attr = set_of(25, 2008, 1096);
    SetVIRect();
    EXPECT_EQ(vi_result.capture_x, 44u);
    EXPECT_FALSE(root.exists(PM_CENTRE_FILE)) << "reading never creates the file";

    pm_centre_data_s cal = cal_slot(0, 7, 1, 4, 1);
    root.write(PM_CENTRE_FILE, std::string(reinterpret_cast<const char *>(&cal), sizeof cal));
    SetVIRect();
    EXPECT_EQ(vi_result.capture_x, 52u);
    EXPECT_EQ(vi_result.capture_y, 4u);
    EXPECT_EQ(vi_result.width, 1920u);

    // A file of another size is not used: centred.
    root.write(PM_CENTRE_FILE, std::string(reinterpret_cast<const char *>(&cal), sizeof cal - 1));
    SetVIRect();
    EXPECT_EQ(vi_result.capture_x, 44u);
    EXPECT_EQ(vi_result.capture_y, 8u);
    root.remove(PM_CENTRE_FILE);
}

}  // namespace
