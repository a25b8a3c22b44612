// The encoder sub-block's entries against the simulated encoder channel: the channel record at
// bring-up, the re-size that power, video-format and WDR commands apply, its messages when the
// platform refuses, the stream thread's checks, and the attribute slice. Bring-up starts the
// RTSP server on port 554, so the test runs in its own network namespace.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "qf_test.h"
#include "rtsp_client.h"
#include "mpi/mpi_sys.h"
#include "sim.h"
#include "vo/rtsp.h"
#include "vo/venc.h"
#include "vo/vo_block.h"

namespace {

using namespace std::chrono_literals;

// Everything the process prints on standard output, kept for the tests and passed on to
// standard error.
struct Output {
    std::mutex mu;
    std::string text;
};
Output &output()
{
    static Output *o = new Output;  // the reader thread runs to the very end
    return *o;
}
std::string printed()
{
    std::lock_guard lk(output().mu);
    return output().text;
}
bool printed_since(size_t mark, const std::string &what)
{
    return qft::wait_until([&] { return printed().find(what, mark) != std::string::npos; }, 10000ms);
}
void capture_stdout()
{
    int p[2];
    if (pipe(p) != 0) return;
    std::fflush(stdout);
    dup2(p[1], 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::thread([fd = p[0]] {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
            {
                std::lock_guard lk(output().mu);
                output().text.append(buf, static_cast<size_t>(n));
            }
            if (write(2, buf, static_cast<size_t>(n)) < 0) {
            }
        }
    }).detach();
}

venc_info_s info() { return {&sys_result.vi, &sys_result.sns}; }

void set_input(uint32_t w, uint32_t h, uint32_t vi_fps, uint32_t sns_fps)
{
    sys_result.vi.width = w;
    sys_result.vi.height = h;
    sys_result.vi.frame_rate = vi_fps;
    sys_result.sns.frame_rate_now = sns_fps;
}


// Channel 0 as the simulated encoder holds it: whether it takes pictures, and its record's
// fields by name ("pic", "gop", "src", ...).
struct Channel {
    bool receiving = false;
    std::map<std::string, std::string> attr;
};
Channel channel0()
{
    Channel c;
    std::istringstream in(sim::ctl_exec("venc"));
    bool ours = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string word;
        w >> word;
        if (word == "chn") {
            int ch = -1;
            std::string key;
            w >> ch >> key;
            ours = ch == 0;
            if (ours && key == "receiving") w >> c.receiving;
        } else if (word == "attr" && ours) {
            for (std::string kv; w >> kv;) {
                auto eq = kv.find('=');
                if (eq != std::string::npos) c.attr[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        }
    }
    return c;
}

// The frame rate the stream's description announces (0: none).
int announced_rate()
{
    rtsptest::RtspConn c;
    auto d = c.request("DESCRIBE", "rtsp://127.0.0.1/stream1");
    if (!d) return 0;
    auto at = d->body.find("a=framerate:");
    return at == std::string::npos ? 0 : std::atoi(d->body.c_str() + at + 12);
}

class Venc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        set_input(1920, 1080, 30, 30);
        sim::journal_clear();
        size_t mark = printed().size();
        venc_info_s i = info();
        init_result_ = qf_vo_venc_init(&i, nullptr, nullptr);
        std::fflush(stdout);
        printed_since(mark, "RTSP:-----Init Rtsp server");
        init_output_ = printed().substr(mark);
        qft::wait_until([] { return rtsptest::RtspConn().connected(); });
    }
    void SetUp() override
    {
        sim::fault_clear();
        set_input(1920, 1080, 30, 30);
        venc_visca_ctrl();
        sim::journal_clear();
    }
    static int init_result_;
    static std::string init_output_;
};
int Venc::init_result_ = -99;
std::string Venc::init_output_;

TEST_F(Venc, BringUpCreatesChannelZeroBindsItAndStartsTheServer)
{
    EXPECT_EQ(init_result_, 0);
    EXPECT_NE(init_output_.find("RTSP:-----Init Rtsp server"), std::string::npos) << init_output_;
    EXPECT_EQ(init_output_.find("failed"), std::string::npos) << init_output_;
    EXPECT_TRUE(sim::bound(std::to_string(HI_ID_VPSS) + ":0:0 -> " + std::to_string(HI_ID_VENC) + ":0:0"));
    EXPECT_TRUE(rtsptest::RtspConn().connected());
    // From here on a write to a closed socket fails instead of ending the process.
    struct sigaction sa{};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
    EXPECT_EQ(announced_rate(), 30);
}

TEST_F(Venc, ChannelTakesThePictureAtTheInputRate)
{
    // 4096 kbit/s CBR, one I frame a second, a stream buffer of twice the picture.
    Channel c = channel0();
    EXPECT_TRUE(c.receiving);
    EXPECT_EQ(c.attr["type"], "96") << "H.264";
    EXPECT_EQ(c.attr["pic"], "1920x1080");
    EXPECT_EQ(c.attr["gop"], "30");
    EXPECT_EQ(c.attr["src"], "30");
    EXPECT_EQ(c.attr["dst"], "30");
    EXPECT_EQ(c.attr["rc"], "1") << "constant bit rate";
    EXPECT_EQ(c.attr["bitrate"], "4096");
    EXPECT_EQ(c.attr["buf"], std::to_string(2 * 1920 * 1080));
}

