// libFuzzer target: what an RTSP client sends on its connection. Framing of requests and
// interleaved frames, request parsing, the Transport header, and the session handlers (OPTIONS,
// DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN and the error answers) on a client record whose
// connection is one end of a socket pair; the answers are read off the other end.
//     scripts/fuzz -t 600 fuzz_rtsp_session
// First input byte: the size of the pieces the bytes arrive in (1 to 256); the rest is the byte
// stream of the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "vo/rtsp.h"

namespace {

bool setup()
{
    qf_fuzz::make_root();
    qf_fuzz::quiet_stdout();
    std::signal(SIGPIPE, SIG_IGN);
    // A learnt parameter set, so DESCRIBE builds its whole description.
    std::lock_guard lk(rtsp_server_lock);
    const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x96, 0x10, 0x00};
    const uint8_t pps[] = {0x68, 0xCE, 0x3C, 0x80};
    std::memcpy(pstSdpHead.sps, sps, sizeof sps);
    pstSdpHead.sps_len = sizeof sps;
    std::memcpy(pstSdpHead.pps, pps, sizeof pps);
    pstSdpHead.pps_len = sizeof pps;
    pstSdpHead.start_code_len = 4;
    g_uivencframe = 30;
    return true;
}

void drain(int fd)
{
    char b[65536];
    while (::recv(fd, b, sizeof b, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setup();
    (void)ready;
    if (size < 1) return 0;
    const size_t piece = static_cast<size_t>(data[0]) + 1;
    ++data, --size;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    auto *c = new rtsp_client_s;
    c->socket_fd = sv[0];
    c->session_id = 1;
    std::strcpy(c->ip, "127.0.0.1");
    rtsp_conn_input_s input;
    for (size_t off = 0; off < size; off += piece) {
        const size_t n = size - off < piece ? size - off : piece;
        const bool closing = rtsp_client_input(c, input, reinterpret_cast<const char *>(data + off), n);
        drain(sv[1]);
        if (closing) break;
    }
    if (c->data_socket >= 0 && c->data_socket != c->socket_fd) ::close(c->data_socket);
    ::close(sv[0]);
    ::close(sv[1]);
    delete c;
    return 0;
}
