// RTSP request framing and parsing. Requests arrive in pieces or several at once; each is the
// header block up to its blank line plus Content-Length bytes of body. Every scan is bounded by
// the bytes received.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "rtsp.h"

namespace {

constexpr size_t kFieldMax = 99;  // method, path segments and CSeq are cut to this length

bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool istarts(std::string_view s, std::string_view prefix) { return s.size() >= prefix.size() && iequal(s.substr(0, prefix.size()), prefix); }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool all_digits(std::string_view s, size_t max_len)
{
    if (s.empty() || s.size() > max_len) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

bool is_token(std::string_view s)
{
    if (s.empty()) return false;
    for (char ch : s) {
        auto u = static_cast<unsigned char>(ch);
        if (u <= 0x20 || u >= 0x7F || std::strchr("()<>@,;:\\\"/[]?={}", ch)) return false;
    }
    return true;
}

bool is_uri_text(std::string_view s)
{
    for (char ch : s) {
        auto u = static_cast<unsigned char>(ch);
        if (u <= 0x20 || u >= 0x7F) return false;
    }
    return !s.empty();
}

std::string cut(std::string_view s) { return std::string(s.substr(0, kFieldMax)); }

// The header block's lines (without their line ends).
std::vector<std::string_view> split_lines(std::string_view s)
{
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t nl = s.find('\n', pos);
        if (nl == std::string_view::npos) nl = s.size();
        std::string_view line = s.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = nl + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

rtsp_frame_e rtsp_request_frame(const char *buf, size_t len, size_t *skip, size_t *total)
{
    size_t s = 0;
    while (s < len && (buf[s] == '\r' || buf[s] == '\n')) ++s;
    *skip = s;
    *total = 0;
    if (s == len) return rtsp_frame_e::NEED_MORE;
    const size_t avail = len - s;
    const char *p = buf + s;
    if (p[0] == '$') {
        if (avail < 4) return rtsp_frame_e::NEED_MORE;
        *total = 4 + ((static_cast<size_t>(static_cast<uint8_t>(p[2])) << 8) | static_cast<uint8_t>(p[3]));
        return rtsp_frame_e::INTERLEAVED;
    }
    // The end of the header block: an empty line.
    size_t end = 0;
    for (size_t i = 0; i + 1 < avail; ++i) {
        if (p[i] != '\n') continue;
        if (p[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (i + 2 < avail && p[i + 1] == '\r' && p[i + 2] == '\n') {
            end = i + 3;
            break;
        }
    }
    if (end == 0) return avail > RTSP_MAX_REQUEST ? rtsp_frame_e::TOO_LARGE : rtsp_frame_e::NEED_MORE;
    if (end > RTSP_MAX_REQUEST) return rtsp_frame_e::TOO_LARGE;

    size_t body = 0;
    for (std::string_view line : split_lines(std::string_view(p, end))) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !iequal(trim(line.substr(0, colon)), "Content-Length")) continue;
        std::string_view v = trim(line.substr(colon + 1));
        if (all_digits(v, 6)) body = std::strtoul(std::string(v).c_str(), nullptr, 10);
        break;
    }
    if (end + body > RTSP_MAX_REQUEST) return rtsp_frame_e::TOO_LARGE;
    if (avail < end + body) return rtsp_frame_e::NEED_MORE;
    *total = end + body;
    return rtsp_frame_e::REQUEST;
}

int ParseRequestString(const char *buf, size_t len, rtsp_request_s *req)
{
    *req = rtsp_request_s{};
    std::vector<std::string_view> lines = split_lines(std::string_view(buf, len));
    if (lines.empty()) return 400;

    // Headers first, so that even a bad request line is answered with its CSeq.
    bool bad = false, have_cseq = false, have_length = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty()) break;  // the body follows
        if (line.front() == ' ' || line.front() == '\t') continue;  // folded continuation
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_token(trim(line.substr(0, colon)))) {
            bad = true;
            continue;
        }
        std::string_view name = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (iequal(name, "CSeq") && !have_cseq) {
            have_cseq = true;
            if (all_digits(value, 9)) req->cseq = std::string(value);
            else bad = true;
        } else if (iequal(name, "Transport") && !req->has_transport) {
            req->has_transport = true;
            req->transport = std::string(value.substr(0, 1024));
        } else if (iequal(name, "Session") && !req->has_session) {
            req->has_session = true;
            req->session = cut(trim(value.substr(0, value.find(';'))));
        } else if (iequal(name, "Content-Length") && !have_length) {
            have_length = true;
            if (all_digits(value, 6)) req->content_length = std::strtoul(std::string(value).c_str(), nullptr, 10);
            else bad = true;
        }
    }

