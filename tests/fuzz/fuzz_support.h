// What every fuzz target of the project shares: a root folder of its own (so files the code under
// test writes land there), quiet standard output, and a way to read every byte a handler is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qf_fuzz {

// Makes a fresh root folder with the system's folders and points QF_ROOT at it. Call before
// anything asks for a path.
std::string make_root();

// The messages of the code under test only slow a run: standard output goes to /dev/null, unless
// QF_FUZZ_VERBOSE is set.
void quiet_stdout();

// Reads every byte, so that a buffer handed on too short is caught by AddressSanitizer.
inline int touch(const uint8_t *b, size_t len)
{
    volatile uint8_t x = 0;
    for (size_t i = 0; i < len; ++i) x = static_cast<uint8_t>(x ^ b[i]);
    return 0;
}

}  // namespace qf_fuzz
