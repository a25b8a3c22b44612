// An H.264 Annex B file as the encoder hands it on: one access unit per picture, each a list of
// NAL units with their start codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qfb {

using Nal = std::vector<uint8_t>;
using AccessUnit = std::vector<Nal>;

std::vector<AccessUnit> load_access_units(const std::string &file);

}  // namespace qfb