    // Request line: method, URI, version, separated by blanks.
    std::vector<std::string_view> words;
    std::string_view rl = lines[0];
    size_t pos = 0;
    while (pos < rl.size()) {
        while (pos < rl.size() && (rl[pos] == ' ' || rl[pos] == '\t')) ++pos;
        size_t start = pos;
        while (pos < rl.size() && rl[pos] != ' ' && rl[pos] != '\t') ++pos;
        if (pos > start) words.push_back(rl.substr(start, pos - start));
    }
    if (words.size() != 3 || !is_token(words[0]) || !is_uri_text(words[1]) || !istarts(words[2], "RTSP/1.")) return 400;
    req->method = cut(words[0]);
    std::string_view url = words[1];
    req->url = std::string(url);
    if (url != "*") {
        size_t scheme = url.find("://");
        if (scheme == std::string_view::npos || !(iequal(url.substr(0, scheme), "rtsp") || iequal(url.substr(0, scheme), "rtspu")))
            return 400;
        std::string_view rest = url.substr(scheme + 3);
        size_t slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (host.empty()) return 400;
        std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        size_t sep = path.find('/');
        if (sep == std::string_view::npos) {
            req->second = cut(path);
        } else {
            req->first = cut(path.substr(0, sep));
            req->second = cut(path.substr(sep + 1));
        }
    }
    if (bad || !have_cseq) return 400;
    return 0;
}

bool ParseTransportHeader(const std::string &value, uint32_t *transport, uint32_t *rtp_port, uint32_t *rtcp_port)
{
    *transport = RTSP_TRANSPORT_UDP;
    *rtp_port = 0;
    *rtcp_port = 0;
    // A port number as the header gives it: 1 to 65535, else 0.
    auto port = [](std::string_view v) -> uint32_t {
        if (!all_digits(v, 5)) return 0;
        const unsigned long p = std::strtoul(std::string(v).c_str(), nullptr, 10);
        return p <= 65535 ? static_cast<uint32_t>(p) : 0;
    };
    // Only the first of several transport alternatives is taken.
    std::string_view offer(value);
    offer = offer.substr(0, offer.find(','));
    bool valid = true, have_second = false;
    size_t pos = 0;
    while (pos <= offer.size()) {
        size_t semi = offer.find(';', pos);
        if (semi == std::string_view::npos) semi = offer.size();
        std::string_view part = trim(offer.substr(pos, semi - pos));
        pos = semi + 1;
        if (iequal(part, "RTP/AVP/TCP")) {
            *transport = RTSP_TRANSPORT_TCP;
        } else if (iequal(part, "RAW/RAW/UDP") || iequal(part, "MP2T/H2221/UDP")) {
            *transport = RTSP_TRANSPORT_RAW;
        } else if (istarts(part, "client_port=")) {
            std::string_view ports = part.substr(12);
            const size_t dash = ports.find('-');
            const uint32_t a = port(ports.substr(0, dash));
            const uint32_t b = dash == std::string_view::npos ? 0 : port(ports.substr(dash + 1));
            if (a == 0 || (dash != std::string_view::npos && b == 0)) {
                valid = false;
                continue;
            }
            *rtp_port = a;
            *rtcp_port = b;
            have_second = dash != std::string_view::npos;
        }
    }
    if (*rtp_port && !have_second && *transport != RTSP_TRANSPORT_RAW) {
        // The second port follows the first; there is none after 65535.
        if (*rtp_port == 65535) valid = false;
        *rtcp_port = *rtp_port + 1;
    }
    if (!valid) *rtp_port = *rtcp_port = 0;
    return valid;
}

uint32_t SetStreamType(const std::string &name)
{
    if (name == "H264") return 0;
    if (name == "stream1") return 1;
    if (name == "stream2") return 2;
    if (name == "stream3") return 3;
    return 4;
}
