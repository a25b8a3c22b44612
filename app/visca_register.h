// The register writes 8x 01 04 24 mm 0p 0q FF: values that survive a restart because each write
// goes straight into the saved-settings file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "sys_result.h"

// The two shutter limits derived from the defaults' shutter times (1/x s in words 137 and 138)
// for the sensor mode an SNS area describes.
void visca_shutter_limits_from_defaults(const sns_result_s &sns, uint32_t &shutter_max, uint32_t &shutter_min);

// Reads the saved-settings image, sets the given words in it and writes it back whole; once it
// is in place, sets the same words in the live mirror. A missing or damaged file is replaced by
// the live mirror with the words set. 0, or -1 with nothing changed when the file could not be
// written, or is there but could not be read (the saved settings it may hold are not lost to a
// register).
int visca_register_store(std::initializer_list<std::pair<unsigned, uint32_t>> words);

// The register-00 write (the serial baud selector): stored without any reply; the engine takes
// it before its socket check, since it holds no socket.
bool visca_baud_register(const uint8_t *bytes, uint32_t len);
