#include "engine/analysis/MasterAnalyzer.h"
#include "engine/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::test
{
TEST (MasterAnalyzerInEngine, MeasuresTheMasterOutputAndResetsWithTheMeters)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("tone", 1000.0, 4.0, 0.5f, 2), 0.0, 8.0);
    f.rebuild();
    play (f);

    auto& analyzer = f.engine.getMasterAnalyzer();
    EXPECT_EQ (analyzer.getSampleRate(), 48000.0);
    const analysis::MasterAnalyzer::ScopedReader shown (analyzer, analysis::MasterAnalyzer::Reading::truePeak);

    const auto out = f.render (48000);
    const float outPeak = peakOf (out[0], 0, out[0].size());
    ASSERT_GT (outPeak, 0.1f);

    // The analyser hears what the device was given: its true peak sits at the
    // output's sample peak (a 1 kHz tone at 48 kHz loses little between samples).
    EXPECT_NEAR (analyzer.getTruePeakMax (0), outPeak, 0.01f * outPeak);
    EXPECT_GT (analyzer.getMomentaryLufs(), -30.0f);
    EXPECT_NEAR (analyzer.getCorrelation(), 1.0f, 1e-3f);

    analyzer.pollUIUpdate();
    EXPECT_NEAR (analyzer.getIntegratedLufs(), analyzer.getMomentaryLufs(), 0.2f);

    f.engine.resetMasterMaxPeak();
    EXPECT_EQ (analyzer.getTruePeakMax (0), 0.0f);
    EXPECT_EQ (analyzer.getTruePeakMax (1), 0.0f);
}
} // namespace kavrodaw::test
