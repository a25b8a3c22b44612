// The white balance of the running qf_camera, driven as a host does over UDP and seen in the
// decoded RTSP stream: a warm room turns neutral again in automatic, outdoor keeps it warm, a
// frozen white balance with a raised red gain turns it red, colour gain 0 makes it grey.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "camera_suite.h"
#include "ctl_fields.h"
#include "decoded_stream.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;

using qft::fields;

struct Colour {
    double r_minus_b = 0;  // mean R - B
    double chroma = 0;     // mean |R - G| + |B - G|
};

// The camera's RTSP stream decoded by ffmpeg into small RGB pictures, each summed up as a Colour.
class DecodedStream {
public:
    static constexpr int kW = 96, kH = 54;
    DecodedStream() : frames_("scale=96:54", "rgb24", static_cast<size_t>(kW) * kH * 3) {}

    std::optional<Colour> next(std::chrono::milliseconds limit = qft::kLastResort)
    {
        const auto got = frames_.next(limit);
        if (!got) return std::nullopt;
        const std::string &frame = *got;
        const size_t size = frame.size();
        Colour c;
        for (size_t i = 0; i < size; i += 3) {
            const double r = static_cast<unsigned char>(frame[i]), g = static_cast<unsigned char>(frame[i + 1]),
                         b = static_cast<unsigned char>(frame[i + 2]);
            c.r_minus_b += r - b;
            c.chroma += std::fabs(r - g) + std::fabs(b - g);
        }
        c.r_minus_b /= kW * kH;
        c.chroma /= kW * kH;
        return c;
    }
    // The mean of a few frames after the first few.
    std::optional<Colour> mean()
    {
        for (int i = 0; i < 4; ++i)
            if (!next()) return std::nullopt;
        Colour sum;
        for (int i = 0; i < 4; ++i) {
            auto c = next();
            if (!c) return std::nullopt;
            sum.r_minus_b += c->r_minus_b / 4;
            sum.chroma += c->chroma / 4;
        }
        return sum;
    }

private:
    qft::FfmpegFrames frames_;
};

class WhiteBalanceE2E : public qft::CameraSuite {
protected:
    void TearDown() override
    {
        CameraSuite::TearDown();
        if (HasFailure()) std::cerr << ctl("awb");
    }

    static double ct() { return std::stod(fields(ctl("awb"))["ct"]); }

    static void command(const std::string &hex)
    {
        qft::Udp u;
        auto r = qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
        ASSERT_EQ(r.size(), 2u) << hex;
        EXPECT_EQ(r[1], qft::to_hex(qft::hex_bytes("90 51 FF"))) << hex;
    }

    // The picture as it is now: a fresh client, so no frame queued from before counts.
    static std::optional<Colour> now()
    {
        DecodedStream s;
        return s.mean();
    }

    // The picture once the white balance has stopped moving: the estimate reaching its band does
    // not mean the gains have followed it yet.
    static std::optional<Colour> settled()
    {
        std::optional<Colour> last, c;
        qft::wait_until(
            [&] {
                c = now();
                const bool same = c && last && std::fabs(c->r_minus_b - last->r_minus_b) < 1.5;
                last = c;
                return same;
            },
            60000ms, 100ms);
        return c;
    }

    // Sends until the camera completes it (a guard may wait for the next frame's state).
    static void command_completed(const std::string &hex)
    {
        EXPECT_TRUE(qft::wait_until(
            [&] {
                qft::Udp u;
                auto r = qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
                return r.size() == 2 && r[1] == qft::to_hex(qft::hex_bytes("90 51 FF"));
            },
            20000ms, 100ms))
            << hex;
    }

    static void wait_ct(double lo, double hi)
    {
        EXPECT_TRUE(qft::wait_until([&] { return ct() >= lo && ct() <= hi; }, 30000ms, 100ms)) << ctl("awb");
    }
};

TEST_F(WhiteBalanceE2E, CommandsChangeTheColourOfTheStream)
{
    ASSERT_NE(cam_, nullptr) << "camera did not come up";
    ctl("scene lux 400 ct 5500");
    command("81 01 04 35 00 FF");
    wait_ct(5300, 5700);
    const auto neutral = settled();
    ASSERT_TRUE(neutral) << "no decoded frame";

    // A warm room: neutral again once the white balance has settled.
    ctl("scene ct 3000");
    wait_ct(2850, 3150);
    const auto warm_auto = settled();
    ASSERT_TRUE(warm_auto);
    EXPECT_NEAR(warm_auto->r_minus_b, neutral->r_minus_b, 6);

    // Outdoor: the warm room stays orange.
    command("81 01 04 35 02 FF");
    wait_ct(4400, 4600);
    const auto outdoor = now();
    ASSERT_TRUE(outdoor);
    EXPECT_GT(outdoor->r_minus_b, neutral->r_minus_b + 15);

    // Frozen, then the red gain raised: red.
    command("81 01 04 35 00 FF");
    wait_ct(2850, 3150);
    command("81 01 04 35 05 FF");
    command_completed("81 01 04 43 00 00 03 00 FF");
    const auto red = now();
    ASSERT_TRUE(red);
    EXPECT_GT(red->r_minus_b, neutral->r_minus_b + 30);

    // Colour gain 0: grey.
    command("81 01 04 35 00 FF");
    command("81 01 04 49 00 00 00 00 FF");
    const auto grey = now();
    ASSERT_TRUE(grey);
    EXPECT_LT(grey->chroma, 4);
    EXPECT_GT(neutral->chroma, 8) << "the chart has colour";
    command("81 01 04 49 00 00 00 07 FF");
}

TEST_F(WhiteBalanceE2E, CastsAndLimitsInTheStream)
{
    ASSERT_NE(cam_, nullptr) << "camera did not come up";
    ctl("scene lux 400 ct 5500 cast 1 1");
    command("81 01 04 35 00 FF");
    wait_ct(5300, 5700);
    const auto neutral = settled();
    ASSERT_TRUE(neutral) << "no decoded frame";

    // A reddish cast in the light: red while the gains are frozen, neutral again in automatic.
    command("81 01 04 35 05 FF");
    ctl("scene cast 1.3 0.8");
    const auto cast = now();
    ASSERT_TRUE(cast);
    EXPECT_GT(cast->r_minus_b, neutral->r_minus_b + 15);
    command("81 01 04 35 00 FF");
    // Within 10: the automatic estimate settles anywhere in its +-200 K band, which alone moves
    // R - B by several steps, and the cast it removes was worth more than 15.
    std::optional<Colour> removed;
    EXPECT_TRUE(qft::wait_until(
        [&] {
            removed = now();
            return removed && std::fabs(removed->r_minus_b - neutral->r_minus_b) < 10;
        },
        60000ms, 100ms))
        << (removed ? removed->r_minus_b : 0) << " against " << neutral->r_minus_b;

    // A cold room: neutral in automatic, blue when the white balance is kept to indoor light.
    ctl("scene cast 1 1 ct 7500");
    wait_ct(7200, 7800);
    const auto cold = settled();
    ASSERT_TRUE(cold);
    EXPECT_NEAR(cold->r_minus_b, neutral->r_minus_b, 6);
    command("81 01 04 35 01 FF");
    wait_ct(4400, 4600);
    const auto indoor = now();
    ASSERT_TRUE(indoor);
    EXPECT_LT(indoor->r_minus_b, neutral->r_minus_b - 15);

    // Automatic again takes the whole range back.
    command("81 01 04 35 00 FF");
    wait_ct(7200, 7800);
    ctl("scene ct 5500");
    wait_ct(5300, 5700);
}

}  // namespace
