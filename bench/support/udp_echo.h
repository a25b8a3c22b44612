// The peer of a UDP round trip: udp_echo_peer, a process of its own on the same loopback.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qfb {

// Starts udp_echo_peer on `port` and waits until it listens: its pid, or -1.
pid_t start_udp_echo(uint16_t port);

}  // namespace qfb
