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

// Whether the module has made `n` more frames (within a generous bound): what a block takes
// between frames reaches its device at its next frame.
inline bool frames_pass(const Root &root, unsigned n)
{
    const auto count = [&] { return std::stoull("0" + fields(sim_ctl(root, "frames"))["frames"]); };
    const unsigned long long start = count();
    return wait_until([&] { return count() >= start + n; }, std::chrono::milliseconds(30000));
}

}  // namespace qft
