// The defect-pixel correction sub-block.
#include "dpc.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "block_entries.h"
#include "base/file_util.h"
#include "block_tables.h"
#include "isp/isp_block.h"
#include "mpi/mpi_isp_dpc.h"
#include "qf_seam.h"
#include "sys_result.h"

dpc_attr_s dpc_attr;
dpc_result_s dpc_result;

namespace {

constexpr const char *kDpcFile = "/qf/fac/dpc";
// Frames past the calibration's own time limit after which it is taken as failed, should the
// platform never say so.
constexpr uint32_t kCalibMarginFrames = 50;

// The platform attribute is read, changed and written back from the frame thread and the command
// threads: one lock around each read-modify-write.
std::mutex dpc_lock;
std::atomic<uint8_t> DpcComIndex{0};
std::atomic<bool> calibrating{false};
uint32_t calib_frames = 0;             // frames since the start (frame thread, under dpc_lock)
std::atomic<bool> div0_reported{false};
std::atomic<ae_result_s *> dpc_info{nullptr};

// The records hold two tables of 4095 pixels: on the heap, never on a thread's stack. Never
// freed: the frame thread may still run a frame while the process exits.
mpi_isp_dp_attr_s *const dp_attr = new mpi_isp_dp_attr_s{};
mpi_isp_dp_calibrate_s *const dp_calib = new mpi_isp_dp_calibrate_s{};

void reply(uint8_t status)
{
    const uint8_t msg[6] = {0x51, 0xBA, 0x01, 0x80, status, 0xFF};
    if (app_entries.pfn_socket_return) app_entries.pfn_socket_return(DpcComIndex, msg, sizeof msg);
}

// The factory table into the attribute: only a whole file (count, then exactly that many
// entries, at most a table's worth) is used; otherwise the platform's table stays.
void table_load(mpi_isp_dp_attr_s &a)
{
    const std::string path = qf_path(kDpcFile);
    std::vector<uint32_t> buf(1 + ISP_DPC_TABLE_MAX + 1);
    const long got = qf_file_read(path, buf.data(), buf.size() * 4);
    if (got < 0) {
        std::puts("read dpc file failed");
        return;
    }
    const uint32_t n = got >= 4 ? buf[0] : 0;
    if (got < 4 || n > ISP_DPC_TABLE_MAX || static_cast<uint64_t>(got) != 4 + 4ull * n) {
        std::printf("dpc file %s holds %ld bytes, not a table: kept the loaded one\n", kDpcFile, got);
        return;
    }
    a.u32Count = n;  // bright pixels only: the calibration finds those
    std::memcpy(a.au32BrightTable, buf.data() + 1, 4ull * n);
    dpc_result.bad_pixel_count = n;
}

void qf_dpc_attrpara_init()
{
    std::lock_guard lk(dpc_lock);
    if (HI_MPI_ISP_GetDPCalibrate(IspDev, dp_calib) == 0) {
        dp_calib->bEnable = dpc_attr.calib[0];
        HI_MPI_ISP_SetDPCalibrate(IspDev, dp_calib);
    }
    mpi_isp_dp_attr_s &a = *dp_attr;
    if (HI_MPI_ISP_GetDPAttr(IspDev, &a) != 0) {
        std::puts(">>>> DP PARA GET failed!");
        return;
    }
    a.bEnableDynamic = dpc_attr.dyn_enable;
    a.u32Slope = dpc_attr.dyn_slope & 0xFFFF;
    a.u32Thresh = dpc_attr.dyn_thresh & 0xFFFF;
    a.u32LineThresh = dpc_attr.dyn_line_thresh & 0xFFFF;
    a.u32HpThresh = dpc_attr.dyn_hp_thresh & 0xFFFF;
    a.u32BlendRatio = dpc_attr.dyn_blend & 0xFF;
    a.bEnableStatic = dpc_attr.static_enable;
    a.bShow = dpc_attr.show;
    table_load(a);
    if (HI_MPI_ISP_SetDPAttr(IspDev, &a) != 0) std::puts(">>>> DP PARA SET failed!");
}

void qf_dpc_task()
{
    const ae_result_s *ae = dpc_info;
    if (!ae) return;
    uint32_t slope, thresh;
    const uint32_t gain = sys_result_word(*ae, AE_WORD_GAIN), wdr_switch = sys_result_word(*ae, AE_WORD_WDR_SWITCH);
    qf_dpc_strength(gain & 0xFFFF, wdr_switch & 0xFFFF, &slope, &thresh);
    std::lock_guard lk(dpc_lock);
    mpi_isp_dp_attr_s &a = *dp_attr;
    if (HI_MPI_ISP_GetDPAttr(IspDev, &a) != 0) {
        std::puts(">>>> DP TASK GET failed!");
        return;
    }
    a.u32Slope = slope & 0xFFFF;
    a.u32Thresh = thresh & 0xFFFF;
    if (HI_MPI_ISP_SetDPAttr(IspDev, &a) != 0) std::puts(">>>> DP TASK SET failed!");
}

void qf_dpc_check_init()
{
    std::puts("dp check start,please wait!");
    std::lock_guard lk(dpc_lock);
    mpi_isp_dp_calibrate_s &c = *dp_calib;
    if (HI_MPI_ISP_GetDPCalibrate(IspDev, &c) != 0) {
        std::puts("dp check start failed!");
        reply(0x00);
        return;
    }
    c.bEnable = dpc_attr.calib[0];
    c.bEnableDetect = dpc_attr.calib[1];
    c.enStaticDPType = dpc_attr.calib[2];
    c.u32StartThresh = dpc_attr.calib[3] & 0xFF;
    c.u32CountMax = dpc_attr.calib[4] & 0xFFFF;
    c.u32CountMin = dpc_attr.calib[5] & 0xFFFF;
    c.u32TimeLimit = dpc_attr.calib[6] & 0xFFFF;
    if (HI_MPI_ISP_SetDPCalibrate(IspDev, &c) != 0) {
        // The platform refused to start: the factory hears it at once, as a failed calibration.
        std::puts("dp check start failed!");
        calibrating = false;
        reply(0x00);
        return;
    }
    calib_frames = 0;
    calibrating = true;
}

// The calibration's outcome, once per frame while it runs (frame thread, under dpc_lock).
void qf_dpc_check_task()
{
    mpi_isp_dp_calibrate_s &c = *dp_calib;
    const bool read = HI_MPI_ISP_GetDPCalibrate(IspDev, &c) == 0;
    ++calib_frames;
    const bool overdue = calib_frames > (dpc_attr.calib[6] & 0xFFFF) + kCalibMarginFrames;
    if (read && c.enStatus == ISP_DPC_CAL_SUCCESS) {
        calibrating = false;
        const uint32_t n = c.u16Count <= ISP_DPC_TABLE_MAX ? c.u16Count : ISP_DPC_TABLE_MAX;
        dpc_result.bad_pixel_count = n;
        std::puts("---------------------------");
        std::puts("dp check success!");
        std::printf("bad pixels num:%d\n", static_cast<int>(n));
        std::printf("FinishThresh:%d\n", static_cast<int>(c.u32FinishThresh));
        std::vector<uint32_t> file(1 + n);
        file[0] = n;
        std::memcpy(file.data() + 1, c.au32Table, 4ull * n);
        // Whole or not at all: a failed write keeps the old table and says so.
        if (qf_file_write_atomic(qf_path(kDpcFile), file.data(), file.size() * 4, 0640) != 0) {
            std::puts(" open dpc file error ");
            reply(0x00);
            return;
        }
        std::puts("dpc data write file success!");
        reply(0x01);
    } else if ((read && c.enStatus == ISP_DPC_CAL_FAILED) || overdue) {
        calibrating = false;
        std::puts("---------------------------");
        std::puts("dp check failed!");
        std::printf("FinishThresh:%d\n", static_cast<int>(c.u32FinishThresh));
        std::printf("TimeLimit:%d\n", static_cast<int>(c.u32TimeLimit));
        reply(0x00);
    }
}

}  // namespace

