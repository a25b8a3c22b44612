// The independent client's run as both transports use it: drive.js against one UDP port, and
// what its output must hold.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace client {

inline bool installed()
{
    struct stat st{};
    return stat((std::string(QF_VISCA_CLIENT_DIR) + "/node_modules/visca-over-ip/package.json").c_str(), &st) == 0;
}

// drive.js --zoom against 127.0.0.1:port; its output, with the exit status when it failed.
inline std::string drive(unsigned port)
{
    const std::string cmd = "timeout 120 node " + std::string(QF_VISCA_CLIENT_DIR) + "/drive.js 127.0.0.1 " +
                            std::to_string(port) + " --zoom 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed\n";
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int st = pclose(p);
    if (st != 0) out += "exit status " + std::to_string(st) + "\n";
    return out;
}

// What was set reads back, and the zoom direct completes with the lens at its target.
inline void expect_all_done(const std::string &out, const std::string &context)
{
    for (const char *line : {"white balance manual: complete\n", "inquiry 35: 90 50 05 FF\n", "red gain 200: complete\n",
                             "inquiry 43: 90 50 00 00 0C 08 FF\n", "backlight on: complete\n", "inquiry 33: 90 50 02 FF\n",
                             "inquiry 47: 90 50 ", "zoom direct 2000: complete\n",
                             "inquiry 47 after zoom: 90 50 02 00 00 00 FF\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out << context;
    EXPECT_EQ(out.find("exit status"), std::string::npos) << out;
}

}  // namespace client
