#include "EditorTestSupport.h"
#include "ScriptedDialogs.h"

#include "app/HotkeyManager.h"

#include "engine/transport/TransportController.h"
#include "model/AutomationLane.h"
#include "model/PluginState.h"
#include "plugins/PluginManager.h"
#include "support/FakePluginFormat.h"
#include "ui/mixer/MixerPanel.h"

namespace kavrodaw::test
{
namespace
{
    using ViewMode = ui::MainEditor::ViewMode;
    using juce::KeyPress;
    using juce::ModifierKeys;

    constexpr int cmd = ModifierKeys::commandModifier;
    constexpr int shift = ModifierKeys::shiftModifier;

    KeyPress key (int code, int mods = 0, juce::juce_wchar text = 0)
    {
        return KeyPress (code, ModifierKeys (mods), text != 0 ? text : (juce::juce_wchar) code);
    }
} // namespace

TEST (MainEditorKeys, CommandShiftTAddsAnInstrumentTrackInOneUndoStep)
{
    EditorHarness h;
    auto& e = *h.editor;
    auto& project = e.getProject();
    project.addTrack ("One", model::TrackType::audio);
    project.addTrack ("Two", model::TrackType::midi);

    EXPECT_TRUE (e.keyPressed (key ('T', cmd | shift)));
    ASSERT_EQ (project.getNumTracks(), 3);
    EXPECT_EQ (project.getTrackByIndex (2)->getName(), "Instrument 3");
    EXPECT_EQ (project.getTrackByIndex (2)->getType(), model::TrackType::instrument);

    EXPECT_TRUE (e.keyPressed (key ('t', cmd)));
    ASSERT_EQ (project.getNumTracks(), 4);
    EXPECT_EQ (project.getTrackByIndex (3)->getName(), "Audio 4");
    EXPECT_EQ (project.getTrackByIndex (3)->getType(), model::TrackType::audio);

    EXPECT_TRUE (e.keyPressed (key ('z', cmd)));
    EXPECT_EQ (project.getNumTracks(), 3);
    EXPECT_TRUE (e.keyPressed (key ('z', cmd)));
    EXPECT_EQ (project.getNumTracks(), 2);
    EXPECT_FALSE (e.keyPressed (key ('z', cmd))); // nothing left to undo

    EXPECT_TRUE (e.keyPressed (key ('z', cmd | shift)));
    EXPECT_EQ (project.getNumTracks(), 3);
    EXPECT_TRUE (e.keyPressed (key ('y', cmd)));
    EXPECT_EQ (project.getNumTracks(), 4);
    EXPECT_FALSE (e.keyPressed (key ('y', cmd))); // nothing left to redo
}

TEST (MainEditorKeys, ViewModeKeys)
{
    struct Step
    {
        const char* label;
        KeyPress press;
        ViewMode expected;
    };
    const Step steps[] = {
        { "Tab from the arrangement", key (KeyPress::tabKey), ViewMode::Mixer },
        { "Tab from the mixer", key (KeyPress::tabKey), ViewMode::Arrangement },
        { "Cmd+2", key ('2', cmd), ViewMode::Mixer },
        { "Cmd+1", key ('1', cmd), ViewMode::Arrangement },
        { "Cmd+Shift+2 (other modifiers allowed)", key ('2', cmd | shift), ViewMode::Mixer },
        { "Tab back", key (KeyPress::tabKey), ViewMode::Arrangement },
    };

    EditorHarness h;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.label);
        EXPECT_TRUE (h.editor->keyPressed (s.press));
        EXPECT_EQ (h.editor->getViewMode(), s.expected);
    }
}

