// The firmware's source lines as the rules about its code see them: every line of the sources in
// its folders, without its // comment and string literals (messages may name what a rule forbids).
#pragma once

#include <filesystem>
#include <fstream>
// GCC 12 warns falsely inside libstdc++'s regex compiler at -O2 with the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

namespace fw_lines {

namespace fs = std::filesystem;

inline const char *const kFirmwareFolders[] = {"base", "app", "isp", "vpss", "vo", "osd", "upgrade"};

struct Rule {
    const char *what;
    std::regex pattern;
};

inline std::string code_of(const std::string &line)
{
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        out += c;
    }
    return out;
}

inline bool caught(const std::vector<Rule> &rules, const std::string &line)
{
    const std::string code = code_of(line);
    for (const Rule &r : rules)
        if (std::regex_search(code, r.pattern)) return true;
    return false;
}

// The lines a rule matches, as "path:line: what: text"; `files` counts the sources read. Sources
// whose path (from the source folder) is in `exempt` are not read.
inline std::vector<std::string> findings(const std::vector<Rule> &rules, size_t &files,
                                         const std::vector<std::string> &exempt = {})
{
    std::vector<std::string> found;
    files = 0;
    for (const char *folder : kFirmwareFolders) {
        const fs::path dir = fs::path(QF_SOURCE_DIR) / folder;
        if (!fs::exists(dir)) continue;
        for (const auto &e : fs::recursive_directory_iterator(dir)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
            const std::string path = fs::relative(e.path(), QF_SOURCE_DIR).string();
            bool skip = false;
            for (const std::string &x : exempt) skip = skip || path == x;
            if (skip) continue;
            ++files;
            std::ifstream in(e.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                const std::string code = code_of(line);
                for (const Rule &r : rules)
                    if (std::regex_search(code, r.pattern))
                        found.push_back(path + ":" + std::to_string(n) + ": " + r.what + ": " + line);
            }
        }
    }
    return found;
}

inline std::string listed(const std::vector<std::string> &found)
{
    std::string all;
    for (const auto &f : found) all += f + "\n";
    return all;
}

}  // namespace fw_lines
