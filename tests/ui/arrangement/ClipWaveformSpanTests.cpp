#include "ArrangementTestFixture.h"

#include "model/TempoMap.h"
#include "ui/arrangement/ClipWaveformSpan.h"

namespace kavrodaw::ui
{
namespace
{
/** A 4 s mono file at 48 kHz holding one level throughout. */
juce::File writeLevelFile (const juce::File& folder, const juce::String& name, float level)
{
    constexpr double rate = 48000.0;
    const auto numSamples = juce::roundToInt (4.0 * rate);
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, level);
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
        return {};
    return file;
}

/** The view of one audio track holding a 4 s clip dropped at 128 BPM (8.53 beats, not
    beat-matched), after the tempo went to 100 BPM. */
struct TempoChangedClip
{
    explicit TempoChangedClip (const juce::File& source)
    {
        f.project->getTempoMap().setTempo (128.0);
        auto& track = f.addTrack ("Drums", model::TrackType::audio, 100);
        auto* clip = test::addClip (track, "Loop", model::ClipType::audio, 0.0, 4.0 * 128.0 / 60.0);
        clip->setColor (juce::Colour (0xffe0564b));
        clip->getOrCreateAudioData().sourceFilePath = source.getFullPathName();
        f.project->getTempoMap().setTempo (100.0);

        ArrangementViewInspector (*f.view).setZoom (60.0, 0.0);
        f.view->layoutTimelineScrollbars();
        f.view->rebuildClipThumbnails();
    }

    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
        juce::Graphics g (image);
        f.view->paint (g);
        return image;
    }

    test::ArrangementFixture f;
};
} // namespace

TEST (ClipWaveformSpan, ThePlayedPartOfTheFileAndWhereItPlays)
{
    struct Case
    {
        const char* label;
        double tempo, clipBeats, offsetSeconds, stretch;
        int transpose;
        bool keepPitch;
        double sourceEnd, endBeat;
    };
    // A 4 s file; the clip starts at beat 2.
    const Case cases[] = {
        { "dropped at 128 BPM, played at 100: the audio ends 1.12 s early", 100.0, 8.5333333, 0.0, 1.0, 0, false, 4.0, 2.0 + 4.0 * 100.0 / 60.0 },
        { "a clip shorter than its file plays to its end", 120.0, 4.0, 0.5, 1.0, 0, false, 2.5, 6.0 },
        { "stretched to fit: the file fills the clip", 100.0, 8.5333333, 0.0, 4.0 / (8.5333333 * 0.6), 0, true, 4.0, 10.5333333 },
        { "an octave up without keeping the pitch plays twice as fast", 120.0, 8.0, 0.0, 1.0, 12, false, 4.0, 6.0 },
        { "an octave up keeping the pitch of a stretch plays at the stretch", 120.0, 8.0, 0.0, 0.5, 12, true, 2.0, 10.0 },
        { "an octave up keeping the pitch unstretched keeps its speed", 120.0, 8.0, 0.0, 1.0, 12, true, 4.0, 10.0 },
        { "an offset past the file's end plays nothing", 120.0, 4.0, 5.0, 1.0, 0, false, 5.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        model::TempoMap tempo;
        tempo.setTempo (c.tempo);
        model::AudioClipData audio;
        audio.sourceOffset = c.offsetSeconds;
        audio.timeStretchRatio = c.stretch;
        audio.transposeSemitones = c.transpose;
        audio.preservePitch = c.keepPitch;

        const auto span = ClipWaveformSpan::of (audio, { 2.0, 0, 2.0 + c.clipBeats, 0 }, tempo, 4.0);
        EXPECT_NEAR (span.sourceStartSeconds, juce::jmin (c.offsetSeconds, c.sourceEnd), 1.0e-9);
        EXPECT_NEAR (span.sourceEndSeconds, c.sourceEnd, 1.0e-6);
        EXPECT_NEAR (span.startBeat, 2.0, 1.0e-9);
        EXPECT_NEAR (span.endBeat, c.endBeat, 1.0e-6);
    }
}

// After the tempo change the clip keeps its 8.53 beats while its 4 s of audio end at
// beat 6.67: the painted waveform stops there, where the sound stops.
TEST (ClipWaveformSpan, TheWaveformIsPaintedWhereTheAudioPlaysAfterATempoChange)
{
    test::ScopedTheme theme ("dark", 1.0f);
    const auto folder = juce::File::createTempFile ("kavro-waveform-span");
    const auto loud = writeLevelFile (folder, "loud.wav", 0.5f);
    const auto silent = writeLevelFile (folder, "silent.wav", 0.0f);
    ASSERT_TRUE (loud.existsAsFile());
    ASSERT_TRUE (silent.existsAsFile());

    // The same clip over a silent file paints everything but the waveform.
    TempoChangedClip withWave (loud), withoutWave (silent);
    const auto a = withWave.paint();
    const auto b = withoutWave.paint();

    int lastWaveColumn = -1;
    const auto& view = *withWave.f.view;
    const int top = view.trackYStart (0), bottom = top + 100;
    for (int x = 0; x < a.getWidth(); ++x)
        for (int y = juce::jmax (0, top); y < juce::jmin (a.getHeight(), bottom); ++y)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                lastWaveColumn = x;

    const double playedEndBeat = 4.0 * 100.0 / 60.0;
    ASSERT_GT (lastWaveColumn, view.xAtBeat (1.0));
    EXPECT_NEAR (lastWaveColumn, view.xAtBeat (playedEndBeat), 4) << "clip end at x " << view.xAtBeat (4.0 * 128.0 / 60.0);
    folder.deleteRecursively();
}
} // namespace kavrodaw::ui
