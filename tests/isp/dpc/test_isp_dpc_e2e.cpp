// The defect-pixel calibration of the running qf_camera, started as the production line's host
// does over UDP, by the factory frame or by the private frame: the result comes back later on the
// channel that started it, the factory file holds exactly the table the platform found, a failed
// calibration answers failure and keeps the old file whole, and after a restart the table hides
// the sensor's hot pixels in the lossless picture of channel 0.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "ctl_fields.h"
#include "qf_test.h"
#include "venc_snapshot.h"

namespace {

using namespace std::chrono_literals;

const std::string DEBUG_ON = "FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD";
const std::string DEFECTS = "dpc defects 40 8 7";

// How a host starts the calibration: the frame, on which port (its reply comes back there).
struct Route {
    const char *name;
    uint16_t port;
    const char *start;
};
const Route kRoutes[] = {
    {"factory_frame_on_3001", 3001, "51 BA 01 80 00 FF"},
    {"private_frame_on_3000", 3000, "FE 16 01 00 00 00 00 00 00 00 00 00 00 00 00 00"},
};

// The bytes of a factory file holding `table` ("x y" lines after a "table N" line): the count,
// then one word per pixel, y in the upper half, in the platform's order, little-endian.
std::string file_of(const std::string &table)
{
    std::istringstream in(table);
    std::string word;
    uint32_t n = 0;
    in >> word >> n;
    std::string bytes;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(n);
    uint32_t x = 0, y = 0;
    while (in >> x >> y) put(y << 16 | x);
    return bytes;
}

struct Ppm : qft::PpmImage {
    int green(uint32_t x, uint32_t y) const { return static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * w + x) * 3 + 1]); }
};

std::vector<uint32_t> words(const std::string &bytes)
{
    std::vector<uint32_t> v(bytes.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

class DpcE2E : public ::testing::TestWithParam<Route> {
protected:
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output() << qft::sim_ctl(root, "dpc");
    }

    void start()
    {
        cam.reset();
        cam = qft::start_camera(root);
        ASSERT_TRUE(qft::frames_flowing(root)) << cam->output();
        qft::sim_ctl(root, DEFECTS);  // the same sensor after every start
        qft::sim_ctl(root, "scene layout flat lux 400");
        // Each channel's host: the route's channel answers `u`, the other one `other`.
        u.send(GetParam().port, qft::hex_bytes(DEBUG_ON));
        other.send(GetParam().port == 3000 ? 3001 : 3000, qft::hex_bytes(DEBUG_ON));
    }


    // Starts a calibration and returns the factory reply it ends with (other datagrams, such as
    // debug text, are passed over); empty when none comes within a generous bound.
    std::string calibrate()
    {
        u.send(GetParam().port, qft::hex_bytes(GetParam().start));
        std::string reply;
        qft::wait_until(
            [&] {
                auto d = u.recv(1000ms);
                if (d && d->size() == 6 && (*d)[0] == 0x51) reply = qft::to_hex(*d);
                return !reply.empty();
            },
            60000ms, 1ms);
        return reply;
    }

    // Sensor pixels (x, y) of the factory file's table.
    std::vector<std::pair<uint32_t, uint32_t>> table()
    {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        const auto w = words(root.read("/qf/fac/dpc").value_or(""));
        for (size_t i = 1; i < w.size(); ++i) v.emplace_back(w[i] & 0xFFFF, w[i] >> 16);
        return v;
    }

    Ppm snapshot() { return Ppm{qft::venc_snapshot(root, "/sim/dpc" + std::to_string(++shots) + ".ppm")}; }

    // How many of the sensor pixels stand out of their row in channel 0's picture.
    size_t visible(const std::vector<std::pair<uint32_t, uint32_t>> &pixels)
    {
        const Ppm p = snapshot();
        EXPECT_EQ(p.w, 1920u);
        EXPECT_EQ(p.h, 1080u);
        if (p.w != 1920 || p.h != 1080) return pixels.size();
        size_t n = 0;
        for (auto [x, y] : pixels) {
            if (x < 8 || x + 8 >= p.w || y >= p.h) continue;
            const double around = (p.green(x - 6, y) + p.green(x - 5, y) + p.green(x + 5, y) + p.green(x + 6, y)) / 4.0;
            if (p.green(x, y) > around + 6) ++n;
        }
        return n;
    }

    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    qft::Udp u, other;
    int shots = 0;
};

TEST_P(DpcE2E, CalibrationOverTheWireWritesTheTableThatHidesTheHotPixels)
{
    ASSERT_EQ(words(root.read("/qf/fac/dpc").value_or("")), std::vector<uint32_t>{0}) << "the factory's empty table";
    start();
    ASSERT_EQ(calibrate(), "51 BA 01 80 01 FF");

    const std::string file = root.read("/qf/fac/dpc").value_or("");
    const auto w = words(file);
    ASSERT_FALSE(w.empty());
    EXPECT_GT(w[0], 0u);
    EXPECT_NE(qft::sim_ctl(root, "dpc").find("calibration done found " + std::to_string(w[0]) + " "), std::string::npos);
    const std::string want = file_of(qft::sim_ctl(root, "dpc table"));
    EXPECT_EQ(qft::to_hex(qft::Bytes(file.begin(), file.end())), qft::to_hex(qft::Bytes(want.begin(), want.end())))
        << "the count, then the pixels the platform found, whole";
    const auto found = table();
    EXPECT_GE(visible(found), found.size() * 3 / 4) << "the table is not loaded yet: the pixels still show";

    // A failed calibration answers failure and leaves the file as it was.
    qft::sim_ctl(root, "dpc fail");
    EXPECT_EQ(calibrate(), "51 BA 01 80 00 FF");
    EXPECT_EQ(root.read("/qf/fac/dpc").value_or(""), file);
    for (const auto &d : other.drain(100ms)) EXPECT_NE(d.size() == 6 && d[0] == 0x51, true) << "an answer on the other channel";

    // The next start loads the table: those pixels are gone from the picture.
    start();
    EXPECT_NE(qft::sim_ctl(root, "dpc").find("static 1 bright " + std::to_string(w[0]) + " "), std::string::npos)
        << qft::sim_ctl(root, "dpc");
    EXPECT_EQ(visible(found), 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, DpcE2E, ::testing::ValuesIn(kRoutes), [](const auto &i) { return std::string(i.param.name); });

}  // namespace
