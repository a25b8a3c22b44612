// libFuzzer target: what a datagram on UDP port 3000 or 3001 reaches. The dispatcher by first
// byte, the debug frame, the VISCA engine with every command family built into the camera, the
// private router, and the factory handler once it is built. The top blocks' entries stand in
// here: they read every byte they are handed. Every reply is one datagram of at most 255 bytes
// whose header names a camera address (1 to 7) or the broadcast, none carries FF before its last
// byte (FF ends a VISCA packet) whatever the blocks have published, and no zoom direct is
// completed on the socket its own packet took.
//     scripts/fuzz -t 600 fuzz_udp_dispatch
// First input byte: bit 0 the channel, bit 1 debug mode, bit 2 the menu's path (the VISCA
// executor on a buffer of exactly the packet's length), bit 3 a sequence of datagrams, so that
// one can change what the next meets (the address, debug mode): each is a byte (bit 7 its
// channel, bits 0-6 its length) and its bytes. Otherwise the rest is one datagram. Bit 7: the
// blocks' published areas are filled first, by a byte n and n % 16 + 1 bytes repeated over them,
// so the answers carry what a block could publish (all zero otherwise).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/app_block.h"
#include "app/app_channels.h"
#include "attr_lib.h"
#include "fuzz_support.h"
#include "sys_result.h"
#include "app/visca_engine.h"

namespace {

using qf_fuzz::touch;

int block_visca(const uint8_t *b, uint32_t len) { return touch(b, len); }
// Private and factory entries read as far as their item needs, within the receive buffer.
int block_private(const uint8_t *b) { return touch(b, QF_APP_RECV_MAX); }
int block_fac(uint32_t, const uint8_t *b) { return touch(b, QF_APP_RECV_MAX); }
int block_attr_get(void *) { return -1; }
int visca_fac(const uint8_t *b, uint32_t len) { return touch(b, len); }

const bool g_verbose = std::getenv("QF_FUZZ_VERBOSE") != nullptr;

// The local-address answer is bare dotted text; every other reply begins with a header byte.
bool dotted_text(const uint8_t *b, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i)
        if (!((b[i] >= '0' && b[i] <= '9') || b[i] == '.')) return false;
    return true;
}

// 0x88 answers a broadcast; otherwise 0x80 + (address << 4) with an address of 1 to 7. The
// factory command set answers on its own frame, headed 0x51.
bool reply_header(uint8_t b0) { return b0 == 0x88 || b0 == 0x51 || (b0 >= 0x90 && (b0 & 0x0F) == 0); }

// FF before the last byte would end the reply early for a host; the one form that has it is the
// ready notice x0 38 FF vv.
bool ff_inside(const uint8_t *b, uint32_t len)
{
    if (len == 4 && b[1] == 0x38 && b[2] == 0xFF) return false;
    for (uint32_t i = 0; i + 1 < len; ++i)
        if (b[i] == 0xFF) return true;
    return false;
}

// The camera command in hand (byte 3 of 8x 01 04 cc, else 0) and the socket its ACK took. The
// lens never reaches a target here, so a zoom direct's Completion can only be that of an earlier
// one, on another socket: never on the socket the packet in hand has just taken.
uint8_t g_command;
uint32_t g_acked_socket;

void zoom_direct_check(const uint8_t *b, uint32_t len)
{
    if (g_command != 0x47 || len != 3 || b[2] != 0xFF) return;
    const uint32_t z = b[1] & 0x0F;
    if ((b[1] & 0xF0) == 0x40) g_acked_socket = z;
    else if ((b[1] & 0xF0) == 0x50 && z == g_acked_socket) std::abort();
}

void command_in_hand(const uint8_t *b, size_t n)
{
    g_command = n >= 4 && b[1] == 0x01 && b[2] == 0x04 ? b[3] : 0;
    g_acked_socket = 0;
}

