#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/TempoMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kavrodaw::test
{
namespace one_pass
{
    /** Writes a stereo (or mono) 32-bit float WAV of noise at a rate and loads it. */
    juce::String writeNoise (EngineFixture& f, const juce::String& name, int channels, double fileRate, int length)
    {
        const auto file = f.appData.getRoot().getChildFile (name + ".wav");
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (31);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, (unsigned int) channels, 32, {}, 0));
        stream.release(); // the writer owns the stream now
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        writer.reset();
        EXPECT_TRUE (f.files.loadFile (file));
        return file.getFullPathName();
    }

    struct Meters
    {
        float prePeak[2], postPeak[2], preRms[2], postRms[2];

        explicit Meters (const TrackProcessor& p)
        {
            for (int c = 0; c < 2; ++c)
            {
                prePeak[c] = p.getPrePeakLevel (c);
                postPeak[c] = p.getPeakLevel (c);
                preRms[c] = p.getPreRMSLevel (c);
                postRms[c] = p.getRMSLevel (c);
            }
        }
    };
} // namespace one_pass

// Where a track's chain allows it, its block is mixed in one pass straight into its destination;
// what arrives there, and what its meters read, must be what the separate passes give: the same
// samples bit for bit (the same products, rounded the same way), the same peaks, the same RMS to
// float precision. Tracks the one pass cannot take are left to the separate passes untouched.
TEST (OnePassMix, GivesWhatTheSeparatePassesGive)
{
    using namespace one_pass;
    struct Case
    {
        const char* name;
        std::function<void (EngineFixture&, model::Track&, const juce::String& stereo, const juce::String& mono, const juce::String& other)> build;
        bool onePass;
    };

    const Case cases[] = {
        { "clip and fader gain, panned", [] (EngineFixture& f, model::Track& t, const juce::String& s, const juce::String&, const juce::String&)
          {
              t.setVolumeDb (-7.5f);
              t.setPan (0.3f);
              f.addAudioClip (t, s, 0.0, 1.0, -3.0f);
          }, true },
        { "back to back, a gap, odd starts", [] (EngineFixture& f, model::Track& t, const juce::String& s, const juce::String&, const juce::String&)
          {
              f.addAudioClip (t, s, 0.1, 0.4, 2.0f);
              f.addAudioClip (t, s, 0.4, 0.7, -1.0f);
              f.addAudioClip (t, s, 0.73, 1.2, 0.0f);
          }, true },
        { "mono source", [] (EngineFixture& f, model::Track& t, const juce::String&, const juce::String& m, const juce::String&)
          {
              t.setPan (-0.6f);
              f.addAudioClip (t, m, 0.0, 1.0, -6.0f);
          }, true },
        { "muted", [] (EngineFixture& f, model::Track& t, const juce::String& s, const juce::String&, const juce::String&)
          {
              t.setMuted (true);
              f.addAudioClip (t, s, 0.0, 1.0);
          }, true },
        { "another rate", [] (EngineFixture& f, model::Track& t, const juce::String&, const juce::String&, const juce::String& o)
          {
              f.addAudioClip (t, o, 0.0, 1.0);
          }, false },
        { "a fade in", [] (EngineFixture& f, model::Track& t, const juce::String& s, const juce::String&, const juce::String&)
          {
              auto& clip = f.addAudioClip (t, s, 0.0, 1.0);
              auto data = *clip.getAudioData();
              data.fadeInType = model::ClipFadeType::linear;
              data.fadeInLength = 0.25;
              clip.setAudioData (data);
          }, false },
        { "an insert", [] (EngineFixture& f, model::Track& t, const juce::String& s, const juce::String&, const juce::String&)
          {
              f.addAudioClip (t, s, 0.0, 1.0);
              f.addInsert (t, "gain:0.5");
          }, false },
        { "the high-pass filter on", [] (EngineFixture& f, model::Track& t, const juce::String& s, const juce::String&, const juce::String&)
          {
              f.addAudioClip (t, s, 0.0, 1.0);
              t.setFilterHPCutoff (120.0f);
          }, false },
    };

    constexpr int block = 500;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f (48000.0, block);
        auto& track = f.addTrack (model::TrackType::audio);
        const auto stereo = writeNoise (f, "stereo", 2, 48000.0, 48000);
        const auto mono = writeNoise (f, "mono", 1, 48000.0, 48000);
        const auto other = writeNoise (f, "other", 2, 44100.0, 44100);
        c.build (f, track, stereo, mono, other);
        f.rebuild();

        auto& p = *f.engine.getProcessors().front();
        const TimeMapping mapping { f.project.getTempoMap().getSnapshotRealtime() };
        const juce::ScopedNoDenormals noDenormals;
        double beat = 0.0;

        for (int b = 0; b < 64; ++b)
        {
            SCOPED_TRACE (b);
            const double end = mapping.advance (beat, block, 48000.0);
            juce::AudioBuffer<float> onePass (2, block), separate (2, block);
            onePass.clear();
            separate.clear();

            ASSERT_EQ (p.mixBlockInto (onePass, mapping, beat, end, block, true), c.onePass);
            if (! c.onePass)
            {
                EXPECT_TRUE (onePass.hasBeenCleared()) << "a refused block is left alone";
                break;
            }

            const Meters mixed (p);
            p.processSpan (separate, mapping, beat, end, block, true, nullptr, true);
            const Meters passes (p);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (onePass.getSample (ch, i), separate.getSample (ch, i)) << "channel " << ch << ", sample " << i;

                EXPECT_EQ (mixed.prePeak[ch], passes.prePeak[ch]);
                EXPECT_EQ (mixed.postPeak[ch], passes.postPeak[ch]);
                EXPECT_NEAR (mixed.preRms[ch], passes.preRms[ch], 1.0e-6f * passes.preRms[ch]);
                EXPECT_NEAR (mixed.postRms[ch], passes.postRms[ch], 1.0e-6f * passes.postRms[ch]);
            }
            beat = end;
        }
    }
}

