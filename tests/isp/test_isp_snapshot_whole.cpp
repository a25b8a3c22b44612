// Snapshots of sys_result taken while AF, AWB and DPC publish every frame: each of their areas in
// every snapshot is the record of one publication, never the head of one with the tail of another.
// The ISP block runs in-process on the stepped clock with the AN41908 driver. The lens zooms from
// end to end with the focus mode toggled every frame, so consecutive AF records differ at both ends
// (the mode in the first word, the zoom and focus further on); the light's colour moves, so the
// white-balance levels follow. Reader threads take snapshots as fast as they can. What was
// published is kept by wrappers around the three run entries in the ISP block's tables: the frame
// thread is each area's only writer, so an area as its run left it is the record it published.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ae_rig.h"
#include "isp/af/motor.h"
#include "receive_thread.h"

namespace {

template <typename Area>
std::string bytes(const Area &a)
{
    return std::string(reinterpret_cast<const char *>(&a), sizeof a);
}

// ---- what was published ----------------------------------------------------------------------
struct Published {
    std::mutex mu;
    std::set<std::string> af, awb, dpc;
};
Published published;
pfn_run_t af_run, awb_run, dpc_run;

template <typename Area>
int run_kept(pfn_run_t run, std::set<std::string> &kept, void *info, void *area)
{
    const int r = run(info, area);
    std::lock_guard lk(published.mu);
    if (area) kept.insert(bytes(*static_cast<const Area *>(area)));
    return r;
}
int af_kept(void *info, void *area) { return run_kept<af_result_s>(af_run, published.af, info, area); }
int awb_kept(void *info, void *area) { return run_kept<awb_result_s>(awb_run, published.awb, info, area); }
int dpc_kept(void *info, void *area) { return run_kept<dpc_result_s>(dpc_run, published.dpc, info, area); }

// Puts the wrappers in the ISP block's tables (between frames: the frame thread waits for the next
// one), after keeping the areas as they stand.
void keep_publications()
{
    {
        std::lock_guard lk(published.mu);
        published.af.insert(bytes(sys_result.af));
        published.awb.insert(bytes(sys_result.awb));
        published.dpc.insert(bytes(sys_result.dpc));
    }
    isp_af_exp_s af = isp_af_exp;
    isp_awb_exp_s awb = isp_awb_exp;
    isp_dpc_exp_s dpc = isp_dpc_exp;
    af_run = af.pfn_run, awb_run = awb.pfn_run, dpc_run = dpc.pfn_run;
    ASSERT_TRUE(af_run && awb_run && dpc_run);
    af.pfn_run = af_kept, awb.pfn_run = awb_kept, dpc.pfn_run = dpc_kept;
    ASSERT_EQ(qf_isp_af_register_callback(&af), 0);
    ASSERT_EQ(ipc_isp_awb_register_callback(&awb), 0);
    ASSERT_EQ(qf_isp_dpc_register_callback(&dpc), 0);
}

// ---- the camera's side -----------------------------------------------------------------------
int frames = 0;

void frame()
{
    sim::SceneParams p = sim::scene_params();
    p.colour_temp_k = 3000 + 40 * (frames++ % 100);
    sim::scene_params_set(p);
    ASSERT_EQ(sim::frames_step(1), 1u);
}

// A lens command on a receive thread: frames go on while it waits for the lens. It goes to the AF
// entry without an area, so the frame thread stays each area's only writer here (what a command
// publishes itself is the completion tests' to check).
int visca(std::vector<uint8_t> cmd)
{
    const qft::Received r = qft::on_receive_thread(
        [cmd] { return isp_af_exp.pfn_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()), nullptr); }, 3000, [](int n) {
            for (int i = 0; i < n; ++i) frame();
        });
    EXPECT_NE(r.frames, -1) << "the lens command still waited after 3000 frames";
    return r.result;
}

