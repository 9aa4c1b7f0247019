#include "engine/support/FakeAudioIODevice.h"
#include "ui/editor/MainEditorMediaOps.h"
#include "model/MidiClipData.h"
#include "model/PluginState.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/editor/MainEditor.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"
#include "BenchEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>
#include <limits>

namespace kavrodaw::test
{
namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

    /** An editor on a fake 48 kHz device (started by hand: the engine takes its rate). */
    struct Rig
    {
        Rig()
        {
            ui::resetTheme();
            editor = makeBenchEditor();
            pumpFor (50);
        }

        ~Rig()
        {
            editor->getAudioEngine().audioDeviceStopped();
            editor.reset();
            ui::resetTheme();
        }

        void start() { device.startWith (editor->getAudioEngine()); }

        /** An instrument track of the stock synth playing a four-note chord on every beat. */
        model::Track& chordTrack (double seconds)
        {
            auto& project = editor->getProject();
            auto* track = project.addTrack ("Chords", model::TrackType::instrument);
            track->setInstrumentPlugin (std::make_unique<model::PluginState> ("kavro.stock.synth", "ZOVad", "KavroInternal"));
            const double beats = seconds * 2.0; // 120 BPM
            model::MidiClipData notes;
            for (double b = 0.0; b < beats; b += 1.0)
                for (int n : { 48, 55, 60, 64 })
                    notes.notes.push_back ({ n, 0.7f, b, 0.9, 1 });
            model::Clip clip ("Chords", model::ClipType::midi, { 0.0, 0, beats, 0 });
            clip.setMidiData (notes);
            track->addClip (std::make_unique<model::Clip> (clip));
            editor->getSession().getInstruments().ensureLoaded (*track);
            editor->rebuildEngineAfterProjectChange();
            return *track;
        }

        /** An audio track playing a loop of noise for the given time. */
        model::Track& noiseTrack (const juce::String& name, double seconds)
        {
            if (loop == juce::File())
            {
                loop = appData.getRoot().getChildFile ("loop.wav");
                juce::AudioBuffer<float> buffer (2, 4 * 48000);
                juce::Random random (3);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (loop.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
                writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            }
            editor->getSession().getFileManager().loadFile (loop);
            auto* track = editor->getProject().addTrack (name, model::TrackType::audio);
            for (double b = 0.0; b < seconds * 2.0; b += 8.0)
            {
                model::Clip clip ("loop", model::ClipType::audio, { b, 0, b + 8.0, 0 });
                model::AudioClipData audio;
                audio.sourceFilePath = loop.getFullPathName();
                clip.setAudioData (audio);
                track->addClip (std::make_unique<model::Clip> (clip));
            }
            return *track;
        }

        TempAppData appData;
        FakeAudioIODevice device { 48000.0, 512 };
        std::unique_ptr<ui::MainEditor> editor;
        juce::File loop;
    };
} // namespace

/** 180 s of four-note chords through the stock synth at 48 kHz: the render-to-new-track
    job (worker thread, progress posted per block, the new track and clip) against the
    bare bounce of the same range on the calling thread. Reports the job's share over
    the bare bounce ("added", target under 5 %) and the longest the message thread went
    without turning while the job ran ("stall_ms", target at most 20 ms). The two take
    turns three times and the fastest of each is compared: one pair alone moves by tens
    of percent with whatever else the machine is doing.
*/
/** CPU seconds used so far by every thread of the process. */
static double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Page faults taken so far by the process (each costs a trap, dearly on a virtual machine). */
static long processPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

static void TrackRenderJobAgainstTheBareBounce (benchmark::State& state)
{
    Rig rig;
    auto& track = rig.chordTrack (180.0);
    rig.start();
    const auto file = rig.appData.getRoot().getChildFile ("bare.wav");
    double bare = std::numeric_limits<double>::max(), job = std::numeric_limits<double>::max(), stallMs = 0.0;
    double bareCpu = std::numeric_limits<double>::max(), jobCpu = std::numeric_limits<double>::max();
    long bareFaults = 0, jobFaults = 0;
    for (auto _ : state)
    {
        auto cpu0 = processCpuSeconds();
        auto faults0 = processPageFaults();
        auto t0 = Clock::now();
        const bool ok = rig.editor->getAudioEngine().bounceToFile (file, model::TimeRange { 0.0, 0, 360.0, 0 }, 48000.0, 24, "WAV", {},
                                                                   nullptr, false, track.getId());
        bare = std::min (bare, secondsSince (t0));
        bareCpu = std::min (bareCpu, processCpuSeconds() - cpu0);
        bareFaults = processPageFaults() - faults0;

        cpu0 = processCpuSeconds();
        faults0 = processPageFaults();
        t0 = Clock::now();
        rig.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (track);
        auto last = Clock::now();
        while (rig.editor->getFeatures().media().isMidiRenderInProgress())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            const auto now = Clock::now();
            stallMs = std::max (stallMs, std::chrono::duration<double, std::milli> (now - last).count());
            last = now;
        }
        job = std::min (job, secondsSince (t0));
        jobCpu = std::min (jobCpu, processCpuSeconds() - cpu0);
        jobFaults = processPageFaults() - faults0;
        if (! ok || rig.editor->getProject().getNumTracks() != 2)
            state.SkipWithError ("a render failed");
        rig.editor->getUndoManager().undo();
        rig.editor->getUndoManager().undo();
    }
    state.counters["bare_s"] = bare;
    state.counters["job_s"] = job;
    state.counters["added"] = bare > 0.0 ? job / bare - 1.0 : 0.0;
    state.counters["stall_ms"] = stallMs;
    // The work the job adds, all threads counted (the message thread's turns included).
    state.counters["bare_cpu_s"] = bareCpu;
    state.counters["job_cpu_s"] = jobCpu;
    state.counters["added_cpu"] = bareCpu > 0.0 ? jobCpu / bareCpu - 1.0 : 0.0;
    // Of the last turn: the job keeps its render in memory for the file cache.
    state.counters["bare_faults"] = (double) bareFaults;
    state.counters["job_faults"] = (double) jobFaults;
}
BENCHMARK (TrackRenderJobAgainstTheBareBounce)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One track of 180 s to a 24-bit file at 48 kHz through the bounce: WAV (0), AIFF (1),
    FLAC (2). Reports the realtime factor (target for WAV: at least 150x).
