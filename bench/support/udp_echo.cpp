#include "udp_echo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace qfb {

pid_t start_udp_echo(uint16_t port)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    const std::string bin = std::string(QF_BENCH_BIN_DIR) + "/udp_echo_peer", arg = std::to_string(port);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        execl(bin.c_str(), bin.c_str(), arg.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(p[1]);
    // A datagram sent before it binds would be lost: wait for its "ready".
    std::string said;
    char buf[64];
    pollfd pf{p[0], POLLIN, 0};
    while (pid > 0 && said.find("ready\n") == std::string::npos && poll(&pf, 1, 10000) > 0) {
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    if (pid > 0 && said.find("ready\n") == std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

}  // namespace qfb
