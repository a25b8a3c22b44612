#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qf_fuzz {

namespace {
std::string g_root;
void remove_root()
{
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}
}  // namespace

std::string make_root()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qffuzz.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    g_root = tmpl;
    std::atexit(remove_root);
    for (const char *d : {"/qf/app", "/qf/lib", "/qf/fac", "/tmp", "/dev", "/sim"})
        std::filesystem::create_directories(tmpl + d);
    setenv("QF_ROOT", tmpl.c_str(), 1);
    return tmpl;
}

void quiet_stdout()
{
    if (std::getenv("QF_FUZZ_VERBOSE")) return;
    if (!std::freopen("/dev/null", "w", stdout)) std::perror("freopen");
}

}  // namespace qf_fuzz
