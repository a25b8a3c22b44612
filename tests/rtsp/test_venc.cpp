// The encoder sub-block's entries against the simulated encoder channel: the channel record at
// bring-up, the re-size that power, video-format and WDR commands apply, its messages when the
// platform refuses, the stream thread's checks, and the attribute slice. Bring-up starts the
// RTSP server on port 554, so the test runs in its own network namespace.
#include <gtest/gtest.h>

#include <csignal>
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

std::vector<std::string> venc_calls()
{
    std::vector<std::string> r;
    for (const auto &e : sim::journal_entries("HI_MPI_VENC_")) r.push_back(e.call);
    return r;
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
    std::lock_guard lk(rtsp_server_lock);
    EXPECT_EQ(g_uivencframe, 30u);
}

TEST_F(Venc, ChannelRecord)
{
    // 4096 kbit/s CBR, one I frame a second, a stream buffer of twice the picture.
    EXPECT_EQ(sim::object_get("venc.chn0"),
              "type=96 max=1944x1096 buf=4147200 profile=0 byframe=1 pic=1920x1080 rc=1 gop=30 stat=1 src=30 dst=30 "
              "bitrate=4096 fluct=1 gopmode=0 ipqp=2");
}

struct CommandCase {
    const char *name;
    const char *hex;
    std::vector<std::string> calls;
};

const std::vector<std::string> kResize = {"HI_MPI_VENC_StopRecvPic", "HI_MPI_VENC_GetChnAttr", "HI_MPI_VENC_SetChnAttr",
                                          "HI_MPI_VENC_StartRecvPic"};

class VencCommands : public Venc, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(VencCommands, Route)
{
    const CommandCase &tc = GetParam();
    qft::Bytes cmd = qft::hex_bytes(tc.hex);
    EXPECT_EQ(qf_vo_venc_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()), &sys_result.venc), 0);
    EXPECT_EQ(venc_calls(), tc.calls);
    EXPECT_EQ(sys_result.venc.word, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VencCommands,
    ::testing::Values(CommandCase{"video_format", "81 01 04 24 72 00 08 FF", kResize},
                      CommandCase{"wide_dynamic_range", "81 01 04 3D 02 FF", kResize},
                      CommandCase{"power_on", "81 01 04 00 02 FF", kResize},
                      CommandCase{"power_off", "81 01 04 00 03 FF", {"HI_MPI_VENC_StopRecvPic"}},
                      CommandCase{"power_other", "81 01 04 00 04 FF", {}},
                      CommandCase{"other_register", "81 01 04 24 52 00 02 FF", {}},
                      CommandCase{"digital_zoom", "81 01 04 06 02 FF", {}}, CommandCase{"short", "81 01", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Venc, ResizeTakesTheInputSizeAndTheSensorRate)
{
    set_input(1280, 720, 25, 25);
    qft::Bytes cmd = qft::hex_bytes("81 01 04 24 72 00 08 FF");
    qf_vo_venc_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()), nullptr);
    EXPECT_EQ(sim::object_get("venc.chn0"),
              "type=96 max=1944x1096 buf=4147200 profile=0 byframe=1 pic=1280x720 rc=1 gop=25 stat=1 src=25 dst=25 "
              "bitrate=4096 fluct=1 gopmode=0 ipqp=2");
    {
        std::lock_guard lk(rtsp_server_lock);
        EXPECT_EQ(g_uivencframe, 25u);
    }
    // The description announces the new rate.
    rtsptest::RtspConn c;
    auto d = c.request("DESCRIBE", "rtsp://127.0.0.1/stream1");
    ASSERT_TRUE(d);
    EXPECT_NE(d->body.find("a=framerate:25 \r\n"), std::string::npos) << d->body;
}

TEST_F(Venc, ASensorRateOfZeroFallsBackToTheInputRate)
{
    set_input(1920, 1080, 50, 0);
    venc_visca_ctrl();
    EXPECT_NE(sim::object_get("venc.chn0").find("gop=50 stat=1 src=50 dst=50"), std::string::npos);
}

TEST_F(Venc, RefusalsArePrintedAndTheRestGoesOn)
{
    sim::fault_set("HI_MPI_VENC_StopRecvPic", 0xA0008012, 1);
    sim::fault_set("HI_MPI_VENC_GetChnAttr", 0xA0008005, 1);
    sim::fault_set("HI_MPI_VENC_SetChnAttr", 0xA0008003, 1);
    sim::fault_set("HI_MPI_VENC_StartRecvPic", 0xA0008009, 1);
    size_t mark = printed().size();
    EXPECT_EQ(venc_visca_ctrl(), 0);
    EXPECT_EQ(venc_calls(), kResize);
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
    EXPECT_TRUE(venc_calls().empty());
    // Channel 0 exists already: the platform's code comes back.
    size_t mark = printed().size();
    EXPECT_EQ(static_cast<uint32_t>(SAMPLE_COMM_VENC_Start(0, 0, 0)), 0xA0008004u);
    EXPECT_TRUE(printed_since(mark, "HI_MPI_VENC_CreateChn [0] faild with 0xa0008004!\n"));
}

TEST_F(Venc, AttributeSliceAndPrivateEntry)
{
    const venc_attr_s in{0x12345678};
    EXPECT_EQ(qf_vo_venc_attr_set(&in), 0);
    venc_attr_s out{};
    EXPECT_EQ(qf_vo_venc_attr_get(&out), 0);
    EXPECT_EQ(out.word, 0x12345678u);
    EXPECT_EQ(qf_vo_venc_attr_set(nullptr), 0);
    EXPECT_EQ(qf_vo_venc_attr_get(nullptr), 0);
    const uint8_t frame[4] = {0x40, 0, 2, 1};
    EXPECT_EQ(qf_vo_venc_private_ctrl(frame, sizeof frame), 0);
}

TEST(VencRegistration, TableGoesToTheVoBlock)
{
    ASSERT_EQ(qf_venc_vo_register(), 0);
    EXPECT_EQ(vo_venc_exp.pfn_init, &qf_vo_venc_init);
    EXPECT_EQ(vo_venc_exp.pfn_visca_ctrl, &qf_vo_venc_visca_ctrl);
    EXPECT_EQ(vo_venc_exp.pfn_private_ctrl, &qf_vo_venc_private_ctrl);
    EXPECT_EQ(vo_venc_exp.pfn_attr_set, &qf_vo_venc_attr_set);
    EXPECT_EQ(vo_venc_exp.pfn_attr_get, &qf_vo_venc_attr_get);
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
            std::exit(r == -1 && gs_VencPid == pthread_t{} && g_uivencframe == 0 ? 0 : 1);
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