*/
static void BounceOneTrackToEachFormat (benchmark::State& state)
{
    static const char* const formats[] = { "WAV", "AIFF", "FLAC" };
    const auto* format = formats[state.range (0)];
    Rig rig;
    auto& track = rig.noiseTrack ("Noise", 180.0);
    rig.editor->rebuildEngineAfterProjectChange();
    const auto file = rig.appData.getRoot().getChildFile ("out");
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        if (! rig.editor->getAudioEngine().bounceToFile (file, model::TimeRange { 0.0, 0, 360.0, 0 }, 48000.0, 24, format, {}, nullptr,
                                                         false, track.getId()))
            state.SkipWithError ("the bounce failed");
        seconds = secondsSince (t0);
    }
    state.SetLabel (format);
    state.counters["realtime_x"] = seconds > 0.0 ? 180.0 / seconds : 0.0;
}
BENCHMARK (BounceOneTrackToEachFormat)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

/** 16 tracks of 60 s: the bounce body with stems (16 stems in one pass, then the mix)
    against the mix alone. Reports the ratio (target at most 3x). Argument 0: audio
    tracks playing a sample, where rendering costs next to nothing and the sixteen
    files to write (and sync) are the work; argument 1: the stock synth on every track,
    where rendering is most of it, as in a song.
*/
static void StemsPlusMixAgainstTheMix (benchmark::State& state)
{
    Rig rig;
    const bool synths = state.range (0) == 1;
    for (int i = 0; i < 16; ++i)
    {
        if (synths)
            rig.chordTrack (60.0).setName ("Synth " + juce::String (i + 1));
        else
            rig.noiseTrack ("Track " + juce::String (i + 1), 60.0);
    }
    rig.editor->rebuildEngineAfterProjectChange();
    const auto folder = rig.appData.getRoot().getChildFile ("stems");
    folder.createDirectory();

    ui::detail::BounceDialogResult answer;
    answer.format = "WAV";
    answer.sampleRate = 48000.0;
    answer.bitDepth = 24;
    answer.normalize = false;
    answer.range = model::TimeRange { 0.0, 0, 120.0, 0 };
    answer.outputFile = folder.getChildFile ("mix.wav");
    std::vector<std::pair<juce::Uuid, juce::String>> tracks;
    for (const auto& t : rig.editor->getProject().getTracks())
        tracks.emplace_back (t->getId(), t->getName());
    const auto stems = ui::detail::planBounceStems (answer.outputFile, answer.format, tracks);

    ui::detail::BounceCalls calls;
    calls.render = [&] (const juce::File& file, std::optional<juce::Uuid> id, std::function<void (double)> progress, std::atomic<bool>* cancel)
    {
        return rig.editor->getAudioEngine().bounceToFile (file, answer.range, answer.sampleRate, answer.bitDepth, answer.format,
                                                         std::move (progress), cancel, answer.normalize, id);
    };
    calls.renderStems = [&] (const std::vector<ui::detail::BounceStem>& all, std::function<void (double)> progress, std::atomic<bool>* cancel)
    {
        std::vector<AudioEngine::StemTarget> targets;
        for (const auto& stem : all)
            targets.push_back ({ stem.trackId, stem.file });
        return rig.editor->getAudioEngine().bounceStemsToFiles (targets, answer.range, answer.sampleRate, answer.bitDepth, answer.format,
                                                                std::move (progress), cancel, answer.normalize);
    };
    calls.setProgress = [] (double) {};
    calls.setStatus = [] (const juce::String&) {};
    calls.shouldExit = [] { return false; };

    double mix = 0.0, all = 0.0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        auto mixOnly = answer;
        mixOnly.stems = false;
        bool ok = ui::detail::runBounce (mixOnly, stems, calls);
        mix = secondsSince (t0);
        t0 = Clock::now();
        answer.stems = true;
        ok = ui::detail::runBounce (answer, stems, calls) && ok;
        all = secondsSince (t0);
        if (! ok)
            state.SkipWithError ("a bounce failed");
    }
    state.counters["mix_s"] = mix;
    state.counters["stems_and_mix_s"] = all;
    state.counters["ratio"] = mix > 0.0 ? all / mix : 0.0;
}
BENCHMARK (StemsPlusMixAgainstTheMix)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace kavrodaw::test
