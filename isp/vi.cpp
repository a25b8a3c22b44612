// The VI sub-block: bring-up of the ISP and the video input, its re-initialisation on the
// video-format and CAM_WD commands, and the VI area.
#include <cstdio>
#include <cstring>

#include "value_sets.h"
#include "isp_block.h"
#include "base/qf_math.h"
#include "isp_vi.h"
#include "mpi/mpi_isp.h"
#include "mpi/mpi_sys.h"
#include "sensor_table.h"
#include "sys_result.h"
#include "visca_field.h"

totalvi_attr_s totalvi_attr;
vi_attr_s vi_attr;
vi_result_s vi_result;
sns_result_s *vi_info = nullptr;

const uint32_t VI_DEV_ATTR_LVDS_BASE[37] = {
    6, 0, 0xFFF00000, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4, 1, 1, 0, 0, 1, 0, 0, 1920, 0,
    0, 1080, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1920, 1080, 1920, 1080, 0, 0, 0,
};

namespace {

constexpr VI_DEV videv = 0;

// What the input runs with since its last set-up that succeeded: a format command that asks for
// the same set and WDR mode leaves it capturing.
struct {
    bool up = false;
    vi_attr_s attr{};
    uint32_t wdr = 0;
} g_running;

void publish(void *area)
{
    if (area && area != &vi_result) sys_result_publish(*static_cast<vi_result_s *>(area), vi_result);
}

mpi_isp_pub_attr_s pub_attr()
{
    mpi_isp_pub_attr_s p{};
    p.stWndRect = {0, 0, vi_attr.width, vi_attr.height};
    p.stSnsSize = {vi_attr.width, vi_attr.height};
    p.f32FrameRate = static_cast<HI_FLOAT>(vi_attr.frame_rate);
    p.enBayer = BAYER_GBRG;
    return p;
}

// The ISP and video-input WDR mode from the sensor's published switch and type.
uint32_t wdr_mode()
{
    const sns_result_s sns = sys_result_read(vi_info);
    if (!vi_info || sns.wdr_switch == ONOFF_OFF || sns.wdr_type == WDR_NONE) return ISP_WDR_MODE_NONE;
    return sns.wdr_type == WDR_TWO_FRAME ? ISP_WDR_MODE_2TO1_LINE : ISP_WDR_MODE_3TO1_LINE;
}

bool running_as_asked(const vi_attr_s &attr)
{
    return g_running.up && std::memcmp(&g_running.attr, &attr, sizeof attr) == 0 && g_running.wdr == wdr_mode();
}

// The ISP's WDR mode, then its public attributes for the configured size and rate.
HI_S32 isp_mode_set(const mpi_isp_wdr_mode_s &wdr, const char *caller)
{
    const mpi_isp_pub_attr_s pub = pub_attr();
    HI_S32 r = HI_MPI_ISP_SetWDRMode(IspDev, &wdr);
    if (r != 0) {
        std::puts("start ISP WDR failed!");
        return r;
    }
    r = HI_MPI_ISP_SetPubAttr(IspDev, &pub);
    if (r != 0) std::printf("%s: HI_MPI_ISP_SetPubAttr failed with %#x!\n", caller, static_cast<unsigned>(r));
    return r;
}

// A 1080p sensor: the capture window is the 1920 x 1080 one inside its margins.
bool sensor_1080p()
{
    const uint32_t t = sys_result_word(vi_info, SNS_WORD_SENSOR_TYPE);
    const sensor_margins_s m = qf_sensor_half_margins(t);
    return m.x != 0 || m.y != 0;
}

// Device attribute, WDR attribute, enable, capture window and channel (shared by the bring-up
// and the re-initialisation).
int dev_and_channel_start(uint32_t mode)
{
    mpi_vi_dev_attr_s dev;
    static_assert(sizeof dev == sizeof VI_DEV_ATTR_LVDS_BASE);
    std::memcpy(&dev, VI_DEV_ATTR_LVDS_BASE, sizeof dev);
    dev.stDevRect = {static_cast<HI_S32>(vi_attr.capture_x), static_cast<HI_S32>(vi_attr.capture_y), vi_attr.width, vi_attr.height};
    dev.stBasSize = {vi_attr.width, vi_attr.height};
    dev.u32Word34 = 0;
    HI_S32 r = HI_MPI_VI_SetDevAttr(videv, &dev);
    if (r != 0) {
        std::printf("HI_MPI_VI_SetDevAttr failed with %#x!\n", static_cast<unsigned>(r));
        return -1;
    }
    mpi_vi_wdr_attr_s wdr = {mode, 0};
    r = HI_MPI_VI_SetWDRAttr(videv, &wdr);
    if (r != 0) {
        std::printf("HI_MPI_VI_SetWDRAttr failed with %#x!\n", static_cast<unsigned>(r));
        return -1;
    }
    r = HI_MPI_VI_EnableDev(videv);
    if (r != 0) {
        std::printf("HI_MPI_VI_EnableDev failed with %#x!\n", static_cast<unsigned>(r));
        return -1;
    }
    if (sensor_1080p()) {
        SetVIRect();
    } else {
        vi_result.capture_x = vi_attr.capture_x;
        vi_result.capture_y = vi_attr.capture_y;
        vi_result.width = vi_attr.width;
        vi_result.height = vi_attr.height;
    }
    const mpi_vi_rect_s rect = {static_cast<HI_S32>(vi_result.capture_x), static_cast<HI_S32>(vi_result.capture_y),
                                vi_result.width, vi_result.height};
    const mpi_vi_size_s size = {vi_result.width, vi_result.height};
    return qf_isp_vi_startchn(videv, &rect, &size) == 0 ? 0 : -1;
}

// The device stops before it is set up again; when it will not, the area is published as it
// stands and the set-up goes no further.
bool dev_disabled(void *area)
{
    const HI_S32 r = HI_MPI_VI_DisableDev(videv);
    if (r == 0) return true;
    std::printf("HI_MPI_VI_DisableDev failed with %#x!\n", static_cast<unsigned>(r));
    publish(area);
    return false;
}

void result_finish(void *area)
{
    g_running = {true, vi_attr, wdr_mode()};
    vi_result.frame_rate = vi_attr.frame_rate;
    vi_result.width = vi_attr.output_width;
    vi_result.height = vi_attr.output_height;
    publish(area);
}

}  // namespace

