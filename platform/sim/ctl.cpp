// Control socket of the simulated module: a Unix stream socket "sim/ctl" in the root folder.
// Each request is one line; each answer ends with a line "ok" or "error: ...".
#include "sim.h"

#include <map>
#include <sstream>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/stat.h>

#include "qf_seam.h"
#include "timeline.h"

namespace sim {
namespace {

struct Command {
    std::string help;
    CtlHandler handler;
};

std::mutex &reg_mu()
{
    static std::mutex &m = *new std::mutex;  // never destroyed: used until the process ends
    return m;
}

std::map<std::string, Command> &registry()
{
    static auto &r = *new std::map<std::string, Command>;
    return r;
}

void builtin_commands();

void serve_client(int fd)
{
    std::string buf;
    char chunk[512];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        if (buf.size() > 65536) break;  // nobody sends lines this long; drop the client
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            std::string out = ctl_exec(line);
            for (size_t off = 0; off < out.size();) {
                ssize_t w = ::write(fd, out.data() + off, out.size() - off);
                if (w <= 0) goto done;
                off += static_cast<size_t>(w);
            }
        }
    }
done:
    ::close(fd);
}

void listen_loop(int lfd)
{
    for (;;) {
        int c = ::accept(lfd, nullptr, nullptr);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) {
                usleep(10000);
                continue;
            }
            return;
        }
        tl::thread_start_untracked("sim_ctl_client", [c] { serve_client(c); });
    }
}

}  // namespace

void ctl_register(const std::string &word, const std::string &help, CtlHandler handler)
{
    std::lock_guard lk(reg_mu());
    registry()[word] = Command{help, std::move(handler)};
}

std::string ctl_exec(const std::string &line)
{
    builtin_commands();
    auto words = split_words(line);
    if (words.empty()) return "error: empty command\n";
    CtlHandler h;
    {
        std::lock_guard lk(reg_mu());
        auto it = registry().find(words[0]);
        if (it == registry().end()) return "error: unknown command " + words[0] + "\n";
        h = it->second.handler;
    }
    words.erase(words.begin());
    try {
        std::string out = h(words);
        if (out.size() >= 7 && out.compare(0, 7, "error: ") == 0) return out.back() == '\n' ? out : out + "\n";
        if (!out.empty() && out.back() != '\n') out += '\n';
        return out + "ok\n";
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what() + "\n";
    }
}

void start()
{
    static std::once_flag once;
    std::call_once(once, [] {
        builtin_commands();
        if (qf_root().empty()) return;  // no root folder: nothing to serve (unit tests without one)
        std::string dir = qf_path("/sim");
        ::mkdir(dir.c_str(), 0755);
        std::string path = dir + "/ctl";
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (path.size() >= sizeof a.sun_path) {
            fprintf(stderr, "sim: control socket path too long: %s\n", path.c_str());
            return;
        }
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        ::unlink(path.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || ::listen(fd, 16) < 0) {
            fprintf(stderr, "sim: control socket %s: %s\n", path.c_str(), strerror(errno));
            ::close(fd);
            return;
        }
        tl::thread_start_untracked("sim_ctl", [fd] { listen_loop(fd); });
    });
}

namespace {

void builtin_commands()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ctl_register("help", "list the commands", [](const std::vector<std::string> &) {
            std::lock_guard lk(reg_mu());
            std::string out;
            for (const auto &[w, c] : registry()) out += w + ": " + c.help + "\n";
            return out;
        });
        ctl_register("journal", "journal [PREFIX]: the recorded platform calls", [](const std::vector<std::string> &a) {
            std::ostringstream o;
            for (const auto &e : journal_entries(a.empty() ? "" : a[0]))
                o << e.seq << ' ' << e.call << ' ' << hex(static_cast<uint64_t>(e.result) & 0xffffffffu) << ' '
                  << e.tid << " | " << e.args << '\n';
            return o.str();
        });
        ctl_register("journal-clear", "forget the recorded calls", [](const std::vector<std::string> &) {
            journal_clear();
            return std::string();
        });
        ctl_register("object", "object [NAME]: last record applied to platform objects", [](const std::vector<std::string> &a) {
            std::ostringstream o;
            for (const auto &[k, v] : objects_all())
                if (a.empty() || k == a[0]) o << k << " = " << v << '\n';
            return o.str();
        });
        ctl_register("fail", "fail NAME [CODE [COUNT]]: make a platform call or device request fail", [](const std::vector<std::string> &a) {
            if (a.empty()) return std::string("error: fail NAME [CODE [COUNT]]");
            uint32_t code = a.size() > 1 ? static_cast<uint32_t>(std::stoul(a[1], nullptr, 0)) : 0;
            int count = a.size() > 2 ? std::stoi(a[2]) : -1;
            fault_set(a[0], code, count);
            return std::string();
        });
        ctl_register("unfail", "unfail [NAME]: clear injected failures", [](const std::vector<std::string> &a) {
            fault_clear(a.empty() ? "" : a[0]);
            return std::string();
        });
        ctl_register("ping", "answers pong", [](const std::vector<std::string> &) { return std::string("pong"); });
    });
}

}  // namespace
}  // namespace sim
