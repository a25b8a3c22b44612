// The steps of an in-process bring-up of the video chain on the sample records that the chain
// tests share in their suite set-up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "block_entries.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "sample_records.h"

namespace qft {

// The unit-test root, the records in `rec`, and the GPIO and lens buses open (the ISP's AF block
// drives the lens).
inline ::testing::AssertionResult chain_buses_open(SampleRecords &rec)
{
    unit_root();
    std::string why;
    if (!load_sample_records(rec, why)) return ::testing::AssertionFailure() << why;
    if (qf_gpio_init() != 0) return ::testing::AssertionFailure() << "the GPIO bus did not open";
    if (qf_an41908_spi_init() != 0) return ::testing::AssertionFailure() << "the lens bus did not open";
    return ::testing::AssertionSuccess();
}

// The ISP block registered, given its record and started (the caller captures what it prints).
inline void isp_block_up(SampleRecords &rec)
{
    qf_isp_block_register();
    qf_isp_attr_set(&rec.isp);
    qf_isp_init();
}

// The VPSS block registered, given its record and started; what its start answered.
inline int vpss_block_up(SampleRecords &rec)
{
    qf_vpss_block_register();
    qf_vpss_attr_set(&rec.vpss);
    return qf_vpss_init();
}

}  // namespace qft
