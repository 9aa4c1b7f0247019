#include "model/Project.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw::model;

namespace
{
constexpr int numTracks = 200;
constexpr int midiClipsPerTrack = 40;
constexpr int notesPerClip = 500;
constexpr int audioClipsPerTrack = 20;
constexpr int numLanes = 30;
constexpr int pointsPerLane = 2000;

/** The large session of the autosave budget: 200 tracks, each with 40 MIDI
    clips of 500 notes and 20 audio clips, and 30 automation lanes of 2000 points.
*/
std::unique_ptr<Project> makeLargeProject()
{
    auto p = std::make_unique<Project> ("Large");
    juce::Random random (42);

    for (int t = 0; t < numTracks; ++t)
    {
        auto* track = p->addTrack ("Track " + juce::String (t), TrackType::instrument);

        for (int c = 0; c < midiClipsPerTrack; ++c)
        {
            auto clip = std::make_unique<Clip> ("Midi " + juce::String (c), ClipType::midi,
                                                TimeRange { c * 16.0, 0, c * 16.0 + 16.0, 0 });
            auto& data = clip->getOrCreateMidiData();
            for (int n = 0; n < notesPerClip; ++n)
            {
                MidiNote note;
                note.noteNumber = 36 + random.nextInt (48);
                note.velocity = random.nextFloat();
                note.startBeat = n * 0.03125;
                note.lengthBeats = 0.25;
                data.addNote (note);
            }
            track->addClip (std::move (clip));
        }

        for (int c = 0; c < audioClipsPerTrack; ++c)
        {
            auto clip = std::make_unique<Clip> ("Audio " + juce::String (c), ClipType::audio,
                                                TimeRange { c * 8.0, 0, c * 8.0 + 8.0, 0 });
            clip->getOrCreateAudioData().sourceFilePath = "/nonexistent/audio/take" + juce::String (c) + ".wav";
            track->addClip (std::move (clip));
        }

        if (t < numLanes)
        {
            auto* lane = track->getOrCreateLane (track->getAutomatableParameters()[0]);
            for (int i = 0; i < pointsPerLane; ++i)
                lane->addPoint (i * 0.25, random.nextFloat());
        }
    }
    return p;
}

struct LargeFixture
{
    LargeFixture()
    {
        project = makeLargeProject();
        file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("kavro-bench-" + juce::Uuid().toString())
                   .getChildFile ("large.kdaw");
        file.getParentDirectory().createDirectory();
    }

    ~LargeFixture() { file.getParentDirectory().deleteRecursively(); }

    std::unique_ptr<Project> project;
    juce::File file;
};

LargeFixture& fixture()
{
    static LargeFixture f;
    return f;
}

void BM_SaveLargeProject (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        if (! f.project->save (f.file))
            state.SkipWithError ("save failed");

    state.counters["fileMB"] = (double) f.file.getSize() / (1024.0 * 1024.0);
}

void BM_AutosaveLargeProject (benchmark::State& state)
{
    auto& f = fixture();
    const auto autosave = Project::getAutosaveFileForProjectFile (f.file);
    for (auto _ : state)
        if (! f.project->saveAutosaveCopy (autosave))
            state.SkipWithError ("autosave failed");
}

void BM_LoadLargeProject (benchmark::State& state)
{
    auto& f = fixture();
    if (! f.file.existsAsFile())
        (void) f.project->save (f.file);

    for (auto _ : state)
    {
        Project loaded;
        if (! loaded.load (f.file))
            state.SkipWithError ("load failed");
        benchmark::DoNotOptimize (loaded.getNumTracks());
    }
}
} // namespace

BENCHMARK (BM_SaveLargeProject)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_AutosaveLargeProject)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_LoadLargeProject)->Unit (benchmark::kMillisecond)->Iterations (2);
