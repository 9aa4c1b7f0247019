#include "GroundTruth.h"
#include "transcription/ConfidenceAnalyzer.h"
#include "transcription/InstrumentClassifier.h"
#include "transcription/LocalTranscriber.h"
#include "transcription/MidiPostProcessor.h"
#include "transcription/OnsetDetector.h"
#include "transcription/TranscriptionEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kavrodaw::transcription
{
namespace
{
constexpr double rate = 44100.0;

/** A melody of sines with gaps, chords of three, or decaying noise hits, for the given length. */
juce::AudioBuffer<float> material (double seconds, InstrumentType kind)
{
    juce::AudioBuffer<float> b (1, (int) (seconds * rate));
    b.clear();
    juce::Random random (1);
    const int step = (int) (0.25 * rate);
    for (int start = 0, index = 0; start + step <= b.getNumSamples(); start += step, ++index)
    {
        const int length = (int) (0.2 * rate);
        for (int voice = 0; voice < (kind == InstrumentType::Polyphonic ? 3 : 1); ++voice)
        {
            const double hz = 220.0 * std::pow (2.0, ((index * 5 + voice * 4) % 24) / 12.0);
            for (int i = 0; i < length; ++i)
            {
                const float v = kind == InstrumentType::Percussive
                                    ? 0.7f * std::exp (-i / 800.0f) * (random.nextFloat() * 2.0f - 1.0f)
                                    : 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
                b.addSample (0, start + i, v);
            }
        }
    }
    return b;
}

std::vector<MidiNote> manyNotes (int count, unsigned seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<MidiNote> notes;
    for (int i = 0; i < count; ++i)
    {
        const float start = random.nextFloat() * 600.0f;
        notes.push_back ({ 36 + random.nextInt (48), start, start + 0.05f + random.nextFloat(), random.nextFloat(),
                           random.nextFloat() });
    }
    return notes;
}
} // namespace

static void PitchTrackerSixtySeconds (benchmark::State& state)
{
    const auto audio = material (60.0, InstrumentType::Monophonic);
    for (auto _ : state)
        benchmark::DoNotOptimize (PitchTracker::track (audio.getReadPointer (0), audio.getNumSamples(), rate, 2048, 256, 0.5f));
    state.counters["realtime_factor"] = benchmark::Counter (60.0, benchmark::Counter::kIsIterationInvariantRate
                                                                      | benchmark::Counter::kInvert);
}
BENCHMARK (PitchTrackerSixtySeconds)->Unit (benchmark::kMillisecond)->Iterations (2);

static void LocalTranscriberThreeMinutes (benchmark::State& state)
{
    const auto kind = (InstrumentType) state.range (0);
    const auto audio = material (180.0, kind);
    TranscriptionRequest request;
    for (auto _ : state)
        benchmark::DoNotOptimize (LocalTranscriber::transcribe (audio, rate, kind, request));
    state.counters["realtime_factor"] = benchmark::Counter (180.0, benchmark::Counter::kIsIterationInvariantRate
                                                                       | benchmark::Counter::kInvert);
}
BENCHMARK (LocalTranscriberThreeMinutes)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (1);

static void PostProcessTenThousandNotes (benchmark::State& state)
{
    TranscriptionResult base;
    base.notes = manyNotes (10000, 2);
    PostProcessConfig config;
    config.instrumentType = InstrumentType::Monophonic;
    config.quantization = true;
    for (auto _ : state)
    {
        auto r = base;
        MidiPostProcessor::process (r, config);
        benchmark::DoNotOptimize (r);
    }
}
BENCHMARK (PostProcessTenThousandNotes)->Unit (benchmark::kMillisecond);

static void MergeByConfidenceTenThousandNotes (benchmark::State& state)
{
    TranscriptionResult primary, secondary;
    primary.notes = manyNotes (10000, 3);
    secondary.notes = manyNotes (10000, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize (ConfidenceAnalyzer::mergeByConfidence (primary, secondary));
}
BENCHMARK (MergeByConfidenceTenThousandNotes)->Unit (benchmark::kMillisecond);

static void ClassifierTenSeconds (benchmark::State& state)
{
    const auto audio = material (10.0, InstrumentType::Polyphonic);
    for (auto _ : state)
        benchmark::DoNotOptimize (InstrumentClassifier::classify (audio, rate, 10.0f));
}
BENCHMARK (ClassifierTenSeconds)->Unit (benchmark::kMillisecond);

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}
} // namespace

