// One qf_camera for a whole test suite, in a root of its own; a failing test prints what the
// camera said.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "qf_test.h"

namespace qft {

class CameraSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new Root();
        cam_ = start_camera(*root_).release();
    }
    static void TearDownTestSuite()
    {
        delete cam_;
        delete root_;
        cam_ = nullptr;
        root_ = nullptr;
    }
    void TearDown() override
    {
        if (HasFailure() && cam_) std::cerr << cam_->output();
    }

    // A line to the simulated module's control socket, and its answer.
    static std::string ctl(const std::string &line) { return sim_ctl(*root_, line); }

    static inline Root *root_ = nullptr;
    static inline Process *cam_ = nullptr;
};

}  // namespace qft
