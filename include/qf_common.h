// Basic conventions shared by every block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// Record sizes are those of the 32-bit board; records holding a pointer are checked
// at those sizes only where pointers are 4 bytes (the build checks the headers once with -m32).
#define QF_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type " size")
#define QF_ASSERT_OFFSET(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field " offset")
#define QF_ASSERT_SIZE_32(type, size) static_assert(sizeof(void *) != 4 || sizeof(type) == (size), #type " size (32-bit)")
#define QF_ASSERT_OFFSET_32(type, field, off) \
    static_assert(sizeof(void *) != 4 || offsetof(type, field) == (off), #type "." #field " offset (32-bit)")

// The place of a field that other blocks read in its owner's result area, named once beside the
// record: words count 32-bit words from the area's start (the field must be a whole word on a
// word boundary), bytes count bytes (the field must be one byte).
template <size_t Size, size_t Offset>
constexpr size_t qf_area_word_of()
{
    static_assert(Size == 4 && Offset % 4 == 0, "an area word is a 32-bit field on a word boundary");
    return Offset / 4;
}
template <size_t Size, size_t Offset>
constexpr size_t qf_area_byte_of()
{
    static_assert(Size == 1, "an area byte is an 8-bit field");
    return Offset;
}
#define QF_AREA_WORD(type, field) qf_area_word_of<sizeof(std::declval<type &>().field), offsetof(type, field)>()
#define QF_AREA_BYTE(type, field) qf_area_byte_of<sizeof(std::declval<type &>().field), offsetof(type, field)>()

