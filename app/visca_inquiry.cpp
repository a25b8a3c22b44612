// The inquiry dispatcher and the version inquiry. Inquiries never call a block: they answer from
// the snapshot visca_result and the mirror visca_info; the inquiry families register themselves.
#include "visca_engine.h"

const char visca_soft_version[] = "K1020";

int StrToHex(const char *text, uint8_t *out, size_t cap)
{
    if (!text || !out) return 0;
    size_t n = 0;
    for (const char *p = text; *p;) {
        uint8_t hi = CharToHex(*p);
        if (hi > 15) {  // spaces and other characters are skipped one at a time
            ++p;
            continue;
        }
        uint8_t lo = CharToHex(p[1]);
        if (lo > 15) break;  // a lone digit ends the walk
        if (n >= cap) break;
        out[n++] = static_cast<uint8_t>((hi << 4) | lo);
        p += 2;
    }
    return static_cast<int>(n);
}

namespace {

int version_inquiry(void)
{
    uint8_t ver[2] = {0, 0};
    StrToHex(visca_soft_version, ver, sizeof ver);
    const uint8_t r[] = {
        visca_reply_header(),
        0x50,
        static_cast<uint8_t>(visca_info.u32VendorId >> 8),
        static_cast<uint8_t>(visca_info.u32VendorId),
        static_cast<uint8_t>(visca_info.u32ModelId >> 8),
        static_cast<uint8_t>(visca_info.u32ModelId),
        static_cast<uint8_t>(ver[0] | 0x10),
        ver[1],
        static_cast<uint8_t>(visca_info.u32MaxSocket),
        0xFF,
    };
    return visca_send(r, sizeof r);
}

}  // namespace

int qf_visca_cmd_inquiry(const uint8_t *bytes, uint32_t len)
{
    std::lock_guard lk(visca_engine_lock());
    if (!bytes || len < 3) return 0;
    if (len == 5 && bytes[1] == 0x09 && bytes[2] == 0x00 && bytes[3] == 0x02 && bytes[4] == 0xFF)
        return version_inquiry();
    if (bytes[2] == 0x7E) {
        if (len == 6 && bytes[3] == 0x7E && bytes[4] <= 5 && bytes[5] == 0xFF)
            qf_visca_family_call(VISCA_FAMILY_BLOCK_INQUIRY, bytes[4], bytes, len);
        return 0;
    }
    if (bytes[2] != 0x04 || len < 4) return 0;
    qf_visca_family_call(VISCA_FAMILY_INQUIRY, bytes[3], bytes, len);
    return 0;
}
