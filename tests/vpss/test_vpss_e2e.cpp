// The VPSS block in the real qf_camera: group 0 and its channel as the video input's size asks,
// on the sample library's 1080p sensor and on the 3 MP fixture. (A group that cannot be created
// is a row of the start-up rule table, test_startup.)
#include <gtest/gtest.h>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

TEST(VpssE2E, GroupAndChannelFollowTheVideoInput)
{
    struct Case {
        const char *user;   // null: the sample library
        const char *board;
        const char *size;
    };
    const Case cases[] = {{nullptr, "imx385", "1920x1080"}, {"IspSensor0", "imx265", "2048x1536"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.board);
        qft::Root root;
        if (c.user) qft::use_fixture_library(root, c.user);
        auto cam = qft::start_camera(root, {{"QF_SIM_SENSOR", c.board}});
        std::string vpss = qft::sim_ctl(root, "vpss");
        // The start-up restore crops the group to the digital zoom's base window: without a centre
        // calibration, the whole picture.
        EXPECT_NE(vpss.find(std::string("grp 0 created 1 started 1 max ") + c.size + " crop 1 0,0 " + c.size), std::string::npos)
            << vpss;
        // Created mirrored and flipped; IMAGE then turns it upright for the sample library's mounting.
        EXPECT_NE(vpss.find(std::string("chn 0 enabled 1 mirror 0 flip 0 mode 1 ") + c.size), std::string::npos) << vpss;
        std::string created = qft::sim_ctl(root, "journal HI_MPI_VPSS_SetChnAttr");
        EXPECT_NE(created.find("mirror=1 flip=1"), std::string::npos) << created;
        std::string attr = qft::sim_ctl(root, "object vpss.grp0.attr");
        EXPECT_NE(attr.find("pixfmt=23 ie=0 dci=0 nr=1 hist=0 die=2"), std::string::npos) << attr;
        EXPECT_NE(qft::sim_ctl(root, "binds").find("16:0:0 -> 7:0:0"), std::string::npos);
        EXPECT_EQ(cam->output().find("start VPSS"), std::string::npos) << cam->output();
    }
}

}  // namespace
