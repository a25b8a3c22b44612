// libFuzzer target: the files the camera reads at start-up. The system configuration
// "/qf/app/sys.config" (JSON) and the saved VISCA settings "/qf/fac/visca.txt" (the 1024-byte
// image of the settings mirror). Checked: the configuration's names stay NUL-terminated and safe
// to build the library's file name from; a settings file, once taken into the mirror, gives a
// version reply and ready notices with no FF among their data bytes.
//     scripts/fuzz -t 600 fuzz_config_files
// First input byte: bit 0 which file; for the settings file bit 1 makes the content exactly one
// image and bit 2 gives it the defaults' layout marker. The rest is the file's content.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "attr_lib.h"
#include "fuzz_support.h"
#include "qf_seam.h"
#include "app/qf_sys.h"
#include "app/visca_engine.h"

namespace {

sys_config_s g_config_defaults;
visca_info_s g_defaults;
std::vector<std::vector<uint8_t>> g_replies;

int capture(uint32_t, const uint8_t *b, uint32_t len)
{
    g_replies.emplace_back(b, b + len);
    return static_cast<int>(len);
}

bool setup()
{
    qf_fuzz::make_root();
    qf_fuzz::quiet_stdout();
    g_config_defaults = MY_CONFIG;
    static app_attr_s app{};
    sample_app_attr(&app);
    std::memcpy(&g_defaults, &app.visca, sizeof g_defaults);
    std::lock_guard lk(visca_engine_lock());
    qf_visca_attr_set(&g_defaults);
    visca_ctrl_func = {nullptr, nullptr, nullptr, nullptr, capture};
    return true;
}

void write_file(const char *abs, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(qf_path(abs).c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
}

bool name_safe(const char *s)
{
    if (std::strstr(s, "..")) return false;
    for (; *s; ++s)
        if (!(std::isalnum(static_cast<unsigned char>(*s)) || *s == '_' || *s == '.' || *s == '-')) return false;
    return true;
}

void sys_config(const uint8_t *data, size_t size)
{
    write_file("/qf/app/sys.config", data, size);
    MY_CONFIG = g_config_defaults;
    qf_param_init();
    for (const char *f : {MY_CONFIG.username, MY_CONFIG.productname, MY_CONFIG.hardware_vs, MY_CONFIG.basepath})
        if (strnlen(f, SYS_CONFIG_FIELD) >= SYS_CONFIG_FIELD) std::abort();
    if (!name_safe(MY_CONFIG.username) || !name_safe(MY_CONFIG.productname)) std::abort();
}

// Data bytes of a reply never carry FF: only its last byte, after `from` bytes of header.
void expect_no_inner_ff(const std::vector<uint8_t> &r, size_t from)
{
    if (r.size() <= from || r.back() != 0xFF) std::abort();
    for (size_t i = from; i + 1 < r.size(); ++i)
        if (r[i] == 0xFF) std::abort();
}

void settings_file(uint8_t sel, const uint8_t *data, size_t size)
{
    std::vector<uint8_t> content(data, data + size);
    if (sel & 2) content.resize(sizeof(visca_info_s), 0);
    if ((sel & 4) && content.size() == sizeof(visca_info_s))
        std::memcpy(content.data() + offsetof(visca_info_s, u32FormatWord), &g_defaults.u32FormatWord, 4);
    write_file("/qf/fac/visca.txt", content.data(), content.size());
    visca_info_s image{};
    if (qf_visca_para_rw(0, &image) != 0) return;
    if (image.u32FormatWord != g_defaults.u32FormatWord) return;  // the boot takes the defaults instead
    std::lock_guard lk(visca_engine_lock());
    visca_info = g_defaults;
    visca_mirror_take(image);
    const uint8_t version[] = {0x81, 0x09, 0x00, 0x02, 0xFF};
    g_replies.clear();
    qf_visca_cmd(0, version, sizeof version, nullptr);
    if (g_replies.size() != 1) std::abort();
    expect_no_inner_ff(g_replies[0], 2);
    // The ready notice 90 38 FF vv on each channel: vv is never FF.
    const uint8_t poll[] = {0x81, 0x09, 0x04, 0x40, 0x31, 0xFF};
    for (uint32_t ch : {0u, 1u}) {
        g_replies.clear();
        qf_visca_cmd(ch, poll, sizeof poll, nullptr);
        if (g_replies.empty() || g_replies[0].size() != 4 || g_replies[0][3] == 0xFF) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setup();
    (void)ready;
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    ++data, --size;
    if (sel & 1)
        settings_file(sel, data, size);
    else
        sys_config(data, size);
    return 0;
}
