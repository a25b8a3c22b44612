// The RTP packetiser and the unit queue: packet sizes and FU-A fragmentation, marker and time
// stamps per picture, the wait for a sequence parameter set, a client's bounded queue, and the
// frame intake (parameter sets, start codes, offsets, overflow).
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "rtsp_client.h"
#include "vo/rtsp.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes nal(uint8_t header, size_t len)
{
    Bytes b(len);
    if (len) b[0] = header;
    for (size_t i = 1; i < len; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

rtsp_nal_node_s node_of(const Bytes &bytes, uint64_t pts, bool last)
{
    rtsp_nal_node_s n;
    auto buf = std::make_shared<std::vector<uint8_t>>(bytes);
    n.buf = buf;
    n.data = buf->data();
    n.length = static_cast<uint32_t>(bytes.size());
    n.pts_us = pts;
    n.frame_last = last;
    return n;
}

// The packets a client's queue holds, as bytes on the wire (interleaved framing included).
std::vector<Bytes> wire(const rtsp_client_s &c)
{
    std::vector<Bytes> out;
    for (const rtsp_out_item_s &it : c.out.rtp) {
        Bytes b(it.head, it.head + it.head_len);
        b.insert(b.end(), it.buf->data() + it.off, it.buf->data() + it.off + it.len);
        out.push_back(std::move(b));
    }
    return out;
}

rtsp_client_s playing_client(uint32_t transport = RTSP_TRANSPORT_UDP)
{
    rtsp_client_s c;
    c.state = RTSP_STATE_PLAYING;
    c.transport = transport;
    c.wait_sps = 0;
    c.ts_resync = true;
    return c;
}

struct SizeCase {
    size_t nal_len;
    std::vector<size_t> sizes;  // RTP packet sizes
};

class PacketSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PacketSizes, SingleUnitOrFuA)
{
    const SizeCase &tc = GetParam();
    rtsp_client_s c = playing_client();
    c.rtp_seq = 65534;  // the 16-bit sequence wraps inside the unit
    const Bytes unit = nal(0x65, tc.nal_len);
    rtsp_nal_node_s n = node_of(unit, 1000, true);
    VENC_Sent(&n, &c);
    std::vector<Bytes> pk = wire(c);
    ASSERT_EQ(pk.size(), tc.sizes.size());
    rtsptest::Depacketiser d;
    for (size_t i = 0; i < pk.size(); ++i) {
        EXPECT_EQ(pk[i].size(), tc.sizes[i]) << "packet " << i;
        auto r = rtsptest::parse_rtp(pk[i].data(), pk[i].size());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->seq, static_cast<uint16_t>(65534 + i));
        EXPECT_EQ(r->marker, i + 1 == pk.size());
        if (pk.size() > 1) {
            EXPECT_EQ(r->payload[0], 0x60 | 28);  // F and NRI of the unit, type FU-A
            EXPECT_EQ(r->payload[1] & 0x1F, 5);
            EXPECT_EQ(bool(r->payload[1] & 0x80), i == 0);
            EXPECT_EQ(bool(r->payload[1] & 0x40), i + 1 == pk.size());
        }
        d.add(*r);
    }
    EXPECT_TRUE(d.errors.empty()) << d.errors.front();
    ASSERT_EQ(d.pictures.size(), 1u);
    ASSERT_EQ(d.pictures[0].nals.size(), 1u);
    EXPECT_EQ(d.pictures[0].nals[0], unit);
    EXPECT_EQ(c.rtp_seq, 65534u + pk.size());
}

INSTANTIATE_TEST_SUITE_P(Table, PacketSizes,
                         ::testing::Values(SizeCase{1, {13}}, SizeCase{2, {14}}, SizeCase{1400, {1412}},
                                           SizeCase{1401, {1413}}, SizeCase{1402, {1414, 15}},
                                           SizeCase{2801, {1414, 1414}}, SizeCase{2802, {1414, 1414, 15}},
                                           SizeCase{100001, [] {
                                               std::vector<size_t> v(71, 1414);
                                               v.push_back(614);
                                               return v;
                                           }()}));

TEST(Packetiser, EmptyUnitSendsNothing)
{
    rtsp_client_s c = playing_client();
    rtsp_nal_node_s n = node_of({}, 0, true);
    VENC_Sent(&n, &c);
    EXPECT_TRUE(c.out.rtp.empty());
    EXPECT_EQ(c.rtp_seq, 0u);
}

