// Serial ports of the module: line set-up, one reader thread per open port, and the receive ring
// that each reader fills and the bridge and the upgrade thread empty.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "qf_seam.h"

constexpr int UART_PORT_NUM = 3;
constexpr uint32_t UART_FIFO_SIZE = 2048;

// Baud codes of u8Baudratenow and qf_uart_baudrate_set.
enum : uint8_t {
    UART_BAUD_2400 = 0,
    UART_BAUD_4800 = 1,
    UART_BAUD_9600 = 2,
    UART_BAUD_19200 = 3,
    UART_BAUD_38400 = 4,
    UART_BAUD_57600 = 5,
    UART_BAUD_115200 = 6,
};

// getbyte status.
constexpr int UART_GET_OK = 0;
constexpr int UART_GET_EMPTY = 2;

// A ring starts in its reset state (empty), so a port that never opened reads as empty.
struct uart_fifo_s {
    uint8_t data[UART_FIFO_SIZE]{};
    uint8_t full = 0;
    uint8_t empty = 1;
    uint32_t write_index = 0;
    uint32_t read_index = 0;
    uint32_t size = UART_FIFO_SIZE;
    // Where a full ring dropped bytes: `lost` is set by the drop, and the next byte stored is
    // marked as following a loss, so that nothing is framed across the hole.
    uint8_t lost = 0;
    std::bitset<UART_FIFO_SIZE> after_loss{};
};

extern const char *const uart_name[UART_PORT_NUM];
extern uart_fifo_s sUartattr[UART_PORT_NUM];
extern std::atomic<int> fd_uart[UART_PORT_NUM];
extern std::atomic<uint8_t> u8Baudratenow[UART_PORT_NUM];

// The program's one lock and its condition: the readers push under it and signal after each pass.
extern std::mutex mutex;
extern qf_cond cond;

// 1 when the last port_inbyte got no byte.
extern std::atomic<int> last_error;

// ---- rings (all callers hold `mutex`, except on a ring no reader fills) ---------------------
void qf_fifo_init(uart_fifo_s *fifo);
// One received byte into the ring; a full ring drops it. Returns false when dropped.
bool qf_fifo_push(uart_fifo_s *fifo, uint8_t byte);
uint32_t qf_fifo_checklen(const uart_fifo_s *fifo);
// Takes one byte of the port's ring without waiting: status 0 and the byte, or 2 and 0xFF.
uint8_t getbyte(int *status, int port);
// getbyte, also telling whether the full ring dropped bytes just before this one.
uint8_t getbyte_loss(int *status, bool *lost_before, int port);
// 1 when `length` bytes were taken into `buffer`, 0 as soon as the ring runs empty.
int lowLevel_read(uint8_t *buffer, uint32_t length, int port);
// Waits for one byte of the port's ring for `timeout` units; locks `mutex` itself (never call
// it while holding the lock). Sets last_error to 1 when none came.
uint8_t port_inbyte(unsigned timeout, int port);
// Length of one port_inbyte time-out unit in microseconds (1000: port_inbyte(1000) waits 1 s).
extern std::atomic<unsigned> g_inbyte_unit_us;

// ---- ports ----------------------------------------------------------------------------------
void qf_uart_pad(int port);
int qf_uart_init(int port, int baud);
void qf_uart_baudrate_set(int port, int code);
int qf_uart_baudrate_get(int port);
int qf_uart_close(int port);
void putnbyte(int port, const uint8_t *bytes, size_t length);
// The line speed of a baud code (codes out of range: 9600), for callers that compare it.
unsigned qf_uart_code_to_baud(int code);
