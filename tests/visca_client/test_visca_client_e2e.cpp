// qf_camera driven by a VISCA client this project did not write: the npm visca-over-ip package
// sends the commands and matches their replies; what it set, its inquiries read back, and its
// zoom direct completes with the lens at the target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "qf_test.h"

namespace {

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int st = pclose(p);
    if (st != 0) out += "exit status " + std::to_string(st) + "\n";
    return out;
}

TEST(ViscaClientE2E, AnIndependentClientSetsInquiresAndZooms)
{
    const std::string dir = QF_VISCA_CLIENT_DIR;
    struct stat st{};
    ASSERT_EQ(stat((dir + "/node_modules/visca-over-ip/package.json").c_str(), &st), 0)
        << "the client is not installed: run scripts/setup";
    qft::Root root;
    auto cam = qft::start_camera(root);
    const std::string out = run("timeout 120 node " + dir + "/drive.js 127.0.0.1 3001 --zoom 2>&1");
    for (const char *line : {"white balance manual: complete\n", "inquiry 35: 90 50 05 FF\n", "red gain 200: complete\n",
                             "inquiry 43: 90 50 00 00 0C 08 FF\n", "backlight on: complete\n", "inquiry 33: 90 50 02 FF\n",
                             "inquiry 47: 90 50 ", "zoom direct 2000: complete\n",
                             "inquiry 47 after zoom: 90 50 02 00 00 00 FF\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out << cam->output();
    EXPECT_EQ(out.find("exit status"), std::string::npos) << out;
}

}  // namespace