int32_t qf_dpc_calc_linearval(int32_t distance, int32_t span, int32_t from, int32_t to)
{
    if (span == 0) {
        // Knots that do not rise would say so every frame: once is enough.
        if (!div0_reported.exchange(true)) std::printf("%s err,div 0 !!\n", "qf_dpc_calc_linearval");
        return 0;
    }
    if (distance <= 0) return from;
    if (distance > span) return to;
    const int64_t d = distance, s = span, f = from, t = to;
    if (to > from) {
        const int64_t r = f + d * (t - f) / s;
        return static_cast<int32_t>(r < t ? r : t);
    }
    const int64_t r = f - d * (f - t) / s;
    return static_cast<int32_t>(r > t ? r : t);
}

void qf_dpc_strength(uint32_t gain, uint32_t wdr_switch, uint32_t *slope, uint32_t *thresh)
{
    const int set = wdr_switch == 2 ? 0 : 1;
    const uint32_t *k = dpc_attr.dpc_gain_knot;
    int level = 1;
    while (level < 15 && gain >= k[level]) ++level;
    int32_t span = static_cast<int32_t>(k[level] - k[level - 1]);
    int32_t distance;
    if (gain >= k[15]) {
        level = 15;
        span = static_cast<int32_t>(k[15] - k[14]);
        distance = span;
    } else if (gain > k[0]) {
        const int64_t d = static_cast<int64_t>(gain) - k[level - 1];
        distance = static_cast<int32_t>(d < 0 ? -d : d);
    } else {
        level = 1;
        span = static_cast<int32_t>(k[1] - k[0]);
        distance = 0;
    }
    const auto lin = [&](const uint32_t(&t)[2][16]) {
        return static_cast<uint32_t>(qf_dpc_calc_linearval(distance, span, static_cast<int32_t>(t[set][level - 1]),
                                                           static_cast<int32_t>(t[set][level])));
    };
    *slope = lin(dpc_attr.dpc_slope_table);
    *thresh = lin(dpc_attr.dpc_thresh_table);
}

