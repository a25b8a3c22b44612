// The sensor's binding to the platform ISP and white-balance library: the platform's sensor
// callback tables, answered by the configured sensor's driver.
#include <cstdio>
#include <cstring>

#include "isp_block.h"
#include "mpi/mpi_isp.h"
#include "sensor_bus.h"
#include "sensors/imx_sensors.h"
#include "sns.h"

namespace {

const mpi_alg_lib_s kAwbLib = {0, "hisi_awb_lib"};

HI_VOID cmos_sensor_init(HI_VOID) {}
HI_VOID cmos_sensor_exit(HI_VOID) {}
HI_VOID sensor_global_init(HI_VOID) {}
HI_S32 cmos_set_image_mode(const mpi_isp_cmos_sensor_image_mode_s *) { return 0; }
HI_VOID cmos_set_wdr_mode(HI_U8) {}
// The platform never writes sensor registers itself: the drivers do.
HI_S32 cmos_get_sns_regs_info(mpi_isp_sns_regs_info_s *) { return 0; }
HI_VOID cmos_set_pixel_detect(HI_BOOL) {}

// The platform asks for the configured sensor's defaults; no driver: nothing to give.
const sns_driver_s *driver() { return sns_driver() ? sns_driver() : sns_driver_find(sns_attr.sensor_type); }

HI_S32 cmos_get_isp_default(ISP_DEV dev, mpi_isp_cmos_default_s *def)
{
    const sns_driver_s *d = driver();
    return d && d->get_isp_default ? d->get_isp_default(dev, def) : 0;
}

HI_S32 cmos_get_isp_black_level(ISP_DEV dev, mpi_isp_cmos_black_level_s *black)
{
    const sns_driver_s *d = driver();
    return d && d->get_isp_black_level ? d->get_isp_black_level(dev, black) : 0;
}

HI_S32 cmos_get_awb_default(ISP_DEV dev, mpi_awb_sensor_default_s *awb)
{
    const sns_driver_s *d = driver();
    return d && d->get_awb_default ? d->get_awb_default(dev, awb) : 0;
}

void cmos_init_sensor_exp_function(mpi_isp_sensor_exp_func_s *f)
{
    std::memset(f, 0, sizeof *f);
    f->pfn_cmos_sensor_init = cmos_sensor_init;
    f->pfn_cmos_sensor_exit = cmos_sensor_exit;
    f->pfn_cmos_sensor_global_init = sensor_global_init;
    f->pfn_cmos_set_image_mode = cmos_set_image_mode;
    f->pfn_cmos_set_wdr_mode = cmos_set_wdr_mode;
    f->pfn_cmos_get_isp_default = cmos_get_isp_default;
    f->pfn_cmos_get_isp_black_level = cmos_get_isp_black_level;
    f->pfn_cmos_get_sns_reg_info = cmos_get_sns_regs_info;
    f->pfn_cmos_set_pixel_detect = cmos_set_pixel_detect;
}

void cmos_init_awb_exp_function(mpi_awb_sensor_exp_func_s *f)
{
    std::memset(f, 0, sizeof *f);
    f->pfn_cmos_get_awb_default = cmos_get_awb_default;
}

}  // namespace

int qf_sns_isp_register(void)
{
    mpi_isp_sensor_register_s reg;
    cmos_init_sensor_exp_function(&reg.stSnsExp);
    int r = HI_MPI_ISP_SensorRegCallBack(IspDev, sns_attr.sensor_type, &reg);
    if (r != 0) {
        std::puts("sensor register callback function failed!");
        return r;
    }
    mpi_awb_sensor_register_s awb;
    cmos_init_awb_exp_function(&awb.stSnsExp);
    r = HI_MPI_AWB_SensorRegCallBack(IspDev, &kAwbLib, sns_attr.sensor_type, &awb);
    if (r != 0) {
        std::puts("sensor register callback function to awb lib failed!");
        return r;
    }
    const isp_sns_exp_s table = {
        qf_sns_init,
        qf_sns_visca_ctrl,
        qf_sns_private_ctrl,
        qf_sns_attr_set,
        qf_sns_attr_get,
        qf_exposure_gain_set,
        qf_exposure_shutter_set,
        qf_exposure_middle_shutter_set,
        qf_exposure_short_shutter_set,
        qf_exposure_slowshutter_set,
        qf_exposure_hlg_refresh,
    };
    return qf_isp_sns_register_callback(&table);
}

int qf_sns_isp_unregister(void)
{
    sensor_driver_exit();
    int r = HI_MPI_ISP_SensorUnRegCallBack(IspDev, sns_attr.sensor_type);
    if (r != 0) {
        std::puts("sensor register uncallback function failed!");
        return r;
    }
    r = HI_MPI_AWB_SensorUnRegCallBack(IspDev, &kAwbLib, sns_attr.sensor_type);
    if (r != 0) {
        std::puts("AWB register uncallback function failed!");
        return r;
    }
    return qf_isp_sns_unregister_callback();
}
