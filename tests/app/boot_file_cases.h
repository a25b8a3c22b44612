// The saved-settings file as a boot finds it, and what the boot makes of it: one table that the
// in-process mirror test and the end-to-end test both run.
#pragma once

#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_attr.h"

namespace visca_test {

inline std::string image_bytes(const visca_info_s &v) { return std::string(reinterpret_cast<const char *>(&v), sizeof v); }

// An earlier session's settings, each unlike its default (baud selectors 0A and 05, vendor 1234),
// with that session's link words (another address, busy sockets, power off) that never come back.
inline visca_info_s earlier_session(const visca_info_s &defaults)
{
    visca_info_s s = defaults;
    s.u32BaudSel = 0x0A05;
    s.u32VendorId = 0x1234;
    s.visca_address = 4;
    s.socket1_busy = 1;
    s.socket1_cmd = 0x47;
    s.socket2_busy = 1;
    s.u32Power = 3;
    return s;
}

struct boot_file_case_s {
    const char *name;
    // The file before the boot, made from the defaults the camera holds; nullopt: no file.
    std::optional<std::string> (*file)(const visca_info_s &defaults);
    // Its settings are taken and it is left as it is; otherwise the defaults are taken and
    // written over it, whole.
    bool taken;
    // Instead of a file, a link at its path to this target (a file there that cannot be read):
    // the defaults are taken, and the link is left as it is.
    std::string (*link_to)(const std::string &path) = nullptr;
};

inline const std::vector<boot_file_case_s> &boot_file_cases()
{
    static const std::vector<boot_file_case_s> cases = {
        {"no_file", [](const visca_info_s &) -> std::optional<std::string> { return std::nullopt; }, false},
        {"empty", [](const visca_info_s &) -> std::optional<std::string> { return std::string(); }, false},
        {"another_format",
         [](const visca_info_s &d) -> std::optional<std::string> {
             visca_info_s s = earlier_session(d);
             s.u32FormatWord ^= 0x00010000;
             return image_bytes(s);
         },
         false},
        // The format word (offset 920) is there, the tail is not.
        {"short",
         [](const visca_info_s &d) -> std::optional<std::string> { return image_bytes(earlier_session(d)).substr(0, 1000); },
         false},
        {"one_byte_long",
         [](const visca_info_s &d) -> std::optional<std::string> { return image_bytes(earlier_session(d)) + '\x01'; },
         false},
        {"whole_with_the_format", [](const visca_info_s &d) -> std::optional<std::string> { return image_bytes(earlier_session(d)); },
         true},
        // There, but not readable: a link round in a loop, a file whose reads fail (the reading
        // process's own memory at address 0).
        {"unreadable_link_loop", [](const visca_info_s &) -> std::optional<std::string> { return std::nullopt; }, false,
         [](const std::string &path) { return path; }},
        {"unreadable_read_error", [](const visca_info_s &) -> std::optional<std::string> { return std::nullopt; }, false,
         [](const std::string &) { return std::string("/proc/self/mem"); }},
    };
    return cases;
}

// Where the link at `path` leads ("" when it is none).
inline std::string boot_file_link(const std::string &path)
{
    char t[4096];
    const ssize_t n = ::readlink(path.c_str(), t, sizeof t);
    return n > 0 ? std::string(t, static_cast<size_t>(n)) : std::string();
}

inline std::string boot_file_case_name(const boot_file_case_s &c) { return c.name; }
inline void PrintTo(const boot_file_case_s &c, std::ostream *os) { *os << c.name; }

}  // namespace visca_test