// Zooms toward one end, the focus mode toggled before every frame, until the published zoom
// position stands at the end.
bool zoom_to_end(bool tele)
{
    const uint32_t end = tele ? 0x4000 : 0;
    if (visca({0x81, 1, 4, 0x07, static_cast<uint8_t>(tele ? 0x21 : 0x31), 0xFF}) != 0) return false;
    for (int n = 0; n < 3000 && sys_result_word(sys_result.af, AF_WORD_ZOOM_POSITION) != end; ++n) {
        if (visca({0x81, 1, 4, 0x38, 0x10, 0xFF}) != 0) return false;
        frame();
        if (testing::Test::HasFatalFailure()) return false;
    }
    const bool reached = sys_result_word(sys_result.af, AF_WORD_ZOOM_POSITION) == end;
    return visca({0x81, 1, 4, 0x07, 0x00, 0xFF}) == 0 && reached;
}

// ---- the readers -----------------------------------------------------------------------------
// Takes snapshots until stopped, keeping each area whenever it differs from the last one kept.
class Reader {
public:
    Reader() : thread_([this] { run(); }) {}
    ~Reader() { stop(); }
    void stop()
    {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::string> af, awb, dpc;
    uint64_t snapshots = 0;

private:
    template <typename Area>
    static void keep(std::vector<std::string> &kept, Area &last, const Area &now)
    {
        if (!kept.empty() && std::memcmp(&last, &now, sizeof now) == 0) return;
        last = now;
        kept.push_back(bytes(now));
    }
    void run()
    {
        auto s = std::make_unique<sys_result_s>();
        af_result_s last_af{};
        awb_result_s last_awb{};
        dpc_result_s last_dpc{};
        while (!done_) {
            sys_result_snapshot(*s);
            keep(af, last_af, s->af);
            keep(awb, last_awb, s->awb);
            keep(dpc, last_dpc, s->dpc);
            ++snapshots;
        }
    }
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The records seen that were never published (each a mix of two publications).
size_t mixes(const std::vector<std::string> &seen, const std::set<std::string> &kept, std::string *first)
{
    size_t n = 0;
    for (const std::string &r : seen)
        if (!kept.count(r) && n++ == 0) *first = r;
    return n;
}

std::string af_text(const std::string &r)
{
    if (r.size() != sizeof(af_result_s)) return "";
    af_result_s a;
    std::memcpy(&a, r.data(), sizeof a);
    return "focus mode " + std::to_string(a.autofocus.af_mode) + ", zoom " + std::to_string(a.zoomtrack.zoom_position) +
           ", focus " + std::to_string(a.zoomtrack.focus_position);
}

TEST(IspSnapshot, EachAreaIsOneRecordWhileAfAwbAndDpcPublishEveryFrame)
{
    ae_rig::bring_up_with_lens();
    ae_rig::scene(sim::SceneLayout::chart);
    sim::frames_step(30);
    keep_publications();

    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < 2; ++i) readers.push_back(std::make_unique<Reader>());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(zoom_to_end(true)) << "round " << round;
        ASSERT_TRUE(zoom_to_end(false)) << "round " << round;
    }
    for (auto &r : readers) r->stop();

    std::lock_guard lk(published.mu);
    // The check means something only when the records moved from frame to frame and the readers
    // ran throughout (the lens passes each zoom position four times, in either focus mode).
    ASSERT_GE(published.af.size(), static_cast<size_t>(frames / 4)) << frames << " frames";
    ASSERT_GE(published.awb.size(), 20u) << "the white balance hardly moved";
    for (const auto &r : readers) {
        ASSERT_GE(r->snapshots, static_cast<uint64_t>(frames)) << "a reader hardly ran";
        std::string first;
        const size_t af = mixes(r->af, published.af, &first);
        EXPECT_EQ(af, 0u) << "of " << r->af.size() << " AF areas seen; the first: " << af_text(first);
        EXPECT_EQ(mixes(r->awb, published.awb, &first), 0u) << "of " << r->awb.size() << " AWB areas seen";
        EXPECT_EQ(mixes(r->dpc, published.dpc, &first), 0u) << "of " << r->dpc.size() << " DPC areas seen";
    }
}

}  // namespace
