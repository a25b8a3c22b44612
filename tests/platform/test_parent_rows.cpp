// A parent calls its children only through rows: fan_out over a table of rows, or fan_route for
// the one child a command is for. No firmware source calls an entry (init, VISCA, private,
// factory, run, attribute, command, task) of a child's entry table by hand; the lens operations
// MOTOR forwards to its driver are operations, not entries.
#include <gtest/gtest.h>

#include <set>

#include "firmware_lines.h"

namespace {

using fw_lines::Rule;

constexpr const char *kEntries = "pfn_(init|visca_ctrl|private_ctrl|fac_ctrl|run|attr_set|attr_get|cmd|task|fac)";

// Every child entry table a parent keeps: a variable at file scope whose type is an entry table
// (`*_exp_s`).
std::set<std::string> entry_tables()
{
    const std::regex decl(R"(^(static\s+)?(\w+_exp_s)\s+(\w+)\s*;)");
    std::set<std::string> names;
    size_t files = 0;
    const std::vector<Rule> any = {{"entry table", decl}};
    for (const std::string &f : fw_lines::findings(any, files)) {
        std::smatch m;
        const std::string line = f.substr(f.find(": entry table: ") + 15);
        if (std::regex_search(line, m, decl)) names.insert(m[3]);
    }
    return names;
}

std::vector<Rule> rules(const std::set<std::string> &tables)
{
    std::string alt;
    for (const std::string &t : tables) alt += (alt.empty() ? "" : "|") + t;
    return {{"child entry called by hand", std::regex(R"(\b()" + alt + R"()\s*(\.|->)\s*)" + kEntries + R"(\s*\()")}};
}

TEST(ParentRows, EveryChildTableIsFound)
{
    const std::set<std::string> tables = entry_tables();
    for (const char *t : {"isp_ae_exp", "vpss_icr_exp", "vpss_shading_exp", "app_visca_exp_func", "app_com_exp_func",
                          "motor_exp_func", "pst_osd_title", "af_zoomtrack_exp"})
        EXPECT_TRUE(tables.count(t)) << t;
}

TEST(ParentRows, NoParentCallsAChildEntryByHand)
{
    size_t files = 0;
    const auto found = fw_lines::findings(rules(entry_tables()), files);
    EXPECT_GT(files, 50u) << "the firmware folders were found";
    EXPECT_TRUE(found.empty()) << "call children through rows (fan_out, fan_route in block_tables.h):\n"
                               << fw_lines::listed(found);
}

TEST(ParentRows, TheRuleCatchesWhatItNames)
{
    struct Case {
        const char *line;
        bool caught;
    };
    const Case cases[] = {
        {"    if (vpss_image_exp.pfn_run) vpss_image_exp.pfn_run(nullptr, &sys_result.image);", true},
        {"        r = app_com_exp_func.pfn_init(&com);", true},
        {"    if (motor_exp_func.pfn_init) return motor_exp_func.pfn_init(ctrl);", true},
        {"        vpss_icr_exp.pfn_run (&vpss_info.ae_gain, &sys_result.icr);", true},
        {"        {vpss_icr_exp.pfn_run, {&vpss_info.ae_gain, &sys_result.icr}, nullptr, icr_inputs},", false},
        {"    return motor_exp_func.pfn_fz_run ? motor_exp_func.pfn_fz_run(zoom, focus) : MOTOR_RUN_NO_DRIVER;", false},
        {"    if (stZoomtrackFunc->pfn_focus_goal_set) stZoomtrackFunc->pfn_focus_goal_set(f);", false},
        {"    return visca_ctrl_func.pfn_socket_return(channel, bytes, len);", false},
    };
    const auto r = rules({"vpss_image_exp", "app_com_exp_func", "motor_exp_func", "vpss_icr_exp"});
    for (const Case &c : cases) EXPECT_EQ(fw_lines::caught(r, c.line), c.caught) << c.line;
}

}  // namespace
