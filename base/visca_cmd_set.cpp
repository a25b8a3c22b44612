// The command template table and its builder: the camera commands the engine and the OSD menu
// build for themselves, from one table whose rows keep their numbers and bytes.
#include "visca_cmd_set.h"

#include <cstring>

#include "hex_text.h"

namespace {

consteval bool field_letter(char c) { return c >= 'a' && c <= 'z'; }

// Lower-case letters name fields, so a byte's digits are upper-case.
consteval uint8_t hex_digit(char c)
{
    if (field_letter(c) || CharToHex(c) > 15) throw "template byte is not upper-case hex";
    return CharToHex(c);
}

// A row written as its command: "0p" a nibble field, "pp" a byte field, other bytes in hex.
consteval visca_cmd_template_s tpl(const char *text)
{
    visca_cmd_template_s t{};
    for (size_t i = 0; text[i];) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (!text[i + 1] || t.length >= VISCA_TEMPLATE_MAX) throw "template too long or cut";
        const char a = text[i], b = text[i + 1];
        if (field_letter(b)) {
            t.bytes[t.length++] = field_letter(a) ? 0xFF : 0x0F;
            ++t.field_count;
        } else {
            const uint8_t byte = static_cast<uint8_t>(hex_digit(a) << 4 | hex_digit(b));
            if (t.field_count && (byte != 0xFF || text[i + 2])) throw "fields must stand just before the closing FF";
            t.bytes[t.length++] = byte;
        }
        i += 2;
    }
    if (t.length && (t.bytes[t.length - 1] != 0xFF || t.field_count + 1 > t.length)) throw "no closing FF";
    return t;
}

}  // namespace

