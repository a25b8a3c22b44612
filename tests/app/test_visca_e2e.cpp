// qf_camera end to end over its UDP command channels: the link's replies, the ready poll, first
// byte dispatch and debug mode, the saved-settings file at boot, and garbage on both ports.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "app_attr.h"
#include "boot_file_cases.h"
#include "qf_test.h"
#include "sample_library.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;

const char FILE_PATH[] = "/qf/fac/visca.txt";

// The defaults the sample attribute library hands the camera.
visca_info_s library_defaults() { return qft::sample_visca_defaults(); }

using visca_test::image_bytes;

visca_info_s file_image(const std::string &content)
{
    visca_info_s v{};
    std::memcpy(&v, content.data(), std::min(content.size(), sizeof v));
    return v;
}

// A packet's answers (qft::visca_exchange); `address`: the camera's, as the test has set it.
std::vector<std::string> exchange(qft::Udp &u, uint16_t port, const std::string &hex, uint32_t address = 1)
{
    auto r = qft::visca_exchange(u, port, qft::hex_bytes(hex));
    if (address != 1) qft::visca_poll_error_take(u);
    return r;
}

// The ready poll's answer, and nothing after it: a second poll's notice comes next.
std::string poll(qft::Udp &u, uint16_t port)
{
    const Bytes p = qft::hex_bytes("81 09 04 40 31 FF");
    u.send(port, p);
    u.send(port, p);
    auto d = u.recv(10000ms), second = u.recv(10000ms);
    if (!d || !second) return "none";
    return *second == *d ? qft::to_hex(*d) : "more than the notice: " + qft::to_hex(*second);
}

std::vector<std::string> v(std::initializer_list<const char *> l)
{
    std::vector<std::string> r;
    for (const char *s : l) r.push_back(s);
    return r;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

const std::string Z12 = " 00 00 00 00 00 00 00 00 00 00 00 00 ";
const std::string DEBUG_ON = "FD 00 00" + Z12 + "FD";
const std::string DEBUG_OFF = "FD 00 01" + Z12 + "FE";
const std::string DEBUG_QUERY = "FD 01 00" + Z12 + "FE";

// The link's replies, in the order a host would meet them.
TEST(ViscaE2E, LinkReplies)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    const visca_info_s d = library_defaults();
    char version[64];
    std::snprintf(version, sizeof version, "90 50 %02X %02X %02X %02X 10 20 %02X FF", (d.u32VendorId >> 8) & 0xFF,
                  d.u32VendorId & 0xFF, (d.u32ModelId >> 8) & 0xFF, d.u32ModelId & 0xFF, d.u32MaxSocket & 0xFF);

    for (uint16_t port : {3000, 3001}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(exchange(u, port, "81 09 00 02 FF"), v({version}));
        EXPECT_EQ(poll(u, port), "90 38 FF 00");
        EXPECT_EQ(exchange(u, port, "81 21 FF"), v({"90 61 05 FF"}));
        EXPECT_EQ(exchange(u, port, "81 22 FF"), v({"90 62 05 FF"}));
        EXPECT_EQ(exchange(u, port, "81 01 00 01 FF"), v({"90 50 FF"}));
        EXPECT_EQ(exchange(u, port, "88 01 00 01 FF"), v({"88 01 00 01 FF"}));
        EXPECT_EQ(exchange(u, port, "81 01 06 01 18 14 03 01 FF"), v({"90 60 02 FF"}));
        EXPECT_EQ(exchange(u, port, "81 23 FF"), v({"90 60 02 FF"}));
        EXPECT_EQ(exchange(u, port, "83 09 00 02 FF"), v({"90 60 02 FF"}));
        // 23 bytes or more: Message Length Error; 22 bytes go on.
        EXPECT_EQ(exchange(u, port, "81 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"),
                  v({"90 60 01 FF"}));
        EXPECT_EQ(exchange(u, port, "81 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"),
                  v({"90 60 02 FF"}));
        Bytes big(200, 0);
        big[0] = 0x81, big[1] = 0x09, big[199] = 0xFF;
        EXPECT_EQ(qft::visca_exchange(u, port, big), v({"90 60 01 FF"}));
        // Address set: the camera then answers address 2 only, with header A0.
        EXPECT_EQ(exchange(u, port, "88 30 02 FF", 2), v({"88 30 03 FF"}));
        auto a2 = exchange(u, port, "82 09 00 02 FF", 2);
        ASSERT_EQ(a2.size(), 1u);
        EXPECT_EQ(a2[0].substr(0, 5), "A0 50");
        EXPECT_EQ(exchange(u, port, "81 09 00 02 FF", 2), v({"A0 60 02 FF"}));
        EXPECT_EQ(exchange(u, port, "82 22 FF", 2), v({"A0 62 05 FF"}));
        EXPECT_EQ(exchange(u, port, "82 01 00 01 FF", 2), v({"A0 50 FF"}));
        EXPECT_EQ(exchange(u, port, "88 30 01 FF"), v({"88 30 02 FF"}));
        EXPECT_EQ(exchange(u, port, "81 09 00 02 FF"), v({version}));
    }
    EXPECT_TRUE(cam->running());
}

