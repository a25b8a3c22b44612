// The diagnostic focus scan: from the bottom of the search range upward in steps of 4, one
// record of the sharpness measures per frame, dumped to "/home/1.txt" (the zoom position, then
// the records, every value big-endian).
#include <cstdio>

#include "base/file_util.h"
#include "base/ipc_log.h"
#include "isp/af/autofocus.h"
#include "qf_seam.h"

namespace {

autofocus_state_s &S = g_autofocus;

constexpr uint32_t kScanStep = 4;

void put_be(std::vector<uint8_t> &out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file is written whole (header and records so far), so it never holds a torn scan or the
// tail of a longer earlier one.
bool scan_write()
{
    return qf_file_write_atomic(qf_path(AF_SCAN_FILE), S.scan_data.data(), S.scan_data.size(), 0640) == 0;
}

}  // namespace

void autofocus_scan_start(void)
{
    const auto &L = S.stAutoFocusFunc;
    const uint32_t lo = S.afruninfo.focus_min, hi = S.afruninfo.focus_max;
    const uint32_t zoom = L.pfn_zoom_now_get ? L.pfn_zoom_now_get() : 0;
    if (L.pfn_fz_direct) L.pfn_fz_direct(lo & 0xFFFF, zoom & 0xFFFF);
    S.scan_data.clear();
    put_be(S.scan_data, (L.pfn_zoom_now_get ? L.pfn_zoom_now_get() : zoom) & 0xFFFF, 2);
    S.scan_file_ok = scan_write();
    if (!S.scan_file_ok) {
        std::printf("creat file wrong!\n");
        std::fflush(stdout);
    }
    // A focus that never reaches the top (a lens that will not move) still ends the scan.
    S.scan_records_max = (hi > lo ? (hi - lo) / kScanStep : 0) + 16;
    S.scan_active = true;
    AF_SetPriId(LENS_TASK_FOCUS_SCAN);
}

void autofocus_scan_step(void)
{
    Init_frame_delay(0);
    const auto &L = S.stAutoFocusFunc;
    const uint32_t f = L.pfn_focus_now_get ? L.pfn_focus_now_get() : 0;
    const size_t records = S.scan_data.empty() ? 0 : (S.scan_data.size() - 2) / 24;
    if (f >= S.afruninfo.focus_max || records >= S.scan_records_max) {
        AF_SetPriId(LENS_TASK_START);
        autofocus_scan_finish();
        AF_POST("scan over\n");
        return;
    }
    const sharpness_s &n = S.nowDef;
    for (uint32_t v : {n.sum_v1, n.sum_v2, n.sum_h1, n.sum_h2, n.mix1, n.mix2}) put_be(S.scan_data, v, 4);
    AF_FZ_run(kScanStep, S.InitInfo.focus_up_dir);
}

void autofocus_scan_finish(void)
{
    if (!S.scan_active) return;
    S.scan_active = false;
    if (S.scan_file_ok && !scan_write()) {
        std::printf("creat file wrong!\n");
        std::fflush(stdout);
    }
    S.scan_data.clear();
}
