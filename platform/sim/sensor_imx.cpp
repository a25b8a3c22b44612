// The image sensor of the simulated board: a register file written over SPI (IMX265, IMX290,
// IMX385, chip ids in the address's upper byte) or I2C (IMX327), decoded into frame timing and
// exposure, with per-group latch delays.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <iomanip>
#include <sstream>

#include "history.h"
#include "i2c_bus.h"
#include "sim.h"
#include "video_models.h"

namespace sim {
namespace {

constexpr double kPixelClock = 148.5e6;  // line length x frame length x frame rate, 1080p sensors
constexpr size_t kWriteLogMax = 50000;
const char *const kSpiBus = "/dev/spidev0.0";
const char *const kI2cBus = "/dev/i2c-0";

// Where a sensor keeps each role. Multi-byte quantities are little-endian over consecutive
// registers; 0 marks a role the sensor does not have.
struct Decode {
    bool spi;
    uint16_t standby, start;     // bit 0 set: standby / stopped
    uint16_t frsel, wdr;
    uint16_t vmax, hmax;         // 3 and 2 bytes
    uint16_t shs[3], rhs[2];     // 3 bytes each (IMX265: SHS 2 bytes)
    uint16_t gain;
    int gain_bytes;
    uint32_t gain_mask;
    double gain_step_db;
    uint32_t width, height;
};

// IMX385: chip id 2.
constexpr Decode kImx385{true, 0x0200, 0x0202, 0x0209, 0x020C, 0x0218, 0x021B, {0x0220, 0x0223, 0x0226},
                         {0x022C, 0x022F}, 0x0214, 2, 0x3FF, 0.1, 1920, 1080};
// IMX290: line length one register higher, gain 8 bits in 0.3 dB.
constexpr Decode kImx290{true, 0x0200, 0x0202, 0x0209, 0x020C, 0x0218, 0x021C, {0x0220, 0x0224, 0x0228},
                         {0x0230, 0x0234}, 0x0214, 1, 0xFF, 0.3, 1920, 1080};
// IMX327: the IMX290's roles at 16-bit I2C addresses.
constexpr Decode kImx327{false, 0x3000, 0x3002, 0x3009, 0x300C, 0x3018, 0x301C, {0x3020, 0x3024, 0x3028},
                         {0x3030, 0x3034}, 0x3014, 1, 0xFF, 0.3, 1920, 1080};
// IMX265: 3 MP, frame rate chosen by 0x028A/0x028C, exposure 0x028D/0x028E, gain 0x0404/0x0405.
constexpr Decode kImx265{true, 0x0200, 0x020A, 0, 0, 0, 0, {0x028D, 0, 0}, {0, 0}, 0x0404, 2, 0x3FF, 0.1, 2048, 1536};

const Decode &decode_of(SensorKind k)
{
    switch (k) {
    case SensorKind::imx265: return kImx265;
    case SensorKind::imx290: return kImx290;
    case SensorKind::imx327: return kImx327;
    default: return kImx385;
    }
}

struct Sensor {
    std::mutex mu;
    SensorKind kind = SensorKind::imx385;
    std::array<uint8_t, 65536> written{};
    std::array<uint8_t, 65536> latched{};
    std::array<int, kLatchGroups> latency{2, 1, 2, 1};
    std::array<std::deque<std::vector<uint8_t>>, kLatchGroups> pipeline;
    History<SensorWrite> log{kWriteLogMax};
    uint64_t writes = 0, bad = 0;
    uint64_t starts = 0;  // times it left standby or stop and began to stream
    uint64_t frame = 0;  // sensor frame periods while streaming
    bool reset_line = false;
};

Sensor &sn()
{
    // Never destroyed: the ISP threads run until the process ends.
    static Sensor &s = *new Sensor;
    return s;
}

std::vector<uint16_t> group_regs(const Decode &d, LatchGroup g)
{
    std::vector<uint16_t> r;
    auto add = [&r](uint16_t base, int n) {
        if (base)
            for (int i = 0; i < n; ++i) r.push_back(static_cast<uint16_t>(base + i));
    };
    switch (g) {
    case LatchGroup::gain: add(d.gain, d.gain_bytes); break;
    case LatchGroup::hcg: add(d.frsel, 1); break;
    case LatchGroup::shutter:
        for (uint16_t a : d.shs) add(a, d.frsel ? 3 : 2);
        for (uint16_t a : d.rhs) add(a, 3);
        break;
    case LatchGroup::vmax: add(d.vmax, 3); break;
    }
    return r;
}

void power_on_locked(Sensor &s)
{
    s.written.fill(0);
    const Decode &d = decode_of(s.kind);
    s.written[d.standby] = 1;
    s.written[d.start] = 1;
    s.latched = s.written;
    for (auto &p : s.pipeline) p.clear();
}

uint32_t le(const std::array<uint8_t, 65536> &r, uint16_t addr, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | r[static_cast<uint16_t>(addr + i)];
    return v;
}

bool streaming_locked(const Sensor &s)
{
    const Decode &d = decode_of(s.kind);
    return !s.reset_line && !(s.written[d.standby] & 1) && !(s.written[d.start] & 1);
}

// The state the registers give: mode registers as written, latched groups as latched.
SensorState state_locked(const Sensor &s)
{
    const Decode &d = decode_of(s.kind);
    SensorState st;
    st.kind = s.kind;
    st.width = d.width;
    st.height = d.height;
    st.streaming = streaming_locked(s);
    const auto &L = st.streaming ? s.latched : s.written;
    if (s.reset_line)
        st.why = "sensor held in reset";
    else if (!st.streaming)
        st.why = (s.written[d.standby] & 1) ? "sensor in standby" : "sensor not started";

    st.gain_reg = le(L, d.gain, d.gain_bytes) & d.gain_mask;
    if (s.kind == SensorKind::imx265) {
        // The frame rate column: 0 in both selects is 25 fps, 2 in both is 30 fps.
        uint8_t a = s.written[0x028A], b = s.written[0x028C];
        st.hmax = 2256;
        if (a == 0 && b == 0)
            st.vmax = 1753, st.fps = 25;
        else if (a == 2 && b == 2)
            st.vmax = 1576, st.fps = 30;
        st.valid_mode = st.fps > 0;
        if (!st.valid_mode && st.why.empty()) st.why = "frame-rate registers 0x028A/0x028C select no mode";
        uint32_t shs = le(L, d.shs[0], 2);
        st.shutter_error = shs >= st.vmax && st.vmax;
        st.lines_long = st.vmax > shs ? st.vmax - shs : 1;
        st.gain_db = st.gain_reg * d.gain_step_db;
        return st;
    }

    st.frsel = L[d.frsel];
    st.hcg = (st.frsel & 0x10) != 0;
    st.gain_db = st.gain_reg * d.gain_step_db + (st.hcg ? 8.4 : 0.0);
    st.vmax = le(L, d.vmax, 3) & 0x3FFFF;
    st.hmax = le(s.written, d.hmax, 2);
    uint8_t wdr = s.written[d.wdr];
    std::string bad;
    if (wdr == 0x00)
        st.wdr_frames = 1;
    else if (wdr == 0x11)
        st.wdr_frames = 2;
    else if (wdr == 0x21 && s.kind == SensorKind::imx385)
        st.wdr_frames = 3;
    else
        bad = "WDR mode register " + hex(wdr) + " is no mode";
    // The readout (select bits 1:0) needs a minimum line length: 2 slow, 1 fast, 0 fastest.
    static const uint32_t kMinHmax[4] = {1100, 2200, 4400, 0};
    uint32_t readout = st.frsel & 0x03;
    if (bad.empty() && (readout == 3 || st.hmax < kMinHmax[readout]))
        bad = "line length " + std::to_string(st.hmax) + " too short for frame-rate select " + std::to_string(readout);
    if (bad.empty() && st.vmax < 1100) bad = "frame length " + std::to_string(st.vmax) + " below the picture height";
    // Interleaved sub-frames: two-frame runs two, three-frame four frame lengths per frame.
    const uint32_t n = st.wdr_frames == 1 ? 1 : st.wdr_frames == 2 ? 2 : 4;
    if (bad.empty()) {
        st.valid_mode = true;
        st.fps = kPixelClock / (static_cast<double>(n) * st.vmax * st.hmax);
    } else if (st.why.empty()) {
        st.why = bad;
    }

    auto shs = [&](int i) { return le(L, d.shs[i], 3) & 0x3FFFF; };
    auto rhs = [&](int i) { return le(L, d.rhs[i], 3) & 0x3FFFF; };
    auto lines = [&](uint32_t frame_lines, uint32_t reg) -> uint32_t {
        if (reg + 1 >= frame_lines) {
            st.shutter_error = true;
            return 1;
        }
        return frame_lines - reg - 1;
    };
    if (st.wdr_frames == 1) {
        if (shs(0) >= st.vmax && st.vmax) st.shutter_error = true;
        st.lines_long = st.vmax > shs(0) ? st.vmax - shs(0) : 1;
    } else if (st.wdr_frames == 2) {
        st.lines_long = lines(2 * st.vmax, shs(1));
        st.lines_short = lines(rhs(0), shs(0));
    } else {
        st.lines_long = lines(4 * st.vmax, shs(2));
        st.lines_middle = lines(rhs(1), shs(1));
        st.lines_short = lines(rhs(0), shs(0));
    }
    return st;
}

void write_locked(Sensor &s, uint16_t addr, uint8_t value)
{
    if (s.reset_line) {  // a sensor held in reset ignores its bus
        ++s.bad;
        return;
    }
    const bool was_streaming = streaming_locked(s);
    s.written[addr] = value;
    ++s.writes;
    if (!was_streaming && streaming_locked(s)) ++s.starts;
    s.log.push({s.frame, addr, value});
    if (!streaming_locked(s)) s.latched[addr] = value;
}

// The SPI side: 3-byte frames {read bit | chip id, register, value}.
class SpiSensor : public SpiChip {
public:
    void transfer(const uint8_t *tx, uint8_t *rx, size_t len) override
    {
        Sensor &s = sn();
        std::lock_guard lk(s.mu);
        if (!decode_of(s.kind).spi) return;  // no SPI sensor on the board: nothing answers
        SpiSetup setup = spi_setup(kSpiBus);
        bool pins = true;
        for (int r = 99; r <= 102; ++r) pins = pins && gpio_mux(r) == 1;
        unsigned chip = tx[0] & 0x7F;
        if (len != 3 || setup.mode != 0x0B || setup.bits != 8 || !pins || chip < 2 || chip > 7) {
            ++s.bad;
            return;
        }
        uint16_t addr = static_cast<uint16_t>(chip << 8 | tx[1]);
        if (tx[0] & 0x80) {
            if (rx) rx[2] = s.written[addr];
        } else {
            write_locked(s, addr, tx[2]);
        }
    }
};

// The I2C side: a write of 2 address bytes then data bytes (auto-increment); a read continues
// from the address of the last write.
class I2cSensor : public I2cChip {
public:
    bool present() override
    {
        std::lock_guard lk(sn().mu);
        return !decode_of(sn().kind).spi;
    }
    ssize_t write(const uint8_t *buf, size_t len) override
    {
        Sensor &s = sn();
        std::lock_guard lk(s.mu);
        if (len < 2) {
            ++s.bad;
            return -1;
        }
        ptr_ = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
        for (size_t i = 2; i < len; ++i) write_locked(s, ptr_++, buf[i]);
        return static_cast<ssize_t>(len);
    }
    ssize_t read(uint8_t *buf, size_t len) override
    {
        Sensor &s = sn();
        std::lock_guard lk(s.mu);
        for (size_t i = 0; i < len; ++i) buf[i] = s.written[ptr_++];
        return static_cast<ssize_t>(len);
    }

private:
    uint16_t ptr_ = 0;
};

std::string state_text(const SensorState &st)
{
    std::ostringstream o;
    o << std::fixed << std::setprecision(3);
    o << "kind " << sensor_name(st.kind) << "\nstreaming " << st.streaming << "\nvalid " << st.valid_mode << "\nwhy "
      << (st.why.empty() ? "-" : st.why) << "\nwdr_frames " << st.wdr_frames << "\nfrsel " << hex(st.frsel) << "\nvmax "
      << st.vmax << "\nhmax " << st.hmax << "\nfps " << st.fps << "\nlines_long " << st.lines_long << "\nlines_middle "
      << st.lines_middle << "\nlines_short " << st.lines_short << "\nshutter_error " << st.shutter_error << "\ngain_reg "
      << st.gain_reg << "\ngain_db " << st.gain_db << "\nhcg " << st.hcg << "\nblack_level " << st.black_level << "\nsize "
      << st.width << "x" << st.height << '\n';
    return o.str();
}

const bool registered = [] {
    {
        Sensor &s = sn();
        std::lock_guard lk(s.mu);
        SensorKind k;
        const char *env = std::getenv("QF_SIM_SENSOR");
        if (env && sensor_kind_parse(env, &k)) s.kind = k;
        power_on_locked(s);
    }
    spi_attach(kSpiBus, std::make_shared<SpiSensor>());
    i2c_attach(kI2cBus, kSensorI2cAddress, std::make_shared<I2cSensor>());
    ctl_register("sensor", "sensor: the image sensor's state in effect (mode, frame rate, exposure)",
                 [](const std::vector<std::string> &) { return state_text(sensor_state()) + "writes " + std::to_string(sensor_write_count()) +
                                                                   "\nstarts " + std::to_string(sensor_start_count()); });
    ctl_register("sensor-reg", "sensor-reg ADDR [COUNT]: sensor registers as last written", [](const std::vector<std::string> &a) {
        if (a.empty() || a.size() > 2) return std::string("error: sensor-reg ADDR [COUNT]");
        unsigned long addr = std::stoul(a[0], nullptr, 0);
        unsigned long n = a.size() > 1 ? std::stoul(a[1], nullptr, 0) : 1;
        if (addr > 0xFFFF || n == 0 || n > 256) return std::string("error: address 0..0xFFFF, count 1..256");
        std::ostringstream o;
        for (unsigned long i = 0; i < n; ++i) {
            auto r = static_cast<uint16_t>(addr + i);
            o << hex(r) << ' ' << hex(sensor_reg(r)) << '\n';
        }
        return o.str();
    });
    ctl_register("sensor-writes", "sensor-writes [N]: the last N register writes (frame address value)", [](const std::vector<std::string> &a) {
        size_t n = a.empty() ? 100 : std::stoul(a[0]);
        auto w = sensor_writes();
        std::ostringstream o;
        for (size_t i = w.size() > n ? w.size() - n : 0; i < w.size(); ++i)
            o << w[i].frame << ' ' << hex(w[i].addr) << ' ' << hex(w[i].value) << '\n';
        return o.str();
    });
    ctl_register("sensor-select", "sensor-select imx265|imx385|imx290|imx327: power up another sensor", [](const std::vector<std::string> &a) {
        SensorKind k;
        if (a.size() != 1 || !sensor_kind_parse(a[0], &k)) return std::string("error: sensor-select imx265|imx385|imx290|imx327");
        sensor_select(k);
        return std::string();
    });
    ctl_register("sensor-latency", "sensor-latency [gain|hcg|shutter|vmax N]: register latch delays in frames", [](const std::vector<std::string> &a) {
        static const char *const names[kLatchGroups] = {"gain", "hcg", "shutter", "vmax"};
        if (a.size() == 2) {
            int g = -1;
            for (int i = 0; i < kLatchGroups; ++i)
                if (a[0] == names[i]) g = i;
            int n = std::stoi(a[1]);
            if (g < 0 || n < 1 || n > 4) return std::string("error: sensor-latency gain|hcg|shutter|vmax 1..4");
            sensor_latency_set(static_cast<LatchGroup>(g), n);
        } else if (!a.empty()) {
            return std::string("error: sensor-latency [GROUP N]");
        }
        std::ostringstream o;
        for (int i = 0; i < kLatchGroups; ++i) o << names[i] << ' ' << sensor_latency(static_cast<LatchGroup>(i)) << '\n';
        return o.str();
    });
    return true;
}();

}  // namespace

const char *sensor_name(SensorKind kind)
{
    switch (kind) {
    case SensorKind::imx265: return "imx265";
    case SensorKind::imx290: return "imx290";
    case SensorKind::imx327: return "imx327";
    default: return "imx385";
    }
}

bool sensor_kind_parse(const std::string &text, SensorKind *out)
{
    static const std::pair<const char *, SensorKind> names[] = {
        {"imx265", SensorKind::imx265}, {"imx385", SensorKind::imx385}, {"imx290", SensorKind::imx290},
        {"imx327", SensorKind::imx327}, {"0", SensorKind::imx265},      {"1", SensorKind::imx385},
        {"2", SensorKind::imx290},      {"5", SensorKind::imx327}};
    for (const auto &[n, k] : names)
        if (text == n) return *out = k, true;
    return false;
}

SensorKind sensor_kind()
{
    std::lock_guard lk(sn().mu);
    return sn().kind;
}

void sensor_select(SensorKind kind)
{
    Sensor &s = sn();
    std::lock_guard lk(s.mu);
    s.kind = kind;
    power_on_locked(s);
    s.log.clear();
    journal("sensor.select", sensor_name(kind), 0);
}

void sensor_reset()
{
    Sensor &s = sn();
    std::lock_guard lk(s.mu);
    power_on_locked(s);
    s.log.clear();
    s.writes = s.bad = 0;
    s.reset_line = false;
}

void sensor_reset_line(bool asserted)
{
    Sensor &s = sn();
    std::lock_guard lk(s.mu);
    if (asserted && !s.reset_line) power_on_locked(s);
    s.reset_line = asserted;
}

uint8_t sensor_reg(uint16_t addr)
{
    std::lock_guard lk(sn().mu);
    return sn().written[addr];
}

uint32_t sensor_reg_le(uint16_t addr, int bytes)
{
    std::lock_guard lk(sn().mu);
    return le(sn().written, addr, std::clamp(bytes, 1, 4));
}

std::vector<SensorWrite> sensor_writes()
{
    std::lock_guard lk(sn().mu);
    return sn().log.all();
}

uint64_t sensor_write_count()
{
    std::lock_guard lk(sn().mu);
    return sn().writes;
}

uint64_t sensor_start_count()
{
    std::lock_guard lk(sn().mu);
    return sn().starts;
}

void sensor_writes_clear()
{
    std::lock_guard lk(sn().mu);
    sn().log.clear();
}

uint64_t sensor_bad_transfers()
{
    std::lock_guard lk(sn().mu);
    return sn().bad;
}

void sensor_latency_set(LatchGroup group, int frames)
{
    std::lock_guard lk(sn().mu);
    sn().latency[static_cast<int>(group)] = std::clamp(frames, 1, 4);
    sn().pipeline[static_cast<int>(group)].clear();
}

int sensor_latency(LatchGroup group)
{
    std::lock_guard lk(sn().mu);
    return sn().latency[static_cast<int>(group)];
}

SensorState sensor_state()
{
    std::lock_guard lk(sn().mu);
    return state_locked(sn());
}

SensorState sensor_frame_latch()
{
    Sensor &s = sn();
    std::lock_guard lk(s.mu);
    const Decode &d = decode_of(s.kind);
    if (!streaming_locked(s)) {
        s.latched = s.written;
        for (auto &p : s.pipeline) p.clear();
        return state_locked(s);
    }
    ++s.frame;
    // Each group keeps the snapshots of its last `latency` frame starts; the oldest takes effect.
    for (int g = 0; g < kLatchGroups; ++g) {
        auto regs = group_regs(d, static_cast<LatchGroup>(g));
        std::vector<uint8_t> snap;
        snap.reserve(regs.size());
        for (uint16_t a : regs) snap.push_back(s.written[a]);
        auto &p = s.pipeline[g];
        p.push_back(std::move(snap));
        while (static_cast<int>(p.size()) > s.latency[g]) p.pop_front();
        if (static_cast<int>(p.size()) == s.latency[g])
            for (size_t i = 0; i < regs.size(); ++i) s.latched[regs[i]] = p.front()[i];
    }
    return state_locked(s);
}

}  // namespace sim
