// The exposure stage of the simulated module's picture: the scene's radiance times the sensor's
// integration, gain and the iris's transmission, clipped at full scale; a WDR frame fused and
// brought back into the picture's range; a frame without a sensor's timing passed as it is.
#include "exposure_model.h"
#include "picture_fixture.h"

namespace {

using namespace pictest;

// A flat grey field's sensor signal (green, middle pixel) through the stages before the raw place.
double signal(const sim::FrameInfo &f)
{
    sim::LinearPicture p;
    sim::picture_linear(f, {}, 64, 36, sim::kStageRaw, p);
    return p.g[static_cast<size_t>(18) * 64 + 32];
}

sim::FrameInfo exposed(uint32_t lines, double gain_db = 0, uint32_t wdr_frames = 1, uint32_t short_lines = 0)
{
    sim::FrameInfo f = frame();
    f.fps = 25;
    f.vmax = 1125;
    f.lines_long = lines;
    f.gain_db = gain_db;
    f.wdr_frames = wdr_frames;
    f.lines_short = short_lines;
    return f;
}

class ExposureStage : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        set([](sim::SceneParams &p) { p.layout = sim::SceneLayout::flat; });
        iris_settle(0);
    }
    void TearDown() override
    {
        iris_settle(0);
        PictureTest::TearDown();
    }
    // The blades settle over frames the tests' frame (1) ends.
    static void iris_settle(uint32_t closing)
    {
        sim::iris_closing_set(closing);
        for (int i = 0; i < 40; ++i) sim::iris_frame_advance(1);
    }
};

TEST_F(ExposureStage, SignalFollowsIntegrationGainAndLight)
{
    const double grey = sim::kSceneMeanReflectance;
    // 10 ms at 0 dB: the reference exposure (1125 lines are 40 ms at 25 fps).
    const double ref = signal(exposed(1125 / 4));
    EXPECT_NEAR(ref, grey, grey * 0.01);
    struct Case {
        const char *name;
        uint32_t lines;
        double gain_db, lux, factor;
    } cases[] = {
        {"twice the lines", 562, 0, sim::kReferenceLux, 2},
        {"6 dB", 281, 6.0206, sim::kReferenceLux, 2},
        {"a quarter of the light", 281, 0, sim::kReferenceLux / 4, 0.25},
        {"more light and less time", 70, 0, sim::kReferenceLux * 4, 1},
    };
    for (const Case &c : cases) {
        set([&](sim::SceneParams &p) { p.lux = c.lux; });
        EXPECT_NEAR(signal(exposed(c.lines, c.gain_db)), ref * c.factor, ref * 0.05) << c.name;
    }
}

TEST_F(ExposureStage, FullScaleClipsAndTheClosedIrisDarkens)
{
    EXPECT_FLOAT_EQ(signal(exposed(1125, 30)), 1.0f) << "far past full scale";
    const double open = signal(exposed(281));
    iris_settle(500);
    EXPECT_NEAR(signal(exposed(281)), open / 32, open * 0.01) << "half closed: five stops";
    iris_settle(1000);
    EXPECT_LT(signal(exposed(281)), 0.01) << "closed: nothing but noise";
}

// A frame's picture rendered for the encoder frames after its own (a loaded host) is exposed
// through the iris of its frame, not through the blades as they stand by then.
TEST_F(ExposureStage, LateRenderedFrameShowsItsOwnFramesIris)
{
    const double open = signal(exposed(281));
    sim::iris_closing_set(500);
    for (uint64_t n = 2; n <= 41; ++n) sim::iris_frame_advance(n);
    EXPECT_NEAR(signal(exposed(281)), open, open * 0.01) << "frame 1, open";
    sim::FrameInfo later = exposed(281);
    later.frame = 41;
    EXPECT_NEAR(signal(later), open / 32, open * 0.01) << "frame 41, half closed";
}

TEST_F(ExposureStage, WdrFrameKeepsItsHighlightsInThePicturesRange)
{
    // Long frame 16 x the short one, the scene 4 x past the long frame's full scale.
    set([](sim::SceneParams &p) { p.lux = sim::kReferenceLux * 4; });
    const sim::FrameInfo f = exposed(2000, 0, 2, 125);
    // Two exposures share the frame: a line lasts half as long. 2000 lines are 35.6 ms.
    const double fused = 4 * sim::kSceneMeanReflectance * (2000 / (25.0 * 1125 * 2)) / 0.01;
    EXPECT_NEAR(signal(f), fused, fused * 0.05) << "statistics: the fused signal, unclipped";
    sim::LinearPicture pic;
    sim::picture_linear(f, {}, 64, 36, sim::kStageRaw + 1, pic);  // a picture, not statistics
    const float v = pic.g[static_cast<size_t>(18) * 64 + 32];
    EXPECT_GT(v, 0.5f);
    EXPECT_LT(v, 1.0f) << "compressed under full scale, not clipped";
}

TEST_F(ExposureStage, FrameWithoutSensorTimingPassesTheScene)
{
    EXPECT_NEAR(signal(frame()), sim::kSceneMeanReflectance, 0.005);
}

}  // namespace