// Each command is sent with a new input (720p at 25) waiting: a command that re-sizes the channel
// takes it, the others leave the channel as it was.
struct CommandCase {
    const char *name;
    const char *hex;
    bool resized, receiving;
};

class VencCommands : public Venc, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(VencCommands, Route)
{
    const CommandCase &tc = GetParam();
    set_input(1280, 720, 25, 25);
    qft::Bytes cmd = qft::hex_bytes(tc.hex);
    EXPECT_EQ(qf_vo_venc_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()), &sys_result.venc), 0);
    Channel c = channel0();
    EXPECT_EQ(c.receiving, tc.receiving);
    EXPECT_EQ(c.attr["pic"], tc.resized ? "1280x720" : "1920x1080");
    EXPECT_EQ(c.attr["gop"], tc.resized ? "25" : "30");
    EXPECT_EQ(announced_rate(), tc.resized ? 25 : 30);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VencCommands,
    ::testing::Values(CommandCase{"video_format", "81 01 04 24 72 00 08 FF", true, true},
                      CommandCase{"wide_dynamic_range", "81 01 04 3D 02 FF", true, true},
                      CommandCase{"power_on", "81 01 04 00 02 FF", true, true},
                      CommandCase{"power_off", "81 01 04 00 03 FF", false, false},
                      CommandCase{"power_other", "81 01 04 00 04 FF", false, true},
                      CommandCase{"other_register", "81 01 04 24 52 00 02 FF", false, true},
                      CommandCase{"digital_zoom", "81 01 04 06 02 FF", false, true}, CommandCase{"short", "81 01", false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Venc, ResizeTakesTheInputSizeAndTheSensorRate)
{
    set_input(1280, 720, 25, 25);
    qft::Bytes cmd = qft::hex_bytes("81 01 04 24 72 00 08 FF");
    qf_vo_venc_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()), nullptr);
    Channel c = channel0();
    EXPECT_TRUE(c.receiving);
    EXPECT_EQ(c.attr["pic"], "1280x720");
    EXPECT_EQ(c.attr["gop"], "25");
    EXPECT_EQ(c.attr["src"], "25");
    EXPECT_EQ(c.attr["dst"], "25");
    EXPECT_EQ(c.attr["bitrate"], "4096");
    // The description announces the new rate.
    rtsptest::RtspConn conn;
    auto d = conn.request("DESCRIBE", "rtsp://127.0.0.1/stream1");
    ASSERT_TRUE(d);
    EXPECT_NE(d->body.find("a=framerate:25 \r\n"), std::string::npos) << d->body;
}

TEST_F(Venc, ASensorRateOfZeroFallsBackToTheInputRate)
{
    set_input(1920, 1080, 50, 0);
    venc_visca_ctrl();
    Channel c = channel0();
    EXPECT_EQ(c.attr["gop"], "50");
    EXPECT_EQ(c.attr["src"], "50");
    EXPECT_EQ(c.attr["dst"], "50");
}

TEST_F(Venc, RefusalsArePrintedAndTheRestGoesOn)
{
    sim::fault_set("HI_MPI_VENC_StopRecvPic", 0xA0008012, 1);
    sim::fault_set("HI_MPI_VENC_GetChnAttr", 0xA0008005, 1);
    sim::fault_set("HI_MPI_VENC_SetChnAttr", 0xA0008003, 1);
    sim::fault_set("HI_MPI_VENC_StartRecvPic", 0xA0008009, 1);
    size_t mark = printed().size();
    EXPECT_EQ(venc_visca_ctrl(), 0);
    EXPECT_TRUE(printed_since(mark, "HI_MPI_VENC_GetChnAttr failed!0xa0008005 \n"));
    EXPECT_TRUE(printed_since(mark, "HI_MPI_VENC_SetChnAttr failed!0xa0008003 \n"));
    // Once for the stop, once for the start.
    auto twice = [&] {
        std::string out = printed().substr(mark);
        size_t first = out.find("Start Venc failed!\n");
        return first != std::string::npos && out.find("Start Venc failed!\n", first + 1) != std::string::npos;
    };
    EXPECT_TRUE(qft::wait_until(twice, 10000ms)) << printed().substr(mark);
}

TEST_F(Venc, StreamThreadTimesOutWhileTheIntakeIsOff)
{
    // No picture reaches the channel here: the thread reports every two seconds and goes on.
    size_t mark = printed().size();
    EXPECT_TRUE(printed_since(mark, "get venc stream time out, exit thread\n"));
    mark = printed().size();
    EXPECT_TRUE(printed_since(mark, "get venc stream time out, exit thread\n"));
}

