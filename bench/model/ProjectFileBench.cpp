#include "model/Project.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw::model;

namespace
{
constexpr int midiClipsPerTrack = 40;
constexpr int notesPerClip = 500;
constexpr int audioClipsPerTrack = 20;
constexpr int numLanes = 30;
constexpr int pointsPerLane = 2000;

/** A session of the given number of tracks, each with 40 MIDI clips of 500
    notes and 20 audio clips; the first 30 tracks have an automation lane of
    2000 points. With 200 tracks this is the large session of the autosave budget.
*/
std::unique_ptr<Project> makeProject (int numTracks)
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

struct ProjectFixture
{
    explicit ProjectFixture (int numTracks)
    {
        project = makeProject (numTracks);
        file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("kavro-bench-" + juce::Uuid().toString())
                   .getChildFile ("session.kdaw");
        file.getParentDirectory().createDirectory();
    }

    ~ProjectFixture() { file.getParentDirectory().deleteRecursively(); }

    std::unique_ptr<Project> project;
    juce::File file;
};

/** One fixture at a time, so that running the large case does not also hold the small one. */
ProjectFixture& fixture (int numTracks)
{
    static std::unique_ptr<ProjectFixture> current;
    static int currentTracks = -1;
    if (currentTracks != numTracks)
    {
        current.reset();
        current = std::make_unique<ProjectFixture> (numTracks);
        currentTracks = numTracks;
    }
    return *current;
}

void BM_SaveProject (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));
    for (auto _ : state)
        if (! f.project->save (f.file))
            state.SkipWithError ("save failed");

    state.counters["fileMB"] = (double) f.file.getSize() / (1024.0 * 1024.0);
}

void BM_AutosaveProject (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));
    const auto autosave = Project::getAutosaveFileForProjectFile (f.file);
    for (auto _ : state)
        if (! f.project->saveAutosaveCopy (autosave))
            state.SkipWithError ("autosave failed");
}

void BM_LoadProject (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));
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

// The argument is the number of tracks: 20 runs in seconds, 200 is the large
// session. Grouped by size so that each session is built once.
BENCHMARK (BM_SaveProject)->Unit (benchmark::kMillisecond)->Arg (20)->Iterations (2);
BENCHMARK (BM_AutosaveProject)->Unit (benchmark::kMillisecond)->Arg (20)->Iterations (2);
BENCHMARK (BM_LoadProject)->Unit (benchmark::kMillisecond)->Arg (20)->Iterations (2);
BENCHMARK (BM_SaveProject)->Unit (benchmark::kMillisecond)->Arg (200)->Iterations (2);
BENCHMARK (BM_AutosaveProject)->Unit (benchmark::kMillisecond)->Arg (200)->Iterations (2);
BENCHMARK (BM_LoadProject)->Unit (benchmark::kMillisecond)->Arg (200)->Iterations (2);
