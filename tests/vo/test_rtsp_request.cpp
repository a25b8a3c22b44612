// Request framing and parsing, the Transport header, base64, stream names, session numbers,
// the SDP body and the Date line, as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "vo/rtsp.h"

namespace {

struct ParseCase {
    std::string raw;
    int status;
    std::string method, first, second, cseq;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, Request)
{
    const ParseCase &tc = GetParam();
    rtsp_request_s r;
    EXPECT_EQ(ParseRequestString(tc.raw.data(), tc.raw.size(), &r), tc.status) << tc.raw;
    EXPECT_EQ(r.cseq, tc.cseq);
    if (tc.status == 0) {
        EXPECT_EQ(r.method, tc.method);
        EXPECT_EQ(r.first, tc.first);
        EXPECT_EQ(r.second, tc.second);
    }
}

const std::string kLong(150, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    ::testing::Values(
        ParseCase{"OPTIONS rtsp://192.0.2.10/stream1 RTSP/1.0\r\nCSeq: 2\r\n\r\n", 0, "OPTIONS", "", "stream1", "2"},
        ParseCase{"SETUP rtsp://192.0.2.10:554/stream1/trackID=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n",
                  0, "SETUP", "stream1", "trackID=0", "3"},
        // CSeq found by its name wherever it stands, any case.
        ParseCase{"DESCRIBE rtsp://h/H264 RTSP/1.0\r\nAccept: application/sdp\r\ncseq:   7\r\n\r\n", 0, "DESCRIBE", "", "H264", "7"},
        ParseCase{"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", 0, "OPTIONS", "", "", "1"},
        ParseCase{"PLAY rtsp://h RTSP/1.0\r\nCSeq: 5\r\n\r\n", 0, "PLAY", "", "", "5"},
        ParseCase{"OPTIONS rtsp://h/s RTSP/1.0\nCSeq: 9\n\n", 0, "OPTIONS", "", "s", "9"},
        // Unknown methods parse; the server answers them 501.
        ParseCase{"GET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 4\r\n\r\n", 0, "GET_PARAMETER", "", "s", "4"},
        ParseCase{"OPTIONS rtsp://h/" + kLong + "/" + kLong + " RTSP/1.0\r\nCSeq: 1\r\n\r\n", 0, "OPTIONS",
                  std::string(99, 'a'), std::string(99, 'a'), "1"},
        // Malformed: 400, with the CSeq when there is one.
        ParseCase{"OPTIONS rtsp://h/s RTSP/1.0\r\n\r\n", 400, "", "", "", ""},
        ParseCase{"OPTIONS rtsp://h/s RTSP/1.0\r\nCSeq: abc\r\n\r\n", 400, "", "", "", ""},
        ParseCase{"OPTIONS rtsp://h/s HTTP/1.1\r\nCSeq: 3\r\n\r\n", 400, "", "", "", "3"},
        ParseCase{"OPTIONS rtsp://h/s\r\nCSeq: 3\r\n\r\n", 400, "", "", "", "3"},
        ParseCase{"DESCRIBE stream1 RTSP/1.0\r\nCSeq: 4\r\n\r\n", 400, "", "", "", "4"},
        ParseCase{"DESCRIBE http://h/s RTSP/1.0\r\nCSeq: 4\r\n\r\n", 400, "", "", "", "4"},
        ParseCase{"DESCRIBE rtsp:///s RTSP/1.0\r\nCSeq: 4\r\n\r\n", 400, "", "", "", "4"},
        ParseCase{"PLAY rtsp://h/s RTSP/1.0\r\nCSeq: 6\r\nno colon here\r\n\r\n", 400, "", "", "", "6"},
        ParseCase{std::string("OPT\x01IONS rtsp://h/s RTSP/1.0\r\nCSeq: 6\r\n\r\n"), 400, "", "", "", "6"},
        ParseCase{"\r\n\r\n", 400, "", "", "", ""}, ParseCase{"", 400, "", "", "", ""}));

struct FrameCase {
    std::string bytes;
    rtsp_frame_e kind;
    size_t skip, total;
};

class Frame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frame, Extent)
{
    const FrameCase &tc = GetParam();
    size_t skip = 99, total = 99;
    EXPECT_EQ(rtsp_request_frame(tc.bytes.data(), tc.bytes.size(), &skip, &total), tc.kind);
    EXPECT_EQ(skip, tc.skip);
    if (tc.kind == rtsp_frame_e::REQUEST || tc.kind == rtsp_frame_e::INTERLEAVED) {
        EXPECT_EQ(total, tc.total);
    }
}

