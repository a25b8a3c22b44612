#!/usr/bin/env bash
# The serial front end beside qf_camera: qf_upgrade with both serial ports on socat pty pairs, so a
# person can type VISCA at the camera over a serial line.
#
#   sourced by scripts/module: the functions below (it starts qf_upgrade on every boot)
#   alone:  scripts/run-upgrade.sh ROOT [BUILD]   (qf_camera already running in ROOT; no reboots)
#
# qf_upgrade gets a root folder of its own (SROOT, ROOT-serial unless QF_SERIAL_ROOT names one), so
# that its simulated board's control socket does not replace the camera's (ROOT/sim/ctl). Its serial
# ports ("/dev/ttyAMA1" and "/dev/ttyAMA2") are SROOT/dev/ttyAMA1 and ttyAMA2; the host ends are
# SROOT/serial0 and SROOT/serial1. The UDP link to qf_camera is the loopback port 3000, as on the
# module.

# qf_serial_lines SROOT BUILD: the folders, both pty pairs (socat in the background) and, unless
# there is one, a key pair for trying the firmware upgrade (made here, never committed, never on a
# module).
qf_serial_lines() {
  local uroot=$1 build=$2 n i
  mkdir -p "$uroot/dev" "$uroot/tmp" "$uroot/sim" "$uroot/qf/app" "$uroot/keys"
  for n in 0 1; do
    rm -f "$uroot/dev/ttyAMA$((n + 1))" "$uroot/serial$n"
    socat "pty,raw,echo=0,link=$uroot/dev/ttyAMA$((n + 1))" "pty,raw,echo=0,link=$uroot/serial$n" &
  done
  for i in $(seq 200); do
    [ -e "$uroot/dev/ttyAMA1" ] && [ -e "$uroot/dev/ttyAMA2" ] && break
    sleep 0.05
  done
  if [ ! -s "$uroot/qf/app/upgrade.pub" ]; then
    "$build/bin/qf_sign" keygen "$uroot/qf/app/upgrade.pub" "$uroot/keys/upgrade.sec"
  fi
}

# qf_start_upgrade SROOT BUILD: qf_upgrade in the background (QF_UPGRADE_PID), its messages
# appended to SROOT/sim/qf_upgrade.log.
qf_start_upgrade() {
  local uroot=$1 build=$2
  (cd "$uroot/qf/app" && QF_ROOT="$uroot" exec "$build/bin/qf_upgrade" >>"$uroot/sim/qf_upgrade.log" 2>&1) &
  QF_UPGRADE_PID=$!
}

# qf_serial_help SROOT BUILD: how to reach the serial lines.
qf_serial_help() {
  local uroot=$1 build=$2
  echo "serial front end qf_upgrade in $uroot; its messages: $uroot/sim/qf_upgrade.log"
  echo "  serial port 0 (/dev/ttyAMA1), host end: $uroot/serial0"
  echo "  serial port 1 (/dev/ttyAMA2), host end: $uroot/serial1"
  echo "  try: printf '\\x81\\x09\\x00\\x02\\xff' > $uroot/serial0  while  xxd < $uroot/serial0  runs elsewhere"
  echo "  firmware packages: $build/bin/qf_sign sign $uroot/keys/upgrade.sec IN.tar.gz OUT"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  root=$(cd "${1:?usage: run-upgrade.sh ROOT [BUILD]}" && pwd)
  here=$(cd "$(dirname "$0")/.." && pwd)
  build=$(cd "${2:-$here/build}" && pwd)
  uroot=${QF_SERIAL_ROOT:-$root-serial}
  trap 'for p in $(jobs -p); do kill "$p" 2>/dev/null; done' EXIT INT TERM
  qf_serial_lines "$uroot" "$build"
  qf_start_upgrade "$uroot" "$build"
  qf_serial_help "$uroot" "$build"
  echo "qf_upgrade is running (pid $QF_UPGRADE_PID). Stop with Ctrl-C."
  wait "$QF_UPGRADE_PID"
fi
