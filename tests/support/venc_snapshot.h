// The encoder's input picture as the simulated module writes it ("venc snapshot"): a binary PPM
// read back from the program's root.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "qf_test.h"

namespace qft {

struct PpmImage {
    uint32_t w = 0, h = 0;
    std::string rgb;  // w * h RGB triples
};

// Empty when the module wrote nothing or not a whole 8-bit P6 picture.
inline PpmImage venc_snapshot(const Root &root, const std::string &path)
{
    sim_ctl(root, "venc snapshot " + path);
    PpmImage p;
    auto file = root.read(path);
    if (!file) return p;
    std::istringstream in(*file);
    std::string magic;
    int max = 0;
    in >> magic >> p.w >> p.h >> max;
    in.get();
    if (!in) return PpmImage{};
    p.rgb = file->substr(static_cast<size_t>(in.tellg()));
    if (magic != "P6" || max != 255 || p.rgb.size() != static_cast<size_t>(p.w) * p.h * 3) return PpmImage{};
    return p;
}

}  // namespace qft
