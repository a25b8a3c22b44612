// XMODEM and YMODEM receivers in-process, against a scripted sender on a real pty: the receiver
// runs on its own thread on port 0 (real reader thread, real ring), the test writes frames on the
// host end and reads the control bytes that come back.
#include <fcntl.h>
#include <future>
#include <initializer_list>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clock.h"
#include "inproc.h"
#include "package.h"
#include "pace.h"
#include "qf_seam.h"
#include "transfer.h"
#include "uart.h"

using qft::Bytes;
using namespace std::chrono_literals;

namespace {

Bytes data_of(size_t n, uint8_t seed)
{
    Bytes b(n);
    uint32_t x = 0x9E3779B9u * (seed + 1u);
    for (auto &v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x);
    }
    return b;
}

// XMODEM block: SOH, n, ~n, 128 data, 8-bit sum.
Bytes xblock(uint8_t n, const Bytes &data)
{
    Bytes f{XY_SOH, n, static_cast<uint8_t>(~n)};
    f.insert(f.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t v : data) sum = static_cast<uint8_t>(sum + v);
    f.push_back(sum);
    return f;
}

// YMODEM block: SOH (128) or STX (1024), n, ~n, data, CRC-16 high then low.
Bytes yblock(uint8_t n, const Bytes &data)
{
    Bytes f{data.size() == 1024 ? XY_STX : XY_SOH, n, static_cast<uint8_t>(~n)};
    f.insert(f.end(), data.begin(), data.end());
    uint16_t crc = qf_crc16(data.data(), data.size());
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc));
    return f;
}

Bytes yheader(const std::string &name, const std::string &length)
{
    Bytes d(128, 0);
    std::copy(name.begin(), name.end(), d.begin());
    if (name.size() + 1 + length.size() <= 128) std::copy(length.begin(), length.end(), d.begin() + static_cast<long>(name.size()) + 1);
    return yblock(0, d);
}

const std::string ACK = "06", NAK = "15", ACK_C = "06 43";

// The parts one after another, as the file should hold them.
Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class Transfer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        line = new upg::KernelPty("/dev/ttyAMA1");
        ASSERT_EQ(qf_uart_init(0, 9600), 0);
        sim::pause_pct_set(0);  // the fixed pauses only slow the script down
    }
    static void TearDownTestSuite() { delete line; }
    void SetUp() override
    {
        if (fd >= 0) qf_dev_close(fd);
        qf_transfer_reset();
        g_package_max = PKG_MAX_SIZE;
        g_inbyte_unit_us = 1000;  // port_inbyte(1000): 1 s
        line->read_all(10ms);
        {
            std::lock_guard lk(mutex);
            qf_fifo_init(&sUartattr[0]);
        }
        path = qf_path("/tmp/transfer_test.bin");
        fd = qf_dev_open("/tmp/transfer_test.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        if (fd >= 0) qf_dev_close(fd);
        ::unlink(path.c_str());
    }
    void start(bool ymodem)
    {
        result = std::async(std::launch::async, [this, ymodem] {
            return ymodem ? qf_ymodem_download(fd, 0) : qf_xmodem_download(fd, 0);
        });
    }
    int finish()
    {
        if (result.wait_for(60s) != std::future_status::ready) return -100;
        return result.get();
    }
    void send(const Bytes &b) const { line->write(b); }
    // The next `n` control bytes from the receiver, as hex.
    std::string reply(size_t n = 1) const { return qft::to_hex(line->read_n(n, 10000ms)); }
    // The end of a YMODEM file: the first EOT is refused, the second acknowledged with a request
    // for the next header.
    void ymodem_file_end() const
    {
        send({XY_EOT});
        EXPECT_EQ(reply(), NAK);
        send({XY_EOT});
        EXPECT_EQ(reply(2), ACK_C);
    }
    // The closing header, without a name, ends the batch.
    void ymodem_batch_end()
    {
        send(yblock(0, Bytes(128, 0)));
        EXPECT_EQ(reply(), ACK);
        EXPECT_EQ(finish(), XY_DONE);
    }
    Bytes file() const
    {
        auto s = upg::inproc_root().read("/tmp/transfer_test.bin");
        return s ? Bytes(s->begin(), s->end()) : Bytes{};
    }

    static inline upg::KernelPty *line;
    std::string path;
    int fd = -1;
    std::future<int> result;
};

}  // namespace

