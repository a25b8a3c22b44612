// The include graph keeps its floors: the seam, base/ and include/ at the bottom, the blocks above
// them, app/ (the VISCA engine, the factory set) on top. A block reaches app/ only through the
// entries declared in include/, so a new reach upward fails here rather than in review. The
// floors and what each folder may touch: DESIGN.md, "Floors".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QF_SOURCE_DIR;

constexpr const char *kWhere =
    "A file may include its own floor and those below; a block reaches app/ only through what app/ hands down; "
    "the simulated module (platform/sim/) only through the seam. "
    "See DESIGN.md, sections \"Floors\" and \"What each folder may touch\".";

// Floors, lowest first; a file may include its own floor and those below. The simulated module
// stands beside the firmware, not under it: the firmware reaches it only through the seam.
enum Floor { GROUND = 0, BLOCKS = 1, TOP = 2, SIMULATED = 3, UNKNOWN = 99 };

Floor floor_of_folder(const std::string &first)
{
    static const std::map<std::string, Floor> floors = {
        {"include", GROUND}, {"base", GROUND}, {"platform", GROUND}, {"isp", BLOCKS},
        {"vpss", BLOCKS},    {"vo", BLOCKS},   {"osd", BLOCKS},      {"app", TOP},
    };
    auto it = floors.find(first);
    return it == floors.end() ? UNKNOWN : it->second;
}

// Where `name` from a file in `dir` resolves, by the core library's search order: the file's own
// folder (quoted names only), then the source root (names with a folder), include/,
// platform/include/. A name in angle brackets found on none of them is a system header (GROUND).
Floor floor_of_include(const fs::path &dir, const std::string &name, bool angle = false)
{
    std::vector<fs::path> search = {kSource, kSource / "include", kSource / "platform" / "include"};
    if (!angle) search.insert(search.begin(), dir);
    for (const fs::path &base : search) {
        const fs::path p = fs::weakly_canonical(base / name);
        if (!fs::exists(p)) continue;
        const fs::path rel = fs::relative(p, kSource);
        auto part = rel.begin();
        const std::string first = (part++)->string();
        if (first == "platform" && part != rel.end() && part->string() == "sim") return SIMULATED;
        return floor_of_folder(first);
    }
    return angle ? GROUND : UNKNOWN;
}

struct Include {
    std::string name;
    bool angle;
};

// An include directive as the preprocessor reads it: "#", blanks allowed before and after it,
// "include", then "name" or <name>. Anything else (a comment, a macro name) is no include.
std::optional<Include> include_of(const std::string &line)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
    const bool angle = line[i] == '<';
    const auto end = line.find(angle ? '>' : '"', i + 1);
    if (end == std::string::npos) return std::nullopt;
    return Include{line.substr(i + 1, end - i - 1), angle};
}

std::vector<Include> includes_of(const fs::path &file)
{
    std::vector<Include> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (auto inc = include_of(line)) out.push_back(*inc);
    return out;
}

TEST(IncludeFloors, NoFileIncludesAFloorAboveItsOwn)
{
    std::string wrong;
    size_t files = 0;
    for (const char *folder : {"include", "base", "isp", "vpss", "vo", "osd", "app"}) {
        const Floor own = floor_of_folder(folder);
        for (const auto &e : fs::recursive_directory_iterator(kSource / folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            ++files;
            for (const Include &inc : includes_of(e.path())) {
                const Floor f = floor_of_include(e.path().parent_path(), inc.name, inc.angle);
                if (f > own)
                    wrong += fs::relative(e.path(), kSource).string() + " includes " + (inc.angle ? "<" : "\"") +
                             inc.name + (inc.angle ? ">" : "\"") +
                             (f == UNKNOWN ? " (not found on the core library's include path)" : "") + "\n";
            }
        }
    }
    EXPECT_GT(files, 100u) << "the source folders were found";
    EXPECT_TRUE(wrong.empty()) << wrong << kWhere;
}

TEST(IncludeFloors, TheFloorsAreTheDesignsOrder)
{
    const fs::path app = kSource / "app";
    const fs::path osd = kSource / "osd";
    EXPECT_EQ(floor_of_include(app, "visca_engine.h"), TOP);
    EXPECT_EQ(floor_of_include(osd, "app/visca_engine.h"), TOP);
    EXPECT_EQ(floor_of_include(osd, "visca_engine.h"), UNKNOWN) << "app/ is off the blocks' include path";
    EXPECT_EQ(floor_of_include(osd, "block_entries.h"), GROUND);
    EXPECT_EQ(floor_of_include(osd, "base/file_util.h"), GROUND);
    EXPECT_EQ(floor_of_include(osd, "qf_seam.h"), GROUND);
    EXPECT_EQ(floor_of_include(osd, "platform/sim/clock.h"), SIMULATED) << "the simulated module is behind the seam";
    EXPECT_EQ(floor_of_include(app, "platform/sim/clock.h"), SIMULATED);
    EXPECT_EQ(floor_of_include(kSource / "base", "isp/isp_block.h"), BLOCKS);
    EXPECT_EQ(floor_of_include(osd, "app/visca_engine.h", true), TOP) << "angle brackets search the include path";
    EXPECT_EQ(floor_of_include(app, "visca_engine.h", true), GROUND) << "not the file's own folder: a system name";
    EXPECT_EQ(floor_of_include(osd, "cstdio", true), GROUND);
}

TEST(IncludeFloors, EveryFormTheCompilerReadsIsRead)
{
    struct Case {
        const char *line;
        const char *name;  // null: no include
        bool angle;
    } cases[] = {
        {"#include \"app/visca_engine.h\"", "app/visca_engine.h", false},
        {"#include <app/visca_engine.h>", "app/visca_engine.h", true},
        {"    #include \"app/visca_engine.h\"", "app/visca_engine.h", false},
        {"# include \"app/visca_engine.h\"", "app/visca_engine.h", false},
        {"\t#  include\t<app/visca_engine.h>  // trailing words", "app/visca_engine.h", true},
        {"#include<cstdio>", "cstdio", true},
        {"// #include \"app/visca_engine.h\"", nullptr, false},
        {"#define include \"app/visca_engine.h\"", nullptr, false},
        {"#include VENDOR_HEADER", nullptr, false},
        {"#pragma once", nullptr, false},
    };
    for (const Case &c : cases) {
        const auto inc = include_of(c.line);
        ASSERT_EQ(inc.has_value(), c.name != nullptr) << c.line;
        if (!inc) continue;
        EXPECT_EQ(inc->name, c.name) << c.line;
        EXPECT_EQ(inc->angle, c.angle) << c.line;
    }
}

}  // namespace
