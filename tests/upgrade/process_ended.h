// Whether a process has ended, for tests that kill an installer and look after what it started.
#pragma once

#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace upg {

// Gone, or a zombie no one has reaped yet.
inline bool process_ended(pid_t pid)
{
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || (paren + 2 < line.size() && line[paren + 2] == 'Z');
}

}  // namespace upg
