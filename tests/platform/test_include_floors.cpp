// The include graph keeps its floors: the seam, base/ and include/ at the bottom, the blocks above
// them, app/ (the VISCA engine, the factory set) on top. A block reaches app/ only through the
// entries declared in include/, so a new reach upward fails here rather than in review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QF_SOURCE_DIR;

// Floors, lowest first; a file may include its own floor and those below.
enum Floor { GROUND = 0, BLOCKS = 1, TOP = 2, UNKNOWN = 99 };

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
// folder, then the source root (names with a folder), include/, platform/include/.
Floor floor_of_include(const fs::path &dir, const std::string &name)
{
    for (const fs::path &base : {dir, kSource, kSource / "include", kSource / "platform" / "include"}) {
        const fs::path p = fs::weakly_canonical(base / name);
        if (!fs::exists(p)) continue;
        const fs::path rel = fs::relative(p, kSource);
        return floor_of_folder(rel.begin()->string());
    }
    return UNKNOWN;
}

std::vector<std::string> includes_of(const fs::path &file)
{
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto p = line.find("#include \"");
        if (p != 0) continue;
        const auto start = p + 10;
        const auto end = line.find('"', start);
        if (end != std::string::npos) out.push_back(line.substr(start, end - start));
    }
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
            for (const std::string &name : includes_of(e.path())) {
                const Floor f = floor_of_include(e.path().parent_path(), name);
                if (f > own)
                    wrong += fs::relative(e.path(), kSource).string() + " includes \"" + name + "\"" +
                             (f == UNKNOWN ? " (not found on the core library's include path)" : "") + "\n";
            }
        }
    }
    EXPECT_GT(files, 100u) << "the source folders were found";
    EXPECT_TRUE(wrong.empty()) << wrong;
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
    EXPECT_EQ(floor_of_include(kSource / "base", "isp/isp_block.h"), BLOCKS);
}

}  // namespace
