// The coil mechanisms, the light path they make and its stage in the picture chain, and the
// control-socket word "ircut".
#include "ircut.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>

#include "picture.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

constexpr size_t kPulsesKept = 4096;

// The silicon's response to near infrared through each colour filter of the sensor.
constexpr float kIrR = 1.0f, kIrG = 0.85f, kIrB = 0.95f;

struct Line {
    int group, bit;
    const char *name;
    int coil;     // 0 IR-cut, 1 defog
    bool sets_in; // a pulse on this line puts the coil's filter in
};
// IR-cut: ADD puts the filter in (day), SUB takes it out. Defog: SUB puts it in, ADD out.
constexpr Line kLines[] = {
    {2, 3, "ircut.add", 0, true},
    {2, 2, "ircut.sub", 0, false},
    {3, 4, "defog.add", 1, false},
    {1, 1, "defog.sub", 1, true},
};

struct Model {
    std::mutex mu;
    IrcutState s;
    std::deque<IrcutPulse> pulses;
    int level[4] = {0, 0, 0, 0};
    uint64_t rise_us[4] = {0, 0, 0, 0};
    bool short_seen[4] = {false, false, false, false};
};

Model &m()
{
    static Model &s = *new Model;  // never destroyed: GPIO listeners call it until the process ends
    return s;
}

int partner(int i) { return i ^ 1; }

void on_line(int i, int level)
{
    const uint64_t t = qf_clock_ns() / 1000u;
    Model &md = m();
    std::lock_guard lk(md.mu);
    if (level == md.level[i]) return;
    md.level[i] = level;
    if (level) {
        md.rise_us[i] = t;
        md.short_seen[i] = md.level[partner(i)] != 0;
        if (md.short_seen[i]) md.short_seen[partner(i)] = true;
        return;
    }
    IrcutPulse p;
    p.t_us = md.rise_us[i];
    p.width_us = t - md.rise_us[i];
    p.line = kLines[i].name;
    p.shorted = md.short_seen[i];
    if (p.shorted) ++md.s.shorts;
    const bool strong = p.width_us >= static_cast<uint64_t>(md.s.min_pulse_ms) * 1000u;
    if (strong && !p.shorted && !md.s.coil_stuck) {
        bool &filter = kLines[i].coil == 0 ? md.s.ircut_in : md.s.defog_in;
        p.moved = filter != kLines[i].sets_in;
        filter = kLines[i].sets_in;
    }
    md.pulses.push_back(p);
    if (md.pulses.size() > kPulsesKept) md.pulses.pop_front();
}

IrcutPath coil_path(const IrcutState &s)
{
    IrcutPath p;
    p.ir_passes = !s.ircut_in;
    p.slot = s.ircut_in ? "ircut" : "clear";
    if (s.defog_in) {
        p.r = kDefogR, p.g = kDefogG, p.b = kDefogB;
        p.slot += "+defog";
    }
    return p;
}

// Infrared joins the colours where the path lets it through; where it is held back it never
// reaches the sensor.
void ircut_stage(const FrameInfo &, LinearPicture &pic)
{
    const IrcutPath path = ircut_path();
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    float *r = pic.r.data(), *g = pic.g.data(), *b = pic.b.data(), *ir = pic.ir.data();
    if (path.r != 1 || path.g != 1 || path.b != 1)
        for (size_t i = 0; i < n; ++i) r[i] *= path.r, g[i] *= path.g, b[i] *= path.b;
    if (!path.ir_passes) {
        for (size_t i = 0; i < n; ++i) ir[i] = 0;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        r[i] += kIrR * ir[i];
        g[i] += kIrG * ir[i];
        b[i] += kIrB * ir[i];
    }
}

std::string report()
{
    const IrcutState s = ircut_state();
    const IrcutPath p = ircut_path();
    std::ostringstream o;
    o << "fit " << (s.fit == IrcutFit::coil ? "coil" : "qt17r") << "\npath " << p.slot << "\nir " << (p.ir_passes ? 1 : 0)
      << "\nircut " << (s.ircut_in ? "in" : "out") << "\ndefog " << (s.defog_in ? "in" : "out") << "\nstuck "
      << (s.coil_stuck ? 1 : 0) << "\nmin_pulse_ms " << s.min_pulse_ms << "\nshorts " << s.shorts << "\npulses "
      << s.pulses.size() << '\n';
    if (s.fit == IrcutFit::qt17r) o << qt17r_report();
    return o.str();
}