// A track with inserts still reads its clips, applies its fader and pan and reads its pre-fader
// meters in one pass, into the block its inserts then take: into a cleared block that gives what
// the separate passes give (which a block not known to be cleared still takes), bit for bit.
TEST (OnePassMix, ATrackWithInsertsGetsItsClipsFaderAndPanInOnePass)
{
    using namespace one_pass;
    const std::vector<std::pair<const char*, std::function<void (EngineFixture&, model::Track&, const juce::String&)>>> cases {
        { "clip and fader gain, panned", [] (EngineFixture& f, model::Track& t, const juce::String& s)
          {
              t.setVolumeDb (-7.5f);
              t.setPan (0.3f);
              f.addAudioClip (t, s, 0.0, 1.0, -3.0f);
          } },
        { "back to back, a gap, odd starts", [] (EngineFixture& f, model::Track& t, const juce::String& s)
          {
              t.setPan (-1.0f);
              f.addAudioClip (t, s, 0.1, 0.4, 2.0f);
              f.addAudioClip (t, s, 0.4, 0.7, -1.0f);
              f.addAudioClip (t, s, 0.73, 1.2, 0.0f);
          } },
        { "a fade in (separate passes both times)", [] (EngineFixture& f, model::Track& t, const juce::String& s)
          {
              auto& clip = f.addAudioClip (t, s, 0.0, 1.0);
              auto data = *clip.getAudioData();
              data.fadeInType = model::ClipFadeType::linear;
              data.fadeInLength = 0.25;
              clip.setAudioData (data);
          } },
    };

    constexpr int block = 500;
    for (const auto& [name, build] : cases)
    {
        SCOPED_TRACE (name);
        EngineFixture f (48000.0, block);
        auto& track = f.addTrack (model::TrackType::audio);
        build (f, track, writeNoise (f, "stereo", 2, 48000.0, 48000));
        f.addInsert (track, "gain:0.5");
        f.rebuild();

        auto& p = *f.engine.getProcessors().front();
        const TimeMapping mapping { f.project.getTempoMap().getSnapshotRealtime() };
        const juce::ScopedNoDenormals noDenormals;
        double beat = 0.0;

        for (int b = 0; b < 64; ++b)
        {
            SCOPED_TRACE (b);
            const double end = mapping.advance (beat, block, 48000.0);
            juce::AudioBuffer<float> cleared (2, block), zeroed (2, block);
            cleared.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::clear (zeroed.getWritePointer (ch), block);
            ASSERT_FALSE (zeroed.hasBeenCleared());

            p.processSpan (cleared, mapping, beat, end, block, true, nullptr, true);
            const Meters inOnePass (p);
            p.processSpan (zeroed, mapping, beat, end, block, true, nullptr, true);
            const Meters passes (p);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (cleared.getSample (ch, i), zeroed.getSample (ch, i)) << "channel " << ch << ", sample " << i;

                EXPECT_EQ (inOnePass.prePeak[ch], passes.prePeak[ch]);
                EXPECT_EQ (inOnePass.postPeak[ch], passes.postPeak[ch]);
                EXPECT_NEAR (inOnePass.preRms[ch], passes.preRms[ch], 1.0e-6f * passes.preRms[ch]);
                EXPECT_NEAR (inOnePass.postRms[ch], passes.postRms[ch], 1.0e-6f * passes.postRms[ch]);
            }

            if (b == 10)
            {
                EXPECT_GT (passes.postPeak[0] + passes.postPeak[1], 0.0f) << "the track sounds";
            }
            beat = end;
        }
    }
}