TEST (MainEditorKeys, UiScaleKeysStepAndClamp)
{
    struct Case
    {
        const char* label;
        float start;
        KeyPress press;
        float expected;
    };
    const Case cases[] = {
        { "Cmd+= at 1.95", 1.95f, key ('=', cmd), 2.0f },
        { "Cmd++ at 1.0", 1.0f, key ('+', cmd | shift), 1.1f },
        { "Cmd+- at 0.8", 0.8f, key ('-', cmd), 0.75f },
        { "Cmd+0 at 1.5", 1.5f, key ('0', cmd), 1.0f },
    };

    // Every view hears of the new scale, as from the Settings menu: a strip's name takes its new size.
    struct AppearanceProbe final : juce::Component
    {
        int changes = 0;
        void lookAndFeelChanged() override { ++changes; }
    };

    EditorHarness h;
    AppearanceProbe probe;
    h.editor->addChildComponent (probe);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ui::applyUiScale (c.start);
        const int changesBefore = probe.changes;
        EXPECT_TRUE (h.editor->keyPressed (c.press));
        EXPECT_NEAR (ui::getUiScale(), c.expected, 1.0e-4f);
        EXPECT_GT (probe.changes, changesBefore);
        // One row of 54 or, where the window is too narrow for one at this scale, two of 48 (scaled).
        const auto* bar = h.editor->getTransportBar();
        const auto oneRow = juce::roundToInt (54.0f * ui::getUiScale());
        const auto twoRows = juce::roundToInt (96.0f * ui::getUiScale());
        EXPECT_EQ (bar->getHeight(), bar->getPreferredHeight (h.editor->getWidth()));
        EXPECT_TRUE (bar->getHeight() == oneRow || bar->getHeight() == twoRows) << bar->getHeight();
    }
    h.editor->removeChildComponent (&probe);
}

TEST (MainEditorKeys, MixerKeys)
{
    EditorHarness h;
    auto& e = *h.editor;

    // Shift+M as X11 delivers it (an upper-case key code) moves the mixer into its window and back.
    for (const auto& detachKey : { key ('M', shift, 'M'), key ('m', cmd, 0x0d) })
    {
        SCOPED_TRACE (detachKey.getTextDescription());
        EXPECT_TRUE (e.keyPressed (detachKey));
        EXPECT_NE (e.getMixerWindow(), nullptr);
        EXPECT_FALSE (e.getDockState().mixerSlideOpen);
        EXPECT_TRUE (e.keyPressed (detachKey));
        EXPECT_EQ (e.getMixerWindow(), nullptr);
        EXPECT_NE (e.getMixerPanel(), nullptr);
    }

    EXPECT_TRUE (e.keyPressed (key ('m')));             // M alone slides it up
    EXPECT_TRUE (e.getDockState().mixerSlideOpen);
    EXPECT_EQ (e.getMixerWindow(), nullptr);
}

TEST (MainEditorKeys, KeysThatTheArrangementAndTheEditorBothKnewActForTheCommandThatShowsThem)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    auto& view = *e.getArrangementView();
    // As a key press travels: to the arrangement, which has the keyboard, then to the editor.
    const auto press = [&] (const KeyPress& k) { return view.keyPressed (k) || e.keyPressed (k); };
    constexpr int ctrl = ModifierKeys::ctrlModifier, alt = ModifierKeys::altModifier;

    // M: the mixer slides up; the marker lane stays as it was.
    const bool markers = view.isMarkerLaneVisible();
    EXPECT_FALSE (view.keyPressed (key ('m')));
    EXPECT_TRUE (press (key ('m')));
    EXPECT_TRUE (e.getDockState().mixerSlideOpen);
    EXPECT_EQ (view.isMarkerLaneVisible(), markers);
    // Alt+M: the marker lane.
    EXPECT_TRUE (press (key ('m', alt)));
    EXPECT_NE (view.isMarkerLaneVisible(), markers);
    pumpFor (300);

    // With clips selected, R is still the record key; Ctrl+R reverses the selected audio clips.
    ASSERT_TRUE (press (key ('a', ctrl, 0x01)));
    ASSERT_TRUE (view.hasSelection());
    EXPECT_FALSE (view.keyPressed (key ('r'))) << "R goes on to the transport";
    const auto reversed = [&view]
    {
        int count = 0;
        for (const auto& [index, clip] : view.getSelectedClips())
            count += clip->isAudio() && clip->getAudioData() != nullptr && clip->getAudioData()->reversed ? 1 : 0;
        return count;
    };
    ASSERT_EQ (reversed(), 0);
    EXPECT_TRUE (press (key ('r', ctrl, 0x12)));
    EXPECT_GT (reversed(), 0);

    // Alt+1 narrows the grid; Ctrl+1 and Ctrl+2 switch the view from the arrangement too.
    const int grid = view.getSnapGridIndex();
    EXPECT_TRUE (press (key ('1', alt)));
    EXPECT_EQ (view.getSnapGridIndex(), grid + 1);
    EXPECT_TRUE (press (key ('2', ctrl)));
    EXPECT_EQ (e.getViewMode(), ViewMode::Mixer);
    EXPECT_EQ (view.getSnapGridIndex(), grid + 1);
    EXPECT_TRUE (press (key ('1', ctrl)));
    EXPECT_EQ (e.getViewMode(), ViewMode::Arrangement);
    EXPECT_EQ (view.getSnapGridIndex(), grid + 1);
}

