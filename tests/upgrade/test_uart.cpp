// Receive rings and serial ports of qf_upgrade: the ring's limits and wrap, taking bytes, the
// line set-up on a real pty, baud codes, the reader thread and writes.
#include <cstring>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <utility>

#include "inproc.h"
#include "sim.h"
#include "uart.h"

using qft::Bytes;
using namespace std::chrono_literals;

namespace {

// Port 2 is never opened, so no reader thread touches its ring.
constexpr int kIdle = 2;

void reset_idle()
{
    std::lock_guard lk(mutex);
    qf_fifo_init(&sUartattr[kIdle]);
}

void push_idle(const Bytes &b)
{
    std::lock_guard lk(mutex);
    for (uint8_t x : b) qf_fifo_push(&sUartattr[kIdle], x);
}

Bytes pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

}  // namespace

TEST(Ring, FullRingDropsTheByteAfterTheLast)
{
    reset_idle();
    Bytes in = pattern(2049);
    size_t kept = 0;
    {
        std::lock_guard lk(mutex);
        for (uint8_t x : in) kept += qf_fifo_push(&sUartattr[kIdle], x) ? 1 : 0;
        EXPECT_EQ(qf_fifo_checklen(&sUartattr[kIdle]), 2048u);
        EXPECT_EQ(sUartattr[kIdle].full, 1);
    }
    EXPECT_EQ(kept, 2048u);
    Bytes out(2048);
    EXPECT_EQ(lowLevel_read(out.data(), 2048, kIdle), 1);
    EXPECT_EQ(out, Bytes(in.begin(), in.begin() + 2048));
    int status = 0;
    getbyte(&status, kIdle);
    EXPECT_EQ(status, UART_GET_EMPTY);
}

// A full ring drops bytes; the first byte stored after them carries the mark, so that no frame is
// gathered across the hole. Nothing else is marked, and a reset forgets the hole.
TEST(Ring, ByteAfterADropIsMarked)
{
    reset_idle();
    push_idle(pattern(2048));
    push_idle({0xE1, 0xE2});  // dropped
    auto take = [] {
        int status = 0;
        bool lost = false;
        std::lock_guard lk(mutex);
        const uint8_t b = getbyte_loss(&status, &lost, kIdle);
        EXPECT_EQ(status, UART_GET_OK);
        return std::pair<uint8_t, bool>{b, lost};
    };
    EXPECT_EQ(take(), (std::pair<uint8_t, bool>{0, false}));
    push_idle({0xA1, 0xA2});  // one fits: the mark is on it, and the drop of the other is noted
    for (int i = 1; i < 2048; ++i) EXPECT_FALSE(take().second) << i;
    EXPECT_EQ(take(), (std::pair<uint8_t, bool>{0xA1, true}));
    push_idle({0xB1, 0xB2});
    EXPECT_EQ(take(), (std::pair<uint8_t, bool>{0xB1, true}));
    EXPECT_EQ(take(), (std::pair<uint8_t, bool>{0xB2, false}));

    push_idle(pattern(2048));
    push_idle({0xC1});  // dropped
    reset_idle();
    push_idle({0xC2});
    EXPECT_EQ(take(), (std::pair<uint8_t, bool>{0xC2, false}));
}

TEST(Ring, WrapsAfterIndex2047)
{
    reset_idle();
    Bytes first = pattern(2047);
    push_idle(first);
    Bytes out(2047);
    ASSERT_EQ(lowLevel_read(out.data(), 2047, kIdle), 1);
    EXPECT_EQ(out, first);
    EXPECT_EQ(sUartattr[kIdle].write_index, 2047u);
    EXPECT_EQ(sUartattr[kIdle].empty, 1);

    push_idle({0xA1});
    EXPECT_EQ(sUartattr[kIdle].data[2047], 0xA1);
    EXPECT_EQ(sUartattr[kIdle].write_index, 0u);
    push_idle({0xB2});
    EXPECT_EQ(sUartattr[kIdle].data[0], 0xB2);
    EXPECT_EQ(qf_fifo_checklen(&sUartattr[kIdle]), 2u);
    int s1 = -1, s2 = -1;
    uint8_t a = getbyte(&s1, kIdle), b = getbyte(&s2, kIdle);
    EXPECT_EQ(s1, UART_GET_OK);
    EXPECT_EQ(s2, UART_GET_OK);
    EXPECT_EQ(a, 0xA1);
    EXPECT_EQ(b, 0xB2);
}

TEST(Ring, EmptyRingReportsStatus2AndStaysUnchanged)
{
    reset_idle();
    push_idle({1, 2, 3});
    Bytes out(3);
    ASSERT_EQ(lowLevel_read(out.data(), 3, kIdle), 1);
    uart_fifo_s before = sUartattr[kIdle];
    int status = 0;
    uint8_t b = getbyte(&status, kIdle);
    EXPECT_EQ(status, UART_GET_EMPTY);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(std::memcmp(&before, &sUartattr[kIdle], sizeof before), 0);
    EXPECT_EQ(qf_fifo_checklen(&sUartattr[kIdle]), 0u);
}

