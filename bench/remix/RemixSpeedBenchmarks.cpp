// The remix engines against their time budgets: key detection on five minutes of stereo
// under 1 s, each transcriber on a four-minute stem under 4 s, the lane player's worst
// block (eight lanes, 512 frames) under 50 µs, sixteen bars of four-note chords through
// the Pad voice under 100 ms, a stop of a ten-minute analysis (reset or destruction) under
// 1 s. The player's worst block is the worst of each block's
// fastest pass: on a busy machine the slowest block of all is the machine's.

#include <benchmark/benchmark.h>

#include "engine/players/VeriZudozPlayer.h"
#include "key_detection/KeyDetector.h"
#include "remix/ChordEngine.h"
#include "remix/DrumTranscriber.h"
#include "remix/MelodicTranscriber.h"
#include "remix/RevarevEngine.h"
#include "remix/RevarevSynth.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

using namespace kavrodaw;
using namespace kavrodaw::revarev;
using namespace kavrodaw::music;
using namespace kavrodaw::remix;

namespace
{
constexpr double rate = 44100.0;

/** A busy signal: a chord's sines, a melody line and a noisy click every half second. */
juce::AudioBuffer<float> busySignal (double seconds, int channels)
{
    juce::AudioBuffer<float> audio (channels, (int) (seconds * rate));
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    const double notes[] { 261.63, 329.63, 392.0 };
    auto* out = audio.getWritePointer (0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        double s = 0.0;
        for (auto f : notes)
            s += 0.1 * std::sin (juce::MathConstants<double>::twoPi * f * t);
        const double melody = 440.0 * std::pow (2.0, (int (t * 4.0) % 8) / 12.0);
        s += 0.2 * std::sin (juce::MathConstants<double>::twoPi * melody * t);
        const double sinceClick = std::fmod (t, 0.5);
        s += sinceClick < 0.03 ? noise (random) * std::exp (-sinceClick * 100.0) : 0.0;
        out[i] = (float) s;
    }
    for (int c = 1; c < channels; ++c)
        audio.copyFrom (c, 0, audio, 0, 0, audio.getNumSamples());
    return audio;
}
} // namespace

void BM_KeyDetectorFiveMinutesStereo (benchmark::State& state)
{
    const auto audio = busySignal (300.0, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize (KeyDetector::detect (audio, rate));
}
BENCHMARK (BM_KeyDetectorFiveMinutesStereo)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_DrumTranscriberFourMinuteStem (benchmark::State& state)
{
    const auto audio = busySignal (240.0, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize (DrumTranscriber::transcribe (audio, rate, BeatInfo { 120.0f, 0.0f, true }));
}
BENCHMARK (BM_DrumTranscriberFourMinuteStem)->Unit (benchmark::kMillisecond)->Iterations (2);

void BM_MelodicTranscriberFourMinuteStem (benchmark::State& state)
{
    const auto audio = busySignal (240.0, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize (MelodicTranscriber::transcribe (audio, rate, BeatInfo { 120.0f, 0.0f, true }));
}
BENCHMARK (BM_MelodicTranscriberFourMinuteStem)->Unit (benchmark::kMillisecond)->Iterations (2);

/** Eight stereo lanes of unequal lengths, two soloed, one muted; the worst block of many. */
void BM_PlayerWorstBlockEightLanes (benchmark::State& state)
{
    VeriZudozPlayer player;
    for (int lane = 0; lane < VeriZudozPlayer::numLanes; ++lane)
    {
        auto audio = busySignal (20.0 + lane, 2);
        player.loadBuffer (lane, std::move (audio), rate);
        player.setVolume (lane, 0.7f);
    }
    player.play();
    juce::AudioBuffer<float> output (2, 512);
    constexpr int blocksPerPass = 2000; // 23 seconds of audio: every lane wraps around in a pass
    std::vector<double> times, fastestOfBlock ((size_t) blocksPerPass, 1.0e12);
    times.reserve (10000);
    for (auto _ : state)
    {
        // Every pass plays the same blocks from the start, each from memory (eight lanes of
        // 20 to 27 seconds outgrow the caches), so block i costs the player the same in each.
        player.setPosition (0.0);
        for (int i = 0; i < blocksPerPass; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            player.processBlock (output, 512);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            times.push_back (took.count());
            fastestOfBlock[(size_t) i] = std::min (fastestOfBlock[(size_t) i], took.count());
        }
    }
    std::sort (times.begin(), times.end());
    // On a shared machine the worst block of all is the machine's: the thread waits for a
    // core, or the host's timer interrupts it about once a millisecond (30 to 50 us, on a
    // different block in every pass). A cost of the player's own comes back in every pass
    // on the same block, so the worst of each block's fastest pass is the player's worst
    // block, the figure the target is for.
    state.counters["worst_block_us"] = times.back();
    state.counters["p999_block_us"] = times[times.size() * 999 / 1000];
    state.counters["median_block_us"] = times[times.size() / 2];
    state.counters["player_worst_block_us"] = *std::max_element (fastestOfBlock.begin(), fastestOfBlock.end());
}
BENCHMARK (BM_PlayerWorstBlockEightLanes)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_SynthSixteenBarsOfPadChords (benchmark::State& state)
{
    const auto progression = ChordEngine::getPreset (7, 0, kavrodaw::music::NoteScale::major, 16, 4.0);
    auto clip = ChordEngine::toMidiClipData (progression, VoicingSpread::Doubled); // four notes per chord
    for (auto _ : state)
        benchmark::DoNotOptimize (RevarevSynth::renderToBuffer (clip, 120.0, rate, 2, SynthPreset::Pad));
    state.counters["notes"] = (double) clip.notes.size();
}
BENCHMARK (BM_SynthSixteenBarsOfPadChords)->Unit (benchmark::kMillisecond)->Iterations (5);

/** Ten minutes of a chord being analysed, stopped 20 ms in: first by a reset, then by
    destroying the engine. The figure is the slower of the two stops. */
void BM_RevarevEngineStopsATenMinuteAnalysis (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui; // the engine posts its callbacks to the message thread
    const juce::TemporaryFile temp (".wav");
    {
        const auto audio = busySignal (600.0, 1);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (temp.getFile()), rate, 1, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            state.SkipWithError ("could not write the ten-minute WAV");
            return;
        }
    }
    AudioFileManager files;
    if (! files.loadFile (temp.getFile()))
    {
        state.SkipWithError ("could not load the ten-minute WAV");
        return;
    }

    double worstMs = 0.0;
    for (auto _ : state)
    {
        auto engine = std::make_unique<RevarevEngine> (files);
        engine->setSource (temp.getFile());
        juce::Thread::sleep (20);
        auto start = std::chrono::steady_clock::now();
        engine->reset();
        const std::chrono::duration<double, std::milli> resetTook = std::chrono::steady_clock::now() - start;

        engine->setSource (temp.getFile());
        juce::Thread::sleep (20);
        start = std::chrono::steady_clock::now();
        engine.reset();
        const std::chrono::duration<double, std::milli> destroyTook = std::chrono::steady_clock::now() - start;
        worstMs = std::max ({ worstMs, resetTook.count(), destroyTook.count() });
    }
    state.counters["worst_stop_ms"] = worstMs;
}
BENCHMARK (BM_RevarevEngineStopsATenMinuteAnalysis)->Unit (benchmark::kMillisecond)->Iterations (3);