TEST (MainEditorKeys, TransportKeys)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    auto* transport = e.getAudioEngine().getTransportController();
    ASSERT_NE (transport, nullptr);
    auto& state = e.getProject().getTransportState();

    EXPECT_TRUE (e.keyPressed (key (KeyPress::spaceKey)));
    EXPECT_TRUE (transport->isPlaying());
    EXPECT_TRUE (e.keyPressed (key (KeyPress::returnKey)));
    EXPECT_FALSE (transport->isPlaying());

    const bool looping = state.isLooping();
    EXPECT_TRUE (e.keyPressed (key ('L', 0, 'l')));
    EXPECT_NE (state.isLooping(), looping);

    const bool quantize = e.getProject().recordQuantizeEnabled;
    EXPECT_TRUE (e.keyPressed (key ('Q', shift, 'Q')));
    EXPECT_NE (e.getProject().recordQuantizeEnabled, quantize);

    // Full stop and comma jump to the loop bounds.
    ASSERT_GT (state.getLoopEndBeat(), 0.0);
    EXPECT_TRUE (e.keyPressed (key ('.', 0)));
    EXPECT_DOUBLE_EQ (transport->getPositionBeats(), state.getLoopEndBeat());
    EXPECT_TRUE (e.keyPressed (key (',', 0)));
    EXPECT_DOUBLE_EQ (transport->getPositionBeats(), state.getLoopStartBeat());

    // With the loop end at beat 0 the full stop moves nothing but is still consumed.
    state.setLoopEndBeat (0.0);
    transport->setPosition (3.0);
    EXPECT_TRUE (e.keyPressed (key ('.', 0)));
    EXPECT_DOUBLE_EQ (transport->getPositionBeats(), 3.0);
}

