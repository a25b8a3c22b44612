#include "camera_proc.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qfb {

namespace {

// The write end of a pipe to a shell that collects folder names, one a line, and removes them
// all once the pipe closes: when this program ends, also by a crash or a kill. The shell is in
// a session of its own, so a signal to the benchmark's group does not take it first.
int remover()
{
    static const int fd = [] {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            dup2(p[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl("/bin/sh", "sh", "-c", "while IFS= read -r d; do set -- \"$@\" \"$d\"; done; exec rm -rf -- \"$@\"",
                  "remover", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(p[0]);
        if (pid < 0) {
            close(p[1]);
            return -1;
        }
        return p[1];
    }();
    return fd;
}

}  // namespace

std::string run_folder(const std::string &name)
{
    std::string path = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
    const int fd = remover();
    if (fd < 0 || path.find('\n') != std::string::npos || !mkdtemp(path.data())) return "";
    const std::string line = path + "\n";
    if (write(fd, line.data(), line.size()) != ssize_t(line.size())) {
        remove_folder(path);
        return "";
    }
    return path;
}

void remove_folder(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string make_root(const std::string &name)
{
    const std::string root = run_folder(name);
    if (root.empty()) return root;
    const std::string cmd = std::string(QF_SOURCE_DIR) + "/scripts/mkroot " + root + " " + QF_BUILD_DIR + " >/dev/null";
    if (std::system(cmd.c_str()) == 0) return root;
    remove_folder(root);
    return "";
}

bool in_process_root(const std::string &name)
{
    const std::string root = make_root(name);
    return !root.empty() && setenv("QF_ROOT", root.c_str(), 1) == 0;
}

void *attr_library()
{
    return dlopen((std::string(QF_BUILD_DIR) + "/lib/libattr_T9Q4470_B15F_Quillfern.so").c_str(), RTLD_NOW);
}

namespace {
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
}  // namespace

udp_host::udp_host()
{
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // Bursts of replies must not be dropped while a benchmark is between reads.
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
}

udp_host::~udp_host() { close(fd); }

void udp_host::send(uint16_t port, const uint8_t *b, size_t n) const
{
    sockaddr_in a = loopback(port);
    sendto(fd, b, n, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

void udp_host::send(uint16_t port, std::initializer_list<uint8_t> b) const
{
    const std::vector<uint8_t> v(b);
    send(port, v.data(), v.size());
}

int udp_host::recv(uint8_t *buf, size_t cap, int ms) const
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return static_cast<int>(::recv(fd, buf, cap, 0));
}

void udp_host::drain() const
{
    uint8_t b[256];
    while (::recv(fd, b, sizeof b, MSG_DONTWAIT) > 0) {
    }
}

pid_t start_camera(const std::string &root)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("QF_ROOT", root.c_str(), 1);
        if (chdir((root + "/qf/app").c_str()) != 0) _exit(127);
        const std::string bin = std::string(QF_BUILD_DIR) + "/bin/qf_camera";
        execl(bin.c_str(), bin.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

bool camera_ready()
{
    udp_host h;
    uint8_t b[64];
    for (int i = 0; i < 300; ++i) {
        h.send(3000, {0x81, 0x09, 0x04, 0x40, 0x31, 0xFF});
        const int n = h.recv(b, sizeof b, 100);
        if (n >= 2 && b[0] == 0x90 && b[1] == 0x38) return true;
    }
    return false;
}

void stop_child(pid_t &pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

}  // namespace qfb
