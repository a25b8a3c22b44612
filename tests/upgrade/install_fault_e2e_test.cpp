// Firmware upgrades that fail, end to end: packages that are not authentic, a line too bad to
// carry the transfer, a sender that gives up. Each ends with 90 20 FF on the line, the package
// removed, nothing unpacked or run, the port back at its former speed and back with the bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install_support.h"

using qft::Bytes;
using qft::hex_bytes;
using namespace std::chrono_literals;

namespace {

const Bytes kRefused = hex_bytes("90 20 FF");

void expect_nothing_installed(upg::UpgradeHost &h)
{
    EXPECT_FALSE(std::filesystem::exists(h.tmp("temp.tar.gz")));
    EXPECT_FALSE(std::filesystem::exists(h.tmp("payload.bin")));
    EXPECT_FALSE(std::filesystem::exists(h.tmp("upgrade.sh")));
    EXPECT_FALSE(h.installed_marker());
    EXPECT_FALSE(h.rig->root.exists("/sim/reboot"));
    EXPECT_TRUE(h.rig->proc->running());
}

// The bridge frames the port's packets again (a host repeats until the camera hears it).
bool bridge_serves(upg::UpgradeHost &h, int port)
{
    const Bytes cmd = hex_bytes("81 09 04 00 FF");
    return qft::wait_until(
        [&] {
            h.rig->host(port).write(cmd);
            while (auto b = h.camera.recv(300ms))
                if (*b == cmd) return true;
            return false;
        },
        40000ms, 0ms);
}

}  // namespace

TEST(InstallFault, PackagesThatAreNotAuthenticAreRemovedUnopened)
{
    upg::UpgradeHost h(0);
    auto good = h.make_package("fw.pkg", 20 * 1024);
    auto forged = h.make_package("forged.pkg", 20 * 1024, h.other_key());
    // Truncated: the transfer lost the end, signature and marker with it.
    std::string truncated = h.rig->root.path("/sim/truncated.pkg");
    {
        Bytes b = upg::file_bytes(good.signed_);
        b.resize(b.size() - 1000);
        std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Before it: the line switched to 115200, so the failure must bring it back to 9600.
    h.rig->host0->write(hex_bytes("81 01 04 24 00 00 03 FF"));
    ASSERT_TRUE(h.rig->host0->wait_for(hex_bytes("90 40 FF 90 50 FF")));
    ASSERT_EQ(upg::line_speed(h.rig->line0.program_end()), 115200u);
    h.arm(0);

    struct Case {
        const char *name;
        std::string file;
        bool xmodem;
    };
    const Case cases[] = {{"unsigned", good.tgz, false}, {"signed with another key", forged.signed_, false},
                          {"truncated", truncated, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A failed upgrade leaves the bridge armed: a start request alone begins the next one.
        h.start_request(0, c.xmodem ? 0x11 : 0x21);
        auto relay = h.send(0, c.xmodem, {c.xmodem ? "sx" : "sb", "-q", c.file});
        EXPECT_EQ(relay->wait_sender(120000ms), 0);
        EXPECT_TRUE(relay->wait_from_module(kRefused, 60000ms)) << h.rig->proc->output();
        EXPECT_TRUE(qft::wait_until([&] { return upg::line_speed(h.rig->line0.program_end()) == 9600; }));
        EXPECT_TRUE(h.rig->proc->wait_output(">>>> Upgrade failed!"));
        expect_nothing_installed(h);
        relay.reset();
        EXPECT_TRUE(bridge_serves(h, 0));
    }
    std::string out = h.rig->proc->output();
    EXPECT_NE(out.find("**** Upgrade package is not authentic!"), std::string::npos);
    EXPECT_NE(out.find("**** Upgreade failed!, ret = -5"), std::string::npos);
    EXPECT_EQ(out.find(">>>> Upgrade successful!"), std::string::npos);
}

TEST(InstallFault, MissingKeyRefusesEvenAGoodPackage)
{
    upg::UpgradeHost h(0);
    auto p = h.make_package("fw.pkg", 4 * 1024);
    h.rig->root.remove("/qf/app/upgrade.pub");
    h.arm(1);
    h.start_request(1, 0x21);
    auto relay = h.send(1, false, {"sb", "-q", p.signed_});
    EXPECT_EQ(relay->wait_sender(120000ms), 0);
    EXPECT_TRUE(relay->wait_from_module(kRefused, 60000ms)) << h.rig->proc->output();
    EXPECT_TRUE(h.rig->proc->wait_output(">>>> Upgrade failed!"));
    expect_nothing_installed(h);
}

TEST(InstallFault, LineTooBadFailsCleanlyAfterTheErrorLimit)
{
    upg::UpgradeHost h(0);
    auto p = h.make_package("fw.pkg", 20 * 1024);
    h.arm(0);
    h.start_request(0, 0x21);
    // From block 2 on every copy of every block arrives with a flipped bit.
    auto fault = [](const upg::SenderFrame &f, Bytes b) {
        if (f.block >= 2 && !f.after_eot) b[50] ^= 0x01;
        return b;
    };
    auto relay = h.send(0, false, {"sb", "-q", "-k", p.signed_}, fault);
    EXPECT_TRUE(relay->wait_from_module(kRefused, 120000ms)) << h.rig->proc->output();
    relay->kill_sender();
    EXPECT_TRUE(h.rig->proc->wait_output(">>>> Upgrade failed!"));
    EXPECT_NE(h.rig->proc->output().find("**** Upgreade failed!, ret = -"), std::string::npos);
    expect_nothing_installed(h);
    EXPECT_EQ(upg::line_speed(h.rig->line0.program_end()), 9600u);
    relay.reset();
    EXPECT_TRUE(bridge_serves(h, 0));
}

TEST(InstallFault, SenderThatCancels)
{
    upg::UpgradeHost h(0);
    h.arm(1);
    h.start_request(1, 0x11);
    ASSERT_TRUE(h.rig->host1->wait_for(hex_bytes("15")));  // the receiver's first NAK
    h.rig->host1->write(hex_bytes("18 18 18 18 18 08 08 08 08 08"));
    EXPECT_TRUE(h.rig->host1->wait_for(kRefused, 30000ms)) << h.rig->proc->output();
    EXPECT_TRUE(h.rig->proc->wait_output("**** Upgreade failed!, ret = -4"));
    expect_nothing_installed(h);
    EXPECT_TRUE(bridge_serves(h, 1));
}
