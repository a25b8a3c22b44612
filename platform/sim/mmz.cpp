// Platform memory of the simulated module: blocks of the media memory zone at made-up physical
// addresses, and mappings of them. A mapping must lie inside one block, as on the board a
// mapping past a block reaches memory that belongs to something else.
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "mmz.h"
#include "mpi/mpi_sys_mem.h"

namespace sim {
namespace {

constexpr uint32_t kMmzBase = 0x42000000u;
constexpr uint32_t kMmzAlign = 0x1000u;

struct Block {
    std::string name;
    std::unique_ptr<uint8_t[]> mem;
    uint32_t size = 0;
};

struct Mmz {
    std::mutex mu;
    std::map<uint32_t, Block> blocks;  // by physical address
    uint32_t next = kMmzBase;
    int64_t maps = 0;                  // mappings not yet undone
    uint64_t allocs = 0, frees = 0;
};

Mmz &z()
{
    static Mmz &m = *new Mmz;  // never destroyed: platform threads use it until the process ends
    return m;
}

// The block holding [phys, phys + size), or null.
Block *find_locked(uint32_t phys, uint64_t size, uint32_t *base)
{
    auto it = z().blocks.upper_bound(phys);
    if (it == z().blocks.begin()) return nullptr;
    --it;
    if (static_cast<uint64_t>(phys) + size > static_cast<uint64_t>(it->first) + it->second.size) return nullptr;
    if (base) *base = it->first;
    return &it->second;
}

const bool registered = [] {
    ctl_register("mmz", "mmz: platform memory blocks and open mappings", [](const std::vector<std::string> &) {
        std::lock_guard lk(z().mu);
        std::ostringstream o;
        o << "blocks " << z().blocks.size() << " maps " << z().maps << " allocs " << z().allocs << " frees " << z().frees << '\n';
        for (const auto &[phys, b] : z().blocks) o << hex(phys) << ' ' << b.size << ' ' << b.name << '\n';
        return o.str();
    });
    return true;
}();

}  // namespace

uint32_t mmz_alloc(const std::string &name, uint32_t size, uint8_t **virt)
{
    if (size == 0) return 0;
    std::lock_guard lk(z().mu);
    uint32_t phys = z().next;
    uint64_t next = (static_cast<uint64_t>(phys) + size + kMmzAlign - 1) / kMmzAlign * kMmzAlign;
    if (next >= 0xFFFF0000u) return 0;
    z().next = static_cast<uint32_t>(next);
    Block &b = z().blocks[phys];
    b.name = name;
    b.mem.reset(new uint8_t[size]());
    b.size = size;
    ++z().allocs;
    if (virt) *virt = b.mem.get();
    return phys;
}

bool mmz_free(uint32_t phys)
{
    std::lock_guard lk(z().mu);
    auto it = z().blocks.find(phys);
    if (it == z().blocks.end()) return false;
    z().blocks.erase(it);
    ++z().frees;
    return true;
}

uint8_t *mmz_ptr(uint32_t phys, uint64_t size)
{
    std::lock_guard lk(z().mu);
    uint32_t base = 0;
    Block *b = find_locked(phys, size, &base);
    return b ? b->mem.get() + (phys - base) : nullptr;
}

MmzStats mmz_stats()
{
    std::lock_guard lk(z().mu);
    return MmzStats{z().blocks.size(), z().maps, z().allocs, z().frees};
}

}  // namespace sim

HI_S32 HI_MPI_SYS_MmzAlloc(HI_U32 *phys, HI_VOID **virt, const HI_CHAR *mmb, const HI_CHAR *, HI_U32 len)
{
    std::string name = mmb ? mmb : "";
    return sim::mpi_call("HI_MPI_SYS_MmzAlloc", name + " len=" + std::to_string(len), [&]() -> HI_S32 {
        if (!phys || !virt) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        if (len == 0 || len > (256u << 20)) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        uint8_t *p = nullptr;
        uint32_t a = sim::mmz_alloc(name, len, &p);
        if (!a) return static_cast<HI_S32>(QF_ERR_NOMEM);
        *phys = a;
        *virt = p;
        return 0;
    });
}

HI_S32 HI_MPI_SYS_MmzFree(HI_U32 phys, HI_VOID *virt)
{
    return sim::mpi_call("HI_MPI_SYS_MmzFree", sim::hex(phys), [&]() -> HI_S32 {
        if (sim::mmz_ptr(phys, 1) != virt) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        return sim::mmz_free(phys) ? 0 : static_cast<HI_S32>(QF_ERR_UNEXIST);
    });
}

HI_VOID *HI_MPI_SYS_Mmap(HI_U32 phys, HI_U32 size)
{
    HI_VOID *p = nullptr;
    sim::mpi_call("HI_MPI_SYS_Mmap", sim::hex(phys) + " size=" + std::to_string(size), [&]() -> HI_S32 {
        if (size == 0) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        p = sim::mmz_ptr(phys, size);
        if (!p) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(sim::z().mu);
        ++sim::z().maps;
        return 0;
    });
    return p;
}

HI_S32 HI_MPI_SYS_Munmap(HI_VOID *virt, HI_U32 size)
{
    return sim::mpi_call("HI_MPI_SYS_Munmap", "size=" + std::to_string(size), [&]() -> HI_S32 {
        if (!virt) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        std::lock_guard lk(sim::z().mu);
        if (sim::z().maps <= 0) return static_cast<HI_S32>(QF_ERR_NOT_PERM);
        --sim::z().maps;
        return 0;
    });
}
