// System control, bindings, board registers and the video-buffer pool of the simulated platform.
#include <map>
#include <set>
#include <sstream>

#include "mpi/mpi_sys.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

struct Sys {
    std::mutex mu;
    bool vb_conf = false, vb_init = false, sys_conf = false, sys_init = false;
    mpi_vb_conf_s vb{};
    uint32_t align = 0;
    std::set<std::string> binds;
    std::set<std::string> ever;  // every binding made since start
    std::map<uint32_t, uint32_t> regs;
};

Sys &s()
{
    static Sys &v = *new Sys;  // never destroyed: platform threads use it until the process ends
    return v;
}

std::string chn_text(const mpi_chn_s *c)
{
    return std::to_string(c->enModId) + ":" + std::to_string(c->s32DevId) + ":" + std::to_string(c->s32ChnId);
}

const bool registered = [] {
    ctl_register("vb", "vb: the video-buffer pool set-up", [](const std::vector<std::string> &) {
        std::ostringstream o;
        std::lock_guard lk(s().mu);
        o << "vb_init " << s().vb_init << " sys_init " << s().sys_init << " align " << s().align << '\n';
        for (uint32_t i = 0; i < s().vb.u32MaxPoolCnt && i < VB_MAX_COMM_POOLS; ++i)
            if (s().vb.astCommPool[i].u32BlkCnt)
                o << "pool " << i << " blk " << s().vb.astCommPool[i].u32BlkSize << " cnt " << s().vb.astCommPool[i].u32BlkCnt << '\n';
        return o.str();
    });
    ctl_register("binds", "binds: the current bindings (module:dev:chn -> module:dev:chn)", [](const std::vector<std::string> &) {
        std::lock_guard lk(s().mu);
        std::string o;
        for (const auto &b : s().binds) o += b + '\n';
        return o;
    });
    ctl_register("reg", "reg ADDR: a board register's value", [](const std::vector<std::string> &a) {
        if (a.size() != 1) return std::string("error: reg ADDR");
        return hex(reg_read(static_cast<uint32_t>(std::stoul(a[0], nullptr, 0))));
    });
    return true;
}();

}  // namespace

uint32_t reg_read(uint32_t addr)
{
    std::lock_guard lk(s().mu);
    auto it = s().regs.find(addr);
    return it == s().regs.end() ? 0 : it->second;
}

void reg_write(uint32_t addr, uint32_t value)
{
    std::lock_guard lk(s().mu);
    s().regs[addr] = value;
}

bool bound(const std::string &src_to_dst)
{
    std::lock_guard lk(s().mu);
    return s().binds.count(src_to_dst) != 0;
}

bool ever_bound(const std::string &src_to_dst)
{
    std::lock_guard lk(s().mu);
    return s().ever.count(src_to_dst) != 0;
}

}  // namespace sim

using sim::mpi_call;
using sim::s;

HI_S32 HI_MPI_SYS_Exit(void)
{
    return mpi_call("HI_MPI_SYS_Exit", "", [] {
        std::lock_guard lk(s().mu);
        s().sys_init = s().sys_conf = false;
        s().binds.clear();
        return 0;
    });
}

HI_S32 HI_MPI_SYS_SetConf(const mpi_sys_conf_s *c)
{
    return mpi_call("HI_MPI_SYS_SetConf", c ? "align=" + std::to_string(c->u32AlignWidth) : "null", [c]() -> HI_S32 {
        if (!c) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        std::lock_guard lk(s().mu);
        if (s().sys_init) return static_cast<HI_S32>(QF_ERR_NOT_PERM);
        if (c->u32AlignWidth == 0 || (c->u32AlignWidth & (c->u32AlignWidth - 1))) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        s().align = c->u32AlignWidth;
        s().sys_conf = true;
        return 0;
    });
}

HI_S32 HI_MPI_SYS_Init(void)
{
    return mpi_call("HI_MPI_SYS_Init", "", []() -> HI_S32 {
        std::lock_guard lk(s().mu);
        if (!s().sys_conf || !s().vb_init) return static_cast<HI_S32>(QF_ERR_NOT_READY);
        s().sys_init = true;
        return 0;
    });
}

