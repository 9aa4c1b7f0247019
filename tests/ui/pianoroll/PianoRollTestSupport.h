#pragma once

#include "app/HotkeyManager.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "support/TempAppData.h"
#include "ui/pianoroll/PianoRollView.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrodaw::ui
{
/** Reaches the view's private state for the few checks that have no public reading. */
struct PianoRollViewTestAccess
{
    static auto& lastMousePosition (PianoRollView& v) { return v.lastMousePosition_; }
    static auto& stepChord (PianoRollView& v) { return v.stepChord_; }
    static auto& liveSnapshot (PianoRollView& v) { return v.liveRecordSnapshot_; }
    static auto& ccLanes (PianoRollView& v) { return v.ccLanes_; }
};
} // namespace kavrodaw::ui

namespace kavrodaw::ui::test
{
/** The default look-and-feel with 18-pixel scroll bars, so that the bars are 26 pixels thick. */
struct WideScrollbarLookAndFeel : public juce::LookAndFeel_V4
{
    int getDefaultScrollbarWidth() override { return 18; }
};

/** A project with one instrument track holding one MIDI clip (beats 0 to 8), an engine on
    that project, the editor's undo manager and executor, and a 1000 × 600 view on the clip. */
struct PianoRollFixture : public ::testing::Test
{
    PianoRollFixture()
    {
        HotkeyManager::getInstance().registerDefaults();
        project.setMusicalKey ("C", "major");
        track = project.addTrack ("Keys", model::TrackType::instrument);
        clip = track->addClip (std::make_unique<model::Clip> ("Clip", model::ClipType::midi, model::TimeRange { 0.0, 0, 8.0, 0 }));
        (void) clip->getOrCreateMidiData();
        engine.setProject (&project);
    }

    ~PianoRollFixture() override
    {
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
        view.reset();
        engine.setProject (nullptr);
    }

    void makeView (bool withExecutor = true)
    {
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
        view = std::make_unique<PianoRollView> (project, track->getId(), clip->getId(), project.getTempoMap(), engine);
        view->setLookAndFeel (&lookAndFeel);
        if (withExecutor)
            view->actionExecutor_ = &executor;
        view->onNotesChanged = [this] { ++notesChanged; };
        view->setSize (1000, 600);
        view->setViewport (60.0, 0.0, 14, 60);
    }

    model::MidiClipData& data() { return *clip->getMidiData(); }

    void addNotes (std::initializer_list<model::MidiNote> notes)
    {
        for (const auto& n : notes)
            data().addNote (n);
    }

    juce::MouseEvent event (juce::Point<int> position, juce::ModifierKeys mods = {}, juce::Point<int> down = { -1, -1 },
                            int clicks = 1)
    {
        if (down.x < 0)
            down = position;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(),
                                 juce::Time::getCurrentTime(), down.toFloat(), juce::Time::getCurrentTime(), clicks,
                                 position != down);
    }

    /** Press, drag through the points, release: one gesture. */
    void drag (std::vector<juce::Point<int>> points, juce::ModifierKeys mods = {})
    {
        const auto down = points.front();
        auto buttonMods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        if (mods.isRightButtonDown())
            buttonMods = mods;
        view->mouseDown (event (down, buttonMods, down));
        for (size_t i = 1; i < points.size(); ++i)
            view->mouseDrag (event (points[i], buttonMods, down));
        view->mouseUp (event (points.back(), mods, down));
    }

    void click (juce::Point<int> p, juce::ModifierKeys mods = {}) { drag ({ p }, mods); }

    bool key (const juce::KeyPress& k) { return view->keyPressed (k); }

    /** The centre of a note's rectangle on screen. */
    juce::Point<int> noteCentre (int index) { return view->getNoteRect (index).getCentre(); }

    /** A point at a beat and a pitch in the grid, in the middle of the row. */
    juce::Point<int> at (double beat, int note)
    {
        return { view->beatsToScreenX (beat) + 1, view->noteNumberToScreenY (note) };
    }

    juce::StringArray undoSteps() const { return undoManager.getUndoDescriptions(); }

    kavrodaw::test::TempAppData appData;
    model::Project project { "Test" };
    void setKey (const juce::String& root, const juce::String& scale)
    {
        auto metadata = project.getMetadata();
        metadata.keyRoot = root;
        metadata.keyScale = scale;
        project.setMetadata (metadata);
    }

    WideScrollbarLookAndFeel lookAndFeel;
    model::Track* track = nullptr;
    model::Clip* clip = nullptr;
    AudioEngine engine;
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager, project };
    std::unique_ptr<PianoRollView> view;
    int notesChanged = 0;
};

inline juce::ModifierKeys shift() { return juce::ModifierKeys (juce::ModifierKeys::shiftModifier); }
inline juce::ModifierKeys command() { return juce::ModifierKeys (juce::ModifierKeys::commandModifier); }
inline juce::ModifierKeys alt() { return juce::ModifierKeys (juce::ModifierKeys::altModifier); }
inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }
} // namespace kavrodaw::ui::test
