// The boot load of the settings mirror: the saved file when its layout marker matches the
// defaults', otherwise the defaults, written back as the new file.
#include <cstdio>

#include "block_entries.h"
#include "qf_seam.h"
#include "visca_engine.h"
#include "visca_preset.h"
#include "visca_templates.h"

namespace {


// The link words as every start leaves them: address 1, both sockets free, power on.
void link_words_boot(void)
{
    visca_info.visca_address = 1;
    visca_info.visca_socket_now = 1;
    visca_info.socket1_busy = 0;
    visca_info.socket1_cmd = 0xFF;
    visca_info.socket2_busy = 0;
    visca_info.socket2_cmd = 0xFF;
    visca_info.u32Power = 2;
}

}  // namespace

int qf_visca_para_init(void)
{
    qf_sleep_ms(500);

    std::lock_guard lk(visca_engine_lock());
    link_words_boot();
    visca_info_s file{};
    const int got = qf_visca_para_rw(0, &file);
    const bool have_file = got == 0;
    const uint32_t format = visca_attr.u32FormatWord;

    if (format == 0) {
        // No defaults came from the attribute library: the file's layout cannot be judged, and
        // replacing it would wipe the saved settings. Run on the file as it is.
        std::printf("**** VISCA defaults have no format word: saved settings kept unchanged\n");
        if (have_file) qf_visca_custom_recall();
    } else if (!have_file || file.u32FormatWord != format) {
        if (have_file)
            std::printf(">>>> visca.txt format %08X differs from %08X: defaults taken\n", file.u32FormatWord, format);
        visca_mirror_take(visca_attr);
        visca_isp_set(ROW_REG_VIDEO_FORMAT, 0, visca_info.u32VideoFormat, 0);
        visca_vo_set(ROW_REG_VIDEO_FORMAT, 0, visca_info.u32VideoFormat, 0);
        // A file that is there but could not be read may hold the customer's settings: the
        // camera runs on the defaults and leaves it as it is, for a later start to read.
        if (got == VISCA_FILE_UNREADABLE) {
            std::printf("**** visca.txt cannot be read: the defaults run, the saved file is kept\n");
            visca_reset_apply();
        } else {
            qf_visca_custom_reset();
        }
    } else {
        qf_visca_custom_recall();
    }

    link_words_boot();
    // The digital zoom's calibrated base window, once the saved settings are back; the defect
    // correction restarts on the table its file holds.
    SetScalerBaseValueForVpss();
    qf_dpc_enable(0);
    qf_dpc_enable(1);
    return 0;
}
