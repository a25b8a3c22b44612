#include "install_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace upg {

namespace {

void run(const std::string &cmd)
{
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

void write_bytes(const std::string &path, const qft::Bytes &b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

qft::Bytes file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return qft::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

UpgradeHost::UpgradeHost(unsigned pace, const std::string &faults)
{
    rig = std::make_unique<UpgradeRig>(std::map<std::string, std::string>{{"QF_UPGRADE_PACE", std::to_string(pace)}});
    if (!faults.empty()) rig->root.write("/sim/faults", faults);
    secret_key = rig->root.path("/sim/upgrade.sec");
    run(qft::bin("qf_sign") + " keygen " + rig->root.path("/qf/app/upgrade.pub") + " " + secret_key);
    rig->start();
    camera.wait_first_poll();
}

std::string UpgradeHost::other_key()
{
    std::string sec = rig->root.path("/sim/other.sec");
    run(qft::bin("qf_sign") + " keygen " + rig->root.path("/sim/other.pub") + " " + sec);
    return sec;
}

Package make_package(const qft::Root &root, const std::string &key, const std::string &name, size_t payload_size,
                     Content content)
{
    Package p;
    std::string stage = root.path("/sim/stage-" + name);
    fs::create_directories(stage);
    std::mt19937 rng(static_cast<unsigned>(payload_size));
    p.payload.resize(payload_size);
    for (auto &b : p.payload) b = static_cast<uint8_t>(rng());
    write_bytes(stage + "/payload.bin", p.payload);
    // A folder of its own too, so that a failed install has one to take away.
    fs::create_directories(stage + "/fw");
    write_bytes(stage + "/fw/part.bin", qft::Bytes(300, 0x5A));
    if (content != Content::no_script) {
        // Its marker names no folder: it lands in the script's working folder.
        std::ofstream s(stage + "/upgrade.sh");
        if (content == Content::script_fails)
            // Beside it too, which the failed install takes away again.
            s << "#!/bin/sh\npwd > ../sim/script.ran\npwd > script.ran\nexit 3\n";
        else if (content == Content::script_waits)
            s << "#!/bin/sh\necho more >> kept.txt\nmkdir -p made/by/it\nsleep 300 &\n"
                 "echo $$ $! > ../sim/script.pids.tmp\nmv ../sim/script.pids.tmp ../sim/script.pids\nwait\n";
        else
            s << "#!/bin/sh\npwd > installed.marker\n";
    }
    if (content != Content::no_script) ::chmod((stage + "/upgrade.sh").c_str(), 0755);
    p.tgz = root.path("/sim/" + name + ".tar.gz");
    p.signed_ = root.path("/sim/" + name);
    run("tar -czf " + p.tgz + " -C " + stage + (content == Content::no_script ? "" : " upgrade.sh") + " fw payload.bin");
    if (content == Content::cut_archive) {
        // Half the archive: the script comes out whole, the payload does not.
        qft::Bytes b = file_bytes(p.tgz);
        b.resize(b.size() / 2);
        write_bytes(p.tgz, b);
    }
    run(qft::bin("qf_sign") + " sign " + key + " " + p.tgz + " " + p.signed_);
    return p;
}

void arm(HostPort &h)
{
    for (uint8_t step : {0x71, 0x72, 0x73}) {
        h.take();
        qft::Bytes pkt = qft::hex_bytes("81 01 04 40 00 00 FF");
        pkt[5] = step;
        h.write(pkt);
        if (!h.wait_for(qft::hex_bytes("90 10 FF"))) throw std::runtime_error("arming step not accepted");
    }
}

Package UpgradeHost::make_package(const std::string &name, size_t payload_size, const std::string &signing_key,
                                  Content content)
{
    return upg::make_package(rig->root, signing_key.empty() ? secret_key : signing_key, name, payload_size, content);
}

void UpgradeHost::arm(int port) { upg::arm(rig->host(port)); }

void UpgradeHost::start_request(int port, uint8_t pq)
{
    auto &h = rig->host(port);
    h.take();
    qft::Bytes pkt = qft::hex_bytes("81 01 04 40 00 00 FF");
    pkt[5] = pq;
    h.write(pkt);
    // Forwarded like any packet (after whatever the host sent before it); the bridge answers
    // nothing until the upgrade ends.
    for (;;) {
        auto fwd = camera.recv_packet();
        if (!fwd) throw std::runtime_error("start request not forwarded");
        if (*fwd == pkt) break;
    }
}

std::unique_ptr<XyRelay> UpgradeHost::send(int port, bool xmodem, const std::vector<std::string> &argv,
                                           LineFault fault, BackFault back)
{
    auto relay = std::make_unique<XyRelay>(rig->host(port).fd(), xmodem, std::move(fault), std::move(back));
    relay->start(argv);
    return relay;
}

bool UpgradeHost::installed_marker() const { return fs::exists(rig->root.path("/tmp/installed.marker")); }

std::string UpgradeHost::tmp_folder() const { return fs::canonical(rig->root.path("/tmp")).string(); }

}  // namespace upg
