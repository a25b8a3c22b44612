// SCALER's entries: init, the VISCA commands that move or jump the window, the 30 ms tick that
// steps a running move and publishes the positions, the private debug command, and the base
// window set up by the start-up restore.
#include "scaler.h"

#include <cstdio>
#include <cstring>

#include "block_entries.h"
#include "base/qf_math.h"
#include "value_sets.h"
#include "visca_field.h"

scaler_attr_s scaler_attr;
scaler_info_s scaler_info;
scaler_result_s scaler_result;
scaler_pt_s Scalerpt;

namespace {

constexpr uint32_t MAX_RATIO_MIN = SCALER_MAX_RATIO_MIN, MAX_RATIO_MAX = SCALER_MAX_RATIO_MAX;
constexpr uint32_t SEPARATE_MAX = 0xEB;  // x12 on the separate scale
constexpr uint16_t DIRECT_STEP = 10;

// A command byte, 0 past the packet.
using visca_field::packet;
using visca_field::join;
using visca_field::nibbles;

void publish(void *area)
{
    if (area) sys_result_publish(*static_cast<scaler_result_s *>(area), scaler_result);
}

void zoom_in(uint16_t step)
{
    Scalerpt.DzoomSonyPos = Scalerpt.ScalerMaxNum;
    Scalerpt.out_target = Scalerpt.BaseNum;
    Scalerpt.ScalerState = SCALER_IN;
    Scalerpt.Step = step;
}

void zoom_out(uint16_t step)
{
    Scalerpt.DzoomSonyPos = Scalerpt.ScalerMaxNum;
    Scalerpt.out_target = Scalerpt.BaseNum;
    Scalerpt.ScalerState = SCALER_OUT;
    Scalerpt.Step = step;
}

// A new maximum ratio: the window zooms out to it when it stands beyond.
void max_ratio_set(uint32_t n, uint32_t kind)
{
    scaler_pt_s &s = Scalerpt;
    scaler_attr.max_ratio = n;
    s.ScalerMaxNum = scaler_margin_of_ratio(n);
    s.DzoomSonyPos = s.ScalerMaxNum;
    if (s.DzoomSonyPos < s.SrcNum) {
        s.out_target = s.DzoomSonyPos;
        s.last_cmd = kind;
        s.ScalerState = SCALER_OUT;
    }
}

void cam_dzoom(packet p)  // 06
{
    scaler_pt_s &s = Scalerpt;
    const uint8_t v = p[4];
    s.last_cmd = SCALER_CMD_DZOOM;
    if (v == ONOFF_ON || v == ONOFF_OFF) {
        scaler_result.dzoom_enable = v;
        if (v != s.scaler_enable) SetScalerMinToMax(1);
        s.scaler_enable = v;
    } else if ((v & 0xF0) == 0x20) {
        zoom_in(ScalerStepSet(v & 0x0F));
    } else if ((v & 0xF0) == 0x30) {
        zoom_out(ScalerStepSet(v & 0x0F));
    } else if (v == 0x00) {
        s.ScalerState = SCALER_STOPPED;
    } else if (v == 0x10 && scaler_result.dzoom_mode == DZOOM_SEPARATE) {
        s.max_toggle ^= 1;
        SetScalerMinToMax(s.max_toggle ? 1 : 0);
    }
}

void cam_dzoom_mode(packet p)  // 36
{
    const uint8_t v = p[4];
    if (v != DZOOM_COMBINE && v != DZOOM_SEPARATE) return;
    if (v != scaler_result.dzoom_mode) {
        Scalerpt.last_cmd = SCALER_CMD_MODE;
        SetScalerMinToMax(1);
    }
    scaler_result.dzoom_mode = v;
}

void separate_direct(packet p)  // 46 00 00 0p 0q
{
    if (scaler_result.dzoom_mode != DZOOM_SEPARATE) return;
    uint32_t pos = nibbles(p, 6, 2, join::low);
    if (pos > SEPARATE_MAX) pos = SEPARATE_MAX;
    Scalerpt.last_sep_pos = pos;
    Scalerpt.last_cmd = SCALER_CMD_SEP_DIRECT;
    SetSonyPos(pos);
    Scalerpt.Step = DIRECT_STEP;
}

void combined_direct(packet p)  // 47 0p 0q 0r 0s
{
    if (scaler_result.dzoom_mode != DZOOM_COMBINE) return;
    uint32_t target = nibbles(p, 4, 4, join::low);
    if (target > COMBINED_ZOOM_MAX) target = COMBINED_ZOOM_MAX;
    if (target < OPTICAL_ZOOM_MAX) target = OPTICAL_ZOOM_MAX;
    Scalerpt.last_cmd = SCALER_CMD_COMB_DIRECT;
    Scalerpt.last_comb_pos = target - OPTICAL_ZOOM_MAX;
    SetSonyPos(Scalerpt.last_comb_pos);
    Scalerpt.Step = DIRECT_STEP;
}

void ext_dzoom_max(packet p)  // 40 1B pp
{
    const uint32_t n = p[5];
    if (p[4] != 0x1B || n < MAX_RATIO_MIN || n > MAX_RATIO_MAX) return;  // a zero maximum never divides
    max_ratio_set(n, SCALER_CMD_MAX);
    scaler_result.max_zoom = n;
}

int register_write(packet p)  // 24 mm 0p 0q
{
    const uint32_t pq = nibbles(p, 5, 2, join::low);
    switch (p[4]) {
    case 0x52: {  // maximum by divisor; it is the maximum the extension inquiry reports too
        const uint32_t n = scaler_ratio_of_divisor(pq);
        if (n == 0) return 0;  // x1 is no maximum: the digital zoom stays as it was
        max_ratio_set(n, SCALER_CMD_REG52);
        scaler_result.max_zoom = n;
        return 0;
    }
    case 0x72: {  // video format
        const uint32_t code = visca_field::video_format(p);
        if (!sns_format_supported(scaler_info.sns, code)) return -1;
        ScalerInit();
        // The new picture's base window, so the crop and the positions agree with the state.
        scaler_base_window_apply();
        Scalerpt.last_cmd = 0;
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

std::mutex &scaler_lock()
{
    static std::mutex m;
    return m;
}

uint16_t ScalerStepSet(uint32_t speed) { return static_cast<uint16_t>(speed <= 4 ? (speed + 1) * 2 : 10); }

void ScalerInit(void)
{
    scaler_pt_s &s = Scalerpt;
    s.Step = 2;
    s.ScalerState = SCALER_STOPPED;
    GetCenterPointPara();
    const vi_result_s vi = sys_result_read(scaler_info.vi);
    const uint32_t pw = vi.width, ph = vi.height;
    s.window_w = static_cast<uint16_t>(pw && ph ? pw : 1920);
    s.window_h = static_cast<uint16_t>(pw && ph ? ph : 1080);
    const uint16_t m = scaler_base_margin();
    if (m > s.BaseNum) s.BaseNum = m;
    s.SrcNum = s.out_target = s.BaseNum;
    s.ScalerMaxNum = scaler_margin_of_ratio(scaler_attr.max_ratio);
    s.DzoomSonyPos = s.ScalerMaxNum;
    s.scaler_enable = ONOFF_ON;
    s.max_toggle = 0;
}

void SetSonyPos(uint32_t position)
{
    scaler_pt_s &s = Scalerpt;
    const uint16_t scale_end = scaler_result.dzoom_mode == DZOOM_SEPARATE ? sony_pos[SCALER_RATIOS - 1]
                                                                          : comb_pos[SCALER_RATIOS - 1];
    uint32_t m = DataMap(0, scale_end, s.BaseNum, s.ScalerMaxNum, static_cast<uint16_t>(position));
    m = (m + 1) & ~1u;
    if (m > s.SrcNum) {
        s.DzoomSonyPos = static_cast<uint16_t>(m);
        s.ScalerState = SCALER_IN;
    } else if (m < s.SrcNum) {
        s.out_target = static_cast<uint16_t>(m);
        s.ScalerState = SCALER_OUT;
    }
}

void SetScalerMinToMax(int which)
{
    scaler_pt_s &s = Scalerpt;
    s.DzoomSonyPos = s.ScalerMaxNum;
    s.out_target = s.BaseNum;
    s.SrcNum = which == 0 ? s.ScalerMaxNum : s.BaseNum;
    if (s.window_h > 2u * s.SrcNum) ScalerRunFaction(s.window_h - 2u * s.SrcNum, s.SrcNum);
}

void AutoSclaerInt(void)
{
    scaler_pt_s &s = Scalerpt;
    scaler_result_s &r = scaler_result;
    if (s.scaler_enable == ONOFF_OFF && r.dzoom_mode == DZOOM_COMBINE) {
        r.separate_position = r.combined_position = 0;
        return;
    }

    if (s.ScalerState == SCALER_IN || s.ScalerState == SCALER_OUT) {
        if (s.ScalerState == SCALER_IN) {
            uint32_t next = uint32_t(s.SrcNum) + s.Step;
            if (next >= s.DzoomSonyPos) {
                next = s.DzoomSonyPos;
                s.ScalerState = SCALER_STOPPED;
            }
            s.SrcNum = static_cast<uint16_t>(next);
        } else if (uint32_t(s.SrcNum) > uint32_t(s.out_target) + s.Step) {
            s.SrcNum = static_cast<uint16_t>(s.SrcNum - s.Step);
        } else {
            s.SrcNum = s.out_target;
            s.ScalerState = SCALER_STOPPED;
        }
        if (s.window_h > 2u * s.SrcNum) ScalerRunFaction(s.window_h - 2u * s.SrcNum, s.SrcNum);
    }

    const bool stopped = s.ScalerState == SCALER_STOPPED;
    r.separate_position = stopped && s.last_cmd == SCALER_CMD_SEP_DIRECT ? s.last_sep_pos
                                                                         : scaler_position_of(SclaerVorRatio, sony_pos);
    r.combined_position = stopped && s.last_cmd == SCALER_CMD_COMB_DIRECT ? s.last_comb_pos
                                                                          : scaler_position_of(SclaerVorRatio, comb_pos);
    r.ratio = r.dzoom_mode == DZOOM_SEPARATE ? scaler_ratio_of(r.separate_position, sony_pos)
                                             : scaler_ratio_of(r.combined_position, comb_pos);
}

int qf_vo_scaler_init(void *info, void *, void *area)
{
    std::lock_guard lk(scaler_lock());
    if (info) std::memcpy(&scaler_info, info, sizeof scaler_info);
    ScalerInit();
    publish(area);
    return 0;
}

int qf_vo_scaler_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    std::lock_guard lk(scaler_lock());
    const packet p{cmd, len};
    int r = 0;
    switch (p[3]) {
    case 0x06: cam_dzoom(p); break;
    case 0x36: cam_dzoom_mode(p); break;
    case 0x46: separate_direct(p); break;
    case 0x47: combined_direct(p); break;
    case 0x40: ext_dzoom_max(p); break;
    case 0x24: r = register_write(p); break;
    default: break;
    }
    publish(area);
    return r;
}

int Scaler_process(const uint8_t *cmd)
{
    const packet p{cmd, 128};
    switch (p[3]) {
    case 1:
        std::printf("SrcNum :%d, BaseNum:%d, ", Scalerpt.SrcNum, Scalerpt.BaseNum);
        std::printf("ScalerMaxNum:%d, DzoomSonyPos:%d \n", Scalerpt.ScalerMaxNum, Scalerpt.DzoomSonyPos);
        std::printf("Step :%d, ScalerState:%d, ", Scalerpt.Step, Scalerpt.ScalerState);
        std::printf("scaler_enable:%d \n", Scalerpt.scaler_enable);
        break;
    case 2:
        Scalerpt.last_cmd = SCALER_CMD_DZOOM;
        zoom_in(ScalerStepSet(p[4]));
        break;
    case 3:
        Scalerpt.last_cmd = SCALER_CMD_DZOOM;
        zoom_out(ScalerStepSet(p[4]));
        break;
    default:
        break;
    }
    return 0;
}

int qf_vo_scaler_private_ctrl(const uint8_t *cmd, uint32_t)
{
    if (!cmd) return 0;
    std::lock_guard lk(scaler_lock());
    return Scaler_process(cmd);
}

int qf_vo_scaler_fac_ctrl(const uint8_t *, uint32_t, uint32_t, void *) { return 0; }

int qf_vo_scaler_run(void *info, void *area)
{
    std::lock_guard lk(scaler_lock());
    if (info) std::memcpy(&scaler_info, info, sizeof scaler_info);
    AutoSclaerInt();
    publish(area);
    return 0;
}

int qf_vo_scaler_attr_set(const void *slice)
{
    if (!slice) return 0;
    std::lock_guard lk(scaler_lock());
    std::memcpy(&scaler_attr, slice, sizeof scaler_attr);
    return 0;
}

int qf_vo_scaler_attr_get(void *dest)
{
    if (!dest) return 0;
    std::lock_guard lk(scaler_lock());
    std::memcpy(dest, &scaler_attr, sizeof scaler_attr);
    return 0;
}

int SetScalerBaseValueForVpss(void)
{
    std::lock_guard lk(scaler_lock());
    // Read again: the mounting flags of the IMAGE area are published on the VPSS thread's first
    // tick, which may come after the VO block's init.
    GetCenterPointPara();
    scaler_base_window_apply();
    return 0;
}

int qf_scaler_vo_register(void)
{
    static const vo_scaler_exp_s table{qf_vo_scaler_init,     qf_vo_scaler_visca_ctrl, qf_vo_scaler_private_ctrl,
                                       qf_vo_scaler_fac_ctrl, qf_vo_scaler_run,        qf_vo_scaler_attr_set,
                                       qf_vo_scaler_attr_get};
    int r = qf_vo_scaler_register_callback(&table);
    if (r != 0) std::printf("vo->scaler register is fail ");
    return r;
}

int qf_scaler_vo_unregister(void) { return qf_vo_scaler_unregister_callback(); }