/** Every ground-truth melody through the on-device path a Local job runs, with the three instrument
    hints a user can give (Monophonic, none, Polyphonic), scored note by note. Prints the table; the
    counters are the mean strict F1 of each hint and the CPU seconds per minute of audio.
*/
static void GroundTruthTable (benchmark::State& state)
{
    using namespace groundtruth;
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("kavro-ground-truth-" + juce::Uuid().toString());
    struct Row
    {
        Melody melody;
        juce::AudioBuffer<float> audio;
        double rate;
    };
    std::vector<Row> rows;
    for (const auto melody : allMelodies)
    {
        auto rendering = render (melody, scratch);
        if (rendering.audio.getNumSamples() == 0)
        {
            (void) scratch.deleteRecursively();
            state.SkipWithError (rendering.problem.toRawUTF8());
            return;
        }
        rows.push_back ({ melody, std::move (rendering.audio), rendering.sampleRate });
    }
    (void) scratch.deleteRecursively();

    const InstrumentType hints[] { InstrumentType::Monophonic, InstrumentType::Unknown, InstrumentType::Polyphonic };
    const char* hintNames[] { "Mono hint", "Auto", "Poly hint" };
    double cpu[3] {}, strictSum[3] {}, audioSeconds = 0.0;
    // With KAVRO_GROUND_TRUTH_NOTES set, every transcription's notes are printed too.
    const bool verbose = juce::SystemStats::getEnvironmentVariable ("KAVRO_GROUND_TRUTH_NOTES", {}).isNotEmpty();
    juce::String table;
    for (auto _ : state)
    {
        table = "| melody | notes | Mono hint strict/loose | Auto strict/loose (path) | Poly hint strict/loose "
                "| Auto CPU s per minute |\n|---|---|---|---|---|---|\n";
        for (const auto& row : rows)
        {
            audioSeconds += row.audio.getNumSamples() / row.rate;
            const auto played = notesOf (row.melody);
            table << "| " << nameOf (row.melody) << " | " << (int) played.size();
            double autoCpu = 0.0;
            for (int h = 0; h < 3; ++h)
            {
                TranscriptionRequest request;
                request.instrumentType = hints[h];
                const double before = threadCpuSeconds();
                const auto choice = TranscriptionEngine::chooseInstrument (row.audio, row.rate, request);
                const auto result = TranscriptionEngine::transcribeOnDevice (row.audio, row.rate, choice.type, request);
                const double spent = threadCpuSeconds() - before;
                cpu[h] += spent;
                if (h == 1)
                    autoCpu = spent;
                const auto s = score (played, result.notes);
                if (verbose)
                {
                    juce::String found;
                    for (const auto& n : result.notes)
                        found << n.note << "@" << juce::String (n.startTime, 3) << " ";
                    std::printf ("%s, %s: %s\n", nameOf (row.melody), hintNames[h], found.toRawUTF8());
                }
                strictSum[h] += s.strictF1();
                table << " | " << juce::String (s.strictF1(), 2) << " / " << juce::String (s.looseF1(), 2);
                if (h == 1)
                    table << " (" << instrumentLabel (choice.type) << " " << juce::String (choice.confidence, 2) << ")";
                if (row.melody == Melody::vibrato)
                    table << ", " << (int) result.notes.size() << " note(s)";
            }
            table << " | " << juce::String (autoCpu * 60.0 * row.rate / row.audio.getNumSamples(), 2) << " |\n";
        }
    }
    const double minutes = audioSeconds / 60.0;
    table << "| mean strict F1 | |";
    for (int h = 0; h < 3; ++h)
        table << " " << juce::String (strictSum[h] / (double) rows.size(), 2) << " |";
    table << " |\n| CPU s per minute of audio | |";
    for (int h = 0; h < 3; ++h)
        table << " " << juce::String (cpu[h] / minutes, 2) << " |";
    table << " |";
    std::printf ("\n%s\n", table.toRawUTF8());
    for (int h = 0; h < 3; ++h)
    {
        state.counters[juce::String (hintNames[h]).replaceCharacter (' ', '_').toStdString() + "_meanF1"] =
            strictSum[h] / (double) rows.size();
        state.counters[juce::String (hintNames[h]).replaceCharacter (' ', '_').toStdString() + "_cpu_s_per_min"] =
            cpu[h] / minutes;
    }
}
BENCHMARK (GroundTruthTable)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace kavrodaw::transcription
