// Firmware packages and the host side of an upgrade for the end-to-end tests: a key pair made with
// qf_sign, packages of a given size (a payload, a folder with a file in it, an install script that
// leaves a marker in its working folder), the arming steps and start request typed on the serial
// line, and lrzsz's sb or sx behind an XyRelay.
#pragma once

#include <memory>
#include <string>

#include "serial_rig.h"
#include "xy_relay.h"

namespace upg {

// What a package carries; all are signed with the key given.
enum class Content {
    installs,        // a script that writes its working folder into "installed.marker" and exits 0
    script_fails,    // a script that writes its working folder into "script.ran" beside it and
                     // in the root's "sim" folder, and exits 3
    no_script,       // the payload alone
    cut_archive,     // the archive cut after its script: it does not unpack whole
    script_waits,    // a script that appends to "kept.txt" and makes "made/by/it" in its working
                     // folder, writes its pid and that of a child it starts into the root's
                     // "sim/script.pids", and waits for the child (five minutes)
};

struct Package {
    std::string tgz;     // the tar.gz
    std::string signed_; // the package that goes over the line
    qft::Bytes payload;  // payload.bin inside it
};

class UpgradeHost {
public:
    // qf_upgrade in its own root (QF_UPGRADE_PACE = pace) with its key pair, and the bridge's
    // link partner on UDP 3000.
    // `faults`: the simulated module's faults file ("sim/faults"), in place before the start.
    explicit UpgradeHost(unsigned pace, const std::string &faults = "");
    FakeCamera camera;
    std::unique_ptr<UpgradeRig> rig;
    std::string secret_key;  // in the root's sim folder; the public key is /qf/app/upgrade.pub

    // A package with `payload_size` random bytes; `signing_key` empty: the rig's own key.
    Package make_package(const std::string &name, size_t payload_size, const std::string &signing_key = "",
                         Content content = Content::installs);
    // A second key pair (for a package signed by someone else); returns its secret key file.
    std::string other_key();
    // The three arming steps on `port` (each answered 90 10 FF).
    void arm(int port);
    // The start request: 0x10 | image (XMODEM) or 0x20 | image (YMODEM).
    void start_request(int port, uint8_t pq);
    // The sender on the host end of `port`, through a relay.
    std::unique_ptr<XyRelay> send(int port, bool xmodem, const std::vector<std::string> &sender_argv,
                                  LineFault fault = {}, BackFault back = {});

    bool installed_marker() const;
    // The root's "/tmp" as the script's working folder shows it.
    std::string tmp_folder() const;
    std::string tmp(const std::string &name) const { return rig->root.path("/tmp/" + name); }
};

qft::Bytes file_bytes(const std::string &path);

// A package with `payload_size` random bytes, staged in `root`'s sim folder and signed with the
// secret key file `key`.
Package make_package(const qft::Root &root, const std::string &key, const std::string &name, size_t payload_size,
                     Content content = Content::installs);
// The three arming steps on a host end of a serial line (each answered 90 10 FF).
void arm(HostPort &h);

}  // namespace upg