const std::string kReq = "OPTIONS rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Frame,
    ::testing::Values(FrameCase{kReq, rtsp_frame_e::REQUEST, 0, kReq.size()},
                      FrameCase{"\r\n\r\n" + kReq, rtsp_frame_e::REQUEST, 4, kReq.size()},
                      FrameCase{kReq + kReq, rtsp_frame_e::REQUEST, 0, kReq.size()},
                      FrameCase{kReq.substr(0, 20), rtsp_frame_e::NEED_MORE, 0, 0},
                      FrameCase{"SET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\nab",
                                rtsp_frame_e::NEED_MORE, 0, 0},
                      FrameCase{"SET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\nabcde",
                                rtsp_frame_e::REQUEST, 0, 70},
                      FrameCase{std::string("$\x01\x00\x08", 4) + "12345678" + kReq, rtsp_frame_e::INTERLEAVED, 0, 12},
                      FrameCase{"$\x01", rtsp_frame_e::NEED_MORE, 0, 0},
                      FrameCase{std::string(9000, 'x'), rtsp_frame_e::TOO_LARGE, 0, 0},
                      FrameCase{"PLAY rtsp://h/s RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 9000\r\n\r\n",
                                rtsp_frame_e::TOO_LARGE, 0, 0},
                      FrameCase{"PLAY rtsp://h/s RTSP/1.0\r\nX: " + std::string(8200, 'y') + "\r\n\r\n",
                                rtsp_frame_e::TOO_LARGE, 0, 0},
                      FrameCase{"\r\n", rtsp_frame_e::NEED_MORE, 2, 0}));

struct TransportCase {
    std::string value;
    uint32_t transport, rtp, rtcp;
    bool valid = true;  // false: a client_port that is no port number refuses the header
};

class Transport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(Transport, Header)
{
    const TransportCase &tc = GetParam();
    uint32_t t = 9, a = 9, b = 9;
    EXPECT_EQ(ParseTransportHeader(tc.value, &t, &a, &b), tc.valid) << tc.value;
    EXPECT_EQ(t, tc.transport);
    EXPECT_EQ(a, tc.rtp);
    EXPECT_EQ(b, tc.rtcp);
}

INSTANTIATE_TEST_SUITE_P(Table, Transport,
                         ::testing::Values(TransportCase{"RTP/AVP;unicast;client_port=5000-5001", 0, 5000, 5001},
                                           TransportCase{"RTP/AVP;unicast;client_port=5000", 0, 5000, 5001},
                                           TransportCase{"RTP/AVP/UDP;unicast;client_port=6970-6971", 0, 6970, 6971},
                                           TransportCase{"RTP/AVP/TCP;unicast;interleaved=0-1", 1, 0, 0},
                                           TransportCase{"rtp/avp/tcp;interleaved=2-3", 1, 0, 0},
                                           TransportCase{"RAW/RAW/UDP;unicast;client_port=7000", 2, 7000, 0},
                                           TransportCase{"MP2T/H2221/UDP;client_port=7000-7001", 2, 7000, 7001},
                                           TransportCase{"RTP/AVP;client_port=99999-5", 0, 0, 0, false},
                                           TransportCase{"RTP/AVP;client_port=-", 0, 0, 0, false},
                                           TransportCase{"RTP/AVP;unicast;client_port=65535-65536", 0, 0, 0, false},
                                           TransportCase{"RTP/AVP;unicast;client_port=65535", 0, 0, 0, false},
                                           TransportCase{"RTP/AVP;unicast;client_port=5000-99999", 0, 0, 0, false},
                                           TransportCase{"RTP/AVP;unicast;client_port=0-1", 0, 0, 0, false},
                                           TransportCase{"RTP/AVP;unicast;client_port=5000-x", 0, 0, 0, false},
                                           TransportCase{"RTP/AVP;unicast;client_port=65534-65535", 0, 65534, 65535},
                                           TransportCase{"RAW/RAW/UDP;client_port=65535", 2, 65535, 0},
                                           TransportCase{"RTP/AVP;unicast;client_port=5000-5001,RTP/AVP/TCP;interleaved=0-1", 0, 5000, 5001},
                                           TransportCase{"", 0, 0, 0}));