TEST(ViscaE2E, RepliesGoToTheLastSenderOfEachChannel)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp a, b;
    // Each exchange collects everything up to its ready notice: a reply sent to the wrong
    // socket would stand in front of that socket's next answers.
    for (uint16_t port : {3000, 3001}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(exchange(a, port, "81 21 FF"), v({"90 61 05 FF"}));
        EXPECT_EQ(exchange(b, port, "81 22 FF"), v({"90 62 05 FF"}));
        EXPECT_EQ(exchange(a, port, "81 21 FF"), v({"90 61 05 FF"}));
    }
    EXPECT_EQ(exchange(b, 3000, "81 22 FF"), v({"90 62 05 FF"}));
}

TEST(ViscaE2E, OtherFirstBytesAreIgnored)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    for (uint16_t port : {3000, 3001}) {
        for (const char *hex : {"00", "7F 01 04 00 02 FF", "90 41 FF", "FF", "FC 01", "FE 02 00 00", "FE 07 00 00 00",
                                "51 B3 00 90 FF", "51 AF 00 00"}) {
            SCOPED_TRACE(hex);
            EXPECT_TRUE(exchange(u, port, hex).empty());
        }
        u.send(port, {});
    }
    EXPECT_EQ(exchange(u, 3000, "81 21 FF"), v({"90 61 05 FF"}));
    EXPECT_EQ(cam->output().find("Private command set failed"), std::string::npos) << cam->output();
    EXPECT_TRUE(cam->running());
}

TEST(ViscaE2E, DebugModeSwitchesPrivateRouting)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    const char *MSG = ">>>> Private command set failed!";
    // Category 2 is routed nowhere: the router answers -1, which is printed, in debug mode only.
    EXPECT_TRUE(exchange(u, 3001, "FE 02 00 00").empty());
    EXPECT_TRUE(exchange(u, 3000, DEBUG_QUERY).empty());
    ASSERT_TRUE(cam->wait_output(">>>> Debug Status : 0"));
    EXPECT_EQ(count(cam->output(), MSG), 0u);

    EXPECT_TRUE(exchange(u, 3001, DEBUG_ON).empty());
    EXPECT_TRUE(exchange(u, 3000, DEBUG_QUERY).empty());
    ASSERT_TRUE(cam->wait_output(">>>> Debug Status : 1"));
    EXPECT_TRUE(exchange(u, 3000, "FE 02 00 00").empty());
    ASSERT_TRUE(cam->wait_output(MSG));
    EXPECT_TRUE(exchange(u, 3001, "FE 02 00 00").empty());
    ASSERT_TRUE(qft::wait_until([&] { return count(cam->output(), MSG) == 2; }));

    // A wrong sum or a 15-byte frame changes nothing; the short one is printed.
    EXPECT_TRUE(exchange(u, 3000, "FD 00 01" + Z12 + "FF").empty());
    EXPECT_TRUE(exchange(u, 3000, "FD 00 01 00 00 00 00 00 00 00 00 00 00 00 FE").empty());
    ASSERT_TRUE(cam->wait_output("**** Debug mode set command error!\t253 0 1 0 0 0 0 0 0 0 0 0 0 0 254 "));
    EXPECT_TRUE(exchange(u, 3000, "FE 02 00 00").empty());
    ASSERT_TRUE(qft::wait_until([&] { return count(cam->output(), MSG) == 3; }));

    EXPECT_TRUE(exchange(u, 3000, DEBUG_OFF).empty());
    EXPECT_TRUE(exchange(u, 3000, "FE 02 00 00").empty());
    EXPECT_TRUE(exchange(u, 3001, "FE 02 00 00").empty());
    EXPECT_TRUE(exchange(u, 3000, DEBUG_QUERY).empty());
    ASSERT_TRUE(qft::wait_until([&] { return count(cam->output(), ">>>> Debug Status : 0") == 2; }));
    EXPECT_EQ(count(cam->output(), MSG), 3u);
}

