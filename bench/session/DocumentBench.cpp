// What saving and opening a song cost on the message thread, in songs of 1, 10 and 40 MIDI
// tracks, each with Kavro Sampler, an 8-bar pattern of 104 notes and four x42-eq inserts, every
// plug-in running in the session's engine (its record paired with the instance that plays it),
// as the window holds them. A save reads the song and each plug-in's state on the message thread
// and writes the file on the writer; BM_SaveWhole also waits for the file, and
// BM_FirstSaveAfterOpen saves right after the song's file was opened. An open reads the
// file, builds the song and its graph (the plug-ins made and started); the song it replaced goes
// afterwards, a few objects a turn (BM_ReleaseReplacedSong measures that).

#include "engine/support/FakeAudioIODevice.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "session/Session.h"
#include "support/TempAppData.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace
{
using namespace kavrodaw;

constexpr const char* x42EqUri = "http://gareus.org/oss/lv2/fil4#stereo";

/** A session over a fake device holding a song of n tracks, saved once to its own file. */
struct Song
{
    explicit Song (int tracks) : device (48000.0, 512, 0, 2)
    {
        session.startEngine (false);
        device.startWith (session.getAudioEngine());

        auto& manager = session.getPluginManager();
        juce::PluginDescription eq, sampler;
        if (auto* lv2 = manager.findFormat ("LV2"))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            lv2->findAllTypesForFile (found, x42EqUri);
            if (! found.isEmpty())
                eq = *found[0];
        }
        for (const auto& d : manager.getAllPlugins())
            if (d.name == "Kavro Sampler")
                sampler = d;
        if (eq.name.isEmpty() || sampler.name.isEmpty())
            return;
        manager.addPluginToKnownList (eq);

        const auto record = [] (const juce::PluginDescription& d)
        {
            return std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                         d.pluginFormatName);
        };
        auto& project = session.getProject();
        for (int t = 0; t < tracks; ++t)
        {
            auto* track = project.addTrack ("Track " + juce::String (t + 1), model::TrackType::midi);
            track->setInstrumentPlugin (record (sampler));
            for (int slot = 0; slot < 4; ++slot)
            {
                auto insert = record (eq);
                insert->setSlotIndex (slot);
                track->addPlugin (std::move (insert));
            }
            model::TimeRange range;
            range.endBeat = 32.0;
            auto clip = std::make_unique<model::Clip> ("Pattern", model::ClipType::midi, range);
            auto& notes = clip->getOrCreateMidiData();
            for (int n = 0; n < 104; ++n)
                (void) notes.addNote ({ 36 + (n * 7) % 48, 0.7f, 0.3 * n, 0.25, 1 });
            track->addClip (std::move (clip));
        }
        auto& documents = session.getDocuments();
        documents.rebuildEngine();
        file = appData.getRoot().getChildFile ("Song " + juce::String (tracks) + ".kdaw");
        ready = project.getNumTracks() == tracks && documents.saveAs (file);
    }

    ~Song() { session.getAudioEngine().audioDeviceStopped(); }

    test::TempAppData appData;
    Session session;
    test::FakeAudioIODevice device;
    juce::File file;
    bool ready = false;
};

Song* songOf (int tracks)
{
    // The plug-ins are made once per size. Left to the end of the process: they must not
    // outlive the framework, which goes when main returns.
    static auto& songs = *new std::map<int, std::unique_ptr<Song>>();
    auto& song = songs[tracks];
    if (song == nullptr)
        song = std::make_unique<Song> (tracks);
    return song->ready ? song.get() : nullptr;
}

/** A change the save takes in: the first track's level. */
void edit (Song& song, int i)
{
    song.session.getProject().getTrackByIndex (0)->setVolumeDb (i % 2 == 0 ? -6.0f : -3.0f);
    song.session.getProject().markDirty();
}

/** The message thread's part of a save (Ctrl+S): the read of the song and its plug-ins. */
void BM_SaveOnTheMessageThread (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    auto& documents = song->session.getDocuments();
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        edit (*song, ++i);
        state.ResumeTiming();
        const bool started = documents.saveInBackground() != nullptr;
        state.PauseTiming();
        documents.waitForSaves();
        if (! started || song->session.getProject().isDirty())
            state.SkipWithError ("the save failed");
        state.ResumeTiming();
    }
    state.counters["bytes"] = (double) song->file.getSize();
}

/** The message thread's part of the first save after the song's file was opened (Ctrl+S right
    after an open): every plug-in still holds the state it was given from the file. Each open
    is left out of the time. */
void BM_FirstSaveAfterOpen (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    auto& documents = song->session.getDocuments();
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (documents.open (song->file) != DocumentService::OpenResult::opened)
            state.SkipWithError ("the open failed");
        edit (*song, ++i);
        state.ResumeTiming();
        const bool started = documents.saveInBackground() != nullptr;
        state.PauseTiming();
        documents.waitForSaves();
        if (! started || song->session.getProject().isDirty())
            state.SkipWithError ("the save failed");
        state.ResumeTiming();
    }
}

