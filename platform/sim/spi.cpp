// SPI buses of the simulated board: the spidev request set, with chip models attached per bus.
#include <linux/spi/spidev.h>

#include <map>
#include <sstream>

#include "sim.h"

namespace sim {
namespace {

const char *const kBuses[] = {"/dev/spidev0.0", "/dev/spidev1.0", "/dev/spidev2.0"};

struct Bus {
    SpiSetup setup;
    std::shared_ptr<SpiChip> chip;
};

struct Buses {
    std::mutex mu;
    std::map<std::string, Bus> bus;
};

Buses &b()
{
    static Buses &s = *new Buses;  // never destroyed: buses are used until the process ends
    return s;
}

std::string bytes_text(const uint8_t *p, size_t n)
{
    std::ostringstream o;
    o << std::hex;
    for (size_t i = 0; i < n && i < 48; ++i) o << (i ? " " : "") << static_cast<int>(p[i]);
    if (n > 48) o << " ...";
    return o.str();
}

class SpiDevice : public Device {
public:
    explicit SpiDevice(std::string path) : path_(std::move(path)) {}

    int ioctl(unsigned long request, void *arg) override
    {
        if (!arg) return errno = EINVAL, -1;
        std::string name = "spi:" + path_;
        // A whole device fails with "spi:/dev/spidevB.C", one request kind with ":mode", ":bits",
        // ":speed" or ":xfer" added.
        const char *kind = request == SPI_IOC_WR_MODE ? ":mode"
                           : request == SPI_IOC_WR_BITS_PER_WORD ? ":bits"
                           : request == SPI_IOC_WR_MAX_SPEED_HZ ? ":speed"
                                                                : ":xfer";
        if (fault_take(name) || fault_take(name + kind)) {
            journal(name, "request " + hex(request), -1);
            return errno = EIO, -1;
        }
        if (request == SPI_IOC_WR_MODE || request == SPI_IOC_WR_BITS_PER_WORD || request == SPI_IOC_WR_MAX_SPEED_HZ) {
            std::lock_guard lk(b().mu);
            SpiSetup &s = b().bus[path_].setup;
            std::string what;
            if (request == SPI_IOC_WR_MODE) s.mode = *static_cast<uint8_t *>(arg), what = "mode=" + hex(s.mode);
            if (request == SPI_IOC_WR_BITS_PER_WORD) s.bits = *static_cast<uint8_t *>(arg), what = "bits=" + std::to_string(s.bits);
            if (request == SPI_IOC_WR_MAX_SPEED_HZ) s.speed_hz = *static_cast<uint32_t *>(arg), what = "speed=" + std::to_string(s.speed_hz);
            journal(name + ".setup", what, 0);
            return 0;
        }
        if (request == SPI_IOC_RD_MODE || request == SPI_IOC_RD_BITS_PER_WORD || request == SPI_IOC_RD_MAX_SPEED_HZ) {
            std::lock_guard lk(b().mu);
            const SpiSetup &s = b().bus[path_].setup;
            if (request == SPI_IOC_RD_MODE) *static_cast<uint8_t *>(arg) = s.mode;
            if (request == SPI_IOC_RD_BITS_PER_WORD) *static_cast<uint8_t *>(arg) = s.bits;
            if (request == SPI_IOC_RD_MAX_SPEED_HZ) *static_cast<uint32_t *>(arg) = s.speed_hz;
            return 0;
        }
        // SPI_IOC_MESSAGE(n): the size field of the request carries n transfers.
        if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE) {
            size_t n = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
            auto *xfers = static_cast<spi_ioc_transfer *>(arg);
            std::shared_ptr<SpiChip> chip;
            {
                std::lock_guard lk(b().mu);
                chip = b().bus[path_].chip;
            }
            int total = 0;
            for (size_t i = 0; i < n; ++i) {
                auto *tx = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(xfers[i].tx_buf));
                auto *rx = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(xfers[i].rx_buf));
                std::vector<uint8_t> zeros;
                if (!tx) zeros.assign(xfers[i].len, 0), tx = zeros.data();
                if (rx) std::fill(rx, rx + xfers[i].len, 0);
                if (chip) chip->transfer(tx, rx, xfers[i].len);
                journal(name + ".xfer", bytes_text(tx, xfers[i].len), xfers[i].len);
                total += static_cast<int>(xfers[i].len);
            }
            return total;
        }
        return errno = ENOTTY, -1;
    }

private:
    std::string path_;
};

const bool registered = [] {
    for (const char *p : kBuses) {
        std::string path = p;
        device_register(path, [path] { return std::make_shared<SpiDevice>(path); });
    }
    ctl_register("spi", "spi: the set-up of each SPI bus", [](const std::vector<std::string> &) {
        std::ostringstream o;
        std::lock_guard lk(b().mu);
        for (const auto &[path, bus] : b().bus)
            o << path << " mode=" << hex(bus.setup.mode) << " bits=" << int(bus.setup.bits) << " speed=" << bus.setup.speed_hz
              << (bus.chip ? " chip" : "") << '\n';
        return o.str();
    });
    return true;
}();

}  // namespace

void spi_attach(const std::string &dev_path, std::shared_ptr<SpiChip> chip)
{
    std::lock_guard lk(b().mu);
    b().bus[dev_path].chip = std::move(chip);
}

SpiSetup spi_setup(const std::string &dev_path)
{
    std::lock_guard lk(b().mu);
    return b().bus[dev_path].setup;
}

}  // namespace sim
