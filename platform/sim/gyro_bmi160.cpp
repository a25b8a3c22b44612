// The gyro "/dev/BMI160" of the simulated board: a BMI160 sampled at 1 kHz into a ring of 1000
// samples in the platform memory block that the driver's user hands it, read back as up to two
// segments of the ring for a time range. The rates are the camera shake's, in counts of 131.072
// per degree per second, with a bias of their own and a little noise.
//
// "gyro missing on" makes every data request fail (the driver has nothing to give); "gyro empty
// on" answers requests with no samples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "camera_shake.h"
#include "mmz.h"
#include "qf_gyro_dev.h"
#include "qf_seam.h"

namespace sim {
namespace {

constexpr double kCountsPerDegPerSec = 131.072;
constexpr uint64_t kSampleUs = 1000;

struct Gyro {
    std::mutex mu;
    bool init = false, started = false;
    uint32_t phys = 0;
    uint64_t next_pts = 0;  // time of the next sample to take
    uint64_t written = 0;   // samples written into the ring since start
    int32_t bias[3] = {40, -25, 15};
    bool missing = false, empty = false, bad = false;
    uint64_t requests = 0, served = 0, releases = 0;
};

Gyro &g()
{
    static Gyro &s = *new Gyro;  // never destroyed: the stabilisation thread uses it until the process ends
    return s;
}

int32_t counts(double rad_per_s, int32_t bias, uint64_t n, int axis)
{
    // Deterministic noise of a few counts.
    const uint64_t h = (n * 2654435761u + static_cast<uint64_t>(axis) * 40503u) % 7;
    const double deg = rad_per_s * 57.29578;
    return static_cast<int32_t>(std::lround(deg * kCountsPerDegPerSec)) + bias + static_cast<int32_t>(h) - 3;
}

// Samples up to `until_us` into the ring.
void sample_locked(uint64_t until_us)
{
    uint8_t *block = mmz_ptr(g().phys, GYRO_BLOCK_BYTES);
    if (!block) return;
    auto *x = reinterpret_cast<int32_t *>(block + GYRO_RING_X);
    auto *y = reinterpret_cast<int32_t *>(block + GYRO_RING_Y);
    auto *z = reinterpret_cast<int32_t *>(block + GYRO_RING_Z);
    auto *pts = reinterpret_cast<uint64_t *>(block + GYRO_RING_PTS);
    // Never more than one ring's worth: older samples would be overwritten anyway.
    if (until_us > g().next_pts + GYRO_RING_SAMPLES * kSampleUs) g().next_pts = until_us - GYRO_RING_SAMPLES * kSampleUs;
    while (g().next_pts <= until_us) {
        double wx, wy, wz;
        shake_rates(g().next_pts * 1000, wx, wy, wz);
        const size_t i = g().written % GYRO_RING_SAMPLES;
        x[i] = counts(wx, g().bias[0], g().written, 0);
        y[i] = counts(wy, g().bias[1], g().written, 1);
        z[i] = counts(-wz, g().bias[2], g().written, 2);
        pts[i] = g().next_pts;
        ++g().written;
        g().next_pts += kSampleUs;
    }
}

class Bmi160 : public Device {
public:
    int ioctl(unsigned long req, void *arg) override
    {
        std::lock_guard lk(g().mu);
        switch (req) {
        case IOCTL_CMD_INIT_BUF: {
            auto *b = static_cast<gyro_buf_desc_s *>(arg);
            if (!b || b->u32Samples != GYRO_RING_SAMPLES || b->u32Size != GYRO_BLOCK_BYTES || !mmz_ptr(b->u32PhyAddr, GYRO_BLOCK_BYTES))
                return fail(EINVAL);
            g().phys = b->u32PhyAddr;
            g().init = true;
            return 0;
        }
        case IOCTL_CMD_START_GYRO:
            if (!g().init) return fail(EPERM);
            g().started = true;
            g().next_pts = qf_clock_ns() / 1000;
            g().written = 0;
            return 0;
        case IOCTL_CMD_STOP_GYRO:
            g().started = false;
            return 0;
        case IOCTL_CMD_DEINIT_BUF:
            g().init = g().started = false;
            g().phys = 0;
            return 0;
        case IOCTL_CMD_RELEASE_BUF:
            ++g().releases;
            return 0;
        case IOCTL_CMD_GET_GYRO_DATA: {
            auto *info = static_cast<gyro_info_s *>(arg);
            ++g().requests;
            if (!info || !g().started) return fail(EPERM);
            if (g().missing) return fail(EIO);
            const uint64_t begin = info->u64BeginPts, end = info->u64EndPts;
            std::memset(info->astSeg, 0, sizeof info->astSeg);
            if (g().empty || end < begin) return 0;
            if (g().bad) {
                // A driver gone wrong: counts beyond the ring, addresses beyond the block.
                info->astSeg[0] = {g().phys + GYRO_BLOCK_BYTES, g().phys, g().phys, g().phys + GYRO_RING_PTS, 5000};
                info->astSeg[1] = {g().phys, g().phys + GYRO_RING_Y, g().phys + GYRO_RING_Z, g().phys + GYRO_RING_PTS, 0xFFFFFFF0u};
                return 0;
            }
            sample_locked(std::min<uint64_t>(end, qf_clock_ns() / 1000));
            // Samples still in the ring whose time lies in [begin, end].
            const uint64_t first = g().written > GYRO_RING_SAMPLES ? g().written - GYRO_RING_SAMPLES : 0;
            const uint8_t *block = mmz_ptr(g().phys, GYRO_BLOCK_BYTES);
            const auto *pts = reinterpret_cast<const uint64_t *>(block + GYRO_RING_PTS);
            uint64_t lo = g().written, hi = g().written;
            for (uint64_t n = first; n < g().written; ++n) {
                const uint64_t t = pts[n % GYRO_RING_SAMPLES];
                if (t >= begin && t <= end) {
                    if (lo == g().written) lo = n;
                    hi = n + 1;
                }
            }
            uint32_t seg = 0;
            for (uint64_t n = lo; n < hi && seg < 2;) {
                const uint32_t at = static_cast<uint32_t>(n % GYRO_RING_SAMPLES);
                const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(hi - n, GYRO_RING_SAMPLES - at));
                gyro_segment_s &s = info->astSeg[seg++];
                s.u32XPhyAddr = g().phys + GYRO_RING_X + at * 4;
                s.u32YPhyAddr = g().phys + GYRO_RING_Y + at * 4;
                s.u32ZPhyAddr = g().phys + GYRO_RING_Z + at * 4;
                s.u32PtsPhyAddr = g().phys + GYRO_RING_PTS + at * 8;
                s.u32Num = len;
                n += len;
            }
            g().served += hi - lo;
            return 0;
        }
        default:
            return fail(ENOTTY);
        }
    }

private:
    static int fail(int e)
    {
        errno = e;
        return -1;
    }
};

const bool registered = [] {
    device_register("/dev/BMI160", [] { return std::make_shared<Bmi160>(); });
    ctl_register("gyro", "gyro [missing|empty|bad on|off]: the BMI160's state; its data missing, empty or out of bounds",
                 [](const std::vector<std::string> &a) -> std::string {
                     std::lock_guard lk(g().mu);
                     if (a.size() == 2 && (a[0] == "missing" || a[0] == "empty" || a[0] == "bad")) {
                         (a[0] == "missing" ? g().missing : a[0] == "empty" ? g().empty : g().bad) = a[1] == "on";
                         return "";
                     }
                     std::ostringstream o;
                     o << "init " << g().init << " started " << g().started << " requests " << g().requests << " served "
                       << g().served << " releases " << g().releases << " missing " << g().missing << " empty " << g().empty << " bad " << g().bad
                       << '\n';
                     return o.str();
                 });
    return true;
}();

}  // namespace
}  // namespace sim
