#include "viewer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qfb {

struct Viewer::Decoder {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    rtsptest::Depacketiser depack;

    Decoder()
    {
        av_log_set_level(AV_LOG_QUIET);  // slices before the first parameter sets are expected
        ctx = avcodec_alloc_context3(codec);
        // A player that shows each picture as soon as it is decoded.
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(ctx, codec, nullptr) != 0) avcodec_free_context(&ctx);
    }
    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    // Feeds a packet; true when a picture came out of the decoder.
    bool add(const rtsptest::RtpPacket &p)
    {
        depack.add(p);
        bool shown = false;
        for (const rtsptest::Picture &pic : depack.pictures) {
            std::vector<uint8_t> au;
            for (const auto &nal : pic.nals) {
                au.insert(au.end(), {0, 0, 0, 1});
                au.insert(au.end(), nal.begin(), nal.end());
            }
            au.resize(au.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            pkt->data = au.data();
            pkt->size = static_cast<int>(au.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            if (avcodec_send_packet(ctx, pkt) == 0)
                while (avcodec_receive_frame(ctx, frame) == 0) shown = true;
            av_packet_unref(pkt);
        }
        depack.pictures.clear();
        return shown;
    }
};

Viewer::Viewer(uint16_t port, const std::string &path, bool tcp)
{
    conn_ = std::make_unique<rtsptest::RtspConn>("127.0.0.1", port);
    if (!conn_->connected()) {
        why_ = "no connection";
        return;
    }
    if (!tcp) udp_ = std::make_unique<rtsptest::RtpUdp>();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + path;
    auto d = conn_->request("DESCRIBE", url, "Accept: application/sdp\r\n");
    if (!d || d->status != 200) {
        why_ = "DESCRIBE: " + (d ? d->status_line : std::string("no answer"));
        return;
    }
    std::string base = d->header("content-base");
    if (base.empty()) base = url + "/";
    std::string control = "trackID=0";
    size_t at = d->body.find("m=video");
    if (at != std::string::npos) {
        size_t c = d->body.find("a=control:", at);
        if (c != std::string::npos) control = d->body.substr(c + 10, d->body.find("\r\n", c) - c - 10);
    }
    const std::string track = control.rfind("rtsp://", 0) == 0 ? control : base + control;
    const std::string tr = tcp ? "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                               : "Transport: RTP/AVP;unicast;client_port=" + std::to_string(udp_->port()) + "-" +
                                     std::to_string(udp_->port() + 1) + "\r\n";
    auto st = conn_->request("SETUP", track, tr);
    if (!st || st->status != 200) {
        why_ = "SETUP: " + (st ? st->status_line : std::string("no answer"));
        return;
    }
    session_ = st->header("session");
    session_ = session_.substr(0, session_.find(';'));
    play_url_ = base;
    cseq_ = conn_->cseq();
    dec_ = std::make_unique<Decoder>();
    if (!dec_->ctx) {
        why_ = "no H.264 decoder";
        return;
    }
    ok_ = true;
}

Viewer::~Viewer() = default;

Clock::time_point Viewer::play()
{
    const auto t = Clock::now();
    conn_->send_raw("PLAY " + play_url_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                    "\r\nSession: " + session_ + "\r\nRange: npt=0.000-\r\n\r\n");
    return t;
}

void Viewer::keepalive()
{
    conn_->send_raw("OPTIONS " + play_url_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                    "\r\nSession: " + session_ + "\r\n\r\n");
}

std::optional<rtsptest::RtpPacket> Viewer::next(std::chrono::milliseconds limit)
{
    auto p = udp_ ? udp_->read(limit) : conn_->read_rtp(limit);
    if (!p) return p;
    if (!first_packet_) first_packet_ = Clock::now();
    bytes_ += p->size;
    return p;
}

std::optional<Clock::time_point> Viewer::first_picture(std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto p = next(left);
        if (!p) return std::nullopt;
        if (dec_->add(*p)) return Clock::now();
    }
}

}  // namespace qfb