TEST (MainEditorKeys, GlobalKeysAreTheKeysOfTheKeyBindingsAtOnceAndAfterARestart)
{
    auto& keys = HotkeyManager::getInstance();
    const auto press = [&keys] (const char* text)
    {
        const auto k = keys.stringToKey (text);
        return key (k.getKeyCode(), k.getModifiers().getRawFlags(), k.getTextCharacter());
    };
    EditorHarness h;
    h.loadDemo();
    {
        auto& state = h.editor->getProject().getTransportState();
        auto* transport = h.editor->getAudioEngine().getTransportController();
        ASSERT_NE (transport, nullptr);

        // "Toggle Loop" from l to k, as the key bindings editor stores it.
        keys.setUserOverride (HotkeyCommand::toggleLoop, juce::KeyPress ('K', 0, 0));
        const bool looping = state.isLooping();
        EXPECT_FALSE (h.editor->keyPressed (press ("l"))) << "the old key does nothing";
        EXPECT_EQ (state.isLooping(), looping);
        EXPECT_TRUE (h.editor->keyPressed (press ("k")));
        EXPECT_NE (state.isLooping(), looping);

        // Space given to "Stop": "Play / Stop", earlier in the table, no longer answers it.
        keys.setUserOverride (HotkeyCommand::playStop, {});
        keys.setUserOverride (HotkeyCommand::stop, keys.stringToKey ("space"));
        transport->play();
        EXPECT_TRUE (h.editor->keyPressed (press ("space")));
        EXPECT_FALSE (transport->isPlaying());
        EXPECT_TRUE (h.editor->keyPressed (press ("space")));
        EXPECT_FALSE (transport->isPlaying()) << "space stops, it does not start";
        EXPECT_FALSE (h.editor->keyPressed (press ("return")));

        // A key only the editor's own row knew (Ctrl+Y for redo) goes with a key chosen for another command.
        keys.setUserOverride (HotkeyCommand::toggleAutomation, keys.stringToKey ("cmd+y"));
        h.editor->getProject().addTrack ("One", model::TrackType::audio);
        EXPECT_TRUE (h.editor->keyPressed (press ("cmd+y"))) << "toggles the automation lanes";
        EXPECT_FALSE (h.editor->keyPressed (press ("a")));
    }

    // A new editor reads the stored keys again, as the next start does.
    h.editor.reset();
    h.create();
    h.loadDemo();
    auto& state = h.editor->getProject().getTransportState();
    const bool looping = state.isLooping();
    EXPECT_FALSE (h.editor->keyPressed (press ("l")));
    EXPECT_TRUE (h.editor->keyPressed (press ("k")));
    EXPECT_NE (state.isLooping(), looping);

    keys.resetAllToDefaults();
    EXPECT_TRUE (h.editor->keyPressed (press ("l"))) << "the default is back";
    EXPECT_FALSE (h.editor->keyPressed (press ("k")));
}

TEST (MainEditorKeys, AShowsAllAutomationLanesOrHidesThemWhenAnyIsShown)
{
    EditorHarness h;
    h.loadDemo();
    auto& project = h.editor->getProject();

    auto lanes = [&]
    {
        int shown = 0, total = 0;
        for (const auto& track : project.getTracks())
            for (auto* lane : track->getAllLanes())
            {
                ++total;
                shown += lane->isVisible() ? 1 : 0;
            }
        return std::pair { shown, total };
    };
    ASSERT_GT (lanes().second, 0);

    const bool anyShown = lanes().first > 0;
    EXPECT_TRUE (h.editor->keyPressed (key ('a')));
    EXPECT_EQ (lanes().first, anyShown ? 0 : lanes().second);
    EXPECT_TRUE (h.editor->keyPressed (key ('a')));
    EXPECT_EQ (lanes().first, anyShown ? lanes().second : 0);
}

TEST (MainEditorKeys, LetterKeysGoToTheTextFieldThatHasFocus)
{
    EditorHarness h;
    juce::TextEditor field;
    field.setWantsKeyboardFocus (true);
    h.editor->addAndMakeVisible (field);
    h.editor->addToDesktop (0);
    h.editor->setVisible (true);
    field.grabKeyboardFocus();
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    EXPECT_FALSE (h.editor->keyPressed (key ('m')));        // no mixer slide while typing
    EXPECT_FALSE (h.editor->getDockState().mixerSlideOpen);
    EXPECT_FALSE (h.editor->keyPressed (key ('a')));
    EXPECT_TRUE (h.editor->keyPressed (key ('t', cmd)));    // command rows still act
    h.editor->removeChildComponent (&field);
}

TEST (MainEditorKeys, UnlistedKeysAreNotHandled)
{
    EditorHarness h;
    for (const auto& press : { key ('x'), key (KeyPress::F5Key), key ('j', cmd), key (KeyPress::escapeKey) })
    {
        SCOPED_TRACE (press.getTextDescription());
        EXPECT_FALSE (h.editor->keyPressed (press));
    }
}

TEST (MainEditorKeys, LeftTabsKeyCyclesBetweenTheFirstAndTheLastTab)
{
    EditorHarness h;
    auto& tabs = *h.editor->getLeftTabs();
    ASSERT_EQ (tabs.getNumTabs(), 3);
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ({ "Tracks", "MIDI Browser", "YouTube" }));
    EXPECT_TRUE (h.editor->keyPressed (key ('y', cmd | shift)));
    EXPECT_EQ (tabs.getCurrentTabIndex(), 2);
    EXPECT_TRUE (h.editor->keyPressed (key ('y', cmd | shift)));
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
}

