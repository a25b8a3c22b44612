// XMODEM receiver: 128-byte blocks with an 8-bit checksum, started by NAK.
#include <unistd.h>

#include "pace.h"
#include "qf_seam.h"
#include "transfer.h"

namespace {

uint8_t sum8(const uint8_t *data, size_t n)
{
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + data[i]);
    return s;
}

void ack(int port)
{
    upgrade_pause_ms(10);
    xy_send(port, XY_ACK);
    upgrade_pause_ms(50);
}

int too_quiet()
{
    xy_reset_counters();
    return XY_ERR_TIMEOUT;
}

int on_frame(int file, int port, const uint8_t *frame, int r)
{
    if (r == FRAME_XMODEM_SOH || r == FRAME_STX) {
        nak_flag = 1;
        // The block number is trusted only with its complement: a garbled number must never
        // pass for a repeat and make the sender skip a block.
        bool good = r == FRAME_XMODEM_SOH && frame[0] == XY_SOH && sum8(frame + 3, 128) == frame[131] &&
                    static_cast<uint8_t>(frame[1] ^ frame[2]) == 0xFF;
        uint8_t next = static_cast<uint8_t>(upgrade_seq + 1);
        if (good && frame[1] == next) {
            if (!xy_block_fits(128)) {
                xy_reset_counters();
                return xy_too_large(port);
            }
            if (qf_dev_write(file, frame + 3, 128) != 128) {
                xy_reset_counters();
                return XY_ERR_WRITE;
            }
            upgrade_offset += 128;
            upgrade_err_num = 0;
            upgrade_timeout = 0;
            upgrade_seq = next;
            ack(port);
        } else if (good && upgrade_offset > 0 && frame[1] == upgrade_seq) {
            // The sender lost our ACK and sent the block again: acknowledge, keep one copy.
            ack(port);
        } else {
            ++upgrade_err_num;
            xy_send(port, XY_NAK);
        }
    } else if (r == FRAME_OTHER && frame[0] == XY_EOT) {
        xy_send(port, XY_ACK);
        xy_reset_counters();
        return XY_DONE;
    } else if (r != FRAME_TIMEOUT) {
        ++upgrade_err_num;
        upgrade_pause_ms(50);
        xy_send(port, XY_NAK);
    } else if (!nak_flag) {
        // Before the first block a NAK is what starts the sender.
        xy_send(port, XY_NAK);
        upgrade_pause_ms(1000);
    }
    return XY_GO_ON;
}

}  // namespace

int qf_xmodem_download(int file, int port)
{
    static constexpr xy_protocol xmodem{XMODEM_MODE, 0, too_quiet, nullptr, on_frame};
    return xy_receive(xmodem, file, port);
}
