// Files that control commands write: below the root's "sim" folder only, whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "qf_seam.h"
#include "sim.h"

namespace sim {

std::string ctl_output_file(const std::string &name, std::string *why)
{
    auto refuse = [&](const std::string &reason) {
        *why = "error: " + name + ": " + reason;
        return std::string();
    };
    if (qf_root().empty()) return refuse("no root folder");
    std::string rel = name;
    if (rel.rfind("/sim/", 0) == 0)
        rel.erase(0, 5);
    else if (!rel.empty() && rel[0] == '/')
        return refuse("files are written below /sim only");
    std::vector<std::string> parts;
    for (size_t pos = 0; pos <= rel.size();) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        const std::string p = rel.substr(pos, slash - pos);
        pos = slash + 1;
        if (p.empty() || p == ".") continue;
        if (p == "..") return refuse("no \"..\" in a name");
        parts.push_back(p);
    }
    if (parts.empty()) return refuse("no file named");
    if (parts.size() == 1 && (parts[0] == "ctl" || parts[0] == "faults" || parts[0] == "reboot"))
        return refuse("the module's own file");
    if (parts.back().size() > 4 && parts.back().compare(parts.back().size() - 4, 4, ".tmp") == 0)
        return refuse("a name ending in .tmp is the writer's own");
    // Every folder on the way is a real folder, never a link.
    std::string file = qf_path("/sim");
    struct stat st{};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (::lstat(file.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse(file + " is no folder");
        file += "/" + parts[i];
    }
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("something other than a file stands there");
    return file;
}

bool ctl_write_file(const std::string &file, const void *data, size_t len)
{
    const std::string tmp = file + ".tmp";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char *p = static_cast<const char *>(data);
    bool ok = true;
    for (size_t off = 0; ok && off < len;) {
        const ssize_t w = ::write(fd, p + off, len - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else off += static_cast<size_t>(w);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace sim
