// Hexadecimal digits in text: the software version code that the version inquiry answers with,
// and the command templates, which are written as the commands they make.
#pragma once

#include <cstdint>

// 0..15 for "0"-"9", "A"-"F" and "a"-"f"; 16 for any other character.
constexpr uint8_t CharToHex(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 16;
}