HI_S32 HI_MPI_SYS_Bind(const mpi_chn_s *src, const mpi_chn_s *dst)
{
    std::string a = src && dst ? sim::chn_text(src) + " -> " + sim::chn_text(dst) : "null";
    return mpi_call("HI_MPI_SYS_Bind", a, [a, src, dst]() -> HI_S32 {
        if (!src || !dst) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        std::lock_guard lk(s().mu);
        if (!s().binds.insert(a).second) return static_cast<HI_S32>(QF_ERR_EXIST);
        s().ever.insert(a);
        return 0;
    });
}

HI_S32 HI_MPI_SYS_UnBind(const mpi_chn_s *src, const mpi_chn_s *dst)
{
    std::string a = src && dst ? sim::chn_text(src) + " -> " + sim::chn_text(dst) : "null";
    return mpi_call("HI_MPI_SYS_UnBind", a, [a, src, dst]() -> HI_S32 {
        if (!src || !dst) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        std::lock_guard lk(s().mu);
        if (!s().binds.erase(a)) return static_cast<HI_S32>(QF_ERR_UNEXIST);
        return 0;
    });
}

HI_S32 HI_MPI_SYS_GetCurPts(HI_U64 *pts)
{
    if (!pts) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    *pts = qf_clock_ns() / 1000u;  // the module's clock
    return 0;
}

HI_S32 HI_MPI_SYS_SetReg(HI_U32 addr, HI_U32 value)
{
    return mpi_call("HI_MPI_SYS_SetReg", sim::hex(addr) + "=" + sim::hex(value), [addr, value] {
        sim::reg_write(addr, value);
        return 0;
    });
}

HI_S32 HI_MPI_SYS_GetReg(HI_U32 addr, HI_U32 *value)
{
    if (!value) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_SYS_GetReg")) return static_cast<HI_S32>(code);  // not journalled: read every frame
    *value = sim::reg_read(addr);
    return 0;
}

HI_S32 HI_MPI_VB_Exit(void)
{
    return mpi_call("HI_MPI_VB_Exit", "", []() -> HI_S32 {
        std::lock_guard lk(s().mu);
        if (s().sys_init) return static_cast<HI_S32>(QF_ERR_BUSY);  // the system still uses the pool
        s().vb_init = false;
        return 0;
    });
}

HI_S32 HI_MPI_VB_SetConf(const mpi_vb_conf_s *c)
{
    std::string a = "null";
    if (c) a = "max=" + std::to_string(c->u32MaxPoolCnt) + " pool0=" + std::to_string(c->astCommPool[0].u32BlkSize) + "x" +
               std::to_string(c->astCommPool[0].u32BlkCnt);
    return mpi_call("HI_MPI_VB_SetConf", a, [c]() -> HI_S32 {
        if (!c) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        if (c->u32MaxPoolCnt == 0 || c->u32MaxPoolCnt > VB_MAX_COMM_POOLS) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        bool any = false;
        for (uint32_t i = 0; i < c->u32MaxPoolCnt; ++i) {
            const auto &p = c->astCommPool[i];
            if ((p.u32BlkCnt == 0) != (p.u32BlkSize == 0)) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
            any |= p.u32BlkCnt != 0;
        }
        if (!any) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(s().mu);
        if (s().vb_init) return static_cast<HI_S32>(QF_ERR_NOT_PERM);
        s().vb = *c;
        s().vb_conf = true;
        sim::object_set("vb.pool0", std::to_string(c->astCommPool[0].u32BlkSize) + "x" + std::to_string(c->astCommPool[0].u32BlkCnt));
        return 0;
    });
}

HI_S32 HI_MPI_VB_Init(void)
{
    return mpi_call("HI_MPI_VB_Init", "", []() -> HI_S32 {
        std::lock_guard lk(s().mu);
        if (!s().vb_conf) return static_cast<HI_S32>(QF_ERR_NOT_READY);
        s().vb_init = true;
        return 0;
    });
}
