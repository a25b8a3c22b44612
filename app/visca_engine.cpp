// The VISCA engine's state, its lock, the family and task registries, the camera commands'
// common frame and the 10 ms tick.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "qf_seam.h"
#include "visca_engine.h"

visca_info_s visca_info;
visca_info_s visca_attr;
sys_result_s visca_result;
uint8_t ViscaComIndex;
visca_ctrl_func_s visca_ctrl_func;

qf_seam_mutex<std::recursive_mutex> &visca_engine_lock()
{
    static qf_seam_mutex<std::recursive_mutex> m;
    return m;
}

visca_info_s visca_mirror_with_live_link(const visca_info_s &image)
{
    visca_info_s r = image;
    for (unsigned w = VISCA_LINK_WORD_FIRST; w <= VISCA_LINK_WORD_LAST; ++w)
        visca_word_set(r, w, visca_word_get(visca_info, w));
    return r;
}

void visca_mirror_take(const visca_info_s &image) { visca_info = visca_mirror_with_live_link(image); }

// ---- registries ------------------------------------------------------------------------------
// Zero-initialised before any registration runs, so tables register safely from static
// initialisers in any order.
namespace {

constexpr size_t KIND_COUNT = 4;
struct family_slot {
    pfn_visca_family_t pfn;
    const char *name;
};
family_slot g_families[KIND_COUNT][256];

constexpr size_t TASK_MAX = 16;
visca_task_s g_tasks[TASK_MAX];
size_t g_task_count;

}  // namespace

int qf_visca_family_register(std::span<const visca_family_s> families)
{
    std::lock_guard lk(visca_engine_lock());
    int r = 0;
    for (const visca_family_s &f : families) {
        const char *name = f.name ? f.name : "?";
        if (f.kind >= KIND_COUNT || !f.pfn_handle) {
            std::printf("**** VISCA family %s refused: bad row\n", name);
            r = -1;
            continue;
        }
        if (f.kind == VISCA_FAMILY_COMMAND && f.code >= 0xE0) {
            std::printf("**** VISCA family %s refused: command byte %02X is never answered\n", name, f.code);
            r = -1;
            continue;
        }
        family_slot &slot = g_families[f.kind][f.code];
        if (slot.pfn) {
            std::printf("**** VISCA family %s refused: code %02X already taken by %s\n", name, f.code, slot.name);
            r = -1;
            continue;
        }
        slot = {f.pfn_handle, name};
    }
    return r;
}

pfn_visca_family_t qf_visca_family_find(visca_family_kind kind, uint8_t code)
{
    if (kind >= KIND_COUNT) return nullptr;
    std::lock_guard lk(visca_engine_lock());
    return g_families[kind][code].pfn;
}

void qf_visca_family_unregister(visca_family_kind kind, uint8_t code)
{
    if (kind >= KIND_COUNT) return;
    std::lock_guard lk(visca_engine_lock());
    g_families[kind][code] = {};
}

int qf_visca_task_register(const visca_task_s &task)
{
    std::lock_guard lk(visca_engine_lock());
    if (!task.pfn_task || g_task_count >= TASK_MAX) {
        std::printf("**** VISCA task %s refused\n", task.name ? task.name : "?");
        return -1;
    }
    g_tasks[g_task_count++] = task;
    std::stable_sort(g_tasks, g_tasks + g_task_count,
                     [](const visca_task_s &a, const visca_task_s &b) { return a.order < b.order; });
    return 0;
}

// ---- routing and guards ----------------------------------------------------------------------
int visca_route(visca_block block, const uint8_t *bytes, uint32_t len)
{
    pfn_top_visca_ctrl_t f = nullptr;
    switch (block) {
    case VISCA_BLOCK_ISP: f = visca_ctrl_func.pfn_isp_visca_ctrl; break;
    case VISCA_BLOCK_VPSS: f = visca_ctrl_func.pfn_vpss_visca_ctrl; break;
    case VISCA_BLOCK_OSD: f = visca_ctrl_func.pfn_osd_visca_ctrl; break;
    case VISCA_BLOCK_VO: f = visca_ctrl_func.pfn_vo_visca_ctrl; break;
    }
    return f ? f(bytes, len) : 0;
}

bool visca_inhibit_clear(void) { return visca_info.u32InhibitA == 0 && visca_info.u32InhibitB == 0; }
bool visca_inhibit_a_clear(void) { return visca_info.u32InhibitA == 0; }

// ---- frames ----------------------------------------------------------------------------------
namespace {

// A packet copied into a zero-filled frame, so a handler may read any byte below
// VISCA_FRAME_MAX whatever the caller's buffer holds.
struct visca_frame {
    std::array<uint8_t, VISCA_FRAME_MAX> b{};
    visca_frame(const uint8_t *bytes, uint32_t len)
    {
        if (bytes) std::memcpy(b.data(), bytes, std::min<uint32_t>(len, VISCA_FRAME_MAX));
    }
};

}  // namespace

int qf_visca_cmd_set(const uint8_t *bytes, uint32_t len)
{
    std::lock_guard lk(visca_engine_lock());
    if (!bytes || len == 0) return -1;
    visca_frame f(bytes, len);
    uint8_t cc = f.b[3];
    // A command that holds no socket is taken before the socket check.
    if (const pfn_visca_family_t first = g_families[VISCA_FAMILY_NO_SOCKET][cc].pfn; first && first(f.b.data(), len) != 0)
        return 0;
    // Both sockets busy: Command Buffer Full before any other check.
    if (visca_info.socket1_busy == 1 && visca_info.socket2_busy == 1)
        return qf_visca_reply(cc, VISCA_REPLY_BUFFER_FULL);
    if (len > VISCA_FRAME_MAX) return qf_visca_reply(cc, VISCA_REPLY_LENGTH_ERROR);
    if (cc >= 0xE0) return 0;
    qf_visca_family_call(VISCA_FAMILY_COMMAND, cc, f.b.data(), len);  // none: no reply at all
    return 0;
}

int qf_visca_family_call(visca_family_kind kind, uint8_t code, const uint8_t *bytes, uint32_t len)
{
    if (kind >= KIND_COUNT || !bytes || len > VISCA_FRAME_MAX) return -1;
    std::lock_guard lk(visca_engine_lock());
    pfn_visca_family_t h = g_families[kind][code].pfn;
    if (!h) return -1;
    visca_frame f(bytes, len);
    h(f.b.data(), len);
    return 0;
}

// ---- the 10 ms tick ----------------------------------------------------------------------------
int qf_visca_run(void)
{
    {
        // Copied outside the engine's lock, as a command's copy is (visca_link.cpp).
        thread_local sys_result_s snap;
        sys_result_snapshot(snap);
        std::lock_guard lk(visca_engine_lock());
        visca_result = snap;
        for (size_t i = 0; i < g_task_count; ++i) g_tasks[i].pfn_task();
    }
    qf_sleep_ms(10);
    return 0;
}
