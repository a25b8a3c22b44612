// The VISCA link: the dispatcher of every VISCA packet, the reply builder with the two command
// sockets, and the sub-block's registration, init and attribute entries.
#include <cstdio>
#include <cstring>

#include "app_block.h"
#include "visca_engine.h"

namespace {

constexpr uint8_t READY_POLL[] = {0x81, 0x09, 0x04, 0x40, 0x31, 0xFF};
constexpr uint32_t MESSAGE_LENGTH_LIMIT = 23;

// How often each socket (1, 2) has been taken: a command that took a socket after an IF_Clear or
// a cancel freed it holds it under another count than the command before.
uint32_t socket_takes[3];

void socket_take(uint32_t n, uint8_t cmd)
{
    ++socket_takes[n == 1 ? 1 : 2];
    if (n == 1) {
        visca_info.socket1_busy = 1;
        visca_info.socket1_cmd = cmd;
    } else {
        visca_info.socket2_busy = 1;
        visca_info.socket2_cmd = cmd;
    }
    visca_info.visca_socket_now = n;
}

void socket_free(uint32_t n)
{
    if (n == 1) {
        visca_info.socket1_busy = 0;
        visca_info.socket1_cmd = 0xFF;
    } else if (n == 2) {
        visca_info.socket2_busy = 0;
        visca_info.socket2_cmd = 0xFF;
    }
}

// The first free socket, socket 1 before socket 2; 0 when both are busy.
uint32_t socket_first_free(void)
{
    if (visca_info.socket1_busy == 0) return 1;
    if (visca_info.socket2_busy == 0) return 2;
    return 0;
}

int send3(uint8_t a, uint8_t b, uint8_t c)
{
    const uint8_t r[] = {a, b, c};
    return visca_send(r, sizeof r);
}

int send4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t r[] = {a, b, c, d};
    return visca_send(r, sizeof r);
}

bool addressed(const uint8_t *b) { return b[0] == (0x80 | (visca_info.visca_address & 0x0F)); }

}  // namespace

// Addresses are 1 to 7, so the header stays within one byte.
uint8_t visca_reply_header(void) { return static_cast<uint8_t>(0x80 | ((visca_info.visca_address & 0x07) << 4)); }

int visca_send_on(uint32_t channel, const uint8_t *bytes, uint32_t len)
{
    if (!visca_ctrl_func.pfn_socket_return) return -1;
    return visca_ctrl_func.pfn_socket_return(channel, bytes, len);
}

int visca_send(const uint8_t *bytes, uint32_t len) { return visca_send_on(ViscaComIndex, bytes, len); }

int qf_visca_reply(uint8_t cmd, uint8_t type)
{
    std::lock_guard lk(visca_engine_lock());
    const uint8_t h = visca_reply_header();
    switch (type) {
    case VISCA_REPLY_ACK: {
        uint32_t n = socket_first_free();
        if (n) socket_take(n, cmd);
        send3(h, static_cast<uint8_t>(0x40 + visca_info.visca_socket_now), 0xFF);
        return 0;
    }
    case VISCA_REPLY_COMPLETION:
    case VISCA_REPLY_NOT_EXECUTED: {
        // Only a socket in use can hold a command.
        uint32_t n = 0;
        if (visca_info.socket1_busy && visca_info.socket1_cmd == cmd)
            n = 1;
        else if (visca_info.socket2_busy && visca_info.socket2_cmd == cmd)
            n = 2;
        if (!n) return 0;
        visca_info.visca_socket_now = n;
        if (type == VISCA_REPLY_COMPLETION)
            send3(h, static_cast<uint8_t>(0x50 + n), 0xFF);
        else
            send4(h, static_cast<uint8_t>(0x60 + n), 0x41, 0xFF);
        socket_free(n);
        return 0;
    }
    case VISCA_REPLY_NOT_EXECUTABLE: {
        uint32_t n = socket_first_free();
        if (n) socket_take(n, cmd);
        send4(h, static_cast<uint8_t>(0x60 + visca_info.visca_socket_now), 0x41, 0xFF);
        socket_free(visca_info.visca_socket_now);
        return 0;
    }
    case VISCA_REPLY_BUFFER_FULL:
        send4(h, 0x60, 0x03, 0xFF);
        socket_free(1);
        return 0;
    case VISCA_REPLY_CANCELLED:
        send4(h, static_cast<uint8_t>(0x60 + visca_info.visca_socket_now), 0x04, 0xFF);
        socket_free(cmd);
        return 0;
    case VISCA_REPLY_LENGTH_ERROR:
        send4(h, 0x60, 0x01, 0xFF);
        return 0;
    case VISCA_REPLY_SYNTAX_ERROR:
        send4(h, 0x60, 0x02, 0xFF);
        return 0;
    case VISCA_REPLY_NO_SOCKET:
        send4(h, static_cast<uint8_t>(0x60 + visca_info.visca_socket_now), 0x05, 0xFF);
        return 0;
    default:
        return 0;
    }
}

visca_socket_hold visca_socket_held(void)
{
    std::lock_guard lk(visca_engine_lock());
    const uint32_t n = visca_info.visca_socket_now == 1 ? 1 : 2;
    return {n, socket_takes[n]};
}