// ---- the saved-settings file at boot ---------------------------------------------------------

void expect_defaults_file(const qft::Root &root)
{
    auto content = root.read(FILE_PATH);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->size(), sizeof(visca_info_s));
    const visca_info_s f = file_image(*content), d = library_defaults();
    EXPECT_EQ(f.u32FormatWord, d.u32FormatWord);
    EXPECT_EQ(f.u32VendorId, d.u32VendorId);
    EXPECT_EQ(f.u32BaudSel, 0u);
}

class ViscaE2EBoot : public ::testing::TestWithParam<visca_test::boot_file_case_s> {};

// What a host sees of the boot's choice: the baud selectors in the ready notices, the vendor in
// the version reply, both sockets free; and the file left or replaced whole.
TEST_P(ViscaE2EBoot, TakesAWholeFileOfItsFormatElseWritesTheDefaults)
{
    const auto &c = GetParam();
    qft::Root root;
    root.remove(FILE_PATH);
    const visca_info_s d = library_defaults();
    const std::optional<std::string> before = c.file(d);
    const std::string path = root.path(FILE_PATH);
    if (c.link_to) {
        ASSERT_EQ(::symlink(c.link_to(path).c_str(), path.c_str()), 0);
    }
    if (before) root.write(FILE_PATH, *before);
    auto cam = qft::start_camera(root);
    qft::Udp u;
    const visca_info_s settings = c.taken ? visca_test::earlier_session(d) : d;
    char notice[2][16];
    for (int port = 0; port < 2; ++port)
        std::snprintf(notice[port], sizeof notice[port], "90 38 FF %02X", (settings.u32BaudSel >> (8 * port)) & 0xFF);
    EXPECT_EQ(poll(u, 3000), notice[0]);
    EXPECT_EQ(poll(u, 3001), notice[1]);
    auto r = exchange(u, 3001, "81 09 00 02 FF");
    ASSERT_EQ(r.size(), 1u);
    char vendor[16];
    std::snprintf(vendor, sizeof vendor, "90 50 %02X %02X", (settings.u32VendorId >> 8) & 0xFF, settings.u32VendorId & 0xFF);
    EXPECT_EQ(r[0].substr(0, 11), vendor);
    EXPECT_EQ(exchange(u, 3001, "81 21 FF"), v({"90 61 05 FF"})) << "socket 1 free";
    EXPECT_EQ(exchange(u, 3001, "81 22 FF"), v({"90 62 05 FF"})) << "socket 2 free";

    if (c.link_to) {
        EXPECT_EQ(visca_test::boot_file_link(path), c.link_to(path)) << "a file that could not be read is left as it is";
        EXPECT_NE(cam->output().find("**** visca.txt cannot be read: the defaults run, the saved file is kept"), std::string::npos)
            << cam->output();
    } else if (c.taken) {
        EXPECT_EQ(*root.read(FILE_PATH), *before) << "a file that is taken is not rewritten";
    } else {
        expect_defaults_file(root);
    }
    EXPECT_FALSE(root.exists(std::string(FILE_PATH) + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Files, ViscaE2EBoot, ::testing::ValuesIn(visca_test::boot_file_cases()),
                         [](const auto &info) { return visca_test::boot_file_case_name(info.param); });

// Killed at any moment of its start, the camera leaves the old file or the new one, whole. The
// rounds kill it at three moments of the boot: once the attribute library is loaded (before the
// rewrite), as soon as the rewrite's temporary file shows, and at the first sign of the new file.
TEST(ViscaE2EFile, KillDuringBootRewriteLeavesAWholeFile)
{
    qft::Root root;
    const visca_info_s d = library_defaults();
    const std::string tmp = std::string(FILE_PATH) + ".tmp";
    int replaced = 0;
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        visca_info_s other = d;
        other.u32FormatWord = 0xDEAD0000u + static_cast<uint32_t>(round);
        const std::string old = image_bytes(other);
        root.write(FILE_PATH, old);
        root.remove(tmp);
        {
            qft::Process cam(root, qft::bin("qf_camera"));
            switch (round % 3) {
            case 0:
                ASSERT_TRUE(cam.wait_output("open so lib successed->", 30000ms)) << cam.output();
                break;
            case 1:
                qft::wait_until([&] { return root.exists(tmp) || root.read(FILE_PATH) != old; }, 30000ms, 1ms);
                break;
            default:
                qft::wait_until([&] { return root.read(FILE_PATH) != old; }, 30000ms, 1ms);
                break;
            }
            cam.kill(9);
            cam.wait_exit();
        }
        auto content = root.read(FILE_PATH);
        ASSERT_TRUE(content);
        ASSERT_EQ(content->size(), sizeof(visca_info_s));
        if (*content != old) {
            EXPECT_EQ(file_image(*content).u32FormatWord, d.u32FormatWord);
            ++replaced;
        }
    }
    EXPECT_GT(replaced, 0);
}

// Random, truncated and oversized datagrams on both ports, in and out of debug mode.
TEST(ViscaE2E, GarbageNeverBringsTheCameraDown)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    std::mt19937 rng(777);
    const uint8_t firsts[] = {0x80, 0x81, 0x82, 0x88, 0x8F, 0xFD, 0xFE, 0x51, 0x00, 0xFF};
    // Private categories whose tools run long (calibrations, scans, lens moves) are left out:
    // they are meant to block their channel for a while.
    auto long_running = [](uint8_t c) { return (c >= 9 && c <= 11) || c == 22 || c == 23 || (c >= 48 && c <= 51); };
    // Every 40 datagrams both channels must answer a ready poll: the camera is alive and has
    // handled what came before (nothing is lost to a full receive queue).
    auto alive = [&](uint16_t port) {
        u.send(port, qft::hex_bytes("81 09 04 40 31 FF"));
        return qft::wait_until(
            [&] {
                auto d = u.recv(200ms);
                return d && d->size() == 4 && (*d)[0] == 0x90 && (*d)[1] == 0x38;
            },
            60000ms);
    };
    for (int i = 0; i < 2500; ++i) {
        size_t len = rng() % 3 == 0 ? rng() % 300 : rng() % 24;
        Bytes b(len);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        if (len && rng() % 4) b[0] = firsts[rng() % sizeof firsts];
        if (len > 2 && b[0] >= 0x80 && b[0] <= 0x8F && rng() % 2) b[1] = rng() % 2 ? 0x01 : 0x09, b[2] = 0x04;
        if (len > 1 && b[0] == 0xFE && long_running(b[1])) b[1] = 2;
        if (len > 1 && b[0] == 0x51 && (b[1] == 0xB4 || b[1] == 0xB8)) b[1] = 0xAF;
        if (i == 800) b = qft::hex_bytes(DEBUG_ON);
        if (i == 1700) b = qft::hex_bytes(DEBUG_OFF);
        u.send(rng() % 2 ? 3000 : 3001, b);
        if (i % 40 == 39) {
            ASSERT_TRUE(alive(3000)) << "after datagram " << i << "\n" << cam->output();
            ASSERT_TRUE(alive(3001)) << "after datagram " << i << "\n" << cam->output();
        }
    }
    EXPECT_TRUE(cam->running()) << cam->output();
    EXPECT_EQ(cam->output().find("Sanitizer"), std::string::npos) << cam->output();
    EXPECT_EQ(cam->output().find("runtime error"), std::string::npos) << cam->output();
}

}  // namespace
