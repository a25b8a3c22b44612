// Firmware upgrades that fail, end to end: packages that are not authentic, a line too bad to
// carry the transfer, a sender that gives up. Each ends with 90 20 FF on the line, the package
// removed, nothing unpacked or run, the port back at its former speed and back with the bridge.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "install_support.h"
#include "process_ended.h"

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

// Arms line 1, sends the package there over YMODEM and sees it refused.
void upgrade_refused(upg::UpgradeHost &h, const upg::Package &p)
{
    h.arm(1);
    h.start_request(1, 0x21);
    auto relay = h.send(1, false, {"sb", "-q", p.signed_});
    EXPECT_EQ(relay->wait_sender(120000ms), 0);
    EXPECT_TRUE(relay->wait_from_module(kRefused, 60000ms)) << h.rig->proc->output();
    EXPECT_TRUE(h.rig->proc->wait_output(">>>> Upgrade failed!"));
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

// The key missing, or something else in its place: a FIFO (which would hold an open until a writer
// came), a folder, a device. The key is read as the start-up files are, never waiting: even a good
// package is refused with 90 20 FF, and both lines go on carrying VISCA.
TEST(InstallFault, KeyThatIsNoRegularFileRefusesEvenAGoodPackage)
{
    struct Case {
        const char *name;
        std::function<void(const qft::Root &)> put;
    };
    const Case cases[] = {
        {"missing", [](const qft::Root &r) { r.remove("/qf/app/upgrade.pub"); }},
        {"a FIFO",
         [](const qft::Root &r) {
             r.remove("/qf/app/upgrade.pub");
             ASSERT_EQ(::mkfifo(r.path("/qf/app/upgrade.pub").c_str(), 0644), 0);
         }},
        {"a folder",
         [](const qft::Root &r) {
             r.remove("/qf/app/upgrade.pub");
             std::filesystem::create_directories(r.path("/qf/app/upgrade.pub/in"));
         }},
        {"a device",
         [](const qft::Root &r) {
             r.remove("/qf/app/upgrade.pub");
             std::filesystem::create_symlink("/dev/zero", r.path("/qf/app/upgrade.pub"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        upg::UpgradeHost h(0);
        auto p = h.make_package("fw.pkg", 4 * 1024);
        c.put(h.rig->root);
        upgrade_refused(h, p);
        expect_nothing_installed(h);
        EXPECT_TRUE(bridge_serves(h, 1));
        EXPECT_TRUE(bridge_serves(h, 0));
    }
}

// qf_upgrade killed (kill -9) while a package's install script runs: the script, and what it
// started, end with it; its next start undoes what the install did to the folder and leaves no
// private folder of the installer behind, however often it happens.
TEST(InstallFault, KilledDuringTheInstall)
{
    upg::UpgradeHost h(0);
    auto p = h.make_package("fw.pkg", 8 * 1024, "", upg::Content::script_waits);
    h.rig->root.write("/tmp/kept.txt", "kept\n");
    h.rig->root.write("/tmp/keep/mine.txt", "mine\n");
    auto private_folders = [&] {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator(h.tmp("")))
            n += e.path().filename().string().rfind(".qf_install_", 0) == 0;
        return n;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        h.rig->root.remove("/sim/script.pids");
        h.arm(0);
        h.start_request(0, 0x21);
        auto relay = h.send(0, false, {"sb", "-q", p.signed_});
        ASSERT_TRUE(qft::wait_until([&] { return h.rig->root.exists("/sim/script.pids"); }, 120000ms))
            << h.rig->proc->output();
        pid_t script = 0, child = 0;
        std::ifstream(h.rig->root.path("/sim/script.pids")) >> script >> child;
        ASSERT_GT(script, 0);
        ASSERT_GT(child, 0);
        ASSERT_EQ(::kill(h.rig->proc->pid(), SIGKILL), 0);
        h.rig->proc->wait_exit();
        EXPECT_TRUE(qft::wait_until([&] { return upg::process_ended(script) && upg::process_ended(child); }, 20000ms)) << "the script runs on";
        relay.reset();

        h.rig->start();
        EXPECT_TRUE(h.rig->proc->wait_output(">>>> An install cut short is undone")) << h.rig->proc->output();
        EXPECT_TRUE(qft::wait_until([&] { return private_folders() == 0; }));
        EXPECT_EQ(h.rig->root.read("/tmp/kept.txt").value_or(""), "kept\n");
        EXPECT_EQ(h.rig->root.read("/tmp/keep/mine.txt").value_or(""), "mine\n");
        for (const char *unpacked : {"made", "upgrade.sh", "payload.bin", "fw"})
            EXPECT_FALSE(std::filesystem::exists(h.tmp(unpacked))) << unpacked << " left behind";
        EXPECT_TRUE(bridge_serves(h, 0));
    }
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

// Authentic packages that do not install: the archive does not unpack (its script, though it came
// out whole, is not run), the script exits non-zero, or there is no script (one left behind by an
// earlier package is not run in its place). Each is a failed upgrade: 90 20 FF, no reboot, the
// package removed, nothing it unpacked or its script made left in the folder (what was there before
// stays) and the port back with the bridge. A script that runs, runs from that folder.
TEST(InstallFault, PackagesThatDoNotInstallFailWithoutReboot)
{
    struct Case {
        const char *name;
        upg::Content content;
        const char *printed;
        int ret;
        bool script_ran;
    };
    const Case cases[] = {
        {"does not unpack", upg::Content::cut_archive, "**** Upgrade package does not unpack", -8, false},
        {"script fails", upg::Content::script_fails, "**** Upgrade script failed with status 3!", -9, true},
        {"no script", upg::Content::no_script, "**** Upgrade script failed with status 127!", -9, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        upg::UpgradeHost h(0);
        auto p = h.make_package("fw.pkg", 20 * 1024, "", c.content);
        // A script an earlier package left behind.
        h.rig->root.write("/tmp/upgrade.sh", "#!/bin/sh\necho stale > \"$(dirname \"$0\")/stale.ran\"\n");
        ::chmod(h.tmp("upgrade.sh").c_str(), 0755);
        // What others keep in the folder.
        h.rig->root.write("/tmp/keep/mine.txt", "mine\n");
        h.rig->root.write("/tmp/kept.txt", "kept\n");
        upgrade_refused(h, p);
        const std::string out = h.rig->proc->output();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_NE(out.find("**** Upgreade failed!, ret = " + std::to_string(c.ret)), std::string::npos) << out;
        EXPECT_EQ(out.find(">>>> Upgrade successful!"), std::string::npos) << out;
        EXPECT_EQ(h.rig->root.exists("/sim/script.ran"), c.script_ran);
        if (c.script_ran) {
            EXPECT_EQ(h.rig->root.read("/sim/script.ran").value_or(""), h.tmp_folder() + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(h.tmp("stale.ran")));
        EXPECT_FALSE(std::filesystem::exists(h.tmp("temp.tar.gz")));
        for (const char *unpacked : {"upgrade.sh", "payload.bin", "fw/part.bin", "fw", "script.ran"})
            EXPECT_FALSE(std::filesystem::exists(h.tmp(unpacked))) << unpacked << " left behind";
        EXPECT_EQ(h.rig->root.read("/tmp/keep/mine.txt").value_or(""), "mine\n");
        EXPECT_EQ(h.rig->root.read("/tmp/kept.txt").value_or(""), "kept\n");
        EXPECT_FALSE(h.installed_marker());
        EXPECT_FALSE(h.rig->root.exists("/sim/reboot"));
        EXPECT_TRUE(h.rig->proc->running());
        EXPECT_TRUE(bridge_serves(h, 1));
    }
}

// The medium fails under the download: the package file cannot be opened, or its first write
// fails. The upgrade ends as failed at once, with nothing left behind.
TEST(InstallFault, PackageFileThatCannotBeWrittenFailsTheUpgrade)
{
    struct Case {
        const char *name;
        const char *fault;
        const char *printed;
    };
    const Case cases[] = {
        {"open", "qf_dev_open /tmp/temp.tar.gz:1:1\n", " open tempfile err "},
        {"write", "qf_dev_write /tmp/temp.tar.gz:1:1\n", "**** Upgreade failed!, ret = -6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        upg::UpgradeHost h(0, c.fault);
        auto p = h.make_package("fw.pkg", 8 * 1024);
        h.arm(0);
        h.start_request(0, 0x21);
        auto relay = h.send(0, false, {"sb", "-q", p.signed_});
        EXPECT_TRUE(relay->wait_from_module(kRefused, 60000ms)) << h.rig->proc->output();
        relay->kill_sender();
        EXPECT_TRUE(h.rig->proc->wait_output(">>>> Upgrade failed!"));
        EXPECT_NE(h.rig->proc->output().find(c.printed), std::string::npos) << h.rig->proc->output();
        expect_nothing_installed(h);
        relay.reset();
        EXPECT_TRUE(bridge_serves(h, 0));
    }
}