const visca_cmd_template_s Visca_cmd_set[VISCA_TEMPLATE_ROWS] = {
    /*  0 */ tpl("81 01 04 00 0p FF"),
    /*  1 */ tpl("81 01 04 07 00 FF"),
    /*  2 */ tpl("81 01 04 06 0p FF"),
    /*  3 */ tpl("81 01 04 36 0p FF"),
    /*  4 */ tpl("81 01 04 06 00 FF"),
    /*  5 */ tpl("81 01 04 38 0p FF"),
    /*  6 */ tpl("81 01 04 28 0p 0q 0r 0s FF"),
    /*  7 */ tpl("81 01 04 58 0p FF"),
    /*  8 */ tpl("81 01 04 57 0p FF"),
    /*  9 */ tpl("81 01 04 27 0p 0q 0r 0s FF"),
    /* 10 */ tpl("81 01 04 19 0p FF"),
    /* 11 */ tpl("81 01 04 35 0p FF"),
    /* 12 */ tpl("81 01 04 43 00 00 0p 0q FF"),
    /* 13 */ tpl("81 01 04 44 00 00 0p 0q FF"),
    /* 14 */ tpl("81 01 04 39 0p FF"),
    /* 15 */ tpl("81 01 04 5A 0p FF"),
    /* 16 */ tpl("81 01 04 4A 00 00 0p 0q FF"),
    /* 17 */ tpl("81 01 04 4B 00 00 0p 0q FF"),
    /* 18 */ tpl("81 01 04 4C 00 00 0p 0q FF"),
    /* 19 */ tpl("81 01 04 2C 0p FF"),
    /* 20 */ tpl("81 01 04 4D 00 00 0p 0q FF"),
    /* 21 */ tpl("81 01 04 3E 0p FF"),
    /* 22 */ tpl("81 01 04 4E 00 00 0p 0q FF"),
    /* 23 */ tpl("81 01 04 33 0p FF"),
    /* 24 */ tpl("81 01 04 59 0p FF"),
    /* 25 */ tpl("81 01 04 29 0p 0q 0r 0s FF"),
    /* 26 */ tpl("81 01 04 3D 0p FF"),
    /* 27 */ tpl("81 01 04 37 0p 0q FF"),
    /* 28 */ tpl("81 01 04 42 00 00 0p 0q FF"),
    /* 29 */ tpl("81 01 04 53 0p FF"),
    /* 30 */ tpl("81 01 04 5B 0p FF"),
    /* 31 */ tpl("81 01 04 34 0p FF"),
    /* 32 */ tpl("81 01 04 61 0p FF"),
    /* 33 */ tpl("81 01 04 62 0p FF"),
    /* 34 */ tpl("81 01 04 63 0p FF"),
    /* 35 */ tpl("81 01 04 12 0p FF"),
    /* 36 */ tpl("81 01 04 13 00 00 0p 0q FF"),
    /* 37 */ tpl("81 01 04 66 0p FF"),
    /* 38 */ tpl("81 01 04 01 0p FF"),
    /* 39 */ tpl("81 01 04 51 0p FF"),
    /* 40 */ tpl("81 01 04 21 00 00 0p 0q FF"),
    /* 41 */ tpl("81 01 04 31 0p FF"),
    /* 42 */ tpl(""),
    /* 43 */ tpl("81 01 04 3F 00 7F FF"),
    /* 44 */ tpl("81 01 04 3F 01 7F FF"),
    /* 45 */ tpl("81 01 04 3F 02 7F FF"),
    /* 46 */ tpl("81 01 04 15 0p FF"),
    /* 47 */ tpl("81 01 04 24 72 0p 0q FF"),
    /* 48 */ tpl("81 01 04 24 74 0p 0q FF"),
    /* 49 */ tpl("81 01 04 24 52 0p 0q FF"),
    /* 50 */ tpl("81 01 04 24 56 0p 0q FF"),
    /* 51 */ tpl("81 01 04 49 00 00 00 0p FF"),
    /* 52 */ tpl("81 01 04 4F 00 00 00 0p FF"),
    /* 53 */ tpl("81 01 04 1E 00 00 00 0p 0q 0r FF"),
    /* 54 */ tpl("81 01 04 14 0p 0q FF"),
    /* 55 */ tpl("81 01 04 DF 0p FF"),
    /* 56 */ tpl("81 01 04 40 01 0p FF"),
    /* 57 */ tpl("81 01 04 40 02 0p FF"),
    /* 58 */ tpl("81 01 04 40 03 0p FF"),
    /* 59 */ tpl("81 01 04 40 04 0p 0q FF"),
    /* 60 */ tpl("81 01 04 40 05 pp qq rr ss FF"),
    /* 61 */ tpl("81 01 04 40 06 0p 0q 0r 0s 0t 0u FF"),
    /* 62 */ tpl("81 01 04 40 07 0p 0q 0r 0s 0t 0u FF"),
    /* 63 */ tpl("81 01 04 40 08 0p 0q 0r 0s 0t 0u 0v 0w FF"),
    /* 64 */ tpl("81 01 04 40 09 0p FF"),
    /* 65 */ tpl("81 01 04 40 0A 0p FF"),
    /* 66 */ tpl("81 01 04 40 0B 0p FF"),
    /* 67 */ tpl("81 01 04 40 0C 0p FF"),
    /* 68 */ tpl("81 01 04 40 0E 0p FF"),
    /* 69 */ tpl("81 01 04 40 0F 0p FF"),
    /* 70 */ tpl("81 01 04 40 10 0p 0q 0r 0s 0t FF"),
    /* 71 */ tpl("81 01 04 40 10 02 0p FF"),
    /* 72 */ tpl("81 01 04 40 11 0p 0q 0r 0s 0t 0u 0v 0w 0y 0z 0j 0k FF"),
    /* 73 */ tpl("81 01 04 40 12 0p 0q 0r 0s FF"),
    /* 74 */ tpl("81 01 04 40 13 0p 0q 0r FF"),
    /* 75 */ tpl("81 01 04 40 14 0p 0q FF"),
    /* 76 */ tpl("81 01 04 40 1B pp FF"),
    /* 77 */ tpl("81 01 04 40 1C 0p FF"),
    /* 78 */ tpl("81 01 04 40 1D 0p 0q FF"),
    /* 79 */ tpl("81 01 04 40 1F 0p FF"),
    /* 80 */ tpl("81 01 04 40 20 pp qq rr ss tt uu vv ww FF"),
    /* 81 */ tpl("81 01 04 40 22 0p FF"),
    /* 82 */ tpl("81 01 04 40 30 0p FF"),
    /* 83 */ tpl("81 01 04 40 40 0p 0q FF"),
    /* 84 */ tpl("81 01 04 40 41 0p 0q FF"),
    /* 85 */ tpl("81 01 04 40 4E 0p 0q 0r 0s FF"),
    /* 86 */ tpl("81 01 04 40 51 0p 0q FF"),
    /* 87 */ tpl("81 01 04 40 23 0p FF"),
    /* 88 */ tpl("81 01 04 40 25 0p FF"),
    /* 89 */ tpl("81 01 04 40 26 0p 0q FF"),
    /* 90 */ tpl("81 01 04 24 5F 0p 0q FF"),
    /* 91 */ tpl("81 01 04 1F 21 00 00 0p 0q FF"),
    /* 92 */ tpl("81 01 04 1F 21 01 00 0p 0q FF"),
    /* 93 */ tpl("81 01 04 40 65 0p FF"),
};

int Visca_SetCmd_trans(uint32_t row, uint32_t, uint32_t value_lo, uint32_t value_hi, uint8_t *out, uint32_t *out_len)
{
    if (row < 1 || row >= VISCA_TEMPLATE_ROWS || !out) return -1;
    const visca_cmd_template_s &t = Visca_cmd_set[row];
    std::memcpy(out, t.bytes, t.length);
    uint64_t v = (static_cast<uint64_t>(value_hi) << 32) | value_lo;
    for (uint32_t k = 0; k < t.field_count; ++k) {
        const uint32_t pos = t.length - 2 - k;
        if (t.bytes[pos] == 0xFF) {
            out[pos] = static_cast<uint8_t>(v);
            v >>= 8;
        } else {
            out[pos] = static_cast<uint8_t>((t.bytes[pos] & 0xF0) | (v & 0x0F));
            v >>= 4;
        }
    }
    if (out_len && *out_len == 0) *out_len = t.length;
    return static_cast<int>(t.length);
}
