// YMODEM receiver: header block, 128- and 1024-byte data blocks with CRC-16, EOT answered NAK
// then ACK, and the empty header that ends the batch.
#include <algorithm>
#include <cstring>

#include "package.h"
#include "pace.h"
#include "qf_seam.h"
#include "transfer.h"

namespace {

// The header that ends the batch has no file name. Senders zero the rest of it too, though not
// all of them every byte (lrzsz leaves two non-zero bytes at the end of the block).
bool end_of_batch(const uint8_t *frame) { return frame[3] == 0; }

// A file the header announces larger than what may still be written is refused at once.
bool header_fits(const uint8_t *frame)
{
    if (frame[0] != XY_SOH || frame[1] != 0x00 || frame[2] != 0xFF) return true;  // not taken as a header
    const uint64_t length = xy_announced_length(frame);
    return length == XY_NO_ANNOUNCED_END || upgrade_offset + length <= g_package_max;
}

int header_too_large(int port)
{
    xy_reset_counters();
    return xy_too_large(port);
}

// After its EOT the sender may fall silent instead of sending the end-of-batch block: done.
int too_quiet()
{
    if (eot_flag_timeout) return XY_DONE_QUIET;
    xy_reset_counters();
    return XY_ERR_TIMEOUT;
}

int too_many_requests() { return start_num > XY_MAX_CRC_REQUESTS ? XY_ERR_NO_HEADER : XY_GO_ON; }

int on_frame(int file, int port, const uint8_t *frame, int r)
{
    if (r == FRAME_TIMEOUT) {
        if (start_flag) {
            ++start_num;
            xy_send(port, XY_CRC);
            upgrade_pause_ms(1000);
        }
        return XY_GO_ON;
    }
    bool sized = r == FRAME_YMODEM_SOH || r == FRAME_STX;
    if (!(r == FRAME_EOT || (sized && qf_crc_check(frame)))) {
        ++upgrade_err_num;
        xy_send(port, XY_NAK);
        upgrade_pause_ms(40);
        return XY_GO_ON;
    }
    if (r == FRAME_YMODEM_SOH && start_flag) {
        if (!header_fits(frame)) return header_too_large(port);
        qf_ymode_start(frame, port);
    } else if ((r == FRAME_YMODEM_SOH && !eot_flag) || r == FRAME_STX) {
        int t = qf_ymode_transfer(file, frame, port);
        if (t < 0) {
            xy_reset_counters();
            return t;
        }
    } else if (r == FRAME_EOT) {
        if (!eot_flag) {
            eot_flag = 1;
            eot_flag_timeout = 1;
            xy_send(port, XY_NAK);
        } else {
            eot_flag_timeout = 1;
            upgrade_timeout = 0;
            xy_send(port, XY_ACK);
            xy_send(port, XY_CRC);
            upgrade_pause_ms(40);
        }
    } else if (end_of_batch(frame)) {
        qf_ymode_end(port);
        return XY_DONE;
    } else {
        if (!header_fits(frame)) return header_too_large(port);
        eot_flag = 0;
        qf_ymode_start(frame, port);
    }
    return XY_GO_ON;
}

}  // namespace

void qf_ymode_start(const uint8_t *frame, int port)
{
    if (frame[0] != XY_SOH || frame[1] != 0x00 || frame[2] != 0xFF) {
        ++upgrade_err_num;
        xy_send(port, XY_NAK);
        upgrade_pause_ms(50);
        return;
    }
    const uint8_t *data = frame + 3;
    size_t end = 0;
    while (end < 128 && data[end] != 0) ++end;
    size_t n = std::min<size_t>(end, sizeof file_name - 1);
    std::memcpy(file_name, data, n);
    file_name[n] = '\0';
    // The length text follows the name's zero and ends no later than the 41st data byte.
    size_t len = 0;
    for (size_t i = end + 1; i <= 40 && len < sizeof file_length - 1 && data[i] != 0; ++i) file_length[len++] = static_cast<char>(data[i]);
    file_length[len] = '\0';
    // Each file of the batch goes on the package file after the ones before it.
    const uint64_t announced = xy_announced_length(frame);
    upgrade_announced_end = announced == XY_NO_ANNOUNCED_END ? XY_NO_ANNOUNCED_END : upgrade_offset + announced;
    start_flag = 0;
    xy_send(port, XY_ACK);
    xy_send(port, XY_CRC);
    upgrade_pause_ms(150);
}

int qf_ymode_transfer(int file, const uint8_t *frame, int port)
{
    const size_t n = frame[0] == XY_STX ? 1024 : 128;
    const uint8_t next = static_cast<uint8_t>(upgrade_seq + 1);
    const bool complement = static_cast<uint8_t>(frame[1] ^ frame[2]) == 0xFF;
    if (complement && frame[1] == next) {
        if (!xy_block_fits(n)) return xy_too_large(port);
        if (qf_dev_write(file, frame + 3, n) != static_cast<ssize_t>(n)) return XY_ERR_WRITE;
        upgrade_offset += static_cast<uint32_t>(n);
        upgrade_seq = next;
        upgrade_timeout = 0;
        upgrade_err_num = 0;
        xy_send(port, XY_ACK);
        upgrade_pause_ms(120);
    } else if (complement && frame[1] == upgrade_seq) {
        // The sender lost our ACK and sent the block again: acknowledge, keep one copy. Before any
        // data that block is the header, which is answered as the header was.
        xy_send(port, XY_ACK);
        if (upgrade_offset == 0) xy_send(port, XY_CRC);
        upgrade_pause_ms(120);
    } else {
        ++upgrade_err_num;
        xy_send(port, XY_NAK);
        upgrade_pause_ms(400);
    }
    return 0;
}

void qf_ymode_end(int port)
{
    xy_send(port, XY_ACK);
    upgrade_pause_ms(40);
}

int qf_ymodem_download(int file, int port)
{
    static constexpr xy_protocol ymodem{YMODEM_MODE, 1, too_quiet, too_many_requests, on_frame};
    start_flag = 1;
    upgrade_announced_end = XY_NO_ANNOUNCED_END;
    return xy_receive(ymodem, file, port);
}
