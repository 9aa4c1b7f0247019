#include <benchmark/benchmark.h>

#include "app/HotkeyManager.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/TempoActions.h"
#include "support/DirtyAreas.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/tracks/TrackListPanel.h"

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
/** A 40-track song as a window shows it: the track list beside the arrangement, every third
    track of audio clips (each playing a 1.4 s sound, drawn as its waveform), the others of MIDI
    clips, each 16 clips long. What the two views ask to repaint is kept on their holder, as the
    window keeps it before its next frame. */
struct SongWindow
{
    SongWindow()
    {
        {
            juce::AudioBuffer<float> sound (1, 61740);
            for (int i = 0; i < sound.getNumSamples(); ++i)
                sound.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f) * (1.0f - (float) i / (float) sound.getNumSamples()));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (soundFile), 44100.0, 1, 16, {}, 0));
            if (writer != nullptr)
                (void) writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
        }
        for (int t = 0; t < 40; ++t)
        {
            const bool audio = t % 3 == 0;
            auto* track = project.addTrack ("Track " + juce::String (t), audio ? model::TrackType::audio : model::TrackType::midi);
            track->setHeight (60);
            for (int c = 0; c < 16; ++c)
            {
                model::TimeRange range;
                range.startBeat = c * 4.0;
                range.endBeat = c * 4.0 + 3.0;
                auto clip = std::make_unique<model::Clip> ("Clip", audio ? model::ClipType::audio : model::ClipType::midi, range);
                if (audio)
                    clip->getOrCreateAudioData().sourceFilePath = soundFile.getFullPathName();
                else
                    (void) clip->getOrCreateMidiData();
                track->addClip (std::move (clip));
            }
        }
        engine.setProject (&project);
        view = std::make_unique<ui::ArrangementView> (project, engine, files);
        view->setActionExecutor (&executor);
        panel = std::make_unique<ui::TrackListPanel> (project);
        panel->setActionExecutor (&executor);
        holder.setSize (1660, 1000);
        panel->setBounds (0, 0, 260, 1000);
        view->setBounds (260, 0, 1400, 1000);
        holder.addAndMakeVisible (*panel);
        holder.addAndMakeVisible (*view);
        holder.setVisible (true);
        panel->rebuildTrackList();
        panel->stopTimer();
        view->rebuildClipThumbnails();
        dirty = new test::DirtyAreas();
        dirty->bounds = holder.getLocalBounds();
        holder.setCachedComponentImage (dirty); // the holder owns it
    }

    ~SongWindow()
    {
        holder.removeAllChildren();
        view.reset();
        panel.reset();
        engine.setProject (nullptr);
        soundFile.deleteFile();
    }

    /** Both views take in the project's message; the areas asked for are drawn. */
    void takeInAndDraw (double& pixels)
    {
        view->changeListenerCallback (&project);
        panel->changeListenerCallback (&project);
        draw (pixels);
    }

    void draw (double& pixels)
    {
        for (const auto& r : dirty->areas)
            pixels += (double) r.getWidth() * (double) r.getHeight();
        juce::Graphics g (image);
        g.reduceClipRegion (dirty->areas);
        holder.paintEntireComponent (g, false);
        dirty->areas.clear();
        benchmark::ClobberMemory();
    }

    juce::MouseEvent leftButtonAt (int x, int y, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float> ((float) x, (float) y),
                                 juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(), now,
                                 juce::Point<float> ((float) x, 2.0f), now, clicks, false);
    }

    juce::File soundFile { juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("kavro-bench-" + juce::Uuid().toString() + ".wav") };
    model::Project project;
    AudioEngine engine;
    AudioFileManager files;
    juce::UndoManager undo { 3000000, 30 };
    model::ActionExecutor executor { undo };
    juce::Component holder;
    std::unique_ptr<ui::ArrangementView> view;
    std::unique_ptr<ui::TrackListPanel> panel;
    test::DirtyAreas* dirty = nullptr;
    juce::Image image { juce::Image::RGB, 1660, 1000, true };
};

/** A tempo typed in the transport bar (one "Set tempo" step) in the 40-track song, taken in
    and drawn by the arrangement and the track list: pixelsRepainted is the area they ask for. */
void tempoEditRepaint40 (benchmark::State& state)
{
    SongWindow song;
    double pixels = 0.0;
    song.takeInAndDraw (pixels);
    pixels = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        (void) song.executor.perform (std::make_unique<model::SetTempoAction> (song.project, n++ % 2 == 0 ? 121.0 : 120.0));
        song.takeInAndDraw (pixels);
    }
    state.counters["pixelsRepainted"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK (tempoEditRepaint40)->Unit (benchmark::kMicrosecond);

/** The loop's end dragged along the ruler by a beat in the 40-track song, with the loop on:
    each move taken in and drawn; pixelsRepainted is the area asked for. */
void loopEditRepaint40 (benchmark::State& state)
{
    SongWindow song;
    auto& loop = song.project.getTransportState();
    loop.setLoopStartBeat (8.0);
    loop.setLoopEndBeat (24.0);
    loop.setLooping (true);
    double pixels = 0.0;
    song.takeInAndDraw (pixels);
    const auto y = 2;
    song.view->mouseDown (song.leftButtonAt (song.view->xAtBeat (24.0), y));
    song.draw (pixels);
    pixels = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        song.view->mouseDrag (song.leftButtonAt (song.view->xAtBeat (n++ % 2 == 0 ? 25.0 : 24.0), y));
        song.takeInAndDraw (pixels);
    }
    song.view->mouseUp (song.leftButtonAt (song.view->xAtBeat (24.0), y));
    state.counters["pixelsRepainted"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK (loopEditRepaint40)->Unit (benchmark::kMicrosecond);

/** Punch switched on and off in the 40-track song, as the transport bar's switch tells it,
    taken in and drawn by the arrangement and the track list: pixelsRepainted is the area they
    ask for. */
void punchSwitchRepaint40 (benchmark::State& state)
{
    SongWindow song;
    auto& transport = song.project.getTransportState();
    transport.setPunchInBeat (8.0);
    transport.setPunchOutBeat (16.0);
    double pixels = 0.0;
    song.takeInAndDraw (pixels);
    pixels = 0.0;
    for (auto _ : state)
    {
        transport.setPunchEnabled (! transport.isPunchEnabled());
        song.project.sendTimelineChangeMessage();
        song.takeInAndDraw (pixels);
    }
    state.counters["pixelsRepainted"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK (punchSwitchRepaint40)->Unit (benchmark::kMicrosecond);
} // namespace
