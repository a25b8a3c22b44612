// The ICR library in-process on the board's GPIO device, on the stepped clock, with the
// simulated mechanism of the fixture's choice in the light path.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../platform/sim/picture_fixture.h"
#include "clock.h"
#include "ircut/ircut.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "vpss/icr/icr.h"

namespace icrt {

inline const icr_ctrl_s kGpio{qf_gpio_reuse_set, qf_gpio_reuse_get, qf_gpio_dir_set,
                              qf_gpio_dir_get,   qf_gpio_value_set, qf_gpio_value_get};

class IcrRig : public pictest::PictureTest {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
        ASSERT_EQ(qf_gpio_init(), 0);
    }
    void fit(sim::IrcutFit f)
    {
        sim::ircut_fit(f);
        sim::ircut_reset();
    }
    // The library reset, given `a` and brought up on the GPIO device; what it printed in `printed`.
    void bring_up(const icr_attr_s &a)
    {
        ipc_icr_reset();
        ipc_icr_attr_set(&a);
        testing::internal::CaptureStdout();
        ASSERT_EQ(ipc_icr_init(const_cast<icr_ctrl_s *>(&kGpio), nullptr, nullptr), 0);
        printed = testing::internal::GetCapturedStdout();
    }

    std::string printed;
};

}  // namespace icrt