// Command+E splits the selected clips at the playhead and never bounces: with nothing it can
// split it says why. The bounce keeps Command+B and Shift+Command+E.
TEST (MainEditorKeys, CommandESplitsAtThePlayheadOrSaysWhyAndNeverOpensTheBounce)
{
    // Each road the key takes: the arrangement has the keyboard, or another part of the window has it.
    for (const bool arrangementHasKeys : { true, false })
    {
        SCOPED_TRACE (arrangementHasKeys ? "the arrangement has the keyboard" : "the window has the keyboard");
        DocEditor d;
        d.loadDemo();
        auto& e = *d.editor;
        e.setSize (1400, 900);
        e.addToDesktop (0);
        e.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&e] { return e.isShowing(); }));
        auto& view = *e.getArrangementView();
        auto* transport = e.getAudioEngine().getTransportController();
        ASSERT_NE (transport, nullptr);
        auto* peer = e.getPeer();
        ASSERT_NE (peer, nullptr);
        // The keyboard's place for the key under test; clips are selected in the arrangement.
        const auto focusTheRoad = [&]
        {
            if (arrangementHasKeys)
                view.grabKeyboardFocus();
            else
                e.grabKeyboardFocus();
        };

        int bounceDialogs = 0;
        d.script->onAlert = [&bounceDialogs] (juce::AlertWindow& window)
        {
            bounceDialogs += window.getName() == "Bounce to Audio File" ? 1 : 0;
            return 0; // cancelled
        };
        const auto clipCount = [&e]
        {
            int n = 0;
            for (const auto& track : e.getProject().getTracks())
                n += track->getNumClips();
            return n;
        };
        double lastClipEnd = 0.0;
        for (const auto& track : e.getProject().getTracks())
            for (const auto& clip : track->getClips())
                lastClipEnd = juce::jmax (lastClipEnd, clip->getRange().endBeat);
        // As X11 delivers them to the window that has the keyboard.
        const auto press = [peer] (int code, int mods, juce::juce_wchar text)
        { return peer->handleKeyPress (KeyPress (code, ModifierKeys (mods), text)); };
        constexpr int ctrl = ModifierKeys::ctrlModifier;

        struct Case
        {
            const char* label;
            bool selectAll;
            double playheadBeat;
            bool splits;
        };
        const Case cases[] = {
            { "nothing selected", false, 2.5, false },
            { "selected clips, the playhead past all of them", true, lastClipEnd + 4.0, false },
            { "selected clips under the playhead", true, 2.5, true },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            if (c.selectAll)
            {
                view.grabKeyboardFocus();
                ASSERT_TRUE (press ('a', ctrl, 0x01));
            }
            focusTheRoad();
            ASSERT_EQ (view.hasKeyboardFocus (false), arrangementHasKeys);
            ASSERT_EQ (view.hasSelection(), c.selectAll);
            transport->setPosition (c.playheadBeat);
            ASSERT_DOUBLE_EQ (transport->getPositionBeats(), c.playheadBeat);
            e.getStatusToast()->show ("-", {}, 500);
            const int before = clipCount();

            EXPECT_TRUE (press ('e', ctrl, 0x05));
            pumpFor (50);
            EXPECT_EQ (bounceDialogs, 0);
            const auto said = e.getStatusToast()->getMessage();
            if (c.splits)
            {
                EXPECT_GT (clipCount(), before);
                int endingAtThePlayhead = 0;
                for (const auto& [index, clip] : view.getSelectedClips())
                    endingAtThePlayhead += clip->getRange().endBeat == c.playheadBeat ? 1 : 0;
                EXPECT_GT (endingAtThePlayhead, 0) << "the selected clips' left parts end at the playhead";
                EXPECT_EQ (e.getActionExecutor().getUndoDescription(), "Split clip");
                EXPECT_EQ (said, "-");
            }
            else
            {
                EXPECT_EQ (clipCount(), before);
                EXPECT_TRUE (said.containsIgnoreCase ("select a clip under the playhead to split it")) << said;
            }
        }

        // The bounce keeps its own keys (each answered "Cancel" here).
        focusTheRoad();
        EXPECT_TRUE (press ('b', ctrl, 0x02));
        EXPECT_EQ (bounceDialogs, 1);
        EXPECT_TRUE (press ('e', ctrl | ModifierKeys::shiftModifier, 0x05));
        EXPECT_EQ (bounceDialogs, 2);
    }
}
// Ctrl+Z pressed while an effect dropped on a mixer strip waited for an opened song's plug-ins took
// nothing back (the history held no step yet) and the drop was done after it: the undo waits its
// turn after the drop and takes it back, and the redo brings it again.
TEST (MainEditorKeys, AnUndoWhileADropWaitsForTheSongsPlugInsTakesBackThatDrop)
{
    EditorHarness h;
    auto& e = *h.editor;
    ASSERT_TRUE (pumpUntil ([&] { return h.scanQuestions > 0; })); // the first scan skipped, as asked
    auto& manager = *e.getPluginManager();
    manager.addExtraFormat (std::make_unique<FakePluginFormat>());
    for (const auto* id : { "gain:0.5", "delay:64" })
        manager.addPluginToKnownList (FakePluginFormat::describe (id));
    // Six tracks, so that their plug-ins are made a few a turn.
    const auto file = h.appData.getRoot().getChildFile ("Large.kdaw");
    {
        model::Project song ("Large");
        for (int t = 0; t < 6; ++t)
        {
            const auto d = FakePluginFormat::describe ("delay:64");
            auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
            state->setSlotIndex (0);
            song.addTrack ("Track " + juce::String (t + 1), model::TrackType::audio)->addPlugin (std::move (state));
        }
        ASSERT_TRUE (song.save (file));
    }
    // The mixer shown, as where the drop is made.
    e.setSize (1400, 900);
    e.addToDesktop (0);
    e.setVisible (true);
    auto& engine = e.getAudioEngine();
    e.getFeatures().documents().performOpenFile (file, false);
    e.setViewMode (ViewMode::Mixer);
    ASSERT_TRUE (engine.isBuildingInSteps());
    auto* mixer = e.getMixerPanel();
    ASSERT_NE (mixer, nullptr);
    ASSERT_EQ (mixer->trackStrips.size(), 6u);
    const auto& track = *e.getProject().getTrackByIndex (0);
    auto& strip = *mixer->trackStrips[0];
    const auto gain = FakePluginFormat::describe ("gain:0.5");
    const juce::DragAndDropTarget::SourceDetails drop ("PLUGIN:" + plugins::PluginManager::makePluginKey (gain), nullptr,
                                                       strip.getPluginSlotBounds (1).getCentre());
    strip.itemDragEnter (drop);
    ASSERT_EQ (strip.pluginDropTargetSlot, 1);
    strip.itemDropped (drop);

    EXPECT_TRUE (e.keyPressed (key ('z', cmd)));
    EXPECT_TRUE (e.getLastKeyAnswer().contains ("waits for the song")) << e.getLastKeyAnswer();
    ASSERT_TRUE (engine.isBuildingInSteps()) << "the rest of the song was made for the key";
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.isBuildingInSteps(); }));
    pumpFor (50);
    ASSERT_EQ (track.getNumPlugins(), 1) << "the drop was not taken back";
    EXPECT_EQ (track.getPlugin (0)->getPluginName(), FakePluginFormat::describe ("delay:64").name);
    EXPECT_TRUE (e.getLastKeyAnswer().startsWith ("Undid")) << e.getLastKeyAnswer();

    // With the song whole the key acts at once.
    EXPECT_TRUE (e.keyPressed (key ('z', cmd | shift)));
    ASSERT_EQ (track.getNumPlugins(), 2) << "the drop was not brought again";
    EXPECT_EQ (track.getPlugin (1)->getPluginName(), gain.name);
    EXPECT_FALSE (e.getUndoManager().canRedo());
}

} // namespace kavrodaw::test
