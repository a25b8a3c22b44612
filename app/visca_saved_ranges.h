// The values each saved setting may take: one table read by the restore (a word out of range is
// replaced before it reaches a block) and by the save (which never writes a word the restore
// would refuse). Everything here runs with the engine lock held.
#pragma once

#include <cstdint>
#include <span>

#include "app_attr.h"

struct visca_saved_range {
    uint32_t visca_info_s::*field;
    bool (*ok)(uint32_t);
    uint32_t fallback;  // taken when neither the word nor the default's is in range
};

// Every row, one per mirror word.
std::span<const visca_saved_range> visca_saved_ranges(void);
// The row of a mirror word; null for a word the restore sends unchecked.
const visca_saved_range *visca_saved_range_of(uint32_t visca_info_s::*field);