int reply(uint32_t channel, const uint8_t *b, uint32_t len)
{
    if (channel > 1 || len == 0 || len > 255) std::abort();  // one datagram of at most 255 bytes
    if (g_verbose) {
        std::fprintf(stderr, "reply on %u:", channel);
        for (uint32_t i = 0; i < len; ++i) std::fprintf(stderr, " %02X", b[i]);
        std::fprintf(stderr, "\n");
    }
    if (!reply_header(b[0]) && !dotted_text(b, len)) std::abort();
    if (ff_inside(b, len)) std::abort();
    zoom_direct_check(b, len);
    return touch(b, len);
}

visca_info_s g_defaults;

void engine_fresh()
{
    std::lock_guard lk(visca_engine_lock());
    visca_info = g_defaults;
    visca_info.visca_address = 1;
    visca_info.visca_socket_now = 1;
    visca_info.socket1_busy = visca_info.socket2_busy = 0;
    visca_info.socket1_cmd = visca_info.socket2_cmd = 0xFF;
    visca_info.u32Power = 2;
}

bool setup()
{
    qf_fuzz::make_root();
    qf_fuzz::quiet_stdout();
    static app_attr_s app{};
    sample_app_attr(&app);
    std::memcpy(&g_defaults, &app.visca, sizeof g_defaults);
    qf_app_block_register();
    static const com_ctrl_func_s com{block_private, block_private, block_private, block_private};
    if (app_com_exp_func.pfn_init) app_com_exp_func.pfn_init(&com);
    static const fac_ctrl_func_s fac{block_fac, block_fac, block_fac, block_fac, reply,
                                     block_attr_get, block_attr_get, block_attr_get, block_attr_get, visca_fac};
    if (app_fac_exp_func.pfn_init) app_fac_exp_func.pfn_init(&fac);
    if (app_fac_exp_func.pfn_attr_set) app_fac_exp_func.pfn_attr_set(&app.fac);
    {
        // The engine without its boot restore (a pause and the file): its defaults and link words.
        std::lock_guard lk(visca_engine_lock());
        visca_ctrl_func = {block_visca, block_visca, block_visca, block_visca, reply};
        qf_visca_attr_set(&g_defaults);
    }
    return true;
}

// The published areas and the engine's snapshot of them: zero, or a pattern taken from the input.
void areas_fill(bool from_input, const uint8_t *&data, size_t &size)
{
    static sys_result_s image;
    std::memset(&image, 0, sizeof image);
    if (from_input && size > 0) {
        const size_t n = std::min<size_t>(data[0] % 16 + 1, size - 1);
        if (n > 0) {
            auto *out = reinterpret_cast<uint8_t *>(&image);
            for (size_t i = 0; i < sizeof image; ++i) out[i] = data[1 + i % n];
        }
        data += n + 1, size -= n + 1;
    }
    {
        std::lock_guard lk(sys_result_lock());
        std::memcpy(&sys_result, &image, sizeof image);
    }
    std::lock_guard lk(visca_engine_lock());
    std::memcpy(&visca_result, &image, sizeof image);
}

// What a receive thread hands on: a zero-filled buffer of 128 bytes, the datagram cut to it.
void datagram(uint32_t channel, const uint8_t *data, size_t size)
{
    uint8_t buf[QF_APP_RECV_MAX] = {};
    const uint32_t n = static_cast<uint32_t>(size < sizeof buf ? size : sizeof buf);
    std::memcpy(buf, data, n);
    command_in_hand(buf, n);
    qf_app_dispatch(channel, buf, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setup();
    (void)ready;
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    ++data, --size;
    engine_fresh();
    areas_fill(sel & 0x80, data, size);
    u8Debug = (sel >> 1) & 1;
    if (sel & 4) {
        // The menu's path: the caller's own buffer of exactly the command's length.
        std::vector<uint8_t> exact(data, data + size);
        command_in_hand(exact.data(), exact.size());
        qf_visca_cmd_set(exact.data(), static_cast<uint32_t>(exact.size()));
        return 0;
    }
    if (!(sel & 8)) {
        datagram(sel & 1, data, size);
        return 0;
    }
    while (size > 0) {
        const uint32_t channel = data[0] >> 7;
        size_t n = data[0] & 0x7F;
        ++data, --size;
        if (n > size) n = size;
        if (n > 0) datagram(channel, data, n);
        data += n, size -= n;
    }
    return 0;
}
