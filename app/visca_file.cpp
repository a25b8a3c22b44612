// The saved-settings file "/qf/fac/visca.txt": the raw 1024-byte image of the settings mirror,
// little-endian words in word order. It is replaced whole (temporary file, flush, rename) and
// read back only when it holds exactly one image, whose words that replies carry are in range.
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/file_util.h"
#include "qf_seam.h"
#include "visca_engine.h"

static_assert(std::endian::native == std::endian::little, "the file image is the mirror's own bytes");

namespace {
constexpr const char VISCA_FILE[] = "/qf/fac/visca.txt";

bool is_byte(uint32_t v) { return v <= 0xFF; }
bool is_word16(uint32_t v) { return v <= 0xFFFF; }
bool is_on_off(uint32_t v) { return v == 2 || v == 3; }
bool is_zoom_speed(uint32_t v) { return v <= 7; }
// Sent as they are, byte by byte: neither byte may be the terminator.
bool is_id16(uint32_t v) { return v <= 0xFFFF && (v >> 8) != 0xFF && (v & 0xFF) != 0xFF; }
bool is_socket_count(uint32_t v) { return v < 0xFF; }
// One stored selector nibble per channel.
bool is_baud_selectors(uint32_t v) { return (v & ~0x0F0Fu) == 0; }

// The words of the image that replies and notices carry, with the values they may hold.
struct reply_word_s {
    uint32_t visca_info_s::*field;
    const char *name;
    bool (*valid)(uint32_t);
};
constexpr reply_word_s kReplyWords[] = {
    {&visca_info_s::u32VendorId, "u32VendorId", is_id16},
    {&visca_info_s::u32ModelId, "u32ModelId", is_id16},
    {&visca_info_s::u32MaxSocket, "u32MaxSocket", is_socket_count},
    {&visca_info_s::u32BaudSel, "u32BaudSel", is_baud_selectors},
    {&visca_info_s::u32Param22, "u32Param22", is_word16},
    {&visca_info_s::u32ZoomSpeed, "u32ZoomSpeed", is_zoom_speed},
    {&visca_info_s::u32BackLight, "u32BackLight", is_on_off},
    {&visca_info_s::u32Ext1C, "u32Ext1C", is_on_off},
    {&visca_info_s::u32Ext1D, "u32Ext1D", is_byte},
    {&visca_info_s::u32Ext30, "u32Ext30", is_on_off},
    {&visca_info_s::u32Ext40, "u32Ext40", is_byte},
    {&visca_info_s::u32Ext41, "u32Ext41", is_byte},
    {&visca_info_s::u32Reg5F, "u32Reg5F", is_byte},
};

// A file whose layout marker matches may still hold anything in its words: a word that a reply
// carries and that is out of its range takes the default instead, so no reply ever carries FF
// as a data byte.
void reply_words_check(visca_info_s &image)
{
    std::lock_guard lk(visca_engine_lock());
    if (visca_attr.u32FormatWord != 0 && image.u32FormatWord != visca_attr.u32FormatWord) return;  // not taken
    for (const reply_word_s &w : kReplyWords) {
        if (w.valid(image.*w.field)) continue;
        std::printf("**** visca.txt: %s %08X out of range, default %08X taken\n", w.name, image.*w.field,
                    visca_attr.*w.field);
        image.*w.field = visca_attr.*w.field;
    }
}
}  // namespace

int qf_visca_para_rw(int mode, visca_info_s *image)
{
    if (!image) return -1;
    const std::string path = qf_path(VISCA_FILE);
    if (mode == 0) {
        long n = qf_file_read_exact(path, image, sizeof *image);
        if (n == QF_FILE_UNREADABLE) return VISCA_FILE_UNREADABLE;
        if (n < 0) return -1;  // missing: the caller takes the defaults
        if (n != static_cast<long>(sizeof *image)) {
            std::printf("**** visca.txt holds %ld bytes, not %zu: not used\n", n, sizeof *image);
            return -1;
        }
        reply_words_check(*image);
        return 0;
    }
    if (qf_file_write_atomic(path, image, sizeof *image, 0644) != 0) {
        std::printf("open visca.txt is faild!\n");
        return -1;
    }
    return 0;
}
