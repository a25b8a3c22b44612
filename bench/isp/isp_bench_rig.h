// What the in-process ISP benchmarks share: a fresh root on the stepped clock with the GPIO and
// lens buses open, and the ISP block brought up on the sample library's record.
#pragma once

#include <string>

#include "block_entries.h"
#include "camera_proc.h"
#include "isp/isp_block.h"
#include "base/qf_gpio.h"
#include "sensor_model.h"

namespace qfb {

inline bool isp_bench_root(const std::string &name)
{
    if (!in_process_root(name)) return false;
    sim::clock_set(sim::ClockMode::stepped);
    return qf_gpio_init() == 0 && qf_an41908_spi_init() == 0;
}

// The whole ISP block on an IMX385 with the sample record in `attr`; true once frames flow.
inline bool isp_bench_block_up(const std::string &name, isp_attr_s &attr)
{
    if (!isp_bench_root(name)) return false;
    if (!attr_record("qf_isp_attr_libget", attr)) return false;
    sim::sensor_select(sim::SensorKind::imx385);
    if (qf_isp_block_register() != 0 || qf_isp_attr_set(&attr) != 0 || qf_isp_init() != 0) return false;
    return sim::frames_flowing();
}

}  // namespace qfb
