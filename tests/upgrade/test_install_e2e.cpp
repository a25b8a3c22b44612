// Firmware upgrades that succeed, end to end: lrzsz's sb (YMODEM) and sx (XMODEM) send a signed
// package over a socat pty pair into the running qf_upgrade; the package arrives byte for byte, its
// install script runs from the folder it was unpacked into, 90 10 FF goes out on the line and the
// reboot is recorded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "install_support.h"

using qft::Bytes;
using qft::hex_bytes;
using namespace std::chrono_literals;

namespace {

const Bytes kDone = hex_bytes("90 10 FF");

// After the sender: the bridge's reply on the line, the reboot, and what the install left behind.
void expect_installed(upg::UpgradeHost &h, upg::XyRelay &relay, const upg::Package &p)
{
    EXPECT_TRUE(relay.wait_from_module(kDone, 60000ms)) << h.rig->proc->output();
    auto st = h.rig->proc->wait_exit(60000ms);
    ASSERT_TRUE(st) << "no reboot";
    EXPECT_EQ(*st, 0);
    EXPECT_EQ(h.rig->root.read("/sim/reboot").value_or(""), "upgrade\n");
    EXPECT_EQ(upg::file_bytes(h.tmp("temp.tar.gz")), upg::file_bytes(p.tgz)) << "package not cut back to its archive";
    EXPECT_EQ(upg::file_bytes(h.tmp("payload.bin")), p.payload);
    EXPECT_TRUE(h.installed_marker());
    // The script ran from the folder it was unpacked into.
    EXPECT_EQ(h.rig->root.read("/tmp/installed.marker").value_or(""), h.tmp_folder() + "\n");
    EXPECT_EQ(upg::file_bytes(h.tmp("fw/part.bin")).size(), 300u);
    std::string out = h.rig->proc->output();
    EXPECT_NE(out.find(">>>> Upgrade successful!"), std::string::npos);
    EXPECT_NE(out.find(">>>> reboot start------->"), std::string::npos);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
}

}  // namespace

// Clean downloads: each sender, block size and pace, on either port.
struct Download {
    const char *name;
    unsigned pace;  // QF_UPGRADE_PACE
    const char *package;
    size_t payload_size;
    int port;
    uint8_t request;  // start request: 0x10 | image (XMODEM) or 0x20 | image (YMODEM)
    bool xmodem;
    std::vector<std::string> sender;  // the lrzsz sender and its options; the package follows
};

void PrintTo(const Download &d, std::ostream *os) { *os << d.name; }

class InstallDownload : public ::testing::TestWithParam<Download> {};

TEST_P(InstallDownload, PackageArrivesAndIsInstalled)
{
    const Download &d = GetParam();
    upg::UpgradeHost h(d.pace);
    auto p = h.make_package(d.package, d.payload_size);
    h.arm(d.port);
    h.start_request(d.port, d.request);
    std::vector<std::string> argv = d.sender;
    argv.push_back(p.signed_);
    auto relay = h.send(d.port, d.xmodem, argv);
    EXPECT_EQ(relay->wait_sender(120000ms), 0);
    expect_installed(h, *relay, p);
}

INSTANTIATE_TEST_SUITE_P(
    Install, InstallDownload,
    ::testing::Values(Download{"YmodemOneKilobyteBlocksFewHundredKiB", 0, "fw-y1k.pkg", 300 * 1024, 0, 0x21, false, {"sb", "-q", "-k"}},
                      Download{"XmodemFewHundredKiB", 0, "fw-x.pkg", 200 * 1024, 1, 0x13, true, {"sx", "-q"}},
                      Download{"XmodemAtTheWrittenPace", 100, "fw-xs.pkg", 6 * 1024, 0, 0x14, true, {"sx", "-q"}},
                      Download{"YmodemShortBlocksAtTheWrittenPace", 100, "fw-ys.pkg", 3 * 1024, 1, 0x22, false, {"sb", "-q"}}),
    [](const ::testing::TestParamInfo<Download> &i) { return std::string(i.param.name); });