TEST(Packetiser, OneTimeStampPerPictureAndMarkerOnItsLastPacket)
{
    rtsp_client_s c = playing_client();
    c.rtp_timestamp = 1;  // as announced by PLAY
    // An IDR picture (SPS, PPS, slice of 3000 bytes) at 1 s, then a P picture 40 ms later.
    std::vector<rtsp_nal_node_s> units = {node_of(nal(0x67, 20), 1000000, false), node_of(nal(0x68, 4), 1000000, false),
                                          node_of(nal(0x65, 3000), 1000000, true), node_of(nal(0x41, 500), 1040000, true)};
    for (auto &u : units) VENC_Sent(&u, &c);
    rtsptest::Depacketiser d;
    for (const Bytes &b : wire(c)) d.add(*rtsptest::parse_rtp(b.data(), b.size()));
    EXPECT_TRUE(d.errors.empty()) << d.errors.front();
    ASSERT_EQ(d.pictures.size(), 2u);
    EXPECT_EQ(d.pictures[0].ts, 1u);
    EXPECT_EQ(d.pictures[0].nals.size(), 3u);
    EXPECT_EQ(d.pictures[1].ts, 1u + 3600u);  // 40 ms at 90 kHz
    size_t markers = 0;
    for (const Bytes &b : wire(c)) markers += (b[1] & 0x80) != 0;
    EXPECT_EQ(markers, 2u);
}

TEST(Packetiser, ClientStartsAtSequenceParameterSet)
{
    rtsp_client_s c = playing_client();
    c.wait_sps = 1;
    rtsp_nal_node_s p = node_of(nal(0x41, 300), 0, true), sps = node_of(nal(0x67, 20), 40000, false),
                    pps = node_of(nal(0x68, 4), 40000, false), idr = node_of(nal(0x65, 900), 40000, true);
    VENC_Sent(&p, &c);
    EXPECT_TRUE(c.out.rtp.empty());
    EXPECT_EQ(c.wait_sps, 1u);
    VENC_Sent(&sps, &c);
    VENC_Sent(&pps, &c);
    VENC_Sent(&idr, &c);
    std::vector<Bytes> pk = wire(c);
    ASSERT_EQ(pk.size(), 3u);
    EXPECT_EQ(pk[0][12], 0x67);
    EXPECT_EQ(c.wait_sps, 0u);
}

TEST(Packetiser, InterleavedFraming)
{
    rtsp_client_s c = playing_client(RTSP_TRANSPORT_TCP);
    rtsp_nal_node_s n = node_of(nal(0x65, 2000), 0, true);
    VENC_Sent(&n, &c);
    std::vector<Bytes> pk = wire(c);
    ASSERT_EQ(pk.size(), 2u);
    for (const Bytes &b : pk) {
        EXPECT_EQ(b[0], '$');
        EXPECT_EQ(b[1], 0);
        EXPECT_EQ(static_cast<size_t>(b[2] << 8 | b[3]), b.size() - 4);
        auto r = rtsptest::parse_rtp(b.data() + 4, b.size() - 4);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ssrc, 10u);
        EXPECT_EQ(r->pt, 96);
    }
}

TEST(Packetiser, FullClientQueueSkipsToNextIdr)
{
    rtsp_client_s c = playing_client();
    // Fill the queue close to its bound with pictures nobody takes.
    uint64_t pts = 0;
    while (c.out.rtp_bytes + 60000 < RTP_CLIENT_QUEUE_BYTES) {
        rtsp_nal_node_s n = node_of(nal(0x41, 50000), pts += 40000, true);
        VENC_Sent(&n, &c);
    }
    const uint32_t seq = c.rtp_seq;
    rtsp_nal_node_s big = node_of(nal(0x41, 70000), pts += 40000, true);
    VENC_Sent(&big, &c);
    EXPECT_TRUE(c.out.rtp.empty());
    EXPECT_EQ(c.wait_sps, 1u);
    EXPECT_EQ(c.out.rtp_dropped_units, 1u);
    rtsp_nal_node_s p = node_of(nal(0x41, 100), pts += 40000, true), sps = node_of(nal(0x67, 20), pts += 40000, false);
    VENC_Sent(&p, &c);
    EXPECT_TRUE(c.out.rtp.empty());
    VENC_Sent(&sps, &c);
    ASSERT_EQ(c.out.rtp.size(), 1u);
    // Sequence numbers go on from the last one given.
    EXPECT_EQ(c.rtp_seq, seq + 1);
}

