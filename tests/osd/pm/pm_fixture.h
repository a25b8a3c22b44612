// PRIVACYMASK brought up in-process over the simulated regions, with the sample library's lens
// tables, a 1080p30 video input and the areas it reads set as their owners would.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "osd/osd_draw.h"
#include "osd/pm/pm.h"
#include "qf_test.h"
#include "region_model.h"
#include "sample_library.h"
#include "value_sets.h"

namespace pmt {

inline const osd_attr_s &sample_osd()
{
    static const osd_attr_s rec = [] {
        osd_attr_s a{};
        std::string why;
        EXPECT_TRUE(qft::sample_record("qf_osd_attr_libget", a, why)) << why;
        return a;
    }();
    return rec;
}

inline uint32_t &word(void *area, size_t i) { return reinterpret_cast<uint32_t *>(area)[i]; }

struct Slot {
    bool shown = false;
    int32_t x = 0, y = 0;       // centre
    int32_t w = 0, h = 0;
    uint32_t colour = 0;
};

inline Slot slot(uint32_t s)
{
    const sim::RegionView v = sim::region_view(OSD_COVER_REGION_BASE + s);
    Slot r;
    r.shown = v.shown;
    r.x = (v.corners[0].first + v.corners[2].first) / 2;
    r.y = (v.corners[0].second + v.corners[2].second) / 2;
    r.w = v.corners[2].first - v.corners[0].first;
    r.h = v.corners[2].second - v.corners[0].second;
    r.colour = v.colour;
    return r;
}

class PrivacyMask : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool drawing = [] {
            qft::unit_root();
            EXPECT_EQ(OSD_Display_Init(), 0);
            return true;
        }();
        (void)drawing;
        ASSERT_EQ(qf_privacymask_attr_set(&sample_osd().privacymask), 0);
        sys_result.vi = {0, 0, 1920, 1080, 30};
        zoom(0);
        icr(3);
        ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
        for (uint32_t s = 0; s < PM_SLOTS; ++s) PM_RGN_Display(s, 0);
        tick();
    }
    static void zoom(uint32_t z) { word(&sys_result.af, 12) = z; }
    static void icr(uint32_t state) { word(&sys_result.icr, 0) = state; }
    void tick(int n = 1)
    {
        privacymask_info_s info{&sys_result.icr, &sys_result.af, &sys_result.scaler, &sys_result.vi, &sys_result.vout, &sys_result.image};
        for (int i = 0; i < n; ++i) qf_privacymask_run(&info, &sys_result.privacymask);
    }
    static int visca(const std::string &hex)
    {
        const qft::Bytes b = qft::hex_bytes(hex);
        return qf_privacymask_visca_ctrl(b.data(), static_cast<uint32_t>(b.size()), &sys_result.privacymask);
    }
    static const privacymask_result_s &area() { return sys_result.privacymask; }
    // The head's position in 12-bit codes as a 79 packet.
    static std::string head(uint32_t pan, uint32_t tilt)
    {
        char s[64];
        std::snprintf(s, sizeof s, "81 01 04 79 %02X %02X %02X %02X %02X %02X FF", (pan >> 8) & 15, (pan >> 4) & 15, pan & 15,
                      (tilt >> 8) & 15, (tilt >> 4) & 15, tilt & 15);
        return s;
    }
    static std::string ni_mask(uint32_t mm, int x, int y, uint32_t w, uint32_t h)
    {
        const uint32_t ux = static_cast<uint8_t>(x), uy = static_cast<uint8_t>(y);
        char s[80];
        std::snprintf(s, sizeof s, "81 01 04 6F %02X %02X %02X %02X %02X %02X %02X %02X %02X FF", mm, ux >> 4, ux & 15, uy >> 4,
                      uy & 15, w >> 4, w & 15, h >> 4, h & 15);
        return s;
    }
    static std::string ptz_size(uint32_t mm, uint32_t w, uint32_t h)
    {
        char s[64];
        std::snprintf(s, sizeof s, "81 01 04 76 %02X 00 %02X %02X %02X %02X FF", mm, w >> 4, w & 15, h >> 4, h & 15);
        return s;
    }
    // 77 with the masks of `mask_bits` (bit i: mask i) shown.
    static std::string display(uint32_t mask_bits)
    {
        uint32_t b = 0;
        for (uint32_t i = 0; i < 24; ++i)
            if (mask_bits & (1u << i)) b |= MaskDisplayNum(i);
        char s[64];
        std::snprintf(s, sizeof s, "81 01 04 77 %02X %02X %02X %02X FF", b >> 24, (b >> 16) & 0xFF, (b >> 8) & 0xFF, b & 0xFF);
        return s;
    }
    static std::string colour(uint32_t mask_bits, uint32_t a, uint32_t b)
    {
        std::string d = display(mask_bits);
        char s[16];
        std::snprintf(s, sizeof s, "%02X %02X FF", a, b);
        return d.replace(9, 2, "78").substr(0, d.size() - 2) + s;
    }
};

}  // namespace pmt
