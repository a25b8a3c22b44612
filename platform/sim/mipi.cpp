// The MIPI receiver driver "/dev/hi_mipi" of the simulated board: reset, attribute and release
// requests, the programmed combo-device record, and the sensor's reset line.
#include <cstring>
#include <sstream>

#include "hi_mipi.h"
#include "sim.h"
#include "video_models.h"

namespace sim {
namespace {

struct Receiver {
    std::mutex mu;
    bool rx_reset = false, sns_reset = false;
    bool attr_set = false;      // an attribute was set during the current reset
    bool configured = false;
    combo_dev_attr_s attr{};
    uint64_t programmed = 0;
};

Receiver &rx()
{
    // Never destroyed: the ISP threads run until the process ends.
    static Receiver &r = *new Receiver;
    return r;
}

const char *req_name(unsigned long request)
{
    switch (request) {
    case HI_MIPI_SET_DEV_ATTR: return "set_dev_attr";
    case HI_MIPI_RESET_SENSOR: return "reset_sensor";
    case HI_MIPI_UNRESET_SENSOR: return "unreset_sensor";
    case HI_MIPI_RESET_MIPI: return "reset_mipi";
    case HI_MIPI_UNRESET_MIPI: return "unreset_mipi";
    default: return nullptr;
    }
}

bool record_valid(const combo_dev_attr_s &a)
{
    return a.devno == 0 && a.input_mode == INPUT_MODE_MIPI && a.wdr_mode <= MIPI_WDR_MODE_DOL_3F && a.img_width > 0 &&
           a.img_height > 0 && a.img_width <= 4096 && a.img_height <= 4096 && a.raw_data_type >= RAW_DATA_10BIT &&
           a.raw_data_type <= RAW_DATA_12BIT;
}

class MipiDevice : public Device {
public:
    int ioctl(unsigned long request, void *arg) override
    {
        const char *name = req_name(request);
        if (!name) return errno = ENOTTY, -1;
        std::string call = std::string("mipi.") + name;
        if (!arg) {
            journal(call, "null", -1);
            return errno = EFAULT, -1;
        }
        if (fault_take("mipi:" + std::string(name))) {
            journal(call, "", -1);
            return errno = EIO, -1;
        }
        Receiver &r = rx();
        std::unique_lock lk(r.mu);
        if (request == HI_MIPI_SET_DEV_ATTR) {
            const auto *a = static_cast<const combo_dev_attr_s *>(arg);
            std::ostringstream args;
            args << "dev=" << a->devno << " mode=" << a->input_mode << " wdr=" << a->wdr_mode << " size=" << a->img_width << "x"
                 << a->img_height;
            // The receiver takes a new attribute only while it is held in reset.
            if (!r.rx_reset || !record_valid(*a)) {
                journal(call, args.str(), -1);
                return errno = EINVAL, -1;
            }
            r.attr = *a;
            r.attr_set = true;
            journal(call, args.str(), 0);
            object_set("mipi.dev0", args.str());
            return 0;
        }
        uint32_t dev = *static_cast<const uint32_t *>(arg);
        if (dev != 0) {
            journal(call, "dev=" + std::to_string(dev), -1);
            return errno = EINVAL, -1;
        }
        bool sensor_line = false, sensor_level = false;
        switch (request) {
        case HI_MIPI_RESET_MIPI:
            r.rx_reset = true;
            r.attr_set = false;
            r.configured = false;
            break;
        case HI_MIPI_RESET_SENSOR:
            r.sns_reset = true;
            sensor_line = true, sensor_level = true;
            break;
        case HI_MIPI_UNRESET_MIPI: r.rx_reset = false; break;
        case HI_MIPI_UNRESET_SENSOR:
            r.sns_reset = false;
            sensor_line = true, sensor_level = false;
            break;
        default: break;
        }
        if (!r.rx_reset && !r.sns_reset && r.attr_set) {
            r.configured = true;
            r.attr_set = false;
            ++r.programmed;
        }
        lk.unlock();
        if (sensor_line) sensor_reset_line(sensor_level);
        journal(call, "dev=0", 0);
        return 0;
    }
};

const bool registered = [] {
    device_register("/dev/hi_mipi", [] { return std::make_shared<MipiDevice>(); });
    ctl_register("mipi", "mipi: the receiver's programmed record", [](const std::vector<std::string> &) {
        MipiView v = mipi_view();
        std::ostringstream o;
        o << "configured " << v.configured << "\nwdr_mode " << v.wdr_mode << "\nsize " << v.width << "x" << v.height
          << "\nprogrammed " << v.programmed << '\n';
        return o.str();
    });
    return true;
}();

}  // namespace

MipiView mipi_view()
{
    Receiver &r = rx();
    std::lock_guard lk(r.mu);
    MipiView v;
    v.configured = r.configured;
    v.wdr_mode = r.attr.wdr_mode;
    v.width = r.attr.img_width;
    v.height = r.attr.img_height;
    v.programmed = r.programmed;
    return v;
}

}  // namespace sim