// A client that stops reading for a while and then reads on, on a socket of its own (one end of
// a socket pair with small buffers): pictures come one per frame period, an IDR picture every 25,
// and the client's output goes out as far as the socket takes it. However the skip of its full
// queue falls, the client gets whole packets and whole pictures only, and after a skip it starts
// again at an IDR picture.
struct SlowCase {
    const char *name;
    uint32_t transport;
    size_t p_slice;    // bytes of a P picture's slice (varying up to twice this)
    size_t idr_slice;  // bytes of an IDR picture's slice
    int stall_from, stall_to;  // frames during which the client reads nothing
};

class SlowClient : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowClient, GetsWholePicturesAndStartsAgainAtAnIdrPicture)
{
    const SlowCase &k = GetParam();
    const bool tcp = k.transport == RTSP_TRANSPORT_TCP;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    const int small = 32768;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    rtsp_client_s c = playing_client(k.transport);
    c.wait_sps = 1;
    c.socket_fd = sv[0];
    c.data_socket = sv[0];

    std::vector<rtsptest::RtpPacket> got;
    Bytes pending;  // interleaved bytes not yet a whole frame
    bool framing_ok = true;
    auto read_on = [&] {
        uint8_t buf[65536];
        for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, 0)) > 0;) {
            if (!tcp) {
                auto r = rtsptest::parse_rtp(buf, static_cast<size_t>(n));
                ASSERT_TRUE(r) << "datagram " << got.size() << " is no RTP packet";
                got.push_back(*r);
                continue;
            }
            pending.insert(pending.end(), buf, buf + n);
            size_t at = 0;
            while (framing_ok && pending.size() - at >= 4) {
                if (pending[at] != '$' || pending[at + 1] != 0) {
                    ADD_FAILURE() << "byte " << at << " after packet " << got.size() << " begins no interleaved frame";
                    framing_ok = false;
                    break;
                }
                const size_t len = static_cast<size_t>(pending[at + 2]) << 8 | pending[at + 3];
                if (pending.size() - at < 4 + len) break;
                auto r = rtsptest::parse_rtp(pending.data() + at + 4, len);
                ASSERT_TRUE(r) << "interleaved frame " << got.size() << " is no RTP packet";
                got.push_back(*r);
                at += 4 + len;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(at));
        }
    };
    auto flush = [&] { tcp ? rtsp_out_flush_tcp(&c) : rtsp_out_flush_udp(&c); };

    std::vector<rtsp_nal_node_s> units;
    for (int f = 0; f < 200; ++f) {
        const uint64_t pts = 40000u * static_cast<uint64_t>(f);
        units.clear();
        if (f % 25 == 0) {
            units = {node_of(nal(0x67, 20), pts, false), node_of(nal(0x68, 4), pts, false), node_of(nal(0x65, k.idr_slice), pts, true)};
        } else {
            units = {node_of(nal(0x41, k.p_slice + (static_cast<size_t>(f) * 7919) % k.p_slice), pts, true)};
        }
        for (const auto &u : units) {
            VENC_Sent(&u, &c);
            flush();
        }
        if (f < k.stall_from || f >= k.stall_to) read_on();
    }
    for (int i = 0; i < 10000 && (tcp ? rtsp_out_pending_tcp(&c) : rtsp_out_pending_udp(&c)); ++i) {
        flush();
        read_on();
    }
    read_on();
    close(sv[0]);
    close(sv[1]);
    EXPECT_GT(c.out.rtp_dropped_units, 0u) << "the client's queue never overflowed";
    EXPECT_TRUE(pending.empty()) << "a packet was cut short";

    // The packets in runs of consecutive sequence numbers: a skip leaves a gap in them.
    std::vector<std::vector<rtsptest::RtpPacket>> runs;
    for (size_t i = 0; i < got.size(); ++i) {
        if (i == 0 || got[i].seq != static_cast<uint16_t>(got[i - 1].seq + 1)) runs.emplace_back();
        runs.back().push_back(got[i]);
    }
    EXPECT_GE(runs.size(), 2u) << "no skip reached the client";
    size_t pictures = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r) + " from seq " + std::to_string(runs[r].front().seq));
        rtsptest::Depacketiser d;
        for (const auto &p : runs[r]) d.add(p);
        for (const auto &e : d.errors) ADD_FAILURE() << e;
        EXPECT_TRUE(runs[r].back().marker) << "the run ends inside a picture";
        ASSERT_FALSE(d.pictures.empty());
        EXPECT_EQ(d.pictures[0].nals[0][0] & 0x1F, 7) << "the run does not begin with an IDR picture";
        pictures += d.pictures.size();
    }
    EXPECT_GE(pictures, 50u);
}