TEST(Crc16, MatchesTheXmodemCheckValue)
{
    const std::string s = "123456789";
    EXPECT_EQ(qf_crc16(reinterpret_cast<const uint8_t *>(s.data()), s.size()), 0x31C3);
    // Each table entry is the CRC of its nibble, computed bit by bit.
    for (int i = 0; i < 16; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 12);
        for (int bit = 0; bit < 4; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        EXPECT_EQ(crc16tab_h[i], crc) << i;
    }
    Bytes f = yblock(1, data_of(1024, 3));
    EXPECT_EQ(qf_crc_check(f.data()), 1);
    f[500] ^= 0x40;
    EXPECT_EQ(qf_crc_check(f.data()), 0);
}

TEST_F(Transfer, XmodemBlocksThenEot)
{
    Bytes a = data_of(128, 1), b = data_of(128, 2), c = data_of(128, 3);
    send(xblock(1, a));  // the sender is already talking: no start NAK needed
    start(false);
    EXPECT_EQ(reply(), ACK);
    send(xblock(2, b));
    EXPECT_EQ(reply(), ACK);
    send(xblock(3, c));
    EXPECT_EQ(reply(), ACK);
    send({XY_EOT});
    EXPECT_EQ(reply(), ACK);
    EXPECT_EQ(finish(), XY_DONE);
    EXPECT_EQ(file(), joined({a, b, c}));
}

TEST_F(Transfer, XmodemWrongNumberRepeatBadSumAndStxAreNotWritten)
{
    Bytes a = data_of(128, 1), b = data_of(128, 2);
    send(xblock(1, a));
    start(false);
    EXPECT_EQ(reply(), ACK);
    send(xblock(3, b));  // 2 expected
    EXPECT_EQ(reply(), NAK);
    send(xblock(1, a));  // the sender lost our ACK: acknowledged, kept once
    EXPECT_EQ(reply(), ACK);
    Bytes bad = xblock(2, b);
    bad[131] ^= 1;  // checksum
    send(bad);
    EXPECT_EQ(reply(), NAK);
    bad = xblock(2, b);
    bad[2] = 0x00;  // complement does not match the block number
    send(bad);
    EXPECT_EQ(reply(), NAK);
    Bytes stx{XY_STX, 2, 0xFD};
    stx.resize(1029, 0x11);
    send(stx);
    EXPECT_EQ(reply(), NAK);
    send(xblock(2, b));
    EXPECT_EQ(reply(), ACK);
    send({XY_EOT});
    EXPECT_EQ(reply(), ACK);
    EXPECT_EQ(finish(), XY_DONE);
    EXPECT_EQ(file(), joined({a, b}));
}

TEST_F(Transfer, XmodemBlockNumbersWrapAt256)
{
    Bytes all;
    send(xblock(1, data_of(128, 0)));
    all = data_of(128, 0);
    start(false);
    EXPECT_EQ(reply(), ACK);
    for (int i = 2; i <= 260; ++i) {
        Bytes d = data_of(128, static_cast<uint8_t>(i));
        all.insert(all.end(), d.begin(), d.end());
        send(xblock(static_cast<uint8_t>(i), d));
        ASSERT_EQ(reply(), ACK) << "block " << i;
    }
    send({XY_EOT});
    EXPECT_EQ(reply(), ACK);
    EXPECT_EQ(finish(), XY_DONE);
    EXPECT_EQ(file(), all);
}

TEST_F(Transfer, XmodemFrameCutShortIsAnErrorNotAnEot)
{
    g_inbyte_unit_us = 200;  // 0.2 s per byte
    Bytes a = data_of(128, 1);
    Bytes cut = xblock(1, a);
    cut.resize(9);  // nine bytes, then silence: neither an EOT nor a time-out
    send(cut);
    start(false);
    EXPECT_EQ(reply(), NAK);
    send(xblock(1, a));
    EXPECT_EQ(reply(), ACK);
    send({XY_EOT});
    EXPECT_EQ(reply(), ACK);
    EXPECT_EQ(finish(), XY_DONE);
    EXPECT_EQ(file(), a);
}

