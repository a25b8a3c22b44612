// XMODEM and YMODEM receivers of the firmware download. Both take the package's bytes from the
// commanding port's ring and write them to the package file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint8_t XY_SOH = 0x01;
constexpr uint8_t XY_STX = 0x02;
constexpr uint8_t XY_EOT = 0x04;
constexpr uint8_t XY_ACK = 0x06;
constexpr uint8_t XY_NAK = 0x15;
constexpr uint8_t XY_CAN = 0x18;
constexpr uint8_t XY_CRC = 0x43;  // 'C'

// Reading modes of getUartReceiveBufLenTimeout (the same values as the protocol selection).
constexpr int XMODEM_MODE = 16;
constexpr int YMODEM_MODE = 32;

// Frame results.
constexpr int FRAME_EOT = 1;         // YMODEM: EOT
constexpr int FRAME_PARTIAL = 2;     // a frame cut short by a time-out
constexpr int FRAME_TIMEOUT = 5;     // nothing within the wait (YMODEM: also another first byte)
constexpr int FRAME_OTHER = 9;       // XMODEM: EOT or another first byte
constexpr int FRAME_CAN = 24;        // one CAN byte
constexpr int FRAME_XMODEM_SOH = 132;
constexpr int FRAME_YMODEM_SOH = 133;
constexpr int FRAME_STX = 1029;
constexpr size_t FRAME_BUF_SIZE = 1029;

// Download results.
constexpr int XY_DONE = 8;             // EOT (XMODEM) or end-of-batch block (YMODEM)
constexpr int XY_DONE_QUIET = 7;       // YMODEM: the sender fell silent after its EOT
constexpr int XY_ERR_TIMEOUT = -1;
constexpr int XY_ERR_ERRORS = -2;
constexpr int XY_ERR_NO_HEADER = -3;
constexpr int XY_ERR_CANCELLED = -4;   // two CAN bytes in a row
constexpr int XY_ERR_WRITE = -6;       // the package file could not be written
constexpr int XY_ERR_TOO_LARGE = -7;   // the bytes sent would pass the size cap or the announced size

constexpr unsigned XY_INBYTE_TIMEOUT = 1000;  // port_inbyte units per byte
constexpr int XY_MAX_ERRORS = 10;
constexpr int XY_MAX_TIMEOUTS = 10;
constexpr int XY_MAX_CRC_REQUESTS = 30;

// Transfer state, reset at the end of every upgrade.
extern std::atomic<uint8_t> start_flag;
extern std::atomic<uint8_t> start_num;
extern std::atomic<uint16_t> upgrade_timeout;
extern std::atomic<uint16_t> eot_flag_timeout;
extern std::atomic<uint8_t> upgrade_seq;
extern std::atomic<uint32_t> upgrade_offset;
extern std::atomic<uint16_t> upgrade_err_num;
extern std::atomic<uint32_t> nak_flag;
extern std::atomic<uint8_t> eot_flag;
extern char file_name[33];    // at most 32 characters of the YMODEM header's name
extern char file_length[9];   // at most 8 characters of its length text
// Where the file written so far may end, as the YMODEM headers announced it; none until then.
constexpr uint64_t XY_NO_ANNOUNCED_END = UINT64_MAX;
extern std::atomic<uint64_t> upgrade_announced_end;

extern const uint16_t crc16tab_h[16];

uint16_t qf_crc16(const uint8_t *data, size_t len);
int qf_crc_check(const uint8_t *frame);
int getUartReceiveBufLenTimeout(uint8_t *buffer, size_t size, int mode, int port);
int qf_xmodem_download(int file, int port);
int qf_ymodem_download(int file, int port);
void qf_ymode_start(const uint8_t *frame, int port);
int qf_ymode_transfer(int file, const uint8_t *frame, int port);
void qf_ymode_end(int port);
// Every counter and flag back to its start (start_flag 1, the rest 0).
void qf_transfer_reset();
// The counters of one download back to 0: time-outs, block number, offset, errors, first block.
void xy_reset_counters();

// The receive loop both protocols share: it reads frames while at most XY_MAX_ERRORS errors have
// been counted, counts the time-outs in a row and ends the transfer when there were too many, or
// on two CAN bytes in a row (a lone one may be line noise); every other frame, time-outs among
// them, goes to the protocol. The transfer's result.
constexpr int XY_GO_ON = 1000;  // a protocol's step that does not end the transfer
struct xy_protocol {
    int mode;           // XMODEM_MODE or YMODEM_MODE
    unsigned pause_us;  // after each frame read
    // More than XY_MAX_TIMEOUTS time-outs in a row: the result.
    int (*too_quiet)();
    // Any other limit that ends the transfer before the frame is looked at, or XY_GO_ON; may be null.
    int (*limit)();
    // One frame (result r of getUartReceiveBufLenTimeout): a result, or XY_GO_ON.
    int (*frame)(int file, int port, const uint8_t *frame, int r);
};
int xy_receive(const xy_protocol &protocol, int file, int port);
// One control byte to the port.
void xy_send(int port, uint8_t byte);
// Whether a data block of n bytes may still be written: the file stays within the package size
// cap, and a block starts before the end the YMODEM header announced (its last block is padded).
bool xy_block_fits(size_t n);
// Stops the sender (two CAN bytes) because the package grew too large; XY_ERR_TOO_LARGE.
int xy_too_large(int port);
// The length a YMODEM header announces (the decimal text after the name), XY_NO_ANNOUNCED_END
// when it gives none.
uint64_t xy_announced_length(const uint8_t *frame);
