#include "app/Logger.h"
#include "engine/clips/AudioClipPlayer.h"
#include "engine/processors/PanLaw.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/realtime/RealtimeLog.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/LogLines.h"
#include "model/TempoMap.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kavrodaw::test
{
namespace clip_playback
{
    constexpr double rate = 48000.0;
    constexpr double samplesPerBeat = 24000.0; // 120 BPM at 48 kHz

    /** Writes white noise as a 32-bit float WAV (every sample survives) and loads it. */
    juce::String writeNoise (EngineFixture& f, const juce::String& name, double fileRate, int channels, int length, int seed)
    {
        const auto file = f.appData.getRoot().getChildFile (name + ".wav");
        (void) file.deleteFile();

        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, (unsigned int) channels, 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        stream.release(); // the writer owns the stream now
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        writer.reset();

        EXPECT_TRUE (f.files.loadFile (file));
        return file.getFullPathName();
    }

    /** The decoded samples the engine plays from. */
    const juce::AudioBuffer<float>& decoded (EngineFixture& f, const juce::String& path)
    {
        const auto* file = f.files.getFileInfo (path);
        jassert (file != nullptr);
        return file->buffer;
    }

    model::Clip& addClip (EngineFixture& f, model::Track& track, const juce::String& path, double startSample, double endSample,
                          double offsetSeconds, bool reversed = false)
    {
        auto& clip = f.addAudioClip (track, path, startSample / samplesPerBeat, endSample / samplesPerBeat);
        auto data = *clip.getAudioData();
        data.sourceOffset = offsetSeconds;
        data.reversed = reversed;
        clip.setAudioData (data);
        return clip;
    }

    /** Where a clip lies on the song's sample timeline and which source sample its k-th sample reads. */
    struct ExpectedClip
    {
        juce::int64 start, end;
        std::function<juce::int64 (juce::int64)> sourceIndex;
    };

    /** Counts output samples that differ in any way from source × pan gain. */
    int countMismatches (const std::vector<std::vector<float>>& out, const juce::AudioBuffer<float>& source,
                         const std::vector<ExpectedClip>& clips, const std::function<juce::int64 (juce::int64)>& songSampleAt)
    {
        float gains[2];
        panGains (0.0f, gains[0], gains[1]);

        int mismatches = 0;
        for (size_t n = 0; n < out[0].size(); ++n)
        {
            const auto song = songSampleAt ((juce::int64) n);
            float expected[2] = { 0.0f, 0.0f };
            for (const auto& clip : clips)
                if (song >= clip.start && song < clip.end)
                {
                    const auto index = clip.sourceIndex (song - clip.start);
                    for (int c = 0; c < 2; ++c)
                        expected[c] = source.getSample (juce::jmin (c, source.getNumChannels() - 1), (int) index) * gains[c];
                }

            for (int c = 0; c < 2; ++c)
                if (out[(size_t) c][n] != expected[c] && mismatches++ == 0)
                    ADD_FAILURE() << "first mismatch at output sample " << n << " (song sample " << song << "), channel " << c
                                  << ": " << out[(size_t) c][n] << " instead of " << expected[c];
        }
        return mismatches;
    }

    /** Catmull-Rom of a channel at a fractional position in double precision, neighbours clamped. */
    double referenceAt (const float* s, int length, double position)
    {
        const auto i = (int) std::floor (position);
        const double t = position - i;
        const auto at = [&] (int k) { return (double) s[juce::jlimit (0, length - 1, k)]; };
        const double p0 = at (i - 1), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
        return p1 + t * (0.5 * (p2 - p0) + t * ((p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) + t * (0.5 * (p3 - p0) + 1.5 * (p1 - p2))));
    }

// A noise file, so that a repeated or skipped sample can never pass unnoticed. Every
// clip at the source's own rate must reproduce its samples exactly (times the centre
// pan gain), whatever the block size and wherever blocks, clips and loops begin.
TEST (ClipPlayback, SameRateClipsPlayTheirSourceSampleForSample)
{
    struct Scenario
    {
        const char* name;
        int totalSamples;
        std::function<std::vector<ExpectedClip> (EngineFixture&, model::Track&, const juce::String&)> build;
        std::function<juce::int64 (juce::int64)> songSampleAt;
    };

    const auto straight = [] (juce::int64 n) { return n; };
    const auto forwardFrom = [] (juce::int64 offset) { return [offset] (juce::int64 k) { return offset + k; }; };

    const Scenario scenarios[] = {
        { "offsets, back to back, odd sample starts, reversed", 110000,
          [&] (EngineFixture& f, model::Track& t, const juce::String& path)
          {
              addClip (f, t, path, 12000, 36000, 0.25);         // starts inside a block, reads from 0.25 s
              addClip (f, t, path, 36000, 54000, 0.0);          // back to back with the first
              addClip (f, t, path, 54000, 72007, 1.0);          // and the next, ending on an odd sample
              addClip (f, t, path, 72007, 90001, 333.0 / rate); // odd start, odd offset
              addClip (f, t, path, 96000, 108000, 0.1, true);   // reversed: from sample 4800 + 12000 - 1 down
              return std::vector<ExpectedClip> { { 12000, 36000, forwardFrom (12000) },
                                                 { 36000, 54000, forwardFrom (0) },
                                                 { 54000, 72007, forwardFrom (48000) },
                                                 { 72007, 90001, forwardFrom (333) },
                                                 { 96000, 108000, [] (juce::int64 k) { return 16799 - k; } } };
          },
          straight },
        { "loop wrap", 150000,
          [&] (EngineFixture& f, model::Track& t, const juce::String& path)
          {
              auto& state = f.project.getTransportState();
              state.setLooping (true);
              state.setLoopStartBeat (6000 / samplesPerBeat);
              state.setLoopEndBeat (62400 / samplesPerBeat);
              addClip (f, t, path, 0, 24000, 0.0);
              addClip (f, t, path, 24000, 48000, 0.5);
              addClip (f, t, path, 48000, 72000, 0.0); // cut off by the loop end
              return std::vector<ExpectedClip> { { 0, 24000, forwardFrom (0) },
                                                 { 24000, 48000, forwardFrom (24000) },
                                                 { 48000, 72000, forwardFrom (0) } };
          },
          [] (juce::int64 n) { return n < 62400 ? n : 6000 + (n - 62400) % (62400 - 6000); } },
        { "tempo change", 210000,
          [&] (EngineFixture& f, model::Track& t, const juce::String& path)
          {
              // 120 BPM up to beat 4 (sample 96000), then 90 BPM: 32000 samples a beat.
              f.project.getTempoMap().addTempoChange ({ 4.0, 90.0, 4, 4 });
              f.addAudioClip (t, path, 3.0, 6.0);  // samples 72000 to 160000, across the change
              auto& second = f.addAudioClip (t, path, 6.0, 7.5); // 160000 to 208000
              auto data = *second.getAudioData();
              data.sourceOffset = 0.5;
              second.setAudioData (data);
              return std::vector<ExpectedClip> { { 72000, 160000, forwardFrom (0) }, { 160000, 208000, forwardFrom (24000) } };
          },
          straight },
    };

    for (const auto& scenario : scenarios)
    {
        for (const int blockSize : { 1, 64, 127, 512, 2048 })
        {
            SCOPED_TRACE (juce::String (scenario.name) + ", block " + juce::String (blockSize));
            EngineFixture f (rate, blockSize);
            auto& track = f.addTrack (model::TrackType::audio);
            const auto path = writeNoise (f, "noise", rate, 2, 96000, 11);
            const auto expected = scenario.build (f, track, path);
            f.rebuild();
            play (f);

            const auto out = f.render (scenario.totalSamples);
            EXPECT_EQ (countMismatches (out, decoded (f, path), expected, scenario.songSampleAt), 0);
        }
    }
}

// Playback keeps where a clip starts and ends in seconds for as long as the tempo map and the
// clips stay the same; a tempo change while playing moves the clip from the next block on.
TEST (ClipPlayback, ATempoChangeWhilePlayingMovesAClipItHadAlreadyPlaced)
{
    EngineFixture f (rate, 512);
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = writeNoise (f, "noise", rate, 2, 96000, 13);
    addClip (f, track, path, 48000, 96000, 0.0); // beats 2 to 4
    f.rebuild();
    play (f);

    const int changeAt = 48 * 512; // a block boundary before the clip
    auto out = f.render (changeAt);
    f.project.getTempoMap().setTempo (60.0);
    const auto rest = f.render (200000);
    for (size_t c = 0; c < out.size(); ++c)
        out[c].insert (out[c].end(), rest[c].begin(), rest[c].end());

    // From the change on a beat lasts 48000 samples: the clip's two beats start (2 - the beat
    // reached) beats after it.
    const auto start = changeAt + (juce::int64) std::llround ((2.0 - changeAt / samplesPerBeat) * rate);
    const std::vector<ExpectedClip> expected { { start, start + 96000, [] (juce::int64 k) { return k; } } };
    EXPECT_EQ (countMismatches (out, decoded (f, path), expected, [] (juce::int64 n) { return n; }), 0);
}

// Spans that cannot copy (another file rate, another speed, a stretched copy) are
// read by 4-point Catmull-Rom interpolation at positions counted in whole output
// samples. Stated tolerance: 1e-5 absolute on noise of amplitude 0.5 (-94 dB), the
// float rounding of the interpolation, not a sample's worth of drift.
TEST (ClipPlayback, OtherRatesAndSpeedsMatchTheReferenceInterpolation)
{
    struct Case
    {
        const char* name;
        double fileRate;
        double ratio;
        bool preservePitch;
        int semitones = 0;
    };

    const Case cases[] = {
        { "44.1 kHz file at 48 kHz", 44100.0, 1.0, false },
        { "varispeed ratio 2", 48000.0, 2.0, false },
        { "varispeed a fifth up", 48000.0, 1.0, false, 7 },
        { "pitch-preserving ratio 2", 48000.0, 2.0, true },
        { "pitch-preserving ratio 2 of a 44.1 kHz file", 44100.0, 2.0, true },
        // The copy is stretched by the ratio ÷ the pitch rate and read at the pitch rate.
        { "pitch-preserving ratio 1.2 an octave up", 48000.0, 1.2, true, 12 },
        { "pitch-preserving ratio 1 a fifth down of a 44.1 kHz file", 44100.0, 1.0, true, -7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f (rate, 512);
        auto& track = f.addTrack (model::TrackType::audio);
        const int length = (int) (c.fileRate * 4.0);
        const auto path = writeNoise (f, "noise", c.fileRate, 1, length, 5);

        auto& clip = f.addAudioClip (track, path, 1.0, 3.0); // samples 24000 to 72000
        auto data = *clip.getAudioData();
        data.timeStretchRatio = c.ratio;
        data.preservePitch = c.preservePitch;
        data.transposeSemitones = c.semitones;
        data.sourceOffset = 0.125;
        clip.setAudioData (data);
        f.rebuild();

        const auto& source = decoded (f, path);
        std::vector<float> reference (source.getReadPointer (0), source.getReadPointer (0) + length);
        const double pitch = std::pow (2.0, c.semitones / 12.0);
        double step = c.ratio * pitch * c.fileRate / rate;
        double base = 0.125 * c.fileRate;

        if (c.preservePitch)
        {
            // The stretched copy is built off the audio thread; wait for it, and check
            // the engine's copy against one made here.
            ASSERT_TRUE (f.engine.getStretchCache().waitUntilIdle (20000));
            const double copyRatio = c.ratio / pitch;
            const int stretchedLength = StretchCache::stretchedLength (length, copyRatio);
            std::vector<float> stretched ((size_t) stretchedLength);
            AudioClipPlayer::wsolaTimeStretch (reference.data(), length, stretched.data(), stretchedLength, c.fileRate);
            reference = std::move (stretched);
            step = pitch * c.fileRate / rate;
            base = 0.125 * c.fileRate / copyRatio;
        }

        play (f);

        // The interpolating path allocates nothing either.
        if (AllocationCounter::isAvailable())
        {
            f.device.runBlock();
            const ScopedAllocationCount allocations;
            for (int i = 0; i < 100; ++i)
                f.device.runBlock();
            EXPECT_EQ (allocations.get(), 0u);
            play (f);
        }

        const auto out = f.render (80000);

        float gains[2];
        panGains (0.0f, gains[0], gains[1]);
        double worst = 0.0;
        int checked = 0;
        for (int n = 0; n < 80000; ++n)
        {
            const double position = base + (n - 24000) * step;
            const bool sounds = n >= 24000 && n < 72000 && std::floor (position) < (double) reference.size();
            const double value = sounds ? referenceAt (reference.data(), (int) reference.size(), position) : 0.0;
            for (int ch = 0; ch < 2; ++ch)
                worst = std::max (worst, std::abs (out[(size_t) ch][(size_t) n] - value * gains[ch]));
            checked += sounds ? 1 : 0;
        }

        EXPECT_GT (checked, 40000);
        EXPECT_LT (worst, 1.0e-5);
    }
}

// Clips are found by search over their start-sorted list: a long clip that began
// long before the block still sounds beside later short ones, whatever order the
// track holds them in.
TEST (ClipPlayback, OverlappingClipsAddedOutOfOrderAllSound)
{
    EngineFixture f (rate, 512);
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = writeNoise (f, "noise", rate, 1, 96000, 3);
    addClip (f, track, path, 60000, 66000, 0.5);
    addClip (f, track, path, 30000, 36000, 0.25);
    addClip (f, track, path, 0, 90000, 0.0);
    f.rebuild();
    play (f);
    const auto out = f.render (96000);

    const auto& source = decoded (f, path);
    float left, right;
    panGains (0.0f, left, right);
    int mismatches = 0;
    for (int n = 0; n < 96000; ++n)
    {
        float sum = n < 90000 ? source.getSample (0, n) : 0.0f;
        if (n >= 30000 && n < 36000)
            sum += source.getSample (0, 12000 + n - 30000);
        if (n >= 60000 && n < 66000)
            sum += source.getSample (0, 24000 + n - 60000);
        mismatches += out[0][(size_t) n] != sum * left ? 1 : 0;
    }
    EXPECT_EQ (mismatches, 0);
}

// Where one clip ended at the beat the next began, each fading there over a take seam's 5 ms,
// the two fell silent together at the joint. Such fades now make the two overlap there, each
// reaching into its own file beyond its clip: one file cut in two plays straight through, and
// two files that hold audio past the joint (both, or only one) keep a steady level across it.
// Fades longer than a seam's, and files that hold nothing past the joint, play as they are.
TEST (ClipPlayback, ClipsMeetingWithASeamsFadesOverlapThereInsteadOfFallingSilent)
{
    constexpr int joint = 24000; // beat 1
    constexpr float level = 0.3f;
    const struct
    {
        const char* label;
        bool oneFile;             // else two files, each of a steady level
        int leftFileLength;       // samples; the left clip reads its file from 0 to the joint
        int rightOffset;          // samples; the right clip reads half a second of its file from there
        double fadeSeconds;
        bool overlaps;
    } cases[] = {
        { "one file cut in two", true, 48000, joint, 0.005, true },
        { "two files holding audio past the joint on both sides", false, 48000, 12000, 0.005, true },
        { "only the earlier file holding audio past it", false, 48000, 0, 0.005, true },
        { "only the later file holding audio before it", false, joint, 12000, 0.005, true },
        { "no audio past the joint in either file", false, joint, 0, 0.005, false },
        { "fades longer than a seam's", false, 48000, 12000, 0.05, false },
    };
    for (const auto& c : cases)
    {
        for (const int blockSize : { 64, 512 })
        {
            SCOPED_TRACE (juce::String (c.label) + ", block " + juce::String (blockSize));
            EngineFixture f (rate, blockSize);
            auto& track = f.addTrack (model::TrackType::audio);
            juce::String leftPath, rightPath;
            if (c.oneFile)
            {
                leftPath = rightPath = writeNoise (f, "noise", rate, 1, 96000, 5);
            }
            else
            {
                leftPath = f.writeSamples ("left", std::vector<float> ((size_t) c.leftFileLength, level));
                rightPath = f.writeSamples ("right", std::vector<float> ((size_t) (c.rightOffset + joint), level));
            }
            const double fadeBeats = c.fadeSeconds * 2.0;
            auto& leftClip = addClip (f, track, leftPath, 0, joint, 0.0);
            auto left = *leftClip.getAudioData();
            left.fadeOutLength = fadeBeats;
            left.fadeOutType = model::ClipFadeType::equalPower;
            leftClip.setAudioData (left);
            auto& rightClip = addClip (f, track, rightPath, joint, 2 * joint, c.rightOffset / rate);
            auto right = *rightClip.getAudioData();
            right.fadeInLength = fadeBeats;
            right.fadeInType = model::ClipFadeType::equalPower;
            rightClip.setAudioData (right);
            f.rebuild();
            play (f);
            const auto out = f.render (2 * joint);

            float centre[2];
            panGains (0.0f, centre[0], centre[1]);
            const auto& noise = decoded (f, leftPath);
            float worst = 0.0f;
            int worstAt = 0;
            for (int i = joint - 1200; i < joint + 1200; ++i) // 25 ms either side
            {
                const float expected = (c.oneFile ? noise.getSample (0, i) : level) * centre[0];
                if (const float d = std::abs (out[0][(size_t) i] - expected); d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
            }
            if (c.overlaps)
                EXPECT_LT (worst, 1.0e-5f) << "at sample " << worstAt << " (joint " << joint << ")";
            else
                EXPECT_LT (std::abs (out[0][(size_t) joint]), 1.0e-3f) << "the clips' own fades meet in silence at the joint";
        }
    }
}

// A source that is missing, loaded without samples or without a usable rate is
// silent and reported with what it lacked: three warnings, each telling its case.
TEST (ClipPlayback, EachKindOfMissingSourceIsReportedAsWhatItLacks)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    AudioClipPlayer player (track, f.files, f.project.getTempoMap());
    player.prepare (rate, 512);

    auto noSamples = std::make_shared<AudioFileManager::CachedFile>();
    noSamples->sampleRate = rate;
    auto noRate = std::make_shared<AudioFileManager::CachedFile>();
    noRate->buffer.setSize (1, 1000);
    noRate->buffer.clear();

    TrackRenderData data;
    for (const auto& [name, file] : { std::pair<const char*, std::shared_ptr<const AudioFileManager::CachedFile>> { "/gone.wav", nullptr },
                                      { "/empty.wav", noSamples },
                                      { "/rateless.wav", noRate } })
    {
        AudioClipRender clip;
        clip.startBeat = 0.0;
        clip.endBeat = 4.0;
        clip.data.sourceFilePath = name;
        clip.file = file;
        data.audioClips.push_back (clip);
        data.audioClipEndBound.push_back (4.0);
    }

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    LogLines log;
    RealtimeLog::getInstance().drain();
    player.process (buffer, data, 0.0, 512);
    player.process (buffer, data, 1.0, 512);
    RealtimeLog::getInstance().drain();

    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (player.getMissCount(), 6);
    EXPECT_EQ (log.count ("AudioClipPlayer: cache miss for \"/gone.wav\" buf=null info=null"), 1);
    EXPECT_EQ (log.count ("AudioClipPlayer: cache miss for \"/empty.wav\" buf=null info=yes"), 1);
    EXPECT_EQ (log.count ("AudioClipPlayer: cache miss for \"/rateless.wav\" buf=yes info=yes"), 1);
}
} // namespace clip_playback
} // namespace kavrodaw::test
