// Platform memory of the simulated module, for the models that hand frames or rings to the
// firmware through it.
#pragma once

#include <cstdint>
#include <string>

#include "sim.h"

namespace sim {

// A zeroed block; its physical address (0 when out of space) and, through `virt`, its memory.
uint32_t mmz_alloc(const std::string &name, uint32_t size, uint8_t **virt = nullptr);
bool mmz_free(uint32_t phys);
// Memory of [phys, phys + size) when it lies inside one block, else null.
uint8_t *mmz_ptr(uint32_t phys, uint64_t size);

struct MmzStats {
    size_t blocks;
    int64_t maps;  // Mmap calls not yet undone by Munmap
    uint64_t allocs, frees;
};
MmzStats mmz_stats();

}  // namespace sim
