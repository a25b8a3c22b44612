#!/usr/bin/env bash
# The serial front end beside a running qf_camera: qf_upgrade with both serial ports on socat pty
# pairs, so a person can type VISCA at the camera over a serial line.
#
#   sourced by scripts/run (QF_ROOT and QF_BUILD_DIR set): starts it in the background
#   alone:  scripts/run-upgrade.sh ROOT [BUILD]   (qf_camera already running in ROOT)
#
# qf_upgrade gets a root folder of its own, ROOT-serial, so that its simulated board's control
# socket does not replace the camera's (ROOT/sim/ctl). Its serial ports ("/dev/ttyAMA1" and
# "/dev/ttyAMA2") are ROOT-serial/dev/ttyAMA1 and ttyAMA2; the host ends are ROOT-serial/serial0
# and ROOT-serial/serial1. The UDP link to qf_camera is the loopback port 3000, as on the module.

qf_run_upgrade() {
  local root=${1:?usage: run-upgrade.sh ROOT [BUILD]} build=${2:-}
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=${build:-$here/build}
  root=$(cd "$root" && pwd)
  local uroot="$root-serial"
  mkdir -p "$uroot/dev" "$uroot/tmp" "$uroot/sim" "$uroot/qf/app" "$uroot/keys"

  local n
  for n in 0 1; do
    rm -f "$uroot/dev/ttyAMA$((n + 1))" "$uroot/serial$n"
    socat "pty,raw,echo=0,link=$uroot/dev/ttyAMA$((n + 1))" "pty,raw,echo=0,link=$uroot/serial$n" &
  done
  local i
  for i in $(seq 100); do
    [ -e "$uroot/dev/ttyAMA1" ] && [ -e "$uroot/dev/ttyAMA2" ] && break
    sleep 0.05
  done

  # A key pair made here, for trying the firmware upgrade (never committed, never on a module).
  if [ ! -s "$uroot/qf/app/upgrade.pub" ]; then
    "$build/bin/qf_sign" keygen "$uroot/qf/app/upgrade.pub" "$uroot/keys/upgrade.sec"
  fi

  (cd "$uroot/qf/app" && QF_ROOT="$uroot" exec "$build/bin/qf_upgrade" >"$uroot/sim/qf_upgrade.log" 2>&1) &
  QF_UPGRADE_PID=$!
  echo "qf_upgrade is running (pid $QF_UPGRADE_PID) in $uroot; its messages: $uroot/sim/qf_upgrade.log"
  echo "  serial port 0 (/dev/ttyAMA1), host end: $uroot/serial0"
  echo "  serial port 1 (/dev/ttyAMA2), host end: $uroot/serial1"
  echo "  try: printf '\\x81\\x09\\x04\\x00\\xff' > $uroot/serial0  while  xxd < $uroot/serial0  runs elsewhere"
  echo "  firmware packages: $build/bin/qf_sign sign $uroot/keys/upgrade.sec IN.tar.gz OUT"
}

if [[ "${BASH_SOURCE[0]}" != "$0" ]]; then
  qf_run_upgrade "${QF_ROOT:?}" "${QF_BUILD_DIR:-}"
else
  set -euo pipefail
  trap 'for p in $(jobs -p); do kill "$p" 2>/dev/null; done' EXIT INT TERM
  qf_run_upgrade "$@"
  echo "Stop with Ctrl-C."
  wait "$QF_UPGRADE_PID"
fi
