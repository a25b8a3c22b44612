// The link graph keeps the include graph's floors: base/ at the bottom, the blocks above it, app/
// on top. No object of the camera core uses a symbol defined on a floor above its own, so a block
// reaches app/ only through what app/ hands down (control tables, the ground floor's app_entries).
// The floors and what each folder may touch: DESIGN.md, "Floors".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum Floor { GROUND = 0, BLOCKS = 1, TOP = 2, UNKNOWN = 99 };

constexpr const char *kWhere =
    "An object may use what its own floor and those below define; a block reaches app/ only through what app/ "
    "hands down. See DESIGN.md, sections \"Floors\" and \"What each folder may touch\".";

struct Object {
    std::string path;   // from the core's object folder: "isp/ae/ae.cpp.o"
    Floor floor = UNKNOWN;
    std::set<std::string> defined, used;
};

Floor floor_of(const std::string &rel)
{
    static const std::map<std::string, Floor> floors = {
        {"base", GROUND}, {"isp", BLOCKS}, {"vpss", BLOCKS}, {"vo", BLOCKS}, {"osd", BLOCKS}, {"app", TOP},
    };
    auto it = floors.find(rel.substr(0, rel.find('/')));
    return it == floors.end() ? UNKNOWN : it->second;
}

// The core's objects (QF_CORE_OBJECTS, separated by ':') with their global symbols, from one run
// of nm: "file: name type [value size]" a line. Weak and common definitions (inline functions,
// templates) stand in many objects and tie no floor to another.
std::vector<Object> read_core_objects()
{
    std::vector<Object> out;
    std::map<std::string, size_t> index;
    const char *list = std::getenv("QF_CORE_OBJECTS");
    if (!list) return out;
    std::stringstream all(list);
    std::string cmd = "nm -A -P -g", file;
    while (std::getline(all, file, ':')) {
        const std::string marker = "qf_camera_core.dir/";
        const auto at = file.find(marker);
        if (at == std::string::npos) continue;
        Object o;
        o.path = file.substr(at + marker.size());
        while (o.path.rfind("./", 0) == 0) o.path.erase(0, 2);
        o.floor = floor_of(o.path);
        index[file] = out.size();
        out.push_back(std::move(o));
        cmd += " '" + file + "'";
    }
    FILE *p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return {};
    char line[8192];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string where, name, type;
        if (!(in >> where >> name >> type) || where.empty() || where.back() != ':') continue;
        auto it = index.find(where.substr(0, where.size() - 1));
        if (it == index.end()) continue;
        Object &o = out[it->second];
        if (type == "U")
            o.used.insert(name);
        else if (type != "W" && type != "w" && type != "V" && type != "v" && type != "u" && type != "C")
            o.defined.insert(name);
    }
    ::pclose(p);
    return out;
}

// Read once for both tests: nm over every object of the core takes a while.
const std::vector<Object> &core_objects()
{
    static const std::vector<Object> objects = read_core_objects();
    return objects;
}

// "user uses symbol (from definer)" for every use of a symbol defined on a floor above the user's.
std::vector<std::string> upward_uses(const std::vector<Object> &objects)
{
    std::map<std::string, const Object *> definer;
    for (const Object &o : objects)
        for (const std::string &s : o.defined) definer.emplace(s, &o);
    std::vector<std::string> found;
    for (const Object &o : objects)
        for (const std::string &s : o.used) {
            auto it = definer.find(s);
            if (it != definer.end() && it->second->floor > o.floor)
                found.push_back(o.path + " uses " + s + " (from " + it->second->path + ")");
        }
    return found;
}

TEST(LinkFloors, NoObjectUsesASymbolFromAFloorAboveItsOwn)
{
    const std::vector<Object> objects = core_objects();
    ASSERT_GT(objects.size(), 100u) << "the camera core's objects were found (QF_CORE_OBJECTS)";
    std::string unknown;
    for (const Object &o : objects)
        if (o.floor == UNKNOWN) unknown += o.path + "\n";
    EXPECT_TRUE(unknown.empty()) << "objects on no floor:\n" << unknown << kWhere;
    std::string wrong;
    for (const std::string &f : upward_uses(objects)) wrong += f + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong << kWhere;
}

TEST(LinkFloors, TheReaderSeesUsesAcrossFloors)
{
    const std::vector<Object> objects = core_objects();
    ASSERT_FALSE(objects.empty());
    // Every block and app/ stand on the shared record, defined on the ground floor.
    std::set<Floor> users;
    for (const Object &o : objects)
        if (o.used.count("sys_result")) users.insert(o.floor);
    EXPECT_TRUE(users.count(BLOCKS) && users.count(TOP));
    // An object on the ground floor using a symbol of app/ is found.
    std::vector<Object> probe = objects;
    for (Object &o : probe)
        if (o.path == "base/sys_result.cpp.o") o.used.insert("_Z20qf_app_socket_returnjPKhj");
    bool caught = false;
    for (const std::string &f : upward_uses(probe)) caught = caught || f.rfind("base/sys_result.cpp.o uses", 0) == 0;
    EXPECT_TRUE(caught) << "qf_app_socket_return is defined in app/ under its mangled name";
}

}  // namespace
