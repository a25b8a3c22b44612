// Benchmarks that start programs on fixed ports run in a network namespace of their own.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// A network namespace of our own (plus the `extra` namespaces, e.g. CLONE_NEWIPC) with the
// loopback up, so the fixed ports are free; without the right to unshare, the host's network.
inline void own_network(int extra = 0)
{
    if (unshare(CLONE_NEWNET | extra) != 0) {
        std::perror("unshare (running in the host's network)");
        return;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
        ifr.ifr_flags |= IFF_UP;
        ioctl(fd, SIOCSIFFLAGS, &ifr);
    }
    close(fd);
}