TEST_F(Venc, StreamThreadChecksItsChannels)
{
    size_t mark = printed().size();
    venc_getstream_para_s many{HI_TRUE, 16};
    EXPECT_EQ(Sample_VENC_GetVencStreamProc(&many), nullptr);
    EXPECT_TRUE(printed_since(mark, "input count invaild\n"));
    venc_getstream_para_s two{HI_TRUE, 2};
    EXPECT_EQ(Sample_VENC_GetVencStreamProc(&two), nullptr);
    EXPECT_TRUE(printed_since(mark, "HI_MPI_VENC_GetChnAttr chn[1] failed with 0xa0008005!\n"));
    sim::fault_set("HI_MPI_VENC_GetFd", 0xA0008005, 1);
    venc_getstream_para_s one{HI_TRUE, 1};
    EXPECT_EQ(Sample_VENC_GetVencStreamProc(&one), nullptr);
    EXPECT_TRUE(printed_since(mark, "HI_MPI_VENC_GetFd failed with 0xa0008005!\n"));
}

TEST_F(Venc, ChannelStartRefusesOtherSelectors)
{
    EXPECT_EQ(SAMPLE_COMM_VENC_Start(1, 1, 0), HI_FAILURE);
    EXPECT_EQ(sim::ctl_exec("venc").find("chn 1 "), std::string::npos) << "no channel made";
    // Channel 0 exists already: the platform's code comes back.
    size_t mark = printed().size();
    EXPECT_EQ(static_cast<uint32_t>(SAMPLE_COMM_VENC_Start(0, 0, 0)), 0xA0008004u);
    EXPECT_TRUE(printed_since(mark, "HI_MPI_VENC_CreateChn [0] faild with 0xa0008004!\n"));
}

// The attribute slice is stored and given back; a null pointer is ignored either way and leaves
// the stored word as it was. The private entry does nothing: not even a frame shaped as the power
// command that stops the encoder's intake reaches the channel, and no platform call is made.
TEST_F(Venc, AttributeSliceAndPrivateEntry)
{
    const venc_attr_s in{0x12345678};
    EXPECT_EQ(qf_vo_venc_attr_set(&in), 0);
    venc_attr_s out{};
    EXPECT_EQ(qf_vo_venc_attr_get(&out), 0);
    EXPECT_EQ(out.word, 0x12345678u);
    EXPECT_EQ(qf_vo_venc_attr_set(nullptr), 0);
    EXPECT_EQ(qf_vo_venc_attr_get(nullptr), 0);
    out = {};
    EXPECT_EQ(qf_vo_venc_attr_get(&out), 0);
    EXPECT_EQ(out.word, 0x12345678u) << "a null slice changed the stored word";

    const Channel before = channel0();
    ASSERT_TRUE(before.receiving);
    for (const qft::Bytes &frame : {qft::hex_bytes("40 00 02 01"), qft::hex_bytes("81 01 04 00 03 FF")})
        EXPECT_EQ(qf_vo_venc_private_ctrl(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    const Channel after = channel0();
    EXPECT_TRUE(after.receiving);
    EXPECT_EQ(after.attr, before.attr);
    // The stream thread's own calls go on meanwhile; none came from here.
    for (const sim::JournalEntry &e : sim::journal_entries("HI_MPI_"))
        EXPECT_NE(e.tid, static_cast<unsigned long>(gettid())) << e.call << " " << e.args;
}

// Registered, the encoder hears the VO block's commands and keeps its slice of the attributes.
TEST_F(Venc, RegisteredItTakesTheVoBlocksCommandsAndAttributes)
{
    ASSERT_EQ(qf_venc_vo_register(), 0);
    qft::Bytes off = qft::hex_bytes("81 01 04 00 03 FF"), on = qft::hex_bytes("81 01 04 00 02 FF");
    qf_vo_visca_ctrl(off.data(), static_cast<uint32_t>(off.size()));
    EXPECT_FALSE(channel0().receiving);
    qf_vo_visca_ctrl(on.data(), static_cast<uint32_t>(on.size()));
    EXPECT_TRUE(channel0().receiving);
    static vo_attr_s in, out;
    in = {};
    in.venc.word = 0x0BADF00D;
    EXPECT_EQ(qf_vo_attr_set(&in), 0);
    out = {};
    EXPECT_EQ(qf_vo_attr_get(&out), 0);
    EXPECT_EQ(out.venc.word, 0x0BADF00Du);
}

TEST(VencDeathTest, FailedBindingLeavesNoStreamThreadAndNoServer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            set_input(1920, 1080, 25, 25);
            sim::fault_set("HI_MPI_SYS_Bind", 0xA0008004, 1);
            venc_info_s i = info();
            int r = qf_vo_venc_init(&i, nullptr, nullptr);
            std::fflush(stdout);
            bool streaming = false;
            for (const auto &n : qft::thread_names(getpid())) streaming |= n == "venc_stream" || n.rfind("rtsp_", 0) == 0;
            std::exit(r == -1 && !streaming && !rtsptest::RtspConn().connected() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "failed with 0xa0008004!");
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    capture_stdout();
    return RUN_ALL_TESTS();
}
