// The module's reboot, end to end through scripts/module (what scripts/run starts): qf_camera and
// qf_upgrade run as on a board; a signed package installed over YMODEM reboots the module, both
// programs start again in the same roots, and the serial line gives its ready notice and answers
// the version inquiry again. A program that ends without a reboot ends the run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "install_support.h"

using qft::Bytes;
using qft::hex_bytes;
using namespace std::chrono_literals;

namespace {

const Bytes kReady = hex_bytes("90 38 FF 00");
const Bytes kVersionInquiry = hex_bytes("81 09 00 02 FF");

// scripts/module with the camera in `root` and the serial front end in `serial`.
struct Module {
    qft::Root root, serial;
    std::unique_ptr<qft::Process> proc;
    std::unique_ptr<upg::HostPort> host;  // serial port 0's host end

    Module()
    {
        proc = std::make_unique<qft::Process>(
            root, "/bin/bash", std::vector<std::string>{qft::source_dir() + "/scripts/module", root.dir(), qft::build_dir()},
            std::map<std::string, std::string>{{"QF_SERIAL_ROOT", serial.dir()}, {"QF_UPGRADE_PACE", "0"}});
        struct stat st{};
        const std::string end = serial.path("/serial0");
        if (!qft::wait_until([&] { return ::stat(end.c_str(), &st) == 0 || !proc->running(); }, 30000ms) ||
            !proc->running())
            throw std::runtime_error("no serial line: " + proc->output());
        host = std::make_unique<upg::HostPort>(end);
    }
    ~Module()
    {
        // As Ctrl-C would: the module stops both programs and the serial lines.
        proc->kill(SIGTERM);
        proc->wait_exit(30000ms);
    }

    // The pid the module names for `program` at boot `n` ("boot N: qf_camera (pid P) in ...,
    // qf_upgrade (pid Q) in ...").
    std::optional<int> pid(int n, const std::string &program) const
    {
        const std::string out = proc->output();
        const size_t line = out.find("module: boot " + std::to_string(n) + ": ");
        if (line == std::string::npos) return std::nullopt;
        const size_t end = out.find('\n', line);
        if (end == std::string::npos) return std::nullopt;
        const size_t at = out.find(program + " (pid ", line);
        if (at == std::string::npos || at > end) return std::nullopt;
        return std::atoi(out.c_str() + at + program.size() + 6);
    }
    bool booted(int n) const
    {
        return qft::wait_until([&] { return pid(n, "qf_upgrade").has_value(); }, 180000ms, 20ms);
    }

    // The version inquiry's answer on serial port 0 (y0 50 ... FF, ten bytes).
    Bytes version()
    {
        host->take();
        host->write(kVersionInquiry);
        Bytes got;
        qft::wait_until(
            [&] {
                const Bytes &b = host->seen();
                if (b.size() >= 10 && b[0] == 0x90 && b[1] == 0x50 && b[9] == 0xFF) got.assign(b.begin(), b.begin() + 10);
                return !got.empty();
            },
            20000ms);
        return got;
    }
};

}  // namespace

TEST(ModuleReboot, InstalledPackageRebootsAndTheSerialLineAnswersAgain)
{
    Module m;
    ASSERT_TRUE(m.host->wait_for(kReady, 180000ms)) << m.proc->output();
    const Bytes version = m.version();
    ASSERT_FALSE(version.empty()) << m.proc->output();
    ASSERT_TRUE(m.booted(1));
    const int camera1 = *m.pid(1, "qf_camera");

    // The module's own key pair, made by the module for trying an upgrade.
    auto p = upg::make_package(m.serial, m.serial.path("/keys/upgrade.sec"), "fw-reboot.pkg", 20 * 1024);
    upg::arm(*m.host);
    m.host->take();
    m.host->write(hex_bytes("81 01 04 40 00 21 FF"));  // YMODEM, image 1
    {
        upg::XyRelay relay(m.host->fd(), false);
        relay.start({"sb", "-q", "-k", p.signed_});
        EXPECT_EQ(relay.wait_sender(120000ms), 0);
        ASSERT_TRUE(relay.wait_from_module(hex_bytes("90 10 FF"), 60000ms)) << m.proc->output();
        // The module comes back: the bridge's ready notice on the line that stayed plugged in.
        EXPECT_TRUE(relay.wait_from_module(kReady, 180000ms)) << m.proc->output();
    }
    ASSERT_TRUE(m.booted(2)) << m.proc->output();
    EXPECT_TRUE(m.serial.exists("/tmp/installed.marker"));

    // Both programs are new ones in the same roots, and the reboot and its reason are logged.
    EXPECT_NE(*m.pid(2, "qf_camera"), camera1);
    EXPECT_NE(m.proc->output().find("module: reboot (upgrade), asked by qf_upgrade"), std::string::npos)
        << m.proc->output();
    const std::string log = m.root.read("/sim/reboots.log").value_or("");
    EXPECT_NE(log.find("reboot (upgrade), asked by qf_upgrade"), std::string::npos) << log;
    EXPECT_FALSE(m.serial.exists("/sim/reboot")) << "the reason of the last boot stays behind";

    EXPECT_EQ(m.version(), version) << m.proc->output();
    EXPECT_TRUE(m.proc->running());
}

TEST(ModuleReboot, ProgramThatEndsWithoutARebootEndsTheRun)
{
    Module m;
    ASSERT_TRUE(m.host->wait_for(kReady, 180000ms)) << m.proc->output();
    ASSERT_TRUE(m.booted(1));
    const int upgrade = *m.pid(1, "qf_upgrade");
    ASSERT_EQ(::kill(*m.pid(1, "qf_camera"), SIGKILL), 0);
    auto st = m.proc->wait_exit(60000ms);
    ASSERT_TRUE(st) << m.proc->output();
    EXPECT_EQ(*st, 128 + SIGKILL);
    EXPECT_NE(m.proc->output().find("module: qf_camera ended (status 137) without a reboot"), std::string::npos)
        << m.proc->output();
    EXPECT_FALSE(m.pid(2, "qf_camera").has_value());
    EXPECT_NE(::kill(upgrade, 0), 0) << "qf_upgrade still runs";
}
