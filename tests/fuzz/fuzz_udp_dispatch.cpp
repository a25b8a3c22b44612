// libFuzzer target for what a datagram reaches first: the VISCA dispatcher with the reply
// sockets, the camera-command frame, the inquiry dispatcher, the debug frame and the private
// router. Built only with clang:  cmake -DCMAKE_CXX_COMPILER=clang++ ...; then
//     build-x/bin/fuzz_visca_link -max_total_time=60 -max_len=160
// The first input byte picks the entry and the channel; the rest is the datagram.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app_channels.h"
#include "qf_seam.h"
#include "visca_cases.h"
#include "visca_engine.h"

// Files stay out of the way: the targets never reach them, but the engine links the file code.
std::string qf_path(const char *abs_path) { return std::string("/nonexistent/qf_fuzz") + abs_path; }

namespace {

QF_VISCA_FAMILIES(visca_test::test_families);

int sink(uint32_t, const uint8_t *b, uint32_t len)
{
    // Touch every byte so a reply built past its buffer is caught.
    volatile uint8_t x = 0;
    for (uint32_t i = 0; i < len; ++i) x = static_cast<uint8_t>(x ^ b[i]);
    return static_cast<int>(len);
}
int block(const uint8_t *b, uint32_t len) { return sink(0, b, len); }
int private_entry(const uint8_t *b) { return sink(0, b, QF_APP_RECV_MAX); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        std::freopen("/dev/null", "w", stdout);  // the handlers' messages only slow the run
        std::lock_guard lk(visca_engine_lock());
        visca_ctrl_func = {block, block, block, block, sink};
        static const com_ctrl_func_s com{private_entry, private_entry, private_entry, private_entry};
        qf_com_init(&com);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    ++data, --size;
    // What a receive thread hands on: a zero-filled buffer of 128 bytes, the datagram cut to it.
    uint8_t buf[QF_APP_RECV_MAX] = {};
    const uint32_t n = static_cast<uint32_t>(size < sizeof buf ? size : sizeof buf);
    std::memcpy(buf, data, n);
    switch (sel & 3) {
    case 0:
        qf_visca_cmd(sel >> 7, buf, n, nullptr);
        break;
    case 1:
        // The menu's path: the caller's own buffer of exactly the command's length.
        qf_visca_cmd_set(data, static_cast<uint32_t>(size));
        break;
    case 2:
        qf_com_debug(buf, n);
        break;
    case 3:
        qf_com_task(buf, n);
        break;
    }
    {
        // Keep the link answering at address 1 now and then, so deep paths stay reachable.
        std::lock_guard lk(visca_engine_lock());
        if (sel == 0xFF) visca_info.visca_address = 1;
    }
    return 0;
}
