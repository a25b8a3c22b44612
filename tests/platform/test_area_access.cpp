// The firmware reaches another block's area of sys_result one way: reading a word or byte by the
// name beside its record (sys_result_word/sys_result_byte), or a copy taken under the lock
// (sys_result_read/sys_result_snapshot); an owner publishes only with sys_result_publish. No bare
// word numbers, no fields of the live record or behind an info record's area pointer read in
// place, no bare copies into or out of the areas, no hand-held lock around one.
#include <gtest/gtest.h>

#include "firmware_lines.h"

namespace {

using fw_lines::Rule;

constexpr const char *kAreaPointers =
    "(sns|vi|ae|af|awb|dpc|icr|image|gamma|denoise|sharp|shading|title|menu|privacymask|scaler|vout|venc)(_area)?";

const std::vector<Rule> &rules()
{
    static const std::vector<Rule> r = {
        {"bare word number", std::regex(R"(\bsys_result_(word|byte)\s*\([^,;]*,\s*[0-9])")},
        {"live field read", std::regex(R"((^|[^&\w.])sys_result\.\w+\.\w+)")},
        {"field behind an area pointer", std::regex(std::string(R"(\b\w+_info(\.\w+)*\.)") + kAreaPointers + R"(\s*->\s*\w)")},
        {"bare copy into an area", std::regex(R"(\bmemcpy\s*\(\s*area\s*,)")},
        {"bare copy of the record", std::regex(R"(\bmemcpy\s*\([^;]*\bsys_result\b)")},
        {"hand-held result lock", std::regex(R"(\bsys_result_lock\s*\(\s*\))")},
    };
    return r;
}

TEST(AreaAccess, FirmwareReadsAndPublishesAreasOnlyThroughTheirReadersAndPublish)
{
    size_t files = 0;
    // The lock's own definition.
    const auto found = fw_lines::findings(rules(), files, {"base/sys_result.cpp"});
    EXPECT_GT(files, 50u) << "the firmware folders were found";
    EXPECT_TRUE(found.empty()) << "name the word beside its record in include/*_result.h and use sys_result_word/_byte, "
                                  "sys_result_read or sys_result_publish:\n"
                               << fw_lines::listed(found);
}

TEST(AreaAccess, TheRulesCatchWhatTheyName)
{
    struct Case {
        const char *line;
        bool caught;
    };
    const Case cases[] = {
        {"    const uint32_t n = sys_result_word(fac_result.dpc, 1);", true},
        {"    uint8_t wd = sys_result_byte(*menu_info.gamma, 4);", true},
        {"    const uint32_t fmt = sys_result.vout.output_format & 0xFF;", true},
        {"    grp.u32MaxW = sys_result.vi.width;", true},
        {"    const uint32_t mode = title_info.ae ? title_info.ae->ae_mode : 0;", true},
        {"    if (venc_info.sns && venc_info.sns->frame_rate_now) return 1;", true},
        {"    if (pst_isp_af_info->icr_state == 2) r += offset;", false},  // the run's own copy of its inputs
        {"        if (area) std::memcpy(area, &af_result, sizeof af_result);", true},
        {"    std::memcpy(&visca_result, &sys_result, sizeof visca_result);", true},
        {"        std::lock_guard lk(sys_result_lock());", true},
        {"    const uint32_t n = sys_result_word(fac_result.dpc, DPC_WORD_BAD_PIXEL_COUNT);", false},
        {"    const uint32_t z = sys_result_word(pm_info.af, AF_WORD_ZOOM_POSITION);", false},
        {"    isp_info.ae_info.zoom_position = &sys_result.af.zoomtrack.zoom_position;", false},
        {"    const vi_result_s vi = sys_result_read(sys_result.vi);", false},
        {"    if (area) sys_result_publish(*static_cast<af_result_s *>(area), af_result);", false},
        {"    std::memcpy(dest, &af_attr, sizeof af_attr);", false},
        {"    m.u32DzoomMode = s.scaler.dzoom_mode;  // sys_result.scaler.dzoom_mode of the snapshot", false},
    };
    for (const Case &c : cases) EXPECT_EQ(fw_lines::caught(rules(), c.line), c.caught) << c.line;
}

}  // namespace
