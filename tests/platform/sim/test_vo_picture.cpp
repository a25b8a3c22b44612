// The picture the simulated video output sends: the background colour, the group's picture in the
// channel's window, nothing while the device is off; and its snapshot over the control socket.
#include "mpi/mpi_sys.h"
#include "mpi/mpi_vo.h"
#include "picture_fixture.h"
#include "sim.h"
#include "vo_model.h"

namespace pictest {
namespace {

using namespace sim;

constexpr uint32_t kGreen = 0x00FF00;

mpi_vo_rect_s rect(int32_t x, int32_t y, uint32_t w, uint32_t h) { return {x, y, w, h}; }

const mpi_chn_s kFrom{HI_ID_VPSS, 0, 0}, kTo{HI_ID_VOU, 0, 0};

class VoPicture : public PictureTest {
protected:
    void TearDown() override
    {
        down();
        PictureTest::TearDown();
    }
    // Device with a green background, layer 0 and channel 0 as given, bound to the group.
    void up(const mpi_vo_rect_s &disp, uint32_t image_w, uint32_t image_h, const mpi_vo_rect_s &chn_rect)
    {
        mpi_vo_pub_attr_s pub{};
        pub.u32BgColor = kGreen;
        pub.enIntfType = VO_INTF_BT1120;
        pub.enIntfSync = VO_OUTPUT_1080P30;
        ASSERT_EQ(HI_MPI_VO_SetPubAttr(0, &pub), 0);
        ASSERT_EQ(HI_MPI_VO_Enable(0), 0);
        mpi_vo_video_layer_attr_s layer{};
        layer.stDispRect = disp;
        layer.u32ImageWidth = image_w;
        layer.u32ImageHeight = image_h;
        layer.u32DispFrmRt = 30;
        layer.enPixFormat = 23;
        ASSERT_EQ(HI_MPI_VO_SetDispBufLen(0, 3), 0);
        ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(0, &layer), 0);
        ASSERT_EQ(HI_MPI_VO_EnableVideoLayer(0), 0);
        mpi_vo_chn_attr_s chn{};
        chn.stRect = chn_rect;
        ASSERT_EQ(HI_MPI_VO_SetChnAttr(0, 0, &chn), 0);
        ASSERT_EQ(HI_MPI_VO_EnableChn(0, 0), 0);
        ASSERT_EQ(HI_MPI_SYS_Bind(&kFrom, &kTo), 0);
    }
    void down()
    {
        HI_MPI_SYS_UnBind(&kFrom, &kTo);
        HI_MPI_VO_DisableChn(0, 0);
        HI_MPI_VO_DisableVideoLayer(0);
        HI_MPI_VO_Disable(0);
    }
};

bool is_background(const Picture &p, uint32_t x, uint32_t y)
{
    const Yuv g = display_to_yuv(0, 1, 0);
    return Y(p, x, y) == g.y && U(p, x, y) == g.u && V(p, x, y) == g.v;
}

// The chart's red marker (top left) where a picture placed at (x, y), w x h shows it.
bool red_marker_at(const Picture &p, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const uint32_t mx = x + 108 * w / 1920, my = y + 148 * h / 1080;
    return V(p, mx, my) > 200 && Y(p, mx, my) < 110;
}

TEST_F(VoPicture, GroupPictureInTheChannelWindowOnTheBackground)
{
    struct Case {
        const char *name;
        mpi_vo_rect_s disp;
        uint32_t image_w, image_h;
        mpi_vo_rect_s chn;
        uint32_t x, y, w, h;  // where the picture lands on the output
    } cases[] = {
        {"whole", rect(0, 0, 1920, 1080), 1920, 1080, rect(0, 0, 1920, 1080), 0, 0, 1920, 1080},
        {"quarter of the image", rect(0, 0, 1920, 1080), 1920, 1080, rect(960, 540, 960, 540), 960, 540, 960, 540},
        {"small image over a window", rect(480, 270, 960, 540), 640, 360, rect(0, 0, 640, 360), 480, 270, 960, 540},
        {"channel inside a scaled image", rect(0, 0, 1920, 1080), 960, 540, rect(480, 270, 480, 270), 960, 540, 960, 540},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        up(c.disp, c.image_w, c.image_h, c.chn);
        Picture p;
        ASSERT_TRUE(vo_picture(p));
        ASSERT_EQ(p.w, 1920u);
        ASSERT_EQ(p.h, 1080u);
        EXPECT_TRUE(red_marker_at(p, c.x, c.y, c.w, c.h));
        // Background outside the window, picture inside its corners.
        if (c.x > 0) {
            EXPECT_TRUE(is_background(p, c.x - 2, c.y + 2));
        }
        if (c.y > 0) {
            EXPECT_TRUE(is_background(p, c.x + 2, c.y - 2));
        }
        if (c.x + c.w < 1920) {
            EXPECT_TRUE(is_background(p, c.x + c.w + 1, c.y + c.h - 2));
        }
        if (c.y + c.h < 1080) {
            EXPECT_TRUE(is_background(p, c.x + c.w - 2, c.y + c.h + 1));
        }
        EXPECT_FALSE(is_background(p, c.x + 1, c.y + 1));
        EXPECT_FALSE(is_background(p, c.x + c.w - 2, c.y + c.h - 2));
        down();
    }
}

TEST_F(VoPicture, BackgroundOnlyWithoutChannelOrBindingAndNothingWhileOff)
{
    Picture p;
    EXPECT_FALSE(vo_picture(p)) << "no signal while the device is off";

    up(rect(0, 0, 1920, 1080), 1920, 1080, rect(0, 0, 1920, 1080));
    ASSERT_EQ(HI_MPI_VO_DisableChn(0, 0), 0);
    ASSERT_TRUE(vo_picture(p));
    EXPECT_TRUE(is_background(p, 108, 148));
    EXPECT_TRUE(is_background(p, 1919, 1079));

    ASSERT_EQ(HI_MPI_VO_EnableChn(0, 0), 0);
    ASSERT_EQ(HI_MPI_SYS_UnBind(&kFrom, &kTo), 0);
    ASSERT_TRUE(vo_picture(p));
    EXPECT_TRUE(is_background(p, 108, 148)) << "an unbound channel shows nothing of the group";

    ASSERT_EQ(HI_MPI_SYS_Bind(&kFrom, &kTo), 0);
    ASSERT_TRUE(vo_picture(p));
    EXPECT_TRUE(red_marker_at(p, 0, 0, 1920, 1080));
}

TEST_F(VoPicture, SnapshotOverTheControlSocket)
{
    const auto &root = qft::unit_root();
    EXPECT_EQ(ctl_exec("vo snapshot /sim/out.ppm"), "error: the output is off\n");
    up(rect(0, 0, 1920, 1080), 1920, 1080, rect(960, 0, 960, 540));
    EXPECT_EQ(ctl_exec("vo snapshot /sim/out.ppm"), root.path("/sim/out.ppm") + "\nok\n");
    const auto file = root.read("/sim/out.ppm");
    ASSERT_TRUE(file);
    const std::string header = "P6\n1920 1080\n255\n";
    ASSERT_EQ(file->size(), header.size() + 1920u * 1080 * 3);
    EXPECT_EQ(file->substr(0, header.size()), header);
    auto rgb = [&](uint32_t x, uint32_t y, int k) { return static_cast<uint8_t>((*file)[header.size() + (y * 1920 + x) * 3 + k]); };
    // Green background at the left, the red marker in the window at the top right.
    EXPECT_LT(rgb(100, 100, 0), 30);
    EXPECT_GT(rgb(100, 100, 1), 220);
    EXPECT_GT(rgb(960 + 54, 74, 0), 200);
    EXPECT_LT(rgb(960 + 54, 74, 1), 40);
    EXPECT_EQ(ctl_exec("vo").rfind("dev 1", 0), 0u);
    for (const char *bad : {"vo snapshot", "vo snapshot a b", "vo picture x"}) EXPECT_EQ(ctl_exec(bad).rfind("error: ", 0), 0u) << bad;
    EXPECT_EQ(ctl_exec("vo snapshot /sim/no/such/folder/x.ppm").rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace pictest
