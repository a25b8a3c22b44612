// The lens's optical model: field of view, focus positions by distance, blur by defocus.
#include <gtest/gtest.h>

#include <cmath>

#include "lens_optics.h"

namespace {

using sim::LensDesign;

TEST(LensOptics, FieldOfViewSpansTheZoomRange)
{
    EXPECT_NEAR(sim::lens_field_of_view_deg(LensDesign::zoom_wide_step), 60.0, 0.1);
    EXPECT_NEAR(sim::lens_magnification(LensDesign::zoom_tele_step), 20.0, 1e-9);
    EXPECT_NEAR(sim::lens_field_of_view_deg(LensDesign::zoom_tele_step), 3.3, 0.05);
    // Past the curves' ends the lens stays at its end.
    EXPECT_DOUBLE_EQ(sim::lens_focal_length_mm(0), sim::lens_focal_length_mm(LensDesign::zoom_wide_step));
    EXPECT_DOUBLE_EQ(sim::lens_focal_length_mm(LensDesign::zoom_travel),
                     sim::lens_focal_length_mm(LensDesign::zoom_tele_step));
    double last = 0;
    for (int z = LensDesign::zoom_wide_step; z <= LensDesign::zoom_tele_step; z += 100) {
        const double f = sim::lens_focal_length_mm(z);
        EXPECT_GT(f, last) << z;
        last = f;
    }
}

TEST(LensOptics, NearerObjectsNeedLargerFocusPositions)
{
    for (int z = LensDesign::zoom_wide_step; z <= LensDesign::zoom_tele_step; z += 400) {
        double last = sim::lens_infinity_step(z);
        for (double d : {1000.0, 100.0, 10.0, 3.0, 1.0, 0.5}) {
            const double p = sim::lens_in_focus_step(z, d);
            EXPECT_GT(p, last) << "zoom " << z << " distance " << d;
            last = p;
        }
        EXPECT_NEAR(sim::lens_in_focus_step(z, 1e6), sim::lens_infinity_step(z), 0.05);
    }
    // The thin-lens extension F^2 / (d - F): 96.44 mm at 10 m is 0.939 mm, 187.8 steps.
    const double tele = LensDesign::zoom_tele_step;
    EXPECT_NEAR(sim::lens_in_focus_step(tele, 10) - sim::lens_infinity_step(tele), 187.8, 0.5);
    // At the wide end the whole distance range is a few dozen steps (deep focus).
    const double wide = LensDesign::zoom_wide_step;
    EXPECT_LT(sim::lens_in_focus_step(wide, 0.2) - sim::lens_infinity_step(wide), 30);
}

TEST(LensOptics, ObjectInsideTheFocalLengthStaysFinite)
{
    const double p = sim::lens_in_focus_step(LensDesign::zoom_tele_step, 0.01);
    EXPECT_TRUE(std::isfinite(p));
    EXPECT_GT(p, sim::lens_in_focus_step(LensDesign::zoom_tele_step, 0.5));
}

TEST(LensOptics, BlurGrowsWithDefocusAndAperture)
{
    struct Case {
        double error, aperture, focal, radius;
    } const cases[] = {
        {0, 3.0, 4.8, 0},
        {1, 3.0, 4.8, 0.005 * 3.0 / 4.8 / 2 / 0.0029},
        {-10, 3.0, 4.8, 10 * 0.005 * 3.0 / 4.8 / 2 / 0.0029},
        {10, 28.0, 96.0, 10 * 0.005 * 28.0 / 96.0 / 2 / 0.0029},
        {10, 0, 96.0, 0},
        {10, 28.0, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(sim::lens_blur_radius_px(c.error, c.aperture, c.focal), c.radius, 1e-9) << c.error;
    // The tele end's slower aperture blurs less per focus step than the wide end.
    EXPECT_LT(sim::lens_blur_radius_px_at(LensDesign::zoom_tele_step, 10),
              sim::lens_blur_radius_px_at(LensDesign::zoom_wide_step, 10));
}

}  // namespace
