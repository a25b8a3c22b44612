// The firmware upgrade: one detached thread receives a package over XMODEM or YMODEM on the
// commanding port, checks that it is authentic, unpacks it, runs its install script and reboots.
#pragma once

// Started by the bridge with the commanding port in u8ComIndex and the protocol in u8Upgmode.
void *qf_upgrade_run(void *);
void qf_upgrade_suc(int port);
void qf_upgrade_fail(int port);

// Install results beside the download's (transfer.h) and the authenticity check's (package.h).
constexpr int UPG_ERR_UNPACK = -8;  // the package does not unpack
constexpr int UPG_ERR_SCRIPT = -9;  // the install script exits non-zero (or is missing)