// A clip's non-finite samples are made silent when its file is decoded and denormals flush to zero
// in the device callback: the one-pass mix lets neither reach the master or a meter, nor does the
// pass that takes the clips to a track's inserts.
TEST (OnePassMix, NonFiniteAndDenormalSamplesNeverReachTheMaster)
{
    for (const bool withInsert : { false, true })
    {
        SCOPED_TRACE (withInsert ? "through an insert" : "straight into the master");
        EngineFixture f (48000.0, 256);
        auto& track = f.addTrack (model::TrackType::audio);
        std::vector<float> samples (24000, 0.25f);
        samples[100] = std::numeric_limits<float>::quiet_NaN();
        samples[300] = std::numeric_limits<float>::infinity();
        samples[301] = -std::numeric_limits<float>::infinity();
        for (int i = 1000; i < 2000; ++i)
            samples[(size_t) i] = 1.0e-41f; // denormal
        f.addAudioClip (track, f.writeSamples ("hostile", samples), 0.0, 1.0);
        if (withInsert)
            f.addInsert (track, "gain:0.5");
        f.rebuild();
        play (f);

        auto& p = *f.engine.getProcessors().front();
        const TimeMapping mapping { f.project.getTempoMap().getSnapshotRealtime() };
        juce::AudioBuffer<float> probe (2, 256);
        probe.clear();
        ASSERT_EQ (p.mixBlockInto (probe, mapping, 0.0, mapping.advance (0.0, 256, 48000.0), 256, true), ! withInsert)
            << "only the track without inserts takes the one pass";

        const auto out = f.render (24000);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (size_t i = 0; i < out[(size_t) ch].size(); ++i)
                ASSERT_TRUE (std::isfinite (out[(size_t) ch][i])) << i;
            for (size_t i = 1000; i < 2000; ++i)
                ASSERT_EQ (out[(size_t) ch][i], 0.0f) << i;
            EXPECT_TRUE (std::isfinite (f.engine.getMasterPeakLevel (ch)));
            EXPECT_TRUE (std::isfinite (p.getPeakLevel (ch)));
            EXPECT_TRUE (std::isfinite (p.getPrePeakLevel (ch)));
        }
    }
}
} // namespace kavrodaw::test