bool qf_dpc_calibrating(void) { return calibrating; }

int qf_dpc_init(void *, void *, void *)
{
    qf_dpc_attrpara_init();
    return 0;
}

int qf_dpc_visca_ctrl(const uint8_t *, uint32_t, void *) { return 0; }

int qf_dpc_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 3) return 0;
    if (cmd[2] == 1) qf_dpc_check_init();
    else if (cmd[2] == 2) qf_dpc_task();
    return 0;
}

int qf_dpc_fac_ctrl(const uint8_t *cmd, uint32_t len, uint32_t channel, void *)
{
    if (!cmd || len < 5) return 0;
    if (cmd[0] != 'Q' || cmd[1] != 0xBA || cmd[3] != 0x80) return 0;
    if (cmd[2] == 0x01) {
        // The result goes to the channel that started the calibration, whatever comes between.
        DpcComIndex = static_cast<uint8_t>(channel & 0xFF);
        qf_dpc_check_init();
    } else if (cmd[2] == 0x02) {
        if (cmd[4] == 1) qf_dpc_enable(1);
        else if (cmd[4] == 2) qf_dpc_enable(0);
    }
    return 0;
}

int qf_dpc_enable(int on)
{
    std::lock_guard lk(dpc_lock);
    mpi_isp_dp_attr_s &a = *dp_attr;
    if (HI_MPI_ISP_GetDPAttr(IspDev, &a) != 0) {
        std::puts(">>>> DP PARA GET failed!");
        return -1;
    }
    a.bEnableDynamic = on ? 1 : 0;
    a.bEnableStatic = on ? 1 : 0;
    table_load(a);
    if (HI_MPI_ISP_SetDPAttr(IspDev, &a) != 0) {
        std::puts(">>>> DP PARA SET failed!");
        return -1;
    }
    return 0;
}

int qf_dpc_run(void *info, void *result)
{
    if (info) dpc_info = *static_cast<ae_result_s *const *>(info);
    qf_dpc_task();
    if (calibrating) {
        std::lock_guard lk(dpc_lock);
        qf_dpc_check_task();
    }
    if (result) sys_result_publish(*static_cast<dpc_result_s *>(result), dpc_result);
    return 0;
}

int qf_dpc_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::lock_guard lk(dpc_lock);
    std::memcpy(&dpc_attr, slice, sizeof dpc_attr);
    return 0;
}

int qf_dpc_attr_get(void *dest)
{
    if (!dest) return -1;
    std::lock_guard lk(dpc_lock);
    std::memcpy(dest, &dpc_attr, sizeof dpc_attr);
    return 0;
}

int qf_dpc_isp_register(void)
{
    const isp_dpc_exp_s table = {qf_dpc_init, qf_dpc_visca_ctrl, qf_dpc_private_ctrl, qf_dpc_fac_ctrl,
                                 qf_dpc_run,  qf_dpc_attr_set,   qf_dpc_attr_get};
    return qf_isp_dpc_register_callback(&table) != 0 ? -1 : 0;
}

int qf_dpc_isp_unregister(void) { return qf_isp_dpc_unregister_callback(); }