TEST(Ring, LengthAcrossTheWrap)
{
    reset_idle();
    push_idle(pattern(2000));
    Bytes out(1990);
    ASSERT_EQ(lowLevel_read(out.data(), 1990, kIdle), 1);
    push_idle(pattern(100, 3));  // write index wraps to 52, read index at 1990
    EXPECT_EQ(sUartattr[kIdle].write_index, 52u);
    EXPECT_EQ(qf_fifo_checklen(&sUartattr[kIdle]), 110u);
}

TEST(Ring, LowLevelReadStopsWhenTheRingRunsDry)
{
    reset_idle();
    push_idle({9, 8, 7});
    uint8_t buf[5] = {};
    EXPECT_EQ(lowLevel_read(buf, 5, kIdle), 0);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[2], 7);
    EXPECT_EQ(qf_fifo_checklen(&sUartattr[kIdle]), 0u);  // the bytes taken stay taken
}

TEST(Port, SetUpIsRaw8N1AtTheChosenSpeedWithItsPinMultiplexing)
{
    upg::KernelPty line("/dev/ttyAMA2");
    sim::journal_clear();
    ASSERT_EQ(qf_uart_init(1, 12345), 0);  // an unknown speed means 9600
    EXPECT_EQ(qf_uart_baudrate_get(1), UART_BAUD_9600);

    termios t{};
    int fd = fd_uart[1];
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & ~static_cast<tcflag_t>(CBAUD | CBAUDEX), static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (BRKINT | INPCK | ISTRIP | ICRNL | INLCR | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    auto regs = sim::journal_entries("HI_MPI_SYS_SetReg");
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].args, "0x12040098=0x1");
    EXPECT_EQ(regs[1].args, "0x1204009c=0x1");
}

TEST(Port, BaudCodes)
{
    upg::KernelPty line("/dev/ttyAMA2");
    ASSERT_EQ(qf_uart_init(1, 115200), 0);
    EXPECT_EQ(qf_uart_baudrate_get(1), UART_BAUD_115200);
    struct Case {
        int code;
        speed_t speed;
        int recorded;
    };
    for (Case c : {Case{0, B2400, 0}, Case{3, B19200, 3}, Case{5, B57600, 5}, Case{6, B115200, 6}, Case{9, B9600, 2},
                   Case{-1, B9600, 2}}) {
        qf_uart_baudrate_set(1, c.code);
        termios t{};
        ASSERT_EQ(tcgetattr(fd_uart[1], &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << "code " << c.code;
        EXPECT_EQ(qf_uart_baudrate_get(1), c.recorded) << "code " << c.code;
    }
}

TEST(Port, MissingDeviceFails)
{
    ::unlink(upg::inproc_root().path("/dev/ttyAMA1").c_str());
    EXPECT_EQ(qf_uart_init(0, 9600), -1);
    EXPECT_LT(fd_uart[0].load(), 0);
    EXPECT_EQ(qf_uart_init(7, 9600), -1);
}

TEST(Port, ReaderFillsTheRingAndDropsWhatDoesNotFit)
{
    upg::KernelPty line("/dev/ttyAMA2");
    ASSERT_EQ(qf_uart_init(1, 9600), 0);
    Bytes in = pattern(3000, 1);
    line.write(in);
    ASSERT_TRUE(qft::wait_until([] {
        std::lock_guard lk(mutex);
        return qf_fifo_checklen(&sUartattr[1]) == 2048;
    }));
    // Once the reader has read the whole flood (nothing left in the line's input queue), the ring
    // still holds the first 2048 bytes.
    ASSERT_TRUE(qft::wait_until([&] {
        int pending = -1;
        ioctl(fd_uart[1], FIONREAD, &pending);
        return pending == 0;
    }));
    Bytes out(2048);
    {
        std::lock_guard lk(mutex);
        ASSERT_EQ(lowLevel_read(out.data(), 2048, 1), 1);
    }
    EXPECT_EQ(out, Bytes(in.begin(), in.begin() + 2048));
}

TEST(Port, InbyteWaitsForAByteOrTimesOut)
{
    upg::KernelPty line("/dev/ttyAMA2");
    ASSERT_EQ(qf_uart_init(1, 9600), 0);
    g_inbyte_unit_us = 100;  // 1000 units: 0.1 s
    uint8_t b = port_inbyte(1000, 1);
    (void)b;
    EXPECT_EQ(last_error.load(), 1);

    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        line.write({0x5A});
    });
    g_inbyte_unit_us = 5000;  // 5 s: the byte comes long before
    b = port_inbyte(1000, 1);
    writer.join();
    EXPECT_EQ(last_error.load(), 0);
    EXPECT_EQ(b, 0x5A);
    g_inbyte_unit_us = 1000;
}

TEST(Port, WritesReachTheLine)
{
    upg::KernelPty line("/dev/ttyAMA2");
    ASSERT_EQ(qf_uart_init(1, 9600), 0);
    putnbyte(1, qft::hex_bytes("90 41 FF").data(), 3);
    EXPECT_EQ(qft::to_hex(line.read_n(3)), "90 41 FF");
    Bytes big = pattern(300, 5);
    putnbyte(1, big.data(), big.size());  // more than a reply can hold: cut at 255
    EXPECT_EQ(line.read_all().size(), 255u);
}
