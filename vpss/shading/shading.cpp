// SHADING: entries, the switch, the calibration and the saving of its record.
#include "shading.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/file_util.h"
#include "qf_seam.h"
#include "sys_result.h"

namespace {

constexpr uint32_t SHADING_SAVE_MODE = 0644;

shading_attr_s shading_attr;
std::atomic<uint32_t> shading_state{0};
// One calibration or switch at a time: both channels may ask at once.
std::mutex shading_lock;

void record_build(shading_attr_s &rec, const mpi_isp_mesh_shading_table_s &tables)
{
    std::memset(&rec, 0, sizeof rec);
    rec.shading_enable = 1;
    rec.mesh_mode = 0;
    rec.mesh_scale = 1;
    rec.mesh_strength = 1024;
    for (auto &w : rec.mesh_weight) w = 5000;
    for (int c = 0; c < 3; ++c) std::memcpy(rec.mesh_table[c], tables.pu32Table[c], sizeof rec.mesh_table[c]);
}

int shading_en_locked(uint32_t on)
{
    mpi_isp_mesh_shading_attr_s attr;
    HI_S32 r = HI_MPI_ISP_GetMeshShadingAttr(0, &attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_ISP_GetMeshShadingAttr failed(0x%x)!\n", static_cast<unsigned>(r));
        return -1;
    }
    attr.bEnable = on == 1 ? 1 : 0;
    r = HI_MPI_ISP_SetMeshShadingAttr(0, &attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_ISP_SetMeshShadingAttr failed(0x%x)!\n", static_cast<unsigned>(r));
        return -1;
    }
    shading_state = attr.bEnable == 1 ? ONOFF_ON : ONOFF_OFF;
    return 0;
}

int correction_locked(void)
{
    mpi_video_frame_info_s frame{};
    if (calCaptureRaw(0, VI_RAW_CHN, &frame) != 0) {
        std::puts("calCaptureRaw failed!");
        calRestorEnv(0, VI_RAW_CHN);
        return -1;
    }
    std::unique_ptr<HI_U32[]> t[3];
    for (auto &p : t) {
        p.reset(new (std::nothrow) HI_U32[ISP_MLSC_NODES]);
        if (!p) {
            std::puts("stMeshShadingTable malloc failure !");
            calRestorEnv(0, VI_RAW_CHN);
            return -1;
        }
    }
    mpi_isp_mesh_shading_table_s tables{{t[0].get(), t[1].get(), t[2].get()}};
    if (calCalibrateShading(&frame, &tables) != 0) {
        std::puts("calCalibrateSharding failed!");
        calRestorEnv(0, VI_RAW_CHN);
        return -1;
    }
    calRestorEnv(0, VI_RAW_CHN);

    static shading_attr_s rec;  // only one calibration runs at a time
    record_build(rec, tables);
    mpi_isp_mesh_shading_attr_s attr;
    std::memcpy(&attr, &rec, sizeof attr);
    HI_S32 r = HI_MPI_ISP_SetMeshShadingAttr(0, &attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_ISP_SetMeshShadingAttr failed(0x%x)!\n", static_cast<unsigned>(r));
        return -1;
    }
    shading_state = ONOFF_ON;
    // The new tables are in use; a record that could not be kept is still a failed calibration.
    return qf_shading_correction_save(&rec);
}

}  // namespace

int qf_shading_vpss_register(void)
{
    const vpss_shading_exp_s exp{qf_shading_init,      qf_shading_visca_ctrl, qf_shading_private_ctrl, qf_shading_fac_ctrl,
                                 qf_shading_run,       qf_shading_attr_set,   qf_shading_attr_get};
    return qf_vpss_shading_register_callback(&exp);
}

int qf_shading_vpss_unregister(void) { return qf_vpss_shading_unregister_callback(); }

int qf_shading_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::memcpy(&shading_attr, slice, sizeof shading_attr);
    return 0;
}

int qf_shading_attr_get(void *dest)
{
    if (!dest) return -1;
    std::memcpy(dest, &shading_attr, sizeof shading_attr);
    return 0;
}

int qf_shading_init(void *, void *, void *)
{
    std::lock_guard lk(shading_lock);
    mpi_isp_mesh_shading_attr_s attr;
    std::memcpy(&attr, &shading_attr, sizeof attr);
    HI_S32 r = HI_MPI_ISP_SetMeshShadingAttr(0, &attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_ISP_SetMeshShadingAttr failed(0x%x)!\n", static_cast<unsigned>(r));
        return -1;
    }
    shading_state = shading_attr.shading_enable == 1 ? ONOFF_ON : ONOFF_OFF;
    shading_en_locked(0);  // the correction starts off
    return 0;
}

int qf_shading_en(uint32_t on)
{
    std::unique_lock lk(shading_lock, std::try_to_lock);
    if (!lk.owns_lock()) return -1;  // a calibration is running
    return shading_en_locked(on);
}

int qf_shading_correction(void)
{
    std::unique_lock lk(shading_lock, std::try_to_lock);
    if (!lk.owns_lock()) return -1;  // one is running already
    return correction_locked();
}

int qf_shading_correction_save(const shading_attr_s *record)
{
    if (!record) return -1;
    if (qf_file_write_atomic(qf_path(SHADING_FILE), record, sizeof *record, SHADING_SAVE_MODE) != 0) {
        std::puts("**** Shading correction value write failed!");
        return -1;
    }
    return 0;
}

int qf_shading_visca_ctrl(const uint8_t *, uint32_t, void *) { return 0; }

int qf_shading_private_ctrl(const uint8_t *frame, uint32_t len)
{
    if (!frame || len < 3) return 0;
    if (frame[2] == 1) {
        int r = qf_shading_correction();
        if (r == -1) std::puts("**** Shading correction failed!");
        return r;
    }
    if (frame[2] == 2) {
        int r = qf_shading_en(len > 3 ? frame[3] : 0);
        if (r == -1) std::puts("**** Shading enable set failed!");
        return r;
    }
    return 0;
}

int qf_shading_fac_ctrl(const uint8_t *frame, uint32_t len, uint32_t, void *)
{
    if (!frame || len < 4 || frame[1] != 0xB4 || frame[2] != 0x01 || frame[3] != 0x80) return 0;
    int r = qf_shading_correction();
    if (r == -1) std::puts("**** Shading correction failed!");
    return r;
}

int qf_shading_run(void *, void *area)
{
    if (area) {
        const shading_result_s res{shading_state.load()};
        sys_result_publish(*static_cast<shading_result_s *>(area), res);
    }
    return 0;
}

uint32_t qf_shading_state(void) { return shading_state; }
