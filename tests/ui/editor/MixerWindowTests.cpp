#include "EditorTestSupport.h"

#include "engine/transport/TransportController.h"
#include "model/TrackActions.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/MixerWindow.h"
#include "ui/plugin_windows/PluginEditorWindow.h"
#include "ui/tracks/TrackListPanel.h"
#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::test
{
namespace
{
    using juce::KeyPress;
    using juce::ModifierKeys;
} // namespace

// The mixer on a screen of its own answers the main window's keys as they come to its window:
// the transport, undo and the mixer's own keys; the arrangement's clip edits stay in the arrangement.
TEST (MixerWindow, TheDetachedMixerAnswersTheMainWindowsKeys)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    e.setSize (1400, 900);
    e.addToDesktop (0);
    e.setVisible (true);
    auto& project = e.getProject();
    auto* transport = e.getAudioEngine().getTransportController();
    ASSERT_NE (transport, nullptr);

    e.detachMixer();
    auto* window = e.getMixerWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpUntil ([window] { return window->isShowing(); }));
    window->grabKeyboardFocus();
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // As X11 delivers them to the window that has the keyboard.
    const auto press = [peer] (int code, int mods, juce::juce_wchar text) { return peer->handleKeyPress (KeyPress (code, ModifierKeys (mods), text)); };
    constexpr int cmd = ModifierKeys::commandModifier, shift = ModifierKeys::shiftModifier;

    EXPECT_TRUE (press (KeyPress::spaceKey, 0, ' '));
    EXPECT_TRUE (transport->isPlaying());
    EXPECT_TRUE (press (KeyPress::spaceKey, 0, ' '));
    EXPECT_FALSE (transport->isPlaying());

    const bool looping = project.getTransportState().isLooping();
    EXPECT_TRUE (press ('l', 0, 'l'));
    EXPECT_NE (project.getTransportState().isLooping(), looping);

    const int tracks = project.getNumTracks();
    ASSERT_TRUE (e.getActionExecutor().perform (std::make_unique<model::AddTrackAction> (project, "Extra", model::TrackType::audio)));
    ASSERT_EQ (project.getNumTracks(), tracks + 1);
    EXPECT_TRUE (press ('z', cmd, 0x1a));
    EXPECT_EQ (project.getNumTracks(), tracks);
    EXPECT_TRUE (press ('z', cmd | shift, 0x1a));
    EXPECT_EQ (project.getNumTracks(), tracks + 1);

    // Clips selected in the arrangement are not deleted, copied or duplicated from the mixer.
    auto& view = *e.getArrangementView();
    ASSERT_TRUE (view.keyPressed (KeyPress ('a', ModifierKeys (cmd), 0x01)));
    const auto selected = view.getSelectedClips().size();
    ASSERT_GT (selected, 0u);
    const auto clips = [&project]
    {
        size_t n = 0;
        for (const auto& track : project.getTracks())
            n += track->getClips().size();
        return n;
    };
    const auto clipsBefore = clips();
    EXPECT_FALSE (press (KeyPress::deleteKey, 0, 0));
    EXPECT_FALSE (press ('d', cmd, 0x04));
    EXPECT_EQ (clips(), clipsBefore);
    EXPECT_EQ (view.getSelectedClips().size(), selected);

    // Shift+M, the window's own key: the mixer goes back into the main window.
    EXPECT_TRUE (press ('M', shift, 'M'));
    EXPECT_EQ (e.getMixerWindow(), nullptr);
    EXPECT_NE (e.getMixerPanel(), nullptr);
    pumpFor (20);
}
// A plug-in window in front answers the main window's keys that its editor leaves unused, as
// the detached mixer does: Space, Ctrl+Z and the rest did nothing while it had the keyboard.
TEST (MixerWindow, APlugInWindowInFrontAnswersTheMainWindowsKeys)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    e.setSize (1400, 900);
    e.addToDesktop (0);
    e.setVisible (true);
    auto& project = e.getProject();
    auto* transport = e.getAudioEngine().getTransportController();
    ASSERT_NE (transport, nullptr);

    int instrumentIndex = -1;
    for (int i = 0; i < project.getNumTracks() && instrumentIndex < 0; ++i)
        if (project.getTrackByIndex (i)->isInstrumentTrack())
            instrumentIndex = i;
    ASSERT_GE (instrumentIndex, 0);
    auto& track = *project.getTrackByIndex (instrumentIndex);
    juce::PluginDescription description;
    ASSERT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (plugins::InternalStockPlugins::samplerId, description));
    const plugins::PluginDescription d (description);
    track.setInstrumentPlugin (std::make_unique<model::PluginState> (d.createIdentifierString(), d.name, d.pluginFormatName));
    ASSERT_TRUE (e.openSamplerEditorForTrack (instrumentIndex));
    auto* window = dynamic_cast<ui::PluginEditorWindow*> (e.getTrackListPanel()->getInstrumentEditorWindow (track.getId()));
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpUntil ([window] { return window->isShowing(); }));
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto press = [peer] (int code, int mods, juce::juce_wchar text) { return peer->handleKeyPress (KeyPress (code, ModifierKeys (mods), text)); };
    constexpr int cmd = ModifierKeys::commandModifier;

    EXPECT_TRUE (press (KeyPress::spaceKey, 0, ' '));
    EXPECT_TRUE (transport->isPlaying());
    EXPECT_TRUE (press (KeyPress::spaceKey, 0, ' '));
    EXPECT_FALSE (transport->isPlaying());

    const int tracks = project.getNumTracks();
    ASSERT_TRUE (e.getActionExecutor().perform (std::make_unique<model::AddTrackAction> (project, "Extra", model::TrackType::audio)));
    EXPECT_TRUE (press ('z', cmd, 0x1a));
    EXPECT_EQ (project.getNumTracks(), tracks);

    // The arrangement's clip edits stay there.
    auto& view = *e.getArrangementView();
    ASSERT_TRUE (view.keyPressed (KeyPress ('a', ModifierKeys (cmd), 0x01)));
    EXPECT_FALSE (press ('d', cmd, 0x04));

    e.getTrackListPanel()->closeEditorWindowForTrack (track);
    track.unloadInstrumentPlugin();
    pumpFor (20);
}
} // namespace kavrodaw::test
