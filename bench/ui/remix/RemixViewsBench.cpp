#include <benchmark/benchmark.h>

#include "remix/ChordEngine.h"
#include "ui/Theme.h"
#include "ui/remix/RemixClipFiles.h"
#include "ui/remix/SCBassView.h"
#include "ui/remix/SCChordView.h"

#include <algorithm>

using namespace kavrodaw;

namespace
{
/** Sixteen bars: a chord every two beats, a bass note every eighth. */
std::vector<kavrodaw::remix::RevarevChord> sixteenBars()
{
    std::vector<kavrodaw::remix::RevarevChord> chords;
    for (int i = 0; i < 32; ++i)
        chords.push_back ({ (i * 7) % 12, static_cast<kavrodaw::music::ChordQuality> (i % 16), i % 3, 4, i * 2.0, 2.0 });
    return chords;
}

model::MidiClipData sixteenBarsOfBass()
{
    model::MidiClipData clip;
    for (int i = 0; i < 128; ++i)
    {
        model::MidiNote n;
        n.noteNumber = 28 + (i * 5) % 24;
        n.startBeat = i * 0.5;
        n.lengthBeats = 0.4;
        n.velocity = 0.5f + 0.5f * (float) (i % 2);
        clip.notes.push_back (n);
    }
    return clip;
}

/** The slowest of the timed runs, in milliseconds, beside the usual mean. */
void reportWorst (benchmark::State& state, std::vector<double>& millis)
{
    std::sort (millis.begin(), millis.end());
    if (! millis.empty())
        state.counters["worst_ms"] = millis.back();
}

template <typename View, typename Fill>
void paintSixteenBars (benchmark::State& state, Fill&& fill)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    View view;
    view.setSize (1440, 200);
    view.setNumBars (16);
    fill (view);
    std::vector<float> peaks (64);
    for (size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = (float) (i % 7) / 7.0f;
    view.setWaveformPeaks (peaks);
    view.setPlayheadPosition (0.4f);
    juce::Image image (juce::Image::ARGB, 1440, 200, true);
    std::vector<double> millis;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        millis.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    reportWorst (state, millis);
    ui::resetTheme();
}

/** Target: under 2 ms a paint. */
void chordViewPaint (benchmark::State& state)
{
    paintSixteenBars<ui::SCChordView> (state, [] (ui::SCChordView& v) { v.setProgression (sixteenBars()); });
}
BENCHMARK (chordViewPaint)->Unit (benchmark::kMillisecond)->Iterations (200);

/** Target: under 2 ms a paint. */
void bassViewPaint (benchmark::State& state)
{
    paintSixteenBars<ui::SCBassView> (state, [] (ui::SCBassView& v) { v.setBassNotes (sixteenBarsOfBass()); });
}
BENCHMARK (bassViewPaint)->Unit (benchmark::kMillisecond)->Iterations (200);

/** Target: 64 peaks of four minutes of stereo at 44.1 kHz in under 20 ms. */
void peaksOfFourMinutes (benchmark::State& state)
{
    juce::AudioBuffer<float> audio (2, 44100 * 240);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    std::vector<double> millis;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        benchmark::DoNotOptimize (ui::peaksFromAudioBuffer (audio, 64));
        millis.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    reportWorst (state, millis);
}
BENCHMARK (peaksOfFourMinutes)->Unit (benchmark::kMillisecond)->Iterations (30);

/** Target: a 16-bar chord clip written in under 5 ms. */
void writeSixteenBarClip (benchmark::State& state)
{
    const auto clip = kavrodaw::remix::ChordEngine::toMidiClipData (sixteenBars());
    const auto folder = juce::File::createTempFile ("remix-bench");
    folder.createDirectory();
    const auto file = folder.getChildFile ("sc_drag_chords.mid");
    std::vector<double> millis;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! ui::writeMidiClipDataToFile (clip, file, 120.0))
            state.SkipWithError ("the clip was not written");
        millis.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    reportWorst (state, millis);
    folder.deleteRecursively();
}
BENCHMARK (writeSixteenBarClip)->Unit (benchmark::kMillisecond)->Iterations (100);
} // namespace
