// libFuzzer target: the XMODEM and YMODEM receivers of the firmware download (header, blocks,
// EOT, CAN, repeats, time-outs) reading from the commanding port's receive ring, writing the
// package to a file in memory. Checked: the result is one of the receivers' own, and the package
// never grows past the size cap.
//     scripts/fuzz -t 600 fuzz_xymodem
// First input byte: bit 0 YMODEM, bits 1-7 the size cap in 128-byte units (plus one); the rest
// is what the line brings (at most one ring, 2048 bytes). The line falls silent after it.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "fuzz_support.h"
#include "package.h"
#include "clock.h"
#include "transfer.h"
#include "uart.h"

namespace {

int g_file = -1;

bool setup()
{
    qf_fuzz::make_root();
    qf_fuzz::quiet_stdout();
    sim::pause_pct_set(0);   // no pauses
    g_inbyte_unit_us = 0;    // an empty ring is a time-out at once
    g_file = memfd_create("package", MFD_CLOEXEC);
    return g_file >= 0;
}

bool known_result(int r)
{
    switch (r) {
    case XY_DONE: case XY_DONE_QUIET: case XY_ERR_TIMEOUT: case XY_ERR_ERRORS: case XY_ERR_NO_HEADER:
    case XY_ERR_CANCELLED: case XY_ERR_WRITE: case XY_ERR_TOO_LARGE:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setup();
    if (!ready || size < 1) return 0;
    const bool ymodem = data[0] & 1;
    g_package_max = 128u * ((data[0] >> 1) + 1u);
    ++data, --size;
    qf_transfer_reset();
    if (ftruncate(g_file, 0) != 0 || lseek(g_file, 0, SEEK_SET) != 0) std::abort();
    {
        std::lock_guard lk(mutex);
        qf_fifo_init(&sUartattr[0]);
        for (size_t i = 0; i < size; ++i) qf_fifo_push(&sUartattr[0], data[i]);
    }
    const int r = ymodem ? qf_ymodem_download(g_file, 0) : qf_xmodem_download(g_file, 0);
    if (!known_result(r)) std::abort();
    struct stat st{};
    if (fstat(g_file, &st) != 0 || static_cast<uint64_t>(st.st_size) > g_package_max) std::abort();
    return 0;
}
