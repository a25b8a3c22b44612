// Start-up of qf_camera, on the main thread.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app_block.h"
#include "attr_binding.h"
#include "block_entries.h"
#include "base/file_util.h"
#include "base/ipc_log.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_sys.h"

namespace {

isp_attr_s isp_attr;
vpss_attr_s vpss_attr;
osd_attr_s osd_attr;
vo_attr_s vo_attr;
app_attr_s app_attr_record;

// Reads a factory file over part of a record. The file must have exactly the layout's size;
// anything else counts as missing, so a short or torn file never overlays good values.
bool overlay_factory_file(const char *path, void *dst, size_t size)
{
    return qf_file_read_exact(qf_path(path), dst, size) == static_cast<long>(size);
}

// One block's register, attr_set and init. Each accumulates as the start-up rule says.
enum class acc { OR, REPLACE };

struct block_step_s {
    int (*fn)(void);
    acc how;
    const char *failed;
};

int isp_attr_set() { return qf_isp_attr_set(&isp_attr); }
int vpss_attr_set() { return qf_vpss_attr_set(&vpss_attr); }
int osd_attr_set() { return qf_osd_attr_set(&osd_attr); }
int vo_attr_set() { return qf_vo_attr_set(&vo_attr); }
int app_attr_set() { return qf_app_attr_set(&app_attr_record); }

void run_step(int &result, int r, acc how, const char *failed)
{
    if (r != 0) std::printf("%s\n", failed);
    if (how == acc::REPLACE)
        result = r;
    else
        result |= r;
}

}  // namespace

int qf_sys_main(void)
{
    qf_param_init();
    ipc_log_msg_client_init();

    if (qf_attr_lib_open() != 0) return -1;

    int result = 0;
    int r = qf_attr_fetch("qf_isp_attr_libget", &isp_attr, sizeof isp_attr);
    result |= r;
    if (r != 0) std::printf("**** ISP block libattr get failed!\n");

    {
        int32_t offsets[2];
        if (qf_lensoffset_read(isp_attr.af.motor, offsets) == 1) {
            isp_attr.af.motor.au32Word[MOTOR_ATTR_WORD_FOCUS_OFFSET] = static_cast<uint32_t>(offsets[0]);
            isp_attr.af.motor.au32Word[MOTOR_ATTR_WORD_ZOOM_OFFSET] = static_cast<uint32_t>(offsets[1]);
        } else {
            std::printf("open file failed\n");
        }
    }

    r = qf_attr_fetch("qf_vpss_attr_libget", &vpss_attr, sizeof vpss_attr);
    result |= r;
    if (r != 0) std::printf("**** VPSS block libattr get failed!\n");

    if (!overlay_factory_file("/qf/fac/shading", &vpss_attr.shading, sizeof vpss_attr.shading))
        std::printf("**** Open the shading correction file failed\n");

    struct fetch_s {
        const char *symbol;
        void *record;
        size_t size;
        const char *failed;
    };
    const fetch_s fetches[] = {
        {"qf_osd_attr_libget", &osd_attr, sizeof osd_attr, "**** OSD block libattr get failed!"},
        {"qf_vo_attr_libget", &vo_attr, sizeof vo_attr, "**** VO block libattr get failed!"},
        {"qf_app_attr_libget", &app_attr_record, sizeof app_attr_record, "**** APP block libattr get failed!"},
    };
    for (const auto &f : fetches) {
        r = qf_attr_fetch(f.symbol, f.record, f.size);
        result |= r;
        if (r != 0) std::printf("%s\n", f.failed);
    }

    result = qf_gpio_init();
    if (result < 0) {
        std::printf("**** GPIO init failed!\n");
        return result;
    }
    result = qf_an41908_spi_init();
    if (result < 0) {
        std::printf("**** AN41908 spi init failed!\n");
        return result;
    }

    qf_vbsize_set(isp_attr.mipi.wdr_dev_attr.img_width, isp_attr.mipi.wdr_dev_attr.img_height);
    ddr_addr_distribution(1);

    const block_step_s steps[] = {
        {qf_isp_block_register, acc::OR, ">>>> ISP block register failed!"},
        {isp_attr_set, acc::OR, ">>>> ISP block attr set failed!"},
        {qf_isp_init, acc::REPLACE, ">>>> ISP block init failed!"},
        {qf_vpss_block_register, acc::OR, ">>>> VPSS block register failed!"},
        {vpss_attr_set, acc::OR, ">>>> VPSS block attr set failed!"},
        {qf_vpss_init, acc::OR, ">>>> VPSS block init failed!"},
        {qf_osd_block_register, acc::OR, ">>>> OSD block register failed!"},
        {osd_attr_set, acc::OR, ">>>> OSD block attr set failed!"},
        {qf_osd_init, acc::OR, ">>>> OSD block init failed!"},
        {qf_vo_register, acc::OR, ">>>> VO block register failed!"},
        {vo_attr_set, acc::OR, ">>>> VO block attr set failed!"},
        {qf_vo_init, acc::REPLACE, ">>>> VO block init failed!"},
        {qf_app_block_register, acc::OR, ">>>> APP block register failed!"},
        {app_attr_set, acc::OR, ">>>> APP block attr set failed!"},
        {qf_app_init, acc::OR, ">>>> App block init failed!"},
    };
    for (const auto &st : steps) run_step(result, st.fn(), st.how, st.failed);

    if (result != 0) return result;
    // The start-up thread has nothing left to do; it parks for the life of the process.
    static std::mutex park_lock;
    static qf_cond park;
    std::unique_lock lk(park_lock);
    for (;;) park.wait(lk);
}
