// What the serial front end knows of the camera's answers (bridge_answers.h), held against the real
// qf_camera: every command and inquiry byte in the forms a host sends, the extension rows, the
// link's own packets. A packet the front end takes for unanswered gets no answer; one it takes
// for surely answered gets an answer of a kind it expects; one that may go either way, if it is
// answered, gets such an answer. A front end that knew less would hold the other line's packets
// longer; one that knew wrong would give an answer to a line that did not ask.
#include <gtest/gtest.h>

#include "bridge_answers.h"
#include "qf_test.h"

using qft::Bytes;
using qft::hex_bytes;
using qft::to_hex;

namespace {

constexpr uint16_t kPort = 3001;

std::vector<Bytes> probes()
{
    std::vector<Bytes> out;
    for (unsigned cc = 0; cc < 256; ++cc) {
        const auto c = static_cast<uint8_t>(cc);
        for (const Bytes &tail : {Bytes{}, Bytes{0x00}, Bytes{0x02}, Bytes{0x03}, Bytes{0x00, 0x00}, Bytes{0x00, 0x00, 0x00, 0x00}}) {
            Bytes cmd{0x81, 0x01, 0x04, c};
            cmd.insert(cmd.end(), tail.begin(), tail.end());
            cmd.push_back(0xFF);
            out.push_back(cmd);
        }
        out.push_back({0x81, 0x01, 0x04, 0x40, c, 0x02, 0xFF});       // extension rows
        out.push_back({0x81, 0x01, 0x04, 0x40, c, 0x00, 0x00, 0xFF});
        out.push_back({0x81, 0x09, 0x04, c, 0xFF});                   // inquiries
        out.push_back({0x81, 0x09, 0x04, c, 0x00, 0xFF});
        out.push_back({0x81, 0x09, 0x04, 0x40, c, 0xFF});             // extension inquiries
        out.push_back({0x81, 0x09, 0x04, 0x24, c, 0xFF});             // register values
        out.push_back({0x81, 0x09, 0x00, c, 0xFF});
        out.push_back({0x81, 0x09, 0x7E, 0x7E, c, 0xFF});             // block inquiries
    }
    for (const char *p : {"81 09 04 1F 21 00 FF", "81 09 04 1F 21 02 FF", "81 09 04 7B 05 FF", "81 09 04 7B 18 FF",
                          "81 09 04 40 44 03 FF", "81 09 04 40 44 08 FF", "81 09 04 FF", "81 09 FF", "81 01 04 FF",
                          "81 FF", "81 0A 04 47 FF", "81 01 06 01 05 05 03 01 FF", "82 09 00 02 FF", "82 01 04 00 02 FF",
                          "88 30 01 FF", "88 30 00 FF", "88 30 08 FF", "88 30 01 00 FF", "81 01 00 01 FF", "88 01 00 01 FF",
                          "82 01 00 01 FF", "81 21 FF", "81 22 FF", "81 23 FF", "81 20 FF", "81 01 04 24 00 00 02 FF",
                          "81 01 04 24 52 00 00 FF", "81 01 04 40 00 71 FF", "81 01 04 40 00 21 FF",
                          "81 01 04 39 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"})
        out.push_back(hex_bytes(p));
    return out;
}

}  // namespace

TEST(BridgeAnswers, TheFrontEndKnowsWhatTheCameraAnswers)
{
    qft::Root root;
    auto camera = qft::start_camera(root);
    qft::Udp u;
    ASSERT_EQ(qft::visca_exchange(u, kPort, hex_bytes("81 09 00 02 FF")).size(), 1u);
    const camera_view cam{};  // address 1, sockets free, up
    size_t unanswered = 0, may = 0;
    for (const Bytes &p : probes()) {
        if (p == hex_bytes("81 09 04 40 31 FF")) continue;  // the ready poll: the exchange's own end mark
        SCOPED_TRACE(to_hex(p));
        const answer_expect e = qf_answer_expect(p.data(), p.size(), cam);
        const std::vector<std::string> got = qft::visca_exchange(u, kPort, p);
        if (e.kinds == 0) {
            EXPECT_TRUE(got.empty()) << "answered: " << got.front();
            ++unanswered;
        } else if (e.sure) {
            ASSERT_FALSE(got.empty()) << "expected an answer";
        } else {
            ++may;
        }
        if (!got.empty()) {
            const Bytes first = hex_bytes(got.front());
            EXPECT_TRUE(qf_answer_kind(first.data(), first.size()) & e.kinds) << "answered " << got.front();
        }
        // What a command left behind (a socket held, a Completion still to come, the menu shown,
        // the power off) is cleared, so that the next packet meets the camera as the first did.
        if (!got.empty() && hex_bytes(got.front())[1] >= 0x40 && hex_bytes(got.front())[1] < 0x50) {
            qft::visca_exchange(u, kPort, hex_bytes("81 01 00 01 FF"));
            qft::visca_exchange(u, kPort, hex_bytes("81 01 04 DF 02 FF"));
            qft::visca_exchange(u, kPort, hex_bytes("81 01 04 00 02 FF"));
            qft::visca_exchange(u, kPort, hex_bytes("81 01 00 01 FF"));
        }
    }
    // Most forms tried are ones the camera does not know.
    EXPECT_GT(unanswered, 1000u);
    EXPECT_GT(may, 0u);
}