/** A whole save, the file written and the song marked saved. */
void BM_SaveWhole (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        edit (*song, ++i);
        state.ResumeTiming();
        if (! song->session.getDocuments().save())
            state.SkipWithError ("the save failed");
    }
}

/** Opening the song's file again over itself: read, song built, graph rebuilt. The song it
    replaced goes on later turns of the message loop, outside the measure. */
void BM_Open (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    for (auto _ : state)
    {
        if (song->session.getDocuments().open (song->file) != DocumentService::OpenResult::opened)
            state.SkipWithError ("the open failed");
        state.PauseTiming();
        song->session.getReleaseQueue().releaseAll();
        state.ResumeTiming();
    }
}

/** File > New Project over the song (opened again, outside the measure, before each). */
void BM_NewProject (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    auto& documents = song->session.getDocuments();
    for (auto _ : state)
    {
        state.PauseTiming();
        if (documents.open (song->file) != DocumentService::OpenResult::opened)
            state.SkipWithError ("the open failed");
        song->session.getReleaseQueue().releaseAll();
        state.ResumeTiming();
        if (! documents.newProject())
            state.SkipWithError ("the new project failed");
        state.PauseTiming();
        song->session.getReleaseQueue().releaseAll();
        state.ResumeTiming();
    }
}

/** Letting go of the song an open replaced, turn by turn: the whole release, with the number
    of turns and the longest turn as counters. */
void BM_ReleaseReplacedSong (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    auto& queue = song->session.getReleaseQueue();
    int turns = 0;
    double longestMs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (song->session.getDocuments().open (song->file) != DocumentService::OpenResult::opened)
            state.SkipWithError ("the open failed");
        turns = 0;
        state.ResumeTiming();
        while (queue.getNumPending() > 0)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            if (queue.releaseTurn() == 0)
                break;
            longestMs = juce::jmax (longestMs, juce::Time::getMillisecondCounterHiRes() - started);
            ++turns;
        }
    }
    state.counters["turns"] = turns;
    state.counters["longest_turn_ms"] = longestMs;
}

/** The part of a save that reads the plug-ins: each one's state taken once. */
void BM_PlugInStatesRead (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    for (auto _ : state)
        song->session.getAudioEngine().syncTrackPluginStatesToModel();
}

/** The part of an open that reads the file and builds the song, without its graph. */
void BM_OpenReadAndBuildOnly (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    for (auto _ : state)
    {
        model::Project read;
        if (! read.load (song->file))
            state.SkipWithError ("the read failed");
    }
}

/** The message thread's longest hold while the song's file opens over itself, from the open's
    start until the song is whole (its plug-ins made in steps, as File > Open makes them): the
    open as one call on the message thread (second argument 0) or with its file read in the
    background (1). The loop is turned one round at a time, each round timed: the longest is
    the longest the window could not take in a click or a key. */
void BM_OpenLongestHold (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    const bool inBackground = state.range (1) != 0;
    auto& documents = song->session.getDocuments();
    auto* messages = juce::MessageManager::getInstance();
    double longestMs = 0.0, sumMs = 0.0;
    for (auto _ : state)
    {
        bool whole = false, failed = false;
        juce::MessageManager::callAsync ([&]
        {
            const auto whenWhole = [&whole] { whole = true; };
            if (inBackground)
                documents.openInBackground (song->file, false, whenWhole,
                                            [&failed] (DocumentService::OpenResult r) { failed = r != DocumentService::OpenResult::opened; });
            else
                failed = documents.open (song->file, false, whenWhole) != DocumentService::OpenResult::opened;
        });
        double longest = 0.0;
        while (! whole && ! failed)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            messages->runDispatchLoopUntil (0); // one round
            longest = juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - started);
        }
        state.PauseTiming();
        if (failed)
            state.SkipWithError ("the open failed");
        longestMs = juce::jmax (longestMs, longest);
        sumMs += longest;
        song->session.getReleaseQueue().releaseAll();
        state.ResumeTiming();
    }
    state.counters["longest_hold_ms"] = longestMs;
    state.counters["mean_longest_hold_ms"] = state.iterations() > 0 ? sumMs / (double) state.iterations() : 0.0;
}

BENCHMARK (BM_SaveOnTheMessageThread)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond);
// Each iteration opens the song first: a few are enough.
BENCHMARK (BM_FirstSaveAfterOpen)->Arg (1)->Arg (10)->Arg (40)->Iterations (12)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveWhole)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Open)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond);
// Each iteration opens the song first, outside the measure: a few iterations, not a second of them.
BENCHMARK (BM_NewProject)->Arg (1)->Arg (10)->Arg (40)->Iterations (8)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReleaseReplacedSong)->Arg (1)->Arg (10)->Arg (40)->Iterations (8)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PlugInStatesRead)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenReadAndBuildOnly)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond);
// Each iteration makes every plug-in of the song again: a few are enough.
BENCHMARK (BM_OpenLongestHold)->Args ({ 40, 0 })->Args ({ 40, 1 })->Iterations (8)->Unit (benchmark::kMillisecond);
} // namespace
