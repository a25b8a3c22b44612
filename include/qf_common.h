// Basic conventions shared by every block.
#pragma once

#include <cstddef>
#include <cstdint>

// Record sizes are those of the 32-bit board; records holding a pointer are checked
// at those sizes only where pointers are 4 bytes (the build checks the headers once with -m32).
#define QF_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type " size")
#define QF_ASSERT_OFFSET(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field " offset")
#define QF_ASSERT_SIZE_32(type, size) static_assert(sizeof(void *) != 4 || sizeof(type) == (size), #type " size (32-bit)")
#define QF_ASSERT_OFFSET_32(type, field, off) \
    static_assert(sizeof(void *) != 4 || offsetof(type, field) == (off), #type "." #field " offset (32-bit)")