int qf_isp_vi_startchn(VI_CHN chn, const mpi_vi_rect_s *rect, const mpi_vi_size_s *size)
{
    mpi_vi_chn_attr_s a{};
    a.stCapRect = *rect;
    a.stDestSize = *size;
    a.enCapSel = VI_CAPSEL_BOTH;
    a.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    a.enCompressMode = 0;
    a.bMirror = 0;
    a.bFlip = 0;
    a.s32SrcFrameRate = -1;
    a.s32DstFrameRate = -1;
    HI_S32 r = HI_MPI_VI_SetChnAttr(chn, &a);
    if (r == 0) r = HI_MPI_VI_EnableChn(chn);
    if (r != 0) {
        std::printf("%s:failed with %#x!\n", "qf_isp_vi_startchn", static_cast<unsigned>(r));
        return -1;
    }
    return 0;
}

int qf_vi_init(void *info, void *, void *area)
{
    if (info) vi_info = *static_cast<sns_result_s **>(info);
    HI_S32 r = HI_MPI_ISP_MemInit(IspDev);
    if (r != 0) {
        std::printf("%s: HI_MPI_ISP_Init failed!\n", "qf_vi_init");
        return r;
    }
    const mpi_isp_wdr_mode_s wdr = {wdr_mode()};
    r = isp_mode_set(wdr, "qf_vi_init");
    if (r != 0) return r;
    r = HI_MPI_ISP_Init(IspDev);
    if (r != 0) {
        std::printf("%s: HI_MPI_ISP_Init failed!\n", "qf_vi_init");
        return r;
    }
    if (!dev_disabled(area)) return -1;
    if (dev_and_channel_start(wdr.enWDRMode) != 0) return -1;
    const mpi_chn_s src = {HI_ID_VIU, 0, 0}, dst = {HI_ID_VPSS, 0, 0};
    r = HI_MPI_SYS_Bind(&src, &dst);
    if (r != 0) {
        std::printf("%s:failed with %#x!\n", "qf_vi_init", static_cast<unsigned>(r));
        return -1;
    }
    mpi_vi_dci_param_s dci{};
    HI_MPI_VI_GetDCIParam(videv, &dci);
    dci.bEnable = 1;
    HI_MPI_VI_SetDCIParam(videv, &dci);
    result_finish(area);
    return 0;
}

