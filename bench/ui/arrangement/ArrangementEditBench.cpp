#include <benchmark/benchmark.h>

#include "app/HotkeyManager.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "ui/arrangement/ArrangementView.h"

using namespace kavrodaw;

namespace
{
/** A view over a project of tracks x clips MIDI clips, with undo. */
struct EditRig
{
    EditRig (int numTracks, int clipsPerTrack)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            auto* track = project.addTrack ("Track " + juce::String (t), model::TrackType::midi);
            for (int c = 0; c < clipsPerTrack; ++c)
            {
                model::TimeRange range;
                range.startBeat = c * 4.0;
                range.endBeat = c * 4.0 + 3.0;
                auto clip = std::make_unique<model::Clip> ("Clip", model::ClipType::midi, range);
                (void) clip->getOrCreateMidiData();
                track->addClip (std::move (clip));
            }
        }
        engine.setProject (&project);
        view = std::make_unique<ui::ArrangementView> (project, engine, files);
        view->setActionExecutor (&executor);
        view->setSize (1400, 800);
    }

    ~EditRig()
    {
        view.reset();
        engine.setProject (nullptr);
    }

    juce::MouseEvent pressAt (int x, int y)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float> ((float) x, (float) y),
                                 juce::ModifierKeys::rightButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(), now,
                                 juce::Point<float> ((float) x, (float) y), now, 1, false);
    }

    model::Project project;
    AudioEngine engine;
    AudioFileManager files;
    juce::UndoManager undo { 3000000, 30 };
    model::ActionExecutor executor { undo };
    std::unique_ptr<ui::ArrangementView> view;
};

/** "Insert Time Here" (4 beats) at beat 0 over 100 tracks of 100 clips: every clip moves, one undo step. */
void insertTimeOver10000Clips (benchmark::State& state)
{
    EditRig rig (100, 100);
    for (auto _ : state)
    {
        rig.view->handleEmptySpaceMenuResult (311, 0, rig.pressAt (0, 50));
        state.PauseTiming();
        rig.undo.clearUndoHistory();
        state.ResumeTiming();
    }
}
BENCHMARK (insertTimeOver10000Clips)->Unit (benchmark::kMillisecond);

/** The nudge key over 1,000 selected clips: one "Edit clip" per clip in one step. */
void nudge1000SelectedClips (benchmark::State& state)
{
    HotkeyManager::getInstance().registerDefaults();
    EditRig rig (10, 100);
    rig.view->keyPressed (HotkeyManager::getInstance().getKeyForCommand (HotkeyCommand::selectAllClips));
    const auto right = HotkeyManager::getInstance().getKeyForCommand (HotkeyCommand::nudgeClipRight);
    for (auto _ : state)
    {
        rig.view->keyPressed (right);
        state.PauseTiming();
        rig.undo.clearUndoHistory();
        state.ResumeTiming();
    }
}
BENCHMARK (nudge1000SelectedClips)->Unit (benchmark::kMillisecond);

/** Drop of a 10 MB type-1 MIDI file below the tracks: parse and plan on the worker, apply in one structure batch. */
void midiDropOf10MegabyteFile (benchmark::State& state)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-" + juce::Uuid().toString() + ".mid");
    {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        for (int t = 0; t < 16; ++t)
        {
            juce::MidiMessageSequence seq;
            seq.addEvent (juce::MidiMessage::textMetaEvent (3, "Part " + juce::String (t)), 0.0);
            for (int i = 0; i < 80000; ++i)
            {
                seq.addEvent (juce::MidiMessage::noteOn (t % 16 + 1, 36 + i % 48, (juce::uint8) 90), i * 120.0);
                seq.addEvent (juce::MidiMessage::noteOff (t % 16 + 1, 36 + i % 48), i * 120.0 + 60.0);
            }
            midi.addTrack (seq);
        }
        juce::FileOutputStream out (file);
        midi.writeTo (out, 1);
    }
    state.counters["fileBytes"] = (double) file.getSize();

    for (auto _ : state)
    {
        state.PauseTiming();
        EditRig rig (1, 0);
        rig.view->askOkCancel = [] (const juce::String&, const juce::String&, std::function<void (bool)> answer) { answer (true); };
        state.ResumeTiming();

        rig.view->filesDropped ({ file.getFullPathName() }, 0, 700);
        while (rig.view->getPendingMidiImports() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        state.PauseTiming();
        if (rig.project.getNumTracks() != 17)
            state.SkipWithError ("the import did not make its tracks");
        rig.view.reset();
        state.ResumeTiming();
    }
    file.deleteFile();
}
BENCHMARK (midiDropOf10MegabyteFile)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
