// The "key value" lines of a control-socket answer, by key.
#pragma once

#include <map>
#include <sstream>
#include <string>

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

}  // namespace qft
