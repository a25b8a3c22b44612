// The inquiries against the real qf_camera over UDP: what a command set is what its inquiry
// answers, on both channels, at another camera address; and the zoom direct's Completion, which
// comes from the engine's tick only once the lens stands at the target, on the channel of the
// command.
#include <gtest/gtest.h>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;

std::string norm(const std::string &hex) { return qft::to_hex(qft::hex_bytes(hex)); }

struct Row {
    const char *command;  // with the camera's address in its first byte
    const char *inquiry;
    const char *answer;
};

// At address 3: commands 83 .., answers B0 ...
const Row kRows[] = {
    {"83 01 04 61 02 FF", "83 09 04 61 FF", "B0 50 02 FF"},
    {"83 01 04 53 03 FF", "83 09 04 53 FF", "B0 50 03 FF"},
    {"83 01 04 4F 00 00 00 0A FF", "83 09 04 4F FF", "B0 50 00 00 00 0A FF"},
    {"83 01 04 42 00 00 00 0C FF", "83 09 04 42 FF", "B0 50 00 00 00 0C FF"},
    {"83 01 04 33 02 FF", "83 09 04 33 FF", "B0 50 02 FF"},
    {"83 01 04 22 00 01 02 03 FF", "83 09 04 22 FF", "B0 50 00 01 02 03 FF"},
    {"83 01 04 15 02 FF", "83 09 04 15 FF", "B0 50 02 FF"},
    {"83 01 04 2C 0A FF", "83 09 04 2C FF", "B0 50 0A FF"},
    {"83 01 04 40 03 09 FF", "83 09 04 40 03 FF", "B0 50 09 FF"},
    {"83 01 04 40 1C 02 FF", "83 09 04 40 1C FF", "B0 50 02 FF"},
    {"83 01 04 40 23 05 FF", "83 09 04 40 23 FF", "B0 50 05 FF"},
    {"83 01 04 66 02 FF", "83 09 04 66 FF", "B0 50 02 FF"},
};

// The other state of each row's setting, so each channel's pass changes what it reads.
const char *const kOther[] = {
    "83 01 04 61 03 FF", "83 01 04 53 01 FF", "83 01 04 4F 00 00 00 03 FF", "83 01 04 42 00 00 00 05 FF",
    "83 01 04 33 03 FF", "83 01 04 22 00 00 00 00 FF", "83 01 04 15 03 FF", "83 01 04 2C 0F FF",
    "83 01 04 40 03 07 FF", "83 01 04 40 1C 03 FF", "83 01 04 40 23 04 FF", "83 01 04 66 03 FF",
};

std::vector<std::string> at3(qft::Udp &u, uint16_t port, const std::string &hex)
{
    auto r = qft::visca_exchange(u, port, qft::hex_bytes(hex));
    qft::visca_poll_error_take(u);
    return r;
}

TEST(ViscaInquiryE2E, WhatACommandSetsItsInquiryAnswersOnBothChannelsAtAnotherAddress)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    ASSERT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("88 30 03 FF")), std::vector<std::string>{norm("88 30 04 FF")});
    qft::visca_poll_error_take(u);
    const std::vector<std::string> done = {norm("B0 41 FF"), norm("B0 51 FF")};
    for (uint16_t port : {3000, 3001}) {
        SCOPED_TRACE(port);
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const Row &r = kRows[i];
            ASSERT_EQ(at3(u, port, kOther[i]), done) << kOther[i];
            ASSERT_EQ(at3(u, port, r.command), done) << r.command;
            // The blocks publish on their own ticks: the answer follows within a few of them.
            std::string got;
            EXPECT_TRUE(qft::wait_until([&] {
                auto a = at3(u, port, r.inquiry);
                got = a.size() == 1 ? a[0] : "";
                return got == norm(r.answer);
            })) << r.inquiry << " -> " << got;
        }
        // The other block inquiry carries the address itself.
        auto b = at3(u, port, "83 09 7E 7E 02 FF");
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].substr(0, 5), "B0 50");
        EXPECT_EQ(b[0].substr(b[0].size() - 23), "00 00 00 03 00 00 00 FF") << b[0];
        // Packets for address 1 are not this camera's.
        auto x = qft::visca_exchange(u, port, qft::hex_bytes("81 09 04 00 FF"));
        qft::visca_poll_error_take(u);
        EXPECT_EQ(x, std::vector<std::string>{norm("B0 60 02 FF")});
    }
}

// Client a sends the zoom direct on channel 1; client b keeps inquiring the zoom on channel 0.
// The Completion reaches a once the lens stands at the target; b's inquiries meanwhile saw the
// lens on its way.
void zoom_direct_completes_there(const std::string &target_nibbles, const std::string &answer)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp a, b;
    a.send(3001, qft::hex_bytes("81 01 04 47 " + target_nibbles + " FF"));
    auto ack = a.recv(3000ms);
    ASSERT_TRUE(ack);
    ASSERT_EQ(qft::to_hex(*ack), norm("90 41 FF"));
    std::optional<Bytes> done;
    bool moving_seen = false;
    const auto t0 = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - t0 < 30s) {
        b.send(3000, qft::hex_bytes("81 09 04 47 FF"));
        if (auto r = b.recv(1000ms); r && qft::to_hex(*r) != norm(answer)) moving_seen = true;
        done = a.recv(20ms);
    }
    ASSERT_TRUE(done) << "no Completion within 30 s\n" << cam->output();
    EXPECT_EQ(qft::to_hex(*done), norm("90 51 FF"));
    EXPECT_TRUE(moving_seen) << "the Completion came before the lens moved";
    b.drain(100ms);
    b.send(3000, qft::hex_bytes("81 09 04 47 FF"));
    auto pos = b.recv(3000ms);
    ASSERT_TRUE(pos);
    EXPECT_EQ(qft::to_hex(*pos), norm(answer)) << "the lens stands at the target";
    EXPECT_TRUE(b.drain(300ms).empty()) << "the Completion went to the channel of the command only";
}

TEST(ViscaInquiryE2E, ZoomDirectCompletesWhenTheLensStandsThereOnItsOwnChannel)
{
    zoom_direct_completes_there("02 00 00 00", "90 50 02 00 00 00 FF");
}

TEST(ViscaInquiryE2E, ZoomDirectPastTheOpticalEndCompletesWhenTheDigitalStageIsThereToo)
{
    zoom_direct_completes_there("05 00 00 00", "90 50 05 00 00 00 FF");
}

}  // namespace