int qf_vi_visca_init(void *area)
{
    g_running.up = false;
    HI_S32 r = HI_MPI_VI_DisableChn(videv);
    if (r != 0) {
        std::puts("HI_MPI_VI_DisableChn failed!");
        publish(area);
        return r;
    }
    if (!dev_disabled(area)) return -1;
    const mpi_isp_wdr_mode_s wdr = {wdr_mode()};
    r = isp_mode_set(wdr, "qf_vi_visca_init");
    if (r != 0) return r;
    // The binding to the video-processing group stays as it is.
    if (dev_and_channel_start(wdr.enWDRMode) != 0) return -1;
    result_finish(area);
    return 0;
}

int qf_vi_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    int result = 0;
    if (cmd && len >= 7 && cmd[3] == 0x24 && cmd[4] == 0x72) {
        const uint32_t code = visca_field::video_format(cmd);
        const sns_result_s sns = sys_result_read(vi_info);
        if (!sns_format_supported(&sns, code)) {
            publish(area);
            return -1;
        }
        const bool wdr_on = sns.wdr_switch != ONOFF_OFF && sns.wdr_type != WDR_NONE;
        const vi_attr_s *set = nullptr;
        if (wdr_on) {
            if (code == VISCA_FMT_1080P25) set = &totalvi_attr.vi_set[VI_SET_WDR25P];
            if (code == VISCA_FMT_1080P30) set = &totalvi_attr.vi_set[VI_SET_WDR30P];
        } else {
            switch (code) {
            case VISCA_FMT_1080P25: set = &totalvi_attr.vi_set[VI_SET_25P]; break;
            case VISCA_FMT_1080P30: set = &totalvi_attr.vi_set[VI_SET_30P]; break;
            case VISCA_FMT_1080P50: set = &totalvi_attr.vi_set[VI_SET_50P]; break;
            case VISCA_FMT_1080P60: set = &totalvi_attr.vi_set[VI_SET_60P]; break;
            case VISCA_FMT_3MP25: set = &totalvi_attr.vi_set[VI_SET_25P]; break;
            case VISCA_FMT_3MP30: set = &totalvi_attr.vi_set[VI_SET_30P]; break;
            default: break;
            }
        }
        const vi_attr_s asked = set ? *set : vi_attr;
        if (!running_as_asked(asked)) {
            vi_attr = asked;
            result = qf_vi_visca_init(area);
        }
    } else if (cmd && len >= 5 && cmd[3] == 0x3D && vi_info) {
        const bool on = cmd[4] == 2 && sys_result_word(vi_info, SNS_WORD_WDR_TYPE) != WDR_NONE;
        const uint32_t fps = vi_attr.frame_rate;  // 50 and 60 keep their set
        if (fps == 25) vi_attr = totalvi_attr.vi_set[on ? VI_SET_WDR25P : VI_SET_25P];
        if (fps == 30) vi_attr = totalvi_attr.vi_set[on ? VI_SET_WDR30P : VI_SET_30P];
        result = qf_vi_visca_init(area);
    }
    publish(area);
    return result;  // a failed re-initialisation is reported, not answered as success
}

int qf_vi_private_ctrl(const uint8_t *, uint32_t)
{
    std::puts(">>>> Video input block private command set!");
    return 0;
}

int qf_vi_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::memcpy(&totalvi_attr, slice, sizeof totalvi_attr);
    vi_attr = totalvi_attr.vi_set[VI_SET_25P];
    return 0;
}

// Nothing reads the video-input slice back.
int qf_vi_attr_get(void *dest)
{
    if (!dest) return -1;
    std::puts(">>>> Video input block attr get!");
    return 0;
}

int qf_vi_isp_register(void)
{
    const isp_vi_exp_s table = {qf_vi_init, qf_vi_visca_ctrl, qf_vi_private_ctrl, qf_vi_attr_set, qf_vi_attr_get};
    return qf_isp_vi_register_callback(&table);
}

int qf_vi_isp_unregister(void) { return qf_isp_vi_unregister_callback(); }