INSTANTIATE_TEST_SUITE_P(Table, SlowClient,
                         ::testing::Values(SlowCase{"tcp_small_p", RTSP_TRANSPORT_TCP, 6000, 80000, 20, 120},
                                           SlowCase{"tcp_large_p", RTSP_TRANSPORT_TCP, 30000, 150000, 10, 60},
                                           SlowCase{"tcp_fragment_sized_p", RTSP_TRANSPORT_TCP, 1401, 300000, 30, 160},
                                           SlowCase{"udp_small_p", RTSP_TRANSPORT_UDP, 6000, 80000, 20, 120},
                                           SlowCase{"udp_large_p", RTSP_TRANSPORT_UDP, 30000, 150000, 10, 60}),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- the unit queue --------------------------------------------------------------------------

Bytes annexb(const std::vector<Bytes> &units, int sc_len = 4)
{
    Bytes out;
    for (const Bytes &u : units) {
        for (int i = 0; i < sc_len - 1; ++i) out.push_back(0);
        out.push_back(1);
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

struct QueueFixture : ::testing::Test {
    rtsp_client_s client = playing_client();
    void SetUp() override
    {
        std::lock_guard lk(rtsp_server_lock);
        pstSdpHead = sdp_head_s{};
        g_rtspClients = &client;
        LastTempTime = 0;
    }
    void TearDown() override
    {
        std::lock_guard lk(rtsp_server_lock);
        drain_locked();
        g_rtspClients = nullptr;
    }
    void drain_locked()
    {
        while (!list_empty(&RTPbuf_head)) {
            rtsp_nal_node_s *n = RTPbuf_head.next;
            list_del(n);
            delete n;
        }
        g_uiStreamCount = 0;
    }
    std::vector<Bytes> queued()
    {
        std::lock_guard lk(rtsp_server_lock);
        std::vector<Bytes> out;
        for (rtsp_nal_node_s *n = RTPbuf_head.next; n != &RTPbuf_head; n = n->next) out.emplace_back(n->data, n->data + n->length);
        return out;
    }
    // A frame of packs, each holding `datas[i]` from `offset`.
    void feed(const std::vector<Bytes> &datas, uint64_t pts, uint32_t offset = 0)
    {
        std::vector<Bytes> store;
        std::vector<mpi_venc_pack_s> packs;
        for (const Bytes &d : datas) {
            Bytes b(offset, 0xEE);
            b.insert(b.end(), d.begin(), d.end());
            store.push_back(std::move(b));
        }
        for (Bytes &b : store) {
            mpi_venc_pack_s p{};
            p.pu8Addr = b.data();
            p.u32Len = static_cast<HI_U32>(b.size());
            p.u32Offset = offset;
            p.u64PTS = pts;
            packs.push_back(p);
        }
        mpi_venc_stream_s st{};
        st.pstPack = packs.data();
        st.u32PackCount = static_cast<HI_U32>(packs.size());
        saveStream(&st);
    }
};

TEST_F(QueueFixture, LearnsParameterSetsAndStripsEachPacksOwnStartCode)
{
    const Bytes sps = nal(0x67, 16), pps = nal(0x68, 4), idr = nal(0x65, 3000);
    // Mixed start codes, packs starting 8 bytes into their data.
    feed({annexb({sps}, 4), annexb({pps}, 3), annexb({idr}, 3)}, 40000, 8);
    {
        std::lock_guard lk(rtsp_server_lock);
        ASSERT_EQ(pstSdpHead.sps_len, 16);
        EXPECT_EQ(0, std::memcmp(pstSdpHead.sps, sps.data(), sps.size()));
        ASSERT_EQ(pstSdpHead.pps_len, 4);
        EXPECT_EQ(0, std::memcmp(pstSdpHead.pps, pps.data(), pps.size()));
    }
    std::vector<Bytes> q = queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], sps);
    EXPECT_EQ(q[1], pps);
    EXPECT_EQ(q[2], idr);
    // A later, different SPS replaces the one announced.
    const Bytes sps2 = nal(0x67, 18);
    feed({annexb({sps2}), annexb({pps}), annexb({idr})}, 80000);
    std::lock_guard lk(rtsp_server_lock);
    EXPECT_EQ(pstSdpHead.sps_len, 18);
}

TEST_F(QueueFixture, SplitsPackWithSeveralUnitsAndSkipsEmptyOnes)
{
    const Bytes sps = nal(0x67, 16), pps = nal(0x68, 4), idr = nal(0x65, 500);
    Bytes several = annexb({sps, pps}, 4);
    Bytes three = annexb({idr}, 3);
    several.insert(several.end(), three.begin(), three.end());
    feed({several, Bytes{0, 0, 0, 1}, Bytes{0, 0}, Bytes{}}, 40000);
    std::vector<Bytes> q = queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], sps);
    EXPECT_EQ(q[1], pps);
    EXPECT_EQ(q[2], idr);
    std::lock_guard lk(rtsp_server_lock);
    EXPECT_TRUE(RTPbuf_head.prev->frame_last);
    EXPECT_FALSE(RTPbuf_head.next->frame_last);
    EXPECT_EQ(RTPbuf_head.next->pts_us, 40000u);
}

