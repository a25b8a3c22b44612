// Serial port set-up (pin multiplexing, raw 8N1 line settings, non-blocking reads) and the
// reader thread that moves each port's bytes into its ring.
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <shared_mutex>
#include <termios.h>
#include <unistd.h>

#include "mpi/mpi_sys.h"
#include "qf_seam.h"
#include "uart.h"

const char *const uart_name[UART_PORT_NUM] = {"/dev/ttyAMA1", "/dev/ttyAMA2", "/dev/ttyAMA3"};
std::atomic<int> fd_uart[UART_PORT_NUM] = {-1, -1, -1};
std::atomic<uint8_t> u8Baudratenow[UART_PORT_NUM] = {UART_BAUD_9600, UART_BAUD_9600, UART_BAUD_9600};

namespace {

// Guards each descriptor's life: readers and writers hold it shared while they use the
// descriptor, closing takes it alone, so no thread uses a number that was closed and reused.
std::shared_mutex port_lock[UART_PORT_NUM];

// One static slot per port, so each reader thread reads a stable port number.
int reader_port[UART_PORT_NUM] = {0, 1, 2};
std::atomic<bool> reader_started[UART_PORT_NUM];

struct BaudRow {
    unsigned baud;
    speed_t speed;
};
constexpr std::array<BaudRow, 7> baud_table{{
    {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
}};

bool port_valid(int port) { return port >= 0 && port < UART_PORT_NUM; }

int code_of_baud(int baud)
{
    for (size_t i = 0; i < baud_table.size(); ++i)
        if (static_cast<int>(baud_table[i].baud) == baud) return static_cast<int>(i);
    return UART_BAUD_9600;
}

int valid_code(int code) { return code >= 0 && code < static_cast<int>(baud_table.size()) ? code : UART_BAUD_9600; }

// Closes the port's descriptor (caller holds port_lock alone).
void close_locked(int port)
{
    int fd = fd_uart[port].exchange(-1);
    if (fd >= 0) qf_dev_close(fd);
}

// Steps 4 to 6 of the set-up: line settings at the code's speed, input discarded, applied once
// output has drained. Returns false when the settings cannot be read or applied.
bool apply_line(int fd, int code)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag = CS8 | CREAD | CLOCAL;
    speed_t speed = baud_table[static_cast<size_t>(code)].speed;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcflush(fd, TCIFLUSH);
    return tcsetattr(fd, TCSAFLUSH, &t) == 0;
}

void *uart_reader(void *arg)
{
    const int port = *static_cast<int *>(arg);
    uint8_t buf[UART_FIFO_SIZE];
    for (;;) {
        {
            std::lock_guard lk(mutex);
            ssize_t n = 0;
            {
                std::shared_lock pl(port_lock[port]);
                int fd = fd_uart[port];
                if (fd >= 0) n = qf_dev_read(fd, buf, sizeof buf);
            }
            for (ssize_t i = 0; i < n; ++i) qf_fifo_push(&sUartattr[port], buf[i]);
            cond.notify_all();
        }
        qf_sleep_ms(1);
    }
    return nullptr;
}

}  // namespace

unsigned qf_uart_code_to_baud(int code) { return baud_table[static_cast<size_t>(valid_code(code))].baud; }

void qf_uart_pad(int port)
{
    switch (port) {
    case 0:
        HI_MPI_SYS_SetReg(0x12040094, 1);
        HI_MPI_SYS_SetReg(0x1204008C, 1);
        break;
    case 1:
        HI_MPI_SYS_SetReg(0x12040098, 1);
        HI_MPI_SYS_SetReg(0x1204009C, 1);
        break;
    case 2:
        HI_MPI_SYS_SetReg(0x12040088, 2);
        HI_MPI_SYS_SetReg(0x12040090, 2);
        break;
    default:
        break;
    }
}

int qf_uart_init(int port, int baud)
{
    if (!port_valid(port)) return -1;
    {
        std::unique_lock pl(port_lock[port]);
        close_locked(port);
        qf_uart_pad(port);
        // No controlling terminal: a line that hangs up must never signal the program.
        int fd = qf_dev_open(uart_name[port], O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            std::printf("**** %s open failed! \n", uart_name[port]);
            return -1;
        }
        int code = code_of_baud(baud);
        if (!apply_line(fd, code)) {
            qf_dev_close(fd);
            return -1;
        }
        u8Baudratenow[port] = static_cast<uint8_t>(code);
        fd_uart[port] = fd;
    }
    {
        std::lock_guard lk(mutex);
        qf_fifo_init(&sUartattr[port]);
    }
    // One reader per port for the life of the program; a second set-up reuses it.
    if (!reader_started[port].exchange(true)) {
        const char *name = port == 0 ? "uart_read0" : port == 1 ? "uart_read1" : "uart_read2";
        if (qf_thread_start(name, uart_reader, &reader_port[port]) != 0) {
            reader_started[port] = false;
            std::printf("**** Create the thread of read failed!\n");
            return -1;
        }
    }
    return 0;
}

void qf_uart_baudrate_set(int port, int code)
{
    if (!port_valid(port)) return;
    code = valid_code(code);
    {
        std::unique_lock pl(port_lock[port]);
        int fd = fd_uart[port];
        if (fd < 0) return;
        if (!apply_line(fd, code)) {
            close_locked(port);
            return;
        }
        u8Baudratenow[port] = static_cast<uint8_t>(code);
    }
    qf_sleep_ms(1);
}

int qf_uart_baudrate_get(int port) { return port_valid(port) ? static_cast<int>(u8Baudratenow[port].load()) : static_cast<int>(UART_BAUD_9600); }

int qf_uart_close(int port)
{
    if (!port_valid(port)) return -1;
    std::unique_lock pl(port_lock[port]);
    if (fd_uart[port] < 1) return -1;
    close_locked(port);
    return 0;
}

void putnbyte(int port, const uint8_t *bytes, size_t length)
{
    // Replies are at most 128 bytes; a longer one is cut, never wrapped.
    if (length > 255) length = 255;
    if (!port_valid(port)) {
        std::printf("**** write() error! ");
        return;
    }
    std::shared_lock pl(port_lock[port]);
    int fd = fd_uart[port];
    size_t done = 0;
    const uint64_t deadline = qf_clock_ms() + 200;
    while (fd >= 0 && done < length) {
        ssize_t n = qf_dev_write(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        // The line is busy: wait a little for room, never for ever.
        if (qf_clock_ms() >= deadline) break;
        pollfd p{fd, POLLOUT, 0};
        qf_blocking_scope blocked;
        ::poll(&p, 1, 10);
    }
    if (done < length) {
        std::printf("**** write() error! ");
        std::fflush(stdout);
    }
}