TEST_F(Transfer, XmodemErrorLimit)
{
    Bytes bad = xblock(1, data_of(128, 1));
    bad[131] ^= 0xFF;
    send(bad);
    start(false);
    EXPECT_EQ(reply(), NAK);
    for (int i = 1; i < 11; ++i) {
        send(bad);
        EXPECT_EQ(reply(), NAK);
    }
    EXPECT_EQ(finish(), XY_ERR_ERRORS);
    EXPECT_TRUE(file().empty());
}

TEST_F(Transfer, XmodemNoSenderSendsNakThenGivesUp)
{
    g_inbyte_unit_us = 100;  // 0.1 s time-outs
    start(false);
    EXPECT_EQ(finish(), XY_ERR_TIMEOUT);
    EXPECT_EQ(line->read_all(50ms), Bytes(11, XY_NAK));
}

TEST_F(Transfer, TwoCanBytesAbortOneDoesNot)
{
    Bytes a = data_of(128, 1);
    send(xblock(1, a));
    start(false);
    EXPECT_EQ(reply(), ACK);
    send({XY_CAN});  // noise
    send(xblock(2, a));
    EXPECT_EQ(reply(), ACK);
    send({XY_CAN, XY_CAN});
    EXPECT_EQ(finish(), XY_ERR_CANCELLED);

    SetUp();
    send(yheader("fw.pkg", "128"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    send({XY_CAN, XY_CAN, XY_CAN, XY_CAN, 0x08, 0x08});
    EXPECT_EQ(finish(), XY_ERR_CANCELLED);
}

TEST_F(Transfer, YmodemBatch)
{
    Bytes d1 = data_of(1024, 1), d2 = data_of(128, 2);
    send(yheader("fw.pkg", "1152 14777777 100644"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    EXPECT_STREQ(file_name, "fw.pkg");
    EXPECT_STREQ(file_length, "1152 147");  // at most 8 characters are kept
    send(yblock(1, d1));
    EXPECT_EQ(reply(), ACK);
    send(yblock(2, d2));
    EXPECT_EQ(reply(), ACK);
    ymodem_file_end();
    ymodem_batch_end();
    EXPECT_EQ(file(), joined({d1, d2}));
}

TEST_F(Transfer, YmodemBatchEndsAtAHeaderWithoutName)
{
    Bytes d = data_of(128, 5);
    send(yheader("fw.pkg", "128"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    send(yblock(1, d));
    EXPECT_EQ(reply(), ACK);
    ymodem_file_end();
    send(yheader("next.pkg", "1"));  // a header with a name after the EOTs: a further file
    EXPECT_EQ(reply(2), ACK_C);
    ymodem_file_end();
    Bytes closing(128, 0);
    closing[126] = 0xDA;  // lrzsz leaves two bytes at the end of its closing header
    closing[127] = 0xE9;
    send(yblock(0, closing));
    EXPECT_EQ(reply(), ACK);
    EXPECT_EQ(finish(), XY_DONE);
    EXPECT_EQ(file(), d);
}

TEST_F(Transfer, YmodemStartsWithCRequests)
{
    g_inbyte_unit_us = 100;
    start(true);
    EXPECT_EQ(reply(), "43");
    send(yheader("a", "1"));
    // More 'C' requests may have gone out before the header landed; the header's answer follows.
    std::string r;
    while ((r = reply()) == "43") {
    }
    EXPECT_EQ(r, ACK);
    EXPECT_EQ(reply(), "43");
    ymodem_file_end();
    ymodem_batch_end();
}

TEST_F(Transfer, YmodemFortyCharacterNameKeeps32)
{
    const std::string name(40, 'n');
    send(yheader(name, "999"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    EXPECT_EQ(std::string(file_name), name.substr(0, 32));
    EXPECT_STREQ(file_length, "");  // its length text begins past the 41st data byte
    send({XY_CAN, XY_CAN});
    EXPECT_EQ(finish(), XY_ERR_CANCELLED);
}

TEST_F(Transfer, YmodemNoClosingHeaderCountsAsDoneAfterElevenTimeouts)
{
    Bytes d = data_of(1024, 4);
    send(yheader("fw.pkg", "1024"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    g_inbyte_unit_us = 100;
    send(yblock(1, d));
    EXPECT_EQ(reply(), ACK);
    ymodem_file_end();
    EXPECT_EQ(finish(), XY_DONE_QUIET);  // the sender said nothing more
    EXPECT_EQ(file(), d);
    EXPECT_EQ(line->read_all(50ms), Bytes{});  // and the receiver asked nothing more
}

TEST_F(Transfer, YmodemBadBlocksRepeatsAndWrongHeader)
{
    Bytes d1 = data_of(1024, 1), d2 = data_of(1024, 2);
    send(yblock(1, Bytes(128, 7)));  // a data block where the header is due
    start(true);
    EXPECT_EQ(reply(), NAK);
    send(yheader("fw.pkg", "2048"));
    EXPECT_EQ(reply(2), ACK_C);
    send(yheader("fw.pkg", "2048"));  // header again: its ACK was lost
    EXPECT_EQ(reply(2), ACK_C);
    Bytes bad = yblock(1, d1);
    bad[700] ^= 0x10;
    send(bad);
    EXPECT_EQ(reply(), NAK);  // CRC
    send(yblock(2, d2));
    EXPECT_EQ(reply(), NAK);  // block 1 expected
    bad = yblock(1, d1);
    bad[2] = 0x00;  // complement wrong, CRC (over the data) still right
    send(bad);
    EXPECT_EQ(reply(), NAK);
    send(yblock(1, d1));
    EXPECT_EQ(reply(), ACK);
    send(yblock(1, d1));  // repeat: acknowledged, kept once
    EXPECT_EQ(reply(), ACK);
    send(yblock(2, d2));
    EXPECT_EQ(reply(), ACK);
    ymodem_file_end();
    send({XY_EOT});  // the sender missed our ACK: answered the same way again
    EXPECT_EQ(reply(2), ACK_C);
    ymodem_batch_end();
    EXPECT_EQ(file(), joined({d1, d2}));
}

TEST_F(Transfer, YmodemPartialSohIsAnErrorNotAnEot)
{
    g_inbyte_unit_us = 200;
    send(yheader("fw.pkg", "128"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    send({XY_SOH});  // one byte, then silence
    EXPECT_EQ(reply(), NAK);
    Bytes d = data_of(128, 9);
    send(yblock(1, d));
    EXPECT_EQ(reply(), ACK);
    ymodem_file_end();
    ymodem_batch_end();
    EXPECT_EQ(file(), d);
}

TEST_F(Transfer, YmodemErrorLimitAndTimeouts)
{
    Bytes bad = yblock(1, data_of(1024, 1));
    bad[10] ^= 1;
    send(yheader("fw.pkg", "1"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    for (int i = 0; i < 11; ++i) {
        send(bad);
        EXPECT_EQ(reply(), NAK);
    }
    EXPECT_EQ(finish(), XY_ERR_ERRORS);

    SetUp();
    g_inbyte_unit_us = 100;
    send(yheader("fw.pkg", "1"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    EXPECT_EQ(finish(), XY_ERR_TIMEOUT);  // silent before any EOT
}

TEST_F(Transfer, YmodemGivesUpAfter30CRequests)
{
    // A line that never brings a header: every few requests a frame cut short (an error, which
    // restarts the time-out count) keeps the time-out limit from ending it first.
    g_inbyte_unit_us = 100;
    start(true);
    int c_seen = 0;
    for (;;) {
        std::string r = reply();
        if (r.empty()) break;
        if (r == "43" && ++c_seen % 8 == 0) send({XY_SOH});
        if (c_seen >= 31) break;
    }
    EXPECT_EQ(finish(), XY_ERR_NO_HEADER);
    EXPECT_EQ(c_seen, 31);
}

// The package may not grow past the size cap: the block that would take it past is refused with
// the sender stopped (two CANs), and nothing more is written.
TEST_F(Transfer, XmodemStopsAtTheSizeCap)
{
    g_package_max = 4 * 128 + 100;
    Bytes all;
    send(xblock(1, data_of(128, 1)));
    start(false);
    for (int i = 1; i <= 5; ++i) {
        if (i > 1) send(xblock(static_cast<uint8_t>(i), data_of(128, static_cast<uint8_t>(i))));
        if (i <= 4) {
            Bytes d = data_of(128, static_cast<uint8_t>(i));
            all.insert(all.end(), d.begin(), d.end());
            ASSERT_EQ(reply(), ACK) << "block " << i;
        }
    }
    EXPECT_EQ(reply(2), "18 18");
    EXPECT_EQ(finish(), XY_ERR_TOO_LARGE);
    EXPECT_EQ(file(), all);
}

TEST_F(Transfer, YmodemStopsAtTheSizeCapWithoutAnnouncedLength)
{
    g_package_max = 2048;
    Bytes d1 = data_of(1024, 1), d2 = data_of(1024, 2);
    send(yheader("fw.pkg", ""));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    send(yblock(1, d1));
    EXPECT_EQ(reply(), ACK);
    send(yblock(2, d2));
    EXPECT_EQ(reply(), ACK);
    send(yblock(3, data_of(128, 3)));
    EXPECT_EQ(reply(2), "18 18");
    EXPECT_EQ(finish(), XY_ERR_TOO_LARGE);
    EXPECT_EQ(file(), joined({d1, d2}));
}

// A sender that goes on past the length its header announced: the padded last block is taken,
// the next is refused.
TEST_F(Transfer, YmodemStopsPastTheAnnouncedLength)
{
    struct row {
        const char *length;
        size_t block;
        int accepted;  // blocks taken before the refusal
    };
    const row rows[] = {{"1000", 1024, 1}, {"1024 14777777 100644", 1024, 1}, {"300", 128, 3}, {"0", 128, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.length);
        SetUp();
        send(yheader("fw.pkg", r.length));
        start(true);
        EXPECT_EQ(reply(2), ACK_C);
        Bytes all;
        for (int i = 1; i <= r.accepted + 1; ++i) {
            Bytes d = data_of(r.block, static_cast<uint8_t>(i));
            send(yblock(static_cast<uint8_t>(i), d));
            if (i <= r.accepted) {
                all.insert(all.end(), d.begin(), d.end());
                EXPECT_EQ(reply(), ACK) << "block " << i;
            }
        }
        EXPECT_EQ(reply(2), "18 18");
        EXPECT_EQ(finish(), XY_ERR_TOO_LARGE);
        EXPECT_EQ(file(), all);
    }
}

TEST_F(Transfer, YmodemHeaderAnnouncingMoreThanTheCapIsRefusedAtOnce)
{
    g_package_max = 4096;
    send(yheader("fw.pkg", "4097"));
    start(true);
    EXPECT_EQ(reply(2), "18 18");
    EXPECT_EQ(finish(), XY_ERR_TOO_LARGE);
    EXPECT_TRUE(file().empty());

    SetUp();
    g_package_max = 4096;
    send(yheader("fw.pkg", "99999999999999999999"));  // beyond any counter
    start(true);
    EXPECT_EQ(reply(2), "18 18");
    EXPECT_EQ(finish(), XY_ERR_TOO_LARGE);
}

// A batch of two files: the second may take what the cap leaves after the first.
TEST_F(Transfer, YmodemSecondFileOfABatchCountsAfterTheFirst)
{
    g_package_max = 2048;
    Bytes d1 = data_of(1024, 1);
    send(yheader("a.pkg", "1024"));
    start(true);
    EXPECT_EQ(reply(2), ACK_C);
    send(yblock(1, d1));
    EXPECT_EQ(reply(), ACK);
    ymodem_file_end();
    send(yheader("b.pkg", "1025"));  // 1024 + 1025 passes the cap
    EXPECT_EQ(reply(2), "18 18");
    EXPECT_EQ(finish(), XY_ERR_TOO_LARGE);
    EXPECT_EQ(file(), d1);
}
