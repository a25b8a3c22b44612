// The same independent client (npm visca-over-ip) on a serial line: qf_upgrade bridges its port
// to qf_camera, and the line's host end is joined to a UDP port the client talks to.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "client_drive.h"
#include "qf_test.h"
#include "serial_rig.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;
using qft::hex_bytes;

// Joins a UDP port on loopback to the host end of a serial line. Each datagram's bytes go onto
// the line; what the line answers goes back to the last sender one message per datagram, cut at
// each terminator, because a read of the line can hold an ACK and its Completion together and a
// VISCA-over-UDP client takes one message per datagram.
class LineToUdp {
public:
    explicit LineToUdp(upg::HostPort &line) : line_(line)
    {
        sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        if (sock_ < 0 || ::bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("cannot bind the relay's UDP port");
        port_ = ntohs(a.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { relay(stop); });
    }
    ~LineToUdp()
    {
        thread_.request_stop();
        thread_.join();
        ::close(sock_);
    }
    LineToUdp(const LineToUdp &) = delete;
    LineToUdp &operator=(const LineToUdp &) = delete;
    uint16_t port() const { return port_; }

private:
    void relay(const std::stop_token &stop)
    {
        sockaddr_in peer{};
        bool have_peer = false;
        Bytes pending;
        while (!stop.stop_requested()) {
            pollfd p[2] = {{sock_, POLLIN, 0}, {line_.fd(), POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            uint8_t buf[2048];
            if (p[0].revents & POLLIN) {
                socklen_t len = sizeof peer;
                const ssize_t n = ::recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&peer), &len);
                if (n > 0) {
                    have_peer = true;
                    line_.write(Bytes(buf, buf + n));
                }
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::read(line_.fd(), buf, sizeof buf);
                if (n > 0) pending.insert(pending.end(), buf, buf + n);
                for (auto end = std::find(pending.begin(), pending.end(), 0xFF); end != pending.end();
                     end = std::find(pending.begin(), pending.end(), 0xFF)) {
                    const Bytes msg(pending.begin(), end + 1);
                    pending.erase(pending.begin(), end + 1);
                    if (have_peer)
                        ::sendto(sock_, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
                }
            }
        }
    }

    upg::HostPort &line_;
    int sock_ = -1;
    uint16_t port_ = 0;
    std::jthread thread_;
};

TEST(ViscaClientSerialE2E, AnIndependentClientOnASerialLineSetsInquiresAndZooms)
{
    ASSERT_TRUE(client::installed()) << "the client is not installed: run scripts/setup test";
    qft::Root camera_root;
    auto cam = qft::start_camera(camera_root);
    upg::UpgradeRig rig;
    rig.start();
    // The ready notice says the bridge reaches the camera; it is not for the client.
    ASSERT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF"))) << rig.proc->output() << cam->output();
    rig.host0->drain(100ms);
    LineToUdp relay(*rig.host0);

    client::expect_all_done(client::drive(relay.port()), rig.proc->output() + cam->output());
}

}  // namespace