struct B64Case {
    std::string in, out;
};

class Base64 : public ::testing::TestWithParam<B64Case> {};

TEST_P(Base64, Rfc4648Vectors)
{
    char buf[64];
    const B64Case &tc = GetParam();
    EXPECT_EQ(base64_encode(buf, sizeof buf, reinterpret_cast<const uint8_t *>(tc.in.data()), tc.in.size()), tc.out.size());
    EXPECT_EQ(std::string(buf), tc.out);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64,
                         ::testing::Values(B64Case{"", ""}, B64Case{"f", "Zg=="}, B64Case{"fo", "Zm8="}, B64Case{"foo", "Zm9v"},
                                           B64Case{"foob", "Zm9vYg=="}, B64Case{"fooba", "Zm9vYmE="},
                                           B64Case{"foobar", "Zm9vYmFy"}));

TEST(Base64, DoesNotFit)
{
    char buf[8] = "x";
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(base64_encode(buf, sizeof buf, src, 6), 0u);  // 8 characters and the terminator need 9
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(base64_encode(buf, 9 - 1, src, 5), 0u);
}

TEST(StreamType, Names)
{
    const std::pair<const char *, uint32_t> table[] = {{"H264", 0}, {"stream1", 1}, {"stream2", 2}, {"stream3", 3},
                                                       {"stream4", 4}, {"", 4}, {"h264", 4}};
    for (const auto &[name, type] : table) EXPECT_EQ(SetStreamType(name), type) << name;
}

TEST(SessionId, SmallestFree)
{
    rtsp_client_s a, b;
    a.session_id = 1;
    b.session_id = 3;
    a.next = &b;
    uint32_t id = 0;
    GetSessionId(nullptr, &id);
    EXPECT_EQ(id, 1u);
    GetSessionId(&a, &id);
    EXPECT_EQ(id, 2u);
    b.session_id = 2;
    GetSessionId(&a, &id);
    EXPECT_EQ(id, 3u);
}

TEST(Sdp, FmtpOnlyOnceParameterSetsAreKnown)
{
    std::lock_guard lk(rtsp_server_lock);
    pstSdpHead = sdp_head_s{};
    g_uivencframe = 30;
    std::string body = rtsp_sdp_body("192.0.2.10");
    EXPECT_EQ(body, "v=0\r\no=- 0 0 IN IP4 192.0.2.10\r\ns=H.264\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
                    "m=video 0 RTP/AVP 96\r\na=control:trackID=0\r\na=rtpmap:96 H264/90000\r\na=framerate:30 \r\n");
    const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x28, 0x8C, 0x8D};
    const uint8_t pps[] = {0x68, 0xCE, 0x3C, 0x80};
    std::memcpy(pstSdpHead.sps, sps, sizeof sps);
    pstSdpHead.sps_len = sizeof sps;
    std::memcpy(pstSdpHead.pps, pps, sizeof pps);
    pstSdpHead.pps_len = sizeof pps;
    body = rtsp_sdp_body("192.0.2.10");
    EXPECT_NE(body.find("a=fmtp:96 profile-level-id=42C028;packetization-mode=1;sprop-parameter-sets=Z0LAKIyN,aM48gA==\r\n"),
              std::string::npos)
        << body;
    pstSdpHead = sdp_head_s{};
}

TEST(DateHeader, Format)
{
    // "Date: Tue, Mar 04 2025 10:20:30 GMT": weekday, month, day, year, time, in UTC.
    std::string d = dateHeader();
    tm t{};
    const char *end = strptime(d.c_str(), "Date: %a, %b %d %Y %H:%M:%S GMT\r\n", &t);
    ASSERT_NE(end, nullptr) << d;
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(d.size(), std::strlen("Date: Tue, Mar 04 2025 10:20:30 GMT\r\n"));
    time_t now = time(nullptr);
    EXPECT_LE(std::abs(static_cast<long>(timegm(&t) - now)), 5L);
}

}  // namespace