bool visca_complete_held(const visca_socket_hold &hold, uint32_t channel, uint8_t cmd)
{
    std::lock_guard lk(visca_engine_lock());
    const uint32_t n = hold.socket;
    if (n < 1 || n > 2 || socket_takes[n] != hold.take) return false;
    const bool holds = n == 1 ? visca_info.socket1_busy && visca_info.socket1_cmd == cmd
                              : visca_info.socket2_busy && visca_info.socket2_cmd == cmd;
    if (!holds) return false;
    visca_info.visca_socket_now = n;
    const uint8_t r[] = {visca_reply_header(), static_cast<uint8_t>(0x50 + n), 0xFF};
    visca_send_on(channel, r, sizeof r);
    socket_free(n);
    return true;
}

int qf_visca_cmd(uint32_t channel, const uint8_t *bytes, uint32_t len, sys_result_s *result)
{
    // The record is copied before the engine is locked: the copy may wait for a block publishing
    // its area, and the engine's other users (the tick, the other channel) need not wait with it.
    thread_local sys_result_s snap;
    if (result) snap = sys_result_read(*result);
    std::lock_guard lk(visca_engine_lock());
    if (result) visca_result = snap;
    ViscaComIndex = channel ? 1 : 0;
    if (!bytes || len == 0) return 0;

    // The serial front end's ready poll: answered with the channel's baud selector, then handled
    // as an inquiry like any other packet.
    if (len == sizeof READY_POLL && std::memcmp(bytes, READY_POLL, sizeof READY_POLL) == 0) {
        uint8_t vv = static_cast<uint8_t>(visca_info.u32BaudSel >> (ViscaComIndex ? 8 : 0));
        const uint8_t notice[] = {0x90, 0x38, 0xFF, vv};
        visca_send(notice, sizeof notice);
    }

    if (len >= MESSAGE_LENGTH_LIMIT) return qf_visca_reply(bytes[3], VISCA_REPLY_LENGTH_ERROR);

    // Address set 88 30 p ..: a camera takes only the addresses 1 to 7; any other p would leave a
    // header no controller can match, so it changes nothing and gets no reply.
    if (len == 4 && bytes[0] == 0x88 && bytes[1] == 0x30) {
        if (bytes[2] < VISCA_ADDRESS_MIN || bytes[2] > VISCA_ADDRESS_MAX) return 0;
        visca_info.visca_address = bytes[2];
        const uint8_t r[] = {0x88, 0x30, static_cast<uint8_t>(visca_info.visca_address + 1), 0xFF};
        visca_send(r, sizeof r);
        return 0;
    }
    // IF_Clear, addressed and broadcast.
    if (len == 5 && bytes[1] == 0x01 && bytes[2] == 0x00 && bytes[3] == 0x01) {
        if (addressed(bytes)) {
            const uint8_t r[] = {visca_reply_header(), 0x50, 0xFF};
            visca_send(r, sizeof r);
            socket_free(1);
            socket_free(2);
            return 0;
        }
        if (bytes[0] == 0x88) {
            const uint8_t r[] = {0x88, 0x01, 0x00, 0x01, 0xFF};
            visca_send(r, sizeof r);
            socket_free(1);
            socket_free(2);
            return 0;
        }
    }
    // Cancel 8x 2p ..: the command has already run to its end, so only its socket is freed.
    if (len == 3 && addressed(bytes) && (bytes[1] == 0x21 || bytes[1] == 0x22)) {
        uint32_t p = bytes[1] & 0x0F;
        visca_info.visca_socket_now = p;
        bool busy = (p == 1 ? visca_info.socket1_busy : visca_info.socket2_busy) != 0;
        return qf_visca_reply(static_cast<uint8_t>(p), busy ? VISCA_REPLY_CANCELLED : VISCA_REPLY_NO_SOCKET);
    }
    if (len >= 3 && addressed(bytes) && bytes[1] == 0x01 && bytes[2] == 0x04) return qf_visca_cmd_set(bytes, len), 0;
    if (len >= 2 && addressed(bytes) && bytes[1] == 0x09) return qf_visca_cmd_inquiry(bytes, len), 0;
    return qf_visca_reply(bytes[len > 3 ? 3 : 0], VISCA_REPLY_SYNTAX_ERROR);
}

// ---- registration, init and attributes -------------------------------------------------------
int qf_visca_init(const visca_ctrl_func_s *ctrl)
{
    {
        std::lock_guard lk(visca_engine_lock());
        if (ctrl) visca_ctrl_func = *ctrl;
    }
    qf_visca_para_init();
    return ctrl ? 0 : -1;
}

int qf_visca_attr_set(const void *defaults)
{
    if (!defaults) return -1;
    std::lock_guard lk(visca_engine_lock());
    std::memcpy(&visca_attr, defaults, sizeof visca_attr);
    return 0;
}

int qf_visca_attr_get(void *dest)
{
    if (!dest) return -1;
    std::lock_guard lk(visca_engine_lock());
    std::memcpy(dest, &visca_attr, sizeof visca_attr);
    return 0;
}

int qf_visca_fac(const uint8_t *, uint32_t) { return 0; }

int qf_visca_app_register(void)
{
    static const app_visca_exp_s table{qf_visca_init, qf_visca_cmd, qf_visca_attr_set,
                                       qf_visca_attr_get, qf_visca_fac, qf_visca_run};
    return qf_app_visca_register_callback(&table);
}

int qf_visca_app_unregister(void) { return qf_app_visca_unregister_callback(); }