TEST(Install, LineThatCorruptsAndDropsBytesStillCompletes)
{
    upg::UpgradeHost h(0);
    auto p = h.make_package("fw-lossy.pkg", 40 * 1024);
    h.arm(0);
    h.start_request(0, 0x21);
    int corrupted = 0, dropped = 0;
    // The first time blocks 3, 7 and 12 pass they lose a bit of data; blocks 5 and 9 lose a byte.
    auto fault = [&](const upg::SenderFrame &f, Bytes b) {
        if (f.block < 0 || f.sends > 0 || f.after_eot) return b;
        if (f.block == 3 || f.block == 7 || f.block == 12) {
            b[100] ^= 0x20;
            ++corrupted;
        } else if (f.block == 5 || f.block == 9) {
            b.erase(b.begin() + 400);
            ++dropped;
        }
        return b;
    };
    auto relay = h.send(0, false, {"sb", "-q", "-k", p.signed_}, fault);
    EXPECT_EQ(relay->wait_sender(120000ms), 0);
    expect_installed(h, *relay, p);
    EXPECT_EQ(corrupted, 3);
    EXPECT_EQ(dropped, 2);
}

TEST(Install, YmodemSenderThatNeverSendsTheClosingHeader)
{
    upg::UpgradeHost h(0);
    auto p = h.make_package("fw-noend.pkg", 8 * 1024);
    h.arm(0);
    h.start_request(0, 0x21);
    // The empty header that ends the batch never reaches the module.
    auto fault = [](const upg::SenderFrame &f, Bytes b) { return f.after_eot && f.first == 0x01 ? Bytes{} : b; };
    auto relay = h.send(0, false, {"sb", "-q", "-k", p.signed_}, fault);
    // Eleven time-outs after the second EOT the download counts as complete.
    EXPECT_TRUE(relay->wait_from_module(kDone, 60000ms)) << h.rig->proc->output();
    relay->kill_sender();
    expect_installed(h, *relay, p);
}

// What an earlier package that installed may have left at the package's path: the next download
// replaces it, never writes through it, and installs.
struct LeftAtThePath {
    const char *name;
    std::function<void(const qft::Root &, const std::string &path)> make;
};

void PrintTo(const LeftAtThePath &l, std::ostream *os) { *os << l.name; }

class InstallOverLeftovers : public ::testing::TestWithParam<LeftAtThePath> {};

TEST_P(InstallOverLeftovers, DownloadReplacesWhatStandsThere)
{
    upg::UpgradeHost h(0);
    const qft::Root &root = h.rig->root;
    root.write("/sim/outside.bin", "precious");
    std::filesystem::create_directories(root.path("/sim/outside"));
    GetParam().make(root, h.tmp("temp.tar.gz"));
    auto p = h.make_package("fw-left.pkg", 4 * 1024);
    h.arm(0);
    h.start_request(0, 0x21);
    auto relay = h.send(0, false, {"sb", "-q", p.signed_});
    EXPECT_EQ(relay->wait_sender(120000ms), 0);
    expect_installed(h, *relay, p);
    EXPECT_EQ(root.read("/sim/outside.bin").value_or(""), "precious");
    EXPECT_FALSE(root.exists("/sim/made.bin"));
    EXPECT_TRUE(std::filesystem::is_empty(root.path("/sim/outside")));
}

INSTANTIATE_TEST_SUITE_P(
    Left, InstallOverLeftovers,
    ::testing::Values(
        LeftAtThePath{"LinkToAFileOutside",
                      [](const qft::Root &r, const std::string &p) { std::filesystem::create_symlink(r.path("/sim/outside.bin"), p); }},
        LeftAtThePath{"LinkToNowhere",
                      [](const qft::Root &r, const std::string &p) { std::filesystem::create_symlink(r.path("/sim/made.bin"), p); }},
        LeftAtThePath{"LinkToAFolderOutside",
                      [](const qft::Root &r, const std::string &p) { std::filesystem::create_directory_symlink(r.path("/sim/outside"), p); }},
        LeftAtThePath{"Folder",
                      [](const qft::Root &r, const std::string &p) {
                          std::filesystem::create_directories(p + "/sub");
                          std::filesystem::create_directory_symlink(r.path("/sim/outside"), p + "/sub/link");
                      }},
        LeftAtThePath{"Fifo", [](const qft::Root &, const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }}),
    [](const ::testing::TestParamInfo<LeftAtThePath> &i) { return std::string(i.param.name); });
