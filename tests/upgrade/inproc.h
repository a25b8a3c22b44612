// In-process tests of qf_upgrade's code: one root folder for the whole test program (set before
// the first platform call, which reads QF_ROOT once) and serial lines on kernel pty pairs.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "qf_test.h"

namespace upg {

// The program's root folder; QF_ROOT points at it from the start of the test program.
qft::Root &inproc_root();

// A pty pair whose slave is linked as a serial device of the root ("/dev/ttyAMA1").
class KernelPty {
public:
    explicit KernelPty(const std::string &device);
    ~KernelPty();
    KernelPty(const KernelPty &) = delete;
    KernelPty &operator=(const KernelPty &) = delete;
    int host() const { return master_; }
    const std::string &slave_path() const { return slave_path_; }
    void write(const qft::Bytes &b) const;
    // Reads what arrives within `quiet` of the last byte.
    qft::Bytes read_all(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) const;
    // Reads until `n` bytes came or `limit` passed.
    qft::Bytes read_n(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

private:
    int master_ = -1, slave_ = -1;
    std::string slave_path_;
};

}  // namespace upg
