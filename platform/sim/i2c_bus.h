// I2C buses of the simulated board ("/dev/i2c-N"): chips attached by 7-bit address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace sim {

class I2cChip {
public:
    virtual ~I2cChip() = default;
    // Whether the chip answers its address (a chip not fitted to this board does not).
    virtual bool present() { return true; }
    // One write message; bytes taken, or -1 (no acknowledge).
    virtual ssize_t write(const uint8_t *buf, size_t len) = 0;
    // One read message.
    virtual ssize_t read(uint8_t *buf, size_t len) = 0;
};

void i2c_attach(const std::string &dev_path, uint8_t addr7, std::shared_ptr<I2cChip> chip);

}  // namespace sim
