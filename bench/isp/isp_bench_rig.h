// What the in-process ISP benchmarks share: a fresh root on the stepped clock with the GPIO and
// lens buses open, and the ISP block brought up on the sample library's record.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "block_entries.h"
#include "camera_proc.h"
#include "isp/isp_block.h"
#include "qf_gpio.h"
#include "sensor_model.h"

namespace qfb {

inline bool isp_bench_root(const std::string &name)
{
    const std::string root = make_root(name);
    if (root.empty()) return false;
    setenv("QF_ROOT", root.c_str(), 1);
    sim::clock_set(sim::ClockMode::stepped);
    return qf_gpio_init() == 0 && qf_an41908_spi_init() == 0;
}

// The whole ISP block on an IMX385 with the sample record in `attr`; true once frames flow.
inline bool isp_bench_block_up(const std::string &name, isp_attr_s &attr)
{
    if (!isp_bench_root(name)) return false;
    void *h = attr_library();
    auto get = h ? reinterpret_cast<int (*)(isp_attr_s *)>(dlsym(h, "qf_isp_attr_libget")) : nullptr;
    if (!get || get(&attr) != 0) return false;
    sim::sensor_select(sim::SensorKind::imx385);
    if (qf_isp_block_register() != 0 || qf_isp_attr_set(&attr) != 0 || qf_isp_init() != 0) return false;
    return sim::frames_flowing();
}

}  // namespace qfb
