// Reading one frame of the transfer from the commanding port's ring, the CRC, and the transfer
// state shared by both receivers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "package.h"
#include "pace.h"
#include "transfer.h"
#include "uart.h"

std::atomic<uint8_t> start_flag{1};
std::atomic<uint8_t> start_num{0};
std::atomic<uint16_t> upgrade_timeout{0};
std::atomic<uint16_t> eot_flag_timeout{0};
std::atomic<uint8_t> upgrade_seq{0};
std::atomic<uint32_t> upgrade_offset{0};
std::atomic<uint16_t> upgrade_err_num{0};
std::atomic<uint32_t> nak_flag{0};
std::atomic<uint8_t> eot_flag{0};
char file_name[33];
char file_length[9];
std::atomic<uint64_t> upgrade_announced_end{XY_NO_ANNOUNCED_END};

// CRC-16/XMODEM of each nibble value.
const uint16_t crc16tab_h[16] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

uint16_t qf_crc16(const uint8_t *data, size_t len)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc = static_cast<uint16_t>((crc << 4) ^ crc16tab_h[((crc >> 12) ^ (data[i] >> 4)) & 0x0F]);
        crc = static_cast<uint16_t>((crc << 4) ^ crc16tab_h[((crc >> 12) ^ (data[i] & 0x0F)) & 0x0F]);
    }
    return crc;
}

int qf_crc_check(const uint8_t *frame)
{
    size_t n = frame[0] == XY_SOH ? 128 : frame[0] == XY_STX ? 1024 : 0;
    uint16_t crc = qf_crc16(frame + 3, n);
    uint16_t got = static_cast<uint16_t>((frame[3 + n] << 8) | frame[4 + n]);
    return crc == got ? 1 : 0;
}

void qf_transfer_reset()
{
    xy_reset_counters();
    start_flag = 1;
    start_num = 0;
    eot_flag_timeout = 0;
    eot_flag = 0;
    upgrade_announced_end = XY_NO_ANNOUNCED_END;
}

void xy_send(int port, uint8_t byte) { putnbyte(port, &byte, 1); }

bool xy_block_fits(size_t n)
{
    const uint64_t offset = upgrade_offset;
    return offset + n <= g_package_max && offset < upgrade_announced_end;
}

int xy_too_large(int port)
{
    std::printf("**** Upgrade package passes %llu bytes: transfer stopped\n",
                static_cast<unsigned long long>(std::min<uint64_t>(g_package_max, upgrade_announced_end)));
    std::fflush(stdout);
    const uint8_t cancel[] = {XY_CAN, XY_CAN};
    putnbyte(port, cancel, sizeof cancel);
    return XY_ERR_TOO_LARGE;
}

uint64_t xy_announced_length(const uint8_t *frame)
{
    const uint8_t *data = frame + 3;
    size_t i = 0;
    while (i < 128 && data[i] != 0) ++i;
    uint64_t length = 0;
    size_t digits = 0;
    for (++i; i < 128 && data[i] >= '0' && data[i] <= '9'; ++i, ++digits)
        length = std::min<uint64_t>(length * 10 + (data[i] - '0'), UINT32_MAX + uint64_t{1});
    return digits ? length : XY_NO_ANNOUNCED_END;
}

int getUartReceiveBufLenTimeout(uint8_t *buffer, size_t size, int mode, int port)
{
    if (mode != XMODEM_MODE && mode != YMODEM_MODE) {
        std::printf("transfer mode err\n");
        return FRAME_TIMEOUT;
    }
    const bool x = mode == XMODEM_MODE;
    uint8_t b = port_inbyte(XY_INBYTE_TIMEOUT, port);
    if (last_error) return FRAME_TIMEOUT;
    buffer[0] = b;
    size_t want = 0;
    switch (b) {
    case XY_SOH: want = x ? FRAME_XMODEM_SOH : FRAME_YMODEM_SOH; break;
    case XY_STX: want = FRAME_STX; break;
    case XY_EOT: return x ? FRAME_OTHER : FRAME_EOT;
    case XY_CAN: return FRAME_CAN;
    default: return x ? FRAME_OTHER : FRAME_TIMEOUT;
    }
    if (want > size) return FRAME_PARTIAL;
    for (size_t i = 1; i < want; ++i) {
        b = port_inbyte(XY_INBYTE_TIMEOUT, port);
        if (last_error) return FRAME_PARTIAL;
        buffer[i] = b;
    }
    return static_cast<int>(want);
}

void xy_reset_counters()
{
    upgrade_timeout = 0;
    upgrade_seq = 0;
    upgrade_offset = 0;
    upgrade_err_num = 0;
    nak_flag = 0;
}

int xy_receive(const xy_protocol &protocol, int file, int port)
{
    uint8_t frame[FRAME_BUF_SIZE];
    int can_run = 0;
    while (upgrade_err_num <= XY_MAX_ERRORS) {
        const int r = getUartReceiveBufLenTimeout(frame, sizeof frame, protocol.mode, port);
        if (protocol.pause_us) upgrade_pause_us(protocol.pause_us);
        if (upgrade_timeout > XY_MAX_TIMEOUTS) return protocol.too_quiet();
        if (protocol.limit) {
            if (const int end = protocol.limit(); end != XY_GO_ON) return end;
        }
        upgrade_timeout = r == FRAME_TIMEOUT ? upgrade_timeout + 1 : 0;
        // A lone CAN may be line noise; two in a row are the sender giving up.
        if (r == FRAME_CAN) {
            if (++can_run >= 2) {
                xy_reset_counters();
                return XY_ERR_CANCELLED;
            }
            continue;
        }
        can_run = 0;
        if (const int end = protocol.frame(file, port, frame, r); end != XY_GO_ON) return end;
    }
    xy_reset_counters();
    return XY_ERR_ERRORS;
}