std::string ctl(const std::vector<std::string> &a)
{
    if (a.empty()) return report();
    if (a[0] == "pulses") {
        std::ostringstream o;
        for (const IrcutPulse &p : ircut_state().pulses)
            o << p.t_us << " " << p.line << " " << p.width_us << (p.moved ? " moved" : "") << (p.shorted ? " shorted" : "") << '\n';
        return o.str();
    }
    if (a[0] == "fit" && a.size() == 2 && (a[1] == "coil" || a[1] == "qt17r")) {
        ircut_fit(a[1] == "coil" ? IrcutFit::coil : IrcutFit::qt17r);
        return report();
    }
    if (a[0] == "stuck" && a.size() == 2 && (a[1] == "0" || a[1] == "1")) {
        ircut_coil_stick(a[1] == "1");
        return report();
    }
    if (a[0] == "busy-stuck" && a.size() == 2 && (a[1] == "0" || a[1] == "1")) {
        qt17r_busy_stick(a[1] == "1");
        return report();
    }
    if (a[0] == "qt17r-at" && a.size() == 2) {
        char *end = nullptr;
        const long steps = std::strtol(a[1].c_str(), &end, 10);
        if (!end || *end || steps < -100 || steps > 6000) return "error: ircut qt17r-at STEPS (-100..6000)";
        qt17r_position_set(static_cast<double>(steps));
        return report();
    }
    if (a[0] == "min-pulse" && a.size() == 2) {
        char *end = nullptr;
        const unsigned long ms = std::strtoul(a[1].c_str(), &end, 10);
        if (!end || *end || ms > 10000) return "error: ircut min-pulse MS (0..10000)";
        std::lock_guard lk(m().mu);
        m().s.min_pulse_ms = static_cast<uint32_t>(ms);
        return std::string();
    }
    if (a[0] == "reset" && a.size() == 1) {
        ircut_reset();
        return report();
    }
    return "error: ircut [pulses | fit coil|qt17r | stuck 0|1 | busy-stuck 0|1 | qt17r-at STEPS | min-pulse MS | reset]";
}

const bool registered = [] {
    for (int i = 0; i < 4; ++i) gpio_listen(kLines[i].group, kLines[i].bit, [i](int level) { on_line(i, level); });
    const char *fit = std::getenv("QF_SIM_IRCUT");
    if (fit && std::string(fit) == "qt17r") m().s.fit = IrcutFit::qt17r;
    picture_stage_add(kStageOptics, "ircut", ircut_stage);
    ctl_register("ircut",
                 "ircut [pulses | fit coil|qt17r | stuck 0|1 | busy-stuck 0|1 | qt17r-at STEPS | min-pulse MS | reset]: the IR-cut "
                 "mechanism, the filter in the light path, the coils' pulses; the QT17R carrier's position, a stuck "
                 "mechanism or busy line",
                 ctl);
    return true;
}();

}  // namespace

IrcutState ircut_state()
{
    std::lock_guard lk(m().mu);
    IrcutState s = m().s;
    s.pulses.assign(m().pulses.begin(), m().pulses.end());
    return s;
}

void ircut_fit(IrcutFit fit)
{
    std::lock_guard lk(m().mu);
    m().s.fit = fit;
}

void ircut_reset()
{
    std::lock_guard lk(m().mu);
    const IrcutFit fit = m().s.fit;
    m().s = IrcutState{};
    m().s.fit = fit;
    m().pulses.clear();
    qt17r_faults_clear();
}

void ircut_coil_stick(bool stuck)
{
    {
        std::lock_guard lk(m().mu);
        m().s.coil_stuck = stuck;
    }
    qt17r_jam(stuck);
}

IrcutPath ircut_path()
{
    IrcutState s;
    {
        std::lock_guard lk(m().mu);
        s.fit = m().s.fit;
        s.ircut_in = m().s.ircut_in;
        s.defog_in = m().s.defog_in;
    }
    return s.fit == IrcutFit::qt17r ? qt17r_path() : coil_path(s);
}

}  // namespace sim
