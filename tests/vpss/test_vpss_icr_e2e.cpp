// Day and night of the running camera, as a host and a viewer see them: the host's night command
// over UDP takes the IR-cut filter out and turns the decoded RTSP picture grey, day puts the
// filter back and brings the colour back; with infrared in the room the night picture takes it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "qf_test.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3001;

std::map<std::string, std::string> fields(const std::string &text)
{
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto sp = line.find(' ');
        if (sp != std::string::npos) m[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return m;
}

// A decoded frame, small: its mean luma and how far its colours stand from grey.
struct FrameLook {
    double luma = 0;
    double chroma = 0;  // mean of |R - G| + |B - G| over the pixels
};

// The camera's RTSP stream decoded by ffmpeg into small RGB pictures on a pipe.
class DecodedStream {
public:
    static constexpr int kW = 96, kH = 54;
    DecodedStream()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const char *argv[] = {"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", "rtsp://127.0.0.1/stream1",
                              "-vf", "scale=96:54", "-pix_fmt", "rgb24", "-f", "rawvideo", "-flush_packets", "1", "-", nullptr};
        if (posix_spawnp(&pid_, "ffmpeg", &fa, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~DecodedStream()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    DecodedStream(const DecodedStream &) = delete;
    DecodedStream &operator=(const DecodedStream &) = delete;

    std::optional<FrameLook> next(std::chrono::milliseconds limit = 20000ms)
    {
        const size_t size = static_cast<size_t>(kW) * kH * 3;
        std::string frame;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (frame.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buf[8192];
            const ssize_t n = read(fd_, buf, std::min(sizeof buf, size - frame.size()));
            if (n <= 0) return std::nullopt;
            frame.append(buf, static_cast<size_t>(n));
        }
        FrameLook f;
        const auto *px = reinterpret_cast<const uint8_t *>(frame.data());
        for (size_t i = 0; i < size; i += 3) {
            const double r = px[i], g = px[i + 1], b = px[i + 2];
            f.luma += 0.299 * r + 0.587 * g + 0.114 * b;
            f.chroma += std::fabs(r - g) + std::fabs(b - g);
        }
        f.luma /= kW * kH;
        f.chroma /= kW * kH;
        return f;
    }

    // Reads frames until one satisfies `pred` (the frame is kept in `last`); false when none does
    // within the limit.
    bool until(const std::function<bool(const FrameLook &)> &pred, FrameLook &last, std::chrono::milliseconds limit = 30000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto f = next();
            if (!f) return false;
            last = *f;
            if (pred(last)) return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

class DayNightE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        cam = qft::start_camera(root);
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(qft::wait_until([&] { return fields(ctl("frames"))["flowing"] == "1"; }, 30000ms)) << cam->output();
    }
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output() << ctl("ircut") << ctl("ircut pulses");
    }
    std::string ctl(const std::string &line) { return qft::sim_ctl(root, line); }
    void command(const std::string &hex)
    {
        const auto r = qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
        ASSERT_EQ(r, (std::vector<std::string>{"90 41 FF", "90 51 FF"})) << hex;
    }
    size_t pulses(const std::string &line)
    {
        std::istringstream in(ctl("ircut pulses"));
        std::string l;
        size_t n = 0;
        while (std::getline(in, l))
            if (l.find(" " + line + " ") != std::string::npos && l.find("moved") != std::string::npos) ++n;
        return n;
    }

    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    qft::Udp u;
};

TEST_F(DayNightE2E, NightTurnsThePictureGreyAndDayBringsTheColourBack)
{
    // Start-up puts the filter in.
    EXPECT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["path"] == "ircut"; }));
    DecodedStream stream;
    FrameLook f;
    ASSERT_TRUE(stream.until([](const FrameLook &l) { return l.chroma > 12; }, f)) << "the chart's colours: " << f.chroma;
    const double day_chroma = f.chroma;

    command("81 01 04 01 02 FF");
    EXPECT_TRUE(stream.until([](const FrameLook &l) { return l.chroma < 3; }, f)) << "night still coloured: " << f.chroma;
    auto ir = fields(ctl("ircut"));
    EXPECT_EQ(ir["ircut"], "out");
    EXPECT_EQ(pulses("ircut.sub"), 1u);

    command("81 01 04 01 03 FF");
    EXPECT_TRUE(stream.until([&](const FrameLook &l) { return l.chroma > day_chroma * 0.8; }, f)) << f.chroma << " vs " << day_chroma;
    EXPECT_EQ(fields(ctl("ircut"))["ircut"], "in");
    EXPECT_EQ(pulses("ircut.add"), 1u) << "one pulse each way after start-up's";

    // Night keeping colour: the filter comes out, the colour stays.
    command("81 01 04 01 05 FF");
    EXPECT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["ircut"] == "out"; }));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(stream.until([](const FrameLook &) { return true; }, f));
        EXPECT_GT(f.chroma, 6);
    }
    command("81 01 04 01 03 FF");
}

// With the exposure held, the infrared in the room lifts the picture once the filter is out.
TEST_F(DayNightE2E, InfraredLiftsTheNightPicture)
{
    ctl("scene ir 0.5");
    command("81 01 04 39 03 FF");           // manual exposure: what the light gives shows as it is
    command("81 01 04 4C 00 00 00 04 FF");  // a moderate gain
    DecodedStream stream;
    FrameLook f;
    ASSERT_TRUE(stream.until([](const FrameLook &l) { return l.luma > 5; }, f));
    // A few frames for the exposure to settle on the manual values.
    double day = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(stream.until([](const FrameLook &) { return true; }, f));
        day = f.luma;
    }
    command("81 01 04 01 02 FF");
    EXPECT_TRUE(stream.until([&](const FrameLook &l) { return l.chroma < 3 && l.luma > day + 15; }, f))
        << "day " << day << ", night " << f.luma << " (chroma " << f.chroma << ")";
    command("81 01 04 01 03 FF");
    EXPECT_TRUE(stream.until([&](const FrameLook &l) { return l.chroma > 6 && std::fabs(l.luma - day) < 8; }, f))
        << "day again " << f.luma << " vs " << day;
}

}  // namespace
