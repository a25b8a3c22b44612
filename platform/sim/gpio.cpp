// The GPIO device of the simulated board: pin-multiplexing registers, directions, levels and a
// log of every level written.
#include <array>
#include <map>
#include <sstream>

#include "history.h"
#include "qf_gpio_dev.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

constexpr size_t kEdgesKept = 100000;

struct Pin {
    int dir = 0;  // lines come up as inputs
    int level = 0;
};

struct Gpio {
    std::mutex mu;
    std::array<uint32_t, kGpioMuxRegs> mux{};
    std::array<std::array<Pin, kGpioBits>, kGpioGroups> pins{};
    History<GpioEdge> edges{kEdgesKept};
    std::map<int, std::vector<std::function<void(int)>>> listeners;
    std::map<int, std::function<int()>> sources;  // input lines another model computes when read
};

Gpio &g()
{
    static Gpio &s = *new Gpio;  // never destroyed: driver threads use it until the process ends
    return s;
}

uint64_t now_us() { return qf_clock_ns() / 1000u; }  // the module's clock

bool valid_pin(uint32_t group, uint32_t bit) { return group < kGpioGroups && bit < kGpioBits; }

class GpioDevice : public Device {
public:
    int ioctl(unsigned long request, void *arg) override
    {
        static const std::map<unsigned long, const char *> names = {
            {GPIO_REUSE_SET, "gpio.reuse_set"}, {GPIO_REUSE_GET, "gpio.reuse_get"}, {GPIO_DIR_SET, "gpio.dir_set"},
            {GPIO_DIR_GET, "gpio.dir_get"},     {GPIO_VALUE_SET, "gpio.value_set"}, {GPIO_VALUE_GET, "gpio.value_get"}};
        auto n = names.find(request);
        if (n == names.end() || !arg) {
            errno = EINVAL;
            return -1;
        }
        std::string args;
        int r = handle(request, arg, args);
        if (r == 0 && fault_take(n->second)) {
            errno = EIO;
            r = -1;
        }
        journal(n->second, args, r);
        return r;
    }

private:
    int handle(unsigned long request, void *arg, std::string &args)
    {
        if (request == GPIO_REUSE_SET || request == GPIO_REUSE_GET) {
            auto *q = static_cast<gpio_reuse_req_s *>(arg);
            args = "reg=" + std::to_string(q->multregnum);
            if (q->multregnum >= kGpioMuxRegs) return errno = EINVAL, -1;
            std::lock_guard lk(g().mu);
            if (request == GPIO_REUSE_SET) {
                args += " value=" + std::to_string(q->value);
                g().mux[q->multregnum] = q->value;
            } else {
                q->value = g().mux[q->multregnum];
            }
            return 0;
        }
        auto *q = static_cast<gpio_bit_req_s *>(arg);
        args = std::to_string(q->groupnum) + "." + std::to_string(q->bitnum);
        if (!valid_pin(q->groupnum, q->bitnum)) return errno = EINVAL, -1;
        std::vector<std::function<void(int)>> fire;
        std::function<int()> source;
        int level = 0;
        {
            std::lock_guard lk(g().mu);
            Pin &p = g().pins[q->groupnum][q->bitnum];
            switch (request) {
            case GPIO_DIR_SET:
                args += " dir=" + std::to_string(q->value);
                p.dir = q->value ? 1 : 0;
                break;
            case GPIO_DIR_GET: q->value = static_cast<uint32_t>(p.dir); break;
            case GPIO_VALUE_SET:
                args += " level=" + std::to_string(q->value);
                if (p.dir == 1) {  // writing an input line changes nothing on the board
                    p.level = q->value ? 1 : 0;
                    level = p.level;
                    g().edges.push({now_us(), static_cast<int>(q->groupnum), static_cast<int>(q->bitnum), level});
                    auto it = g().listeners.find(static_cast<int>(q->groupnum * kGpioBits + q->bitnum));
                    if (it != g().listeners.end()) fire = it->second;
                }
                break;
            case GPIO_VALUE_GET: {
                q->value = static_cast<uint32_t>(p.level);
                auto src = g().sources.find(static_cast<int>(q->groupnum * kGpioBits + q->bitnum));
                if (p.dir == 0 && src != g().sources.end()) source = src->second;
                break;
            }
            default: break;
            }
        }
        if (source) q->value = source() ? 1u : 0u;
        for (auto &f : fire) f(level);
        return 0;
    }
};

const bool registered = [] {
    device_register("/dev/qf_gpio", [] { return std::make_shared<GpioDevice>(); });
    ctl_register("gpio", "gpio: pin-multiplexing registers set, and every line's direction and level",
                 [](const std::vector<std::string> &) {
                     std::ostringstream o;
                     std::lock_guard lk(g().mu);
                     for (int r = 0; r < kGpioMuxRegs; ++r)
                         if (g().mux[r]) o << "mux " << r << " " << g().mux[r] << '\n';
                     for (int gr = 0; gr < kGpioGroups; ++gr)
                         for (int b = 0; b < kGpioBits; ++b) {
                             const Pin &p = g().pins[gr][b];
                             if (p.dir || p.level) o << "pin " << gr << "." << b << " " << (p.dir ? "out" : "in") << " " << p.level << '\n';
                         }
                     return o.str();
                 });
    ctl_register("gpio-edges", "gpio-edges: every level written to an output line, oldest first",
                 [](const std::vector<std::string> &) {
                     std::ostringstream o;
                     for (const auto &e : gpio_edges()) o << e.t_us << " " << e.group << "." << e.bit << " " << e.level << '\n';
                     return o.str();
                 });
    ctl_register("gpio-drive", "gpio-drive G B LEVEL: drive an input line", [](const std::vector<std::string> &a) {
        if (a.size() != 3) return std::string("error: gpio-drive G B LEVEL");
        gpio_drive(std::stoi(a[0]), std::stoi(a[1]), std::stoi(a[2]));
        return std::string();
    });
    return true;
}();

}  // namespace

int gpio_level(int group, int bit)
{
    if (!valid_pin(group, bit)) return 0;
    std::lock_guard lk(g().mu);
    return g().pins[group][bit].level;
}

int gpio_dir(int group, int bit)
{
    if (!valid_pin(group, bit)) return 0;
    std::lock_guard lk(g().mu);
    return g().pins[group][bit].dir;
}

uint32_t gpio_mux(int reg)
{
    if (reg < 0 || reg >= kGpioMuxRegs) return 0;
    std::lock_guard lk(g().mu);
    return g().mux[reg];
}

void gpio_drive(int group, int bit, int level)
{
    if (!valid_pin(group, bit)) return;
    std::lock_guard lk(g().mu);
    Pin &p = g().pins[group][bit];
    if (p.dir == 0) p.level = level ? 1 : 0;
}

void gpio_input_source(int group, int bit, std::function<int()> fn)
{
    if (!valid_pin(group, bit)) return;
    std::lock_guard lk(g().mu);
    g().sources[group * kGpioBits + bit] = std::move(fn);
}

void gpio_listen(int group, int bit, std::function<void(int)> fn)
{
    if (!valid_pin(group, bit)) return;
    std::lock_guard lk(g().mu);
    g().listeners[group * kGpioBits + bit].push_back(std::move(fn));
}

std::vector<GpioEdge> gpio_edges()
{
    std::lock_guard lk(g().mu);
    return g().edges.all();
}

}  // namespace sim
