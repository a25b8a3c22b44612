// The receive rings: 2048 bytes per port with full and empty flags. Pushing and taking both
// write the flags, so every access happens under `mutex`.
#include <algorithm>

#include "uart.h"

uart_fifo_s sUartattr[UART_PORT_NUM];

std::mutex mutex;
qf_cond cond;
std::atomic<int> last_error{0};
std::atomic<unsigned> g_inbyte_unit_us{1000};

void qf_fifo_init(uart_fifo_s *fifo)
{
    fifo->full = 0;
    fifo->empty = 1;
    fifo->write_index = 0;
    fifo->read_index = 0;
    fifo->size = UART_FIFO_SIZE;
    fifo->lost = 0;
    fifo->after_loss.reset();
}

bool qf_fifo_push(uart_fifo_s *fifo, uint8_t byte)
{
    if (fifo->full) {
        fifo->lost = 1;
        return false;
    }
    fifo->data[fifo->write_index] = byte;
    fifo->after_loss[fifo->write_index] = fifo->lost != 0;
    fifo->lost = 0;
    fifo->empty = 0;
    fifo->write_index = (fifo->write_index + 1) % UART_FIFO_SIZE;
    if (fifo->write_index == fifo->read_index) fifo->full = 1;
    return true;
}

uint32_t qf_fifo_checklen(const uart_fifo_s *fifo)
{
    if (fifo->empty) return 0;
    if (fifo->full) return fifo->size;
    return (fifo->write_index + UART_FIFO_SIZE - fifo->read_index) % UART_FIFO_SIZE;
}

static uint8_t fifo_take(uart_fifo_s *fifo, int *status, bool *lost_before)
{
    *lost_before = false;
    if (fifo->empty) {
        *status = UART_GET_EMPTY;
        return 0xFF;
    }
    uint8_t b = fifo->data[fifo->read_index];
    *lost_before = fifo->after_loss[fifo->read_index];
    fifo->full = 0;
    fifo->read_index = (fifo->read_index + 1) % UART_FIFO_SIZE;
    if (fifo->read_index == fifo->write_index) fifo->empty = 1;
    *status = UART_GET_OK;
    return b;
}

uint8_t getbyte_loss(int *status, bool *lost_before, int port)
{
    if (port < 0 || port >= UART_PORT_NUM) {
        *status = UART_GET_EMPTY;
        *lost_before = false;
        return 0xFF;
    }
    return fifo_take(&sUartattr[port], status, lost_before);
}

uint8_t getbyte(int *status, int port)
{
    bool lost_before = false;
    return getbyte_loss(status, &lost_before, port);
}

int lowLevel_read(uint8_t *buffer, uint32_t length, int port)
{
    for (uint32_t i = 0; i < length; ++i) {
        int status = 0;
        uint8_t b = getbyte(&status, port);
        if (status != UART_GET_OK) return 0;
        buffer[i] = b;
    }
    return 1;
}

uint8_t port_inbyte(unsigned timeout, int port)
{
    last_error = 0;
    if (port < 0 || port >= UART_PORT_NUM) {
        last_error = 1;
        return 0xFF;
    }
    // The readers signal `cond` every millisecond, so waiting on it sees a byte as soon as a
    // reader pass has pushed it, without holding a processor for the whole wait.
    const uint64_t deadline = qf_clock_ns() + static_cast<uint64_t>(timeout) * g_inbyte_unit_us.load() * 1000u;
    std::unique_lock lk(mutex);
    while (qf_fifo_checklen(&sUartattr[port]) == 0) {
        const uint64_t now = qf_clock_ns();
        if (now >= deadline) break;
        cond.wait_us(lk, (deadline - now + 999) / 1000);
    }
    int status = 0;
    uint8_t b = getbyte(&status, port);
    if (status != UART_GET_OK) last_error = 1;
    return b;
}
