// The VO block in the real qf_camera: the BT.1120 output of group 0 at the video input's rate,
// sending frames. (Its failure at start-up is a row of the start-up rule table, test_startup.)
#include <gtest/gtest.h>

#include <sstream>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

uint64_t frames_sent(const qft::Root &root)
{
    std::istringstream in(qft::sim_ctl(root, "vo"));
    std::string word;
    while (in >> word)
        if (word == "frames") {
            uint64_t n = 0;
            in >> n;
            return n;
        }
    return 0;
}

TEST(VoE2E, OutputShowsGroupZeroAtTheInputRate)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    std::string vo = qft::sim_ctl(root, "vo");
    EXPECT_NE(vo.find("dev 1 intf 16 sync 3 fps 25"), std::string::npos) << vo;
    EXPECT_NE(vo.find("layer 1 image 1920x1080 fps 25"), std::string::npos) << vo;
    EXPECT_NE(vo.find("chn 1 bound 1 showing 1"), std::string::npos) << vo;
    EXPECT_NE(qft::sim_ctl(root, "object vo.chn0.attr").find("prio=0 rect=0,0,1920,1080 deflicker=0"), std::string::npos);
    EXPECT_NE(qft::sim_ctl(root, "object vo.dev0.pub").find("bg=0xff intf=16 sync=3"), std::string::npos);
    uint64_t first = frames_sent(root);
    EXPECT_TRUE(qft::wait_until([&] { return frames_sent(root) >= first + 10; }));
}

}  // namespace
