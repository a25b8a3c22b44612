// I2C buses of the simulated board: the i2c-dev requests (slave address, plain read and write)
// with chips attached per bus and address.
#include <linux/i2c-dev.h>

#include <map>
#include <sstream>

#include "i2c_bus.h"
#include "sim.h"

namespace sim {
namespace {

const char *const kBuses[] = {"/dev/i2c-0"};

struct Buses {
    std::mutex mu;
    std::map<std::string, std::map<uint8_t, std::shared_ptr<I2cChip>>> chips;
};

Buses &b()
{
    // Never destroyed: the ISP threads run until the process ends.
    static Buses &s = *new Buses;
    return s;
}

// I2C bus 0 shares its pins with SPI bus 0: pin-mux 99 and 100 select SDA/SCL (2), 101 and 102
// are released (0).
bool pins_ok(const std::string &path)
{
    if (path != "/dev/i2c-0") return true;
    return gpio_mux(99) == 2 && gpio_mux(100) == 2 && gpio_mux(101) == 0 && gpio_mux(102) == 0;
}

class I2cDevice : public Device {
public:
    explicit I2cDevice(std::string path) : path_(std::move(path)) {}

    int ioctl(unsigned long request, void *arg) override
    {
        std::string name = "i2c:" + path_;
        // The slave address travels as the request's integer argument.
        auto addr = reinterpret_cast<uintptr_t>(arg);
        if (request != I2C_SLAVE && request != I2C_SLAVE_FORCE) return errno = ENOTTY, -1;
        if (fault_take(name)) {
            journal(name + ".slave", hex(addr), -1);
            return errno = EIO, -1;
        }
        if (addr > 0x7F) {
            journal(name + ".slave", hex(addr), -1);
            return errno = EINVAL, -1;
        }
        slave_ = static_cast<int>(addr);
        journal(name + ".slave", hex(addr), 0);
        return 0;
    }

    ssize_t write(const void *buf, size_t len) override { return xfer(const_cast<void *>(buf), len, true); }
    ssize_t read(void *buf, size_t len) override { return xfer(buf, len, false); }

private:
    ssize_t xfer(void *buf, size_t len, bool is_write)
    {
        std::string name = "i2c:" + path_ + (is_write ? ".write" : ".read");
        std::shared_ptr<I2cChip> chip;
        {
            std::lock_guard lk(b().mu);
            auto bus = b().chips.find(path_);
            if (bus != b().chips.end() && slave_ >= 0) {
                auto it = bus->second.find(static_cast<uint8_t>(slave_));
                if (it != bus->second.end()) chip = it->second;
            }
        }
        std::ostringstream args;
        args << "addr=" << hex(slave_ < 0 ? 0 : slave_);
        const auto *p = static_cast<const uint8_t *>(buf);
        if (is_write)
            for (size_t i = 0; i < len && i < 16; ++i) args << ' ' << hex(p[i]);
        if (slave_ < 0 || !buf || len == 0) {
            journal(name, args.str(), -1);
            return errno = EINVAL, -1;
        }
        if (fault_take("i2c:" + path_) || !pins_ok(path_)) {
            journal(name, args.str(), -1);
            return errno = EIO, -1;
        }
        if (!chip || !chip->present()) {  // nobody acknowledges the address
            journal(name, args.str(), -1);
            return errno = ENXIO, -1;
        }
        ssize_t r = is_write ? chip->write(p, len) : chip->read(static_cast<uint8_t *>(buf), len);
        journal(name, args.str(), r);
        if (r < 0) errno = EIO;
        return r;
    }

    std::string path_;
    int slave_ = -1;
};

const bool registered = [] {
    for (const char *p : kBuses) {
        std::string path = p;
        device_register(path, [path] { return std::make_shared<I2cDevice>(path); });
    }
    return true;
}();

}  // namespace

void i2c_attach(const std::string &dev_path, uint8_t addr7, std::shared_ptr<I2cChip> chip)
{
    std::lock_guard lk(b().mu);
    b().chips[dev_path][addr7] = std::move(chip);
}

}  // namespace sim
