// The MIPI sub-block: resets, the receiver record and releases on "/dev/hi_mipi"; CAM_WD
// switches between the linear and the WDR record.
#include "isp_mipi.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "hi_mipi.h"
#include "isp_block.h"
#include "base/qf_math.h"
#include "qf_seam.h"
#include "sys_result.h"
#include "value_sets.h"

mipi_attr_s mipi_attr;
sns_result_s *mipi_info = nullptr;

int isp_mipi_init(void *info, void *, void *)
{
    int fd = qf_dev_open("/dev/hi_mipi", O_RDWR);
    if (fd < 0) {
        std::puts("warning: open hi_mipi dev failed");
        return -1;
    }
    if (info) mipi_info = static_cast<isp_info_s *>(info)->sns_area;
    combo_dev_attr_s rec = mipi_attr.wdr_switch == ONOFF_ON ? mipi_attr.wdr_dev_attr : mipi_attr.linear_dev_attr;
    // The resets take the record's first word, the receiver device number.
    qf_dev_ioctl(fd, HI_MIPI_RESET_MIPI, &rec);
    qf_dev_ioctl(fd, HI_MIPI_RESET_SENSOR, &rec);
    if (qf_dev_ioctl(fd, HI_MIPI_SET_DEV_ATTR, &rec) < 0) {
        std::puts("set mipi attr failed");
        qf_dev_close(fd);
        return -1;
    }
    delay_ms(10);
    qf_dev_ioctl(fd, HI_MIPI_UNRESET_MIPI, &rec);
    qf_dev_ioctl(fd, HI_MIPI_UNRESET_SENSOR, &rec);
    qf_dev_close(fd);
    return 0;
}

int isp_mipi_visca_strl(const uint8_t *cmd, uint32_t len, void *dest)
{
    if (cmd && len >= 5 && cmd[3] == 0x3D) {
        const uint32_t p = cmd[4];
        if (p != mipi_attr.wdr_switch && mipi_info && sys_result_word(mipi_info, SNS_WORD_WDR_TYPE) != WDR_NONE) {
            mipi_attr.wdr_switch = p == ONOFF_ON ? ONOFF_ON : ONOFF_OFF;
            isp_mipi_init(nullptr, nullptr, nullptr);
        }
    }
    if (dest) std::memset(dest, 0, 4);
    return 0;
}

int isp_mipi_attr_set(const void *slice)
{
    if (slice) std::memcpy(&mipi_attr, slice, sizeof mipi_attr);
    return 0;
}

int isp_mipi_attr_get(void *dest)
{
    if (dest) std::memcpy(dest, &mipi_attr, sizeof mipi_attr);
    return 0;
}

int qf_mipi_isp_register(void)
{
    const isp_mipi_exp_s table = {isp_mipi_init, isp_mipi_visca_strl, nullptr, isp_mipi_attr_set, isp_mipi_attr_get};
    return qf_isp_mipi_register_callback(&table);
}

int qf_mipi_isp_unregister(void) { return qf_isp_mipi_unregister_callback(); }