TEST_F(QueueFixture, OffsetBeyondPackIsSkipped)
{
    mpi_venc_pack_s p{};
    Bytes b = annexb({nal(0x41, 10)});
    p.pu8Addr = b.data();
    p.u32Len = static_cast<HI_U32>(b.size());
    p.u32Offset = p.u32Len + 5;
    mpi_venc_stream_s st{};
    st.pstPack = &p;
    st.u32PackCount = 1;
    saveStream(&st);
    EXPECT_TRUE(queued().empty());
}

TEST_F(QueueFixture, NothingQueuedWithoutPlayingClientButTimeIsKept)
{
    client.state = RTSP_STATE_CONNECTED;
    feed({annexb({nal(0x67, 16)}), annexb({nal(0x68, 4)}), annexb({nal(0x65, 100)})}, 123456);
    EXPECT_TRUE(queued().empty());
    std::lock_guard lk(rtsp_server_lock);
    EXPECT_EQ(LastTempTime, 123456u);
    EXPECT_EQ(pstSdpHead.sps_len, 16);
}

TEST_F(QueueFixture, OverfullQueueDropsWholeFrames)
{
    for (int i = 0; i <= 400; ++i) feed({annexb({nal(0x41, 10)})}, 1000u * i);
    EXPECT_EQ(g_uiStreamCount, 401u);
    feed({annexb({nal(0x41, 10)}), annexb({nal(0x41, 10)})}, 999999);
    EXPECT_EQ(g_uiStreamCount, 401u);
    EXPECT_EQ(queued().size(), 401u);
    // The pictures after the lost one would refer to it: the client starts again at an IDR picture.
    EXPECT_EQ(client.wait_sps, 1u);
}

struct LearnCase {
    Bytes unit;
    int result;
    int sps_len;
};

class Learn : public ::testing::TestWithParam<LearnCase> {};

TEST_P(Learn, StartCodeAndParameterSets)
{
    sdp_head_s h;
    const LearnCase &tc = GetParam();
    EXPECT_EQ(GetH264StreamPPSandSPS(tc.unit.data(), static_cast<uint32_t>(tc.unit.size()), &h), tc.result);
    EXPECT_EQ(h.sps_len, tc.sps_len);
}

INSTANTIATE_TEST_SUITE_P(Table, Learn,
                         ::testing::Values(LearnCase{{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x28}, 4, 4},
                                           LearnCase{{0, 0, 1, 0x67, 0x42, 0xC0, 0x28, 0x01}, 3, 5},
                                           LearnCase{{0, 0, 1, 0x67, 0x42}, 3, 0},  // too short to name a profile
                                           LearnCase{{0, 0, 0, 1}, 4, 0}, LearnCase{{0, 0}, -1, 0},
                                           LearnCase{{}, -1, 0}, LearnCase{{0x67, 0x42, 0xC0, 0x28}, -1, 0},
                                           LearnCase{{0, 0, 2, 0x67, 1, 2, 3}, -1, 0}));

}  // namespace
