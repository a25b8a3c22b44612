// The "key value" lines of a control-socket answer, by key.
#pragma once

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "qf_test.h"

namespace qft {

inline std::map<std::string, std::string> fields(const std::string &text)
{
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto sp = line.find(' ');
        if (sp != std::string::npos) m[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return m;
}

// One value of the answer to `word` ("" when the answer has no such key).
inline std::string ctl_field(const Root &root, const std::string &word, const std::string &key)
{
    auto m = fields(sim_ctl(root, word));
    const std::string &v = m[key];
    const auto from = v.find_first_not_of(' ');
    return from == std::string::npos ? "" : v.substr(from);
}

// Whether the module has made `n` more frames: what a block takes between frames reaches its
// device at its next frame.
inline bool frames_pass(const Root &root, unsigned n)
{
    const auto count = [&] { return std::stoull("0" + ctl_field(root, "frames", "frames")); };
    const unsigned long long start = count();
    return wait_until([&] { return count() >= start + n; }, kLastResort);
}

// Whether frames flow from the sensor (once a started camera has set it up).
inline bool frames_flowing(const Root &root)
{
    return wait_until([&] { return ctl_field(root, "frames", "flowing") == "1"; }, kLastResort);
}

}  // namespace qft
