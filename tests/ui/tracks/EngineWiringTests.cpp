#include "TracksTestSupport.h"
#include "engine/support/EngineFixture.h"

#include "plugins/PluginHost.h"
#include "ui/tracks/AutomationLaneView.h"
#include "ui/Theme.h"
#include "ui/settings/ControlSurfaceSettingsPanel.h"
#include "ui/settings/MidiDeviceSettingsPanel.h"

namespace kavrodaw::ui::test
{
TEST (TrackListEngine, InsertParametersComeFromTheEnginesChains)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& vox = f.addTrack (model::TrackType::audio, "Vox");
    for (int i = 0; i < 3; ++i)
        f.addInsert (vox, "gain:0.5");
    f.rebuild();

    TrackListPanel panel (f.project);
    EXPECT_TRUE (panel.collectInsertPlugins (vox).empty()) << "no engine, no plug-in section";
    panel.setAudioEngine (&f.engine);

    const auto plugins = panel.collectInsertPlugins (vox);
    ASSERT_EQ (plugins.size(), 3u);
    EXPECT_EQ (plugins[2].slotIndex, 2);
    ASSERT_FALSE (plugins[2].parameters.empty());
    EXPECT_EQ (plugins[2].parameters[0].second, "Gain");

    const auto items = flatten (TrackListPanel::buildAutomationMenu (vox, plugins, {}));
    const auto* gain = findItem (items, 2 * 10000 + 0 + 10001);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->path, "Slot 3: " + plugins[2].pluginName + "/");

    panel.handleAutomationMenuResult (vox, 30001, plugins);
    ASSERT_EQ (vox.getAllLanes().size(), 1u);
    EXPECT_EQ (vox.getAllLanes()[0]->getTarget().pluginSlotIndex, 2);
    EXPECT_EQ (vox.getAllLanes()[0]->getTarget().parameterName, "Gain");

    // The lane names the insert of slot 2 by its id, says which of the three inserts of one
    // plug-in it drives, and says so once that insert is gone; the arrangement's lane reads alike.
    auto chain = vox.getInsertChain();
    const auto insertId = chain.atSlot (2)->getId();
    EXPECT_EQ (plugins[2].insertId, insertId);
    EXPECT_EQ (vox.getAllLanes()[0]->getTarget().pluginInsertId, insertId);
    TrackListPanel::AutomationLaneHeaderRow row (*vox.getAllLanes()[0], vox);
    AutomationLaneView view (f.project, *vox.getAllLanes()[0], vox.getId());
    const auto which = "Gain (" + plugins[2].pluginName + ", slot 3)";
    EXPECT_EQ (row.getLabelText(), which);
    EXPECT_EQ (view.targetLabel(), which);

    // One insert of that plug-in left: the name alone says which.
    (void) chain.remove (chain.atSlot (0)->getId());
    (void) chain.remove (chain.atSlot (1)->getId());
    EXPECT_EQ (row.getLabelText(), "Gain");
    EXPECT_EQ (view.targetLabel(), "Gain");

    (void) chain.remove (insertId);
    EXPECT_EQ (row.getLabelText(), "Gain (insert removed)");
    EXPECT_EQ (view.targetLabel(), "Gain (insert removed)");
}

TEST (TrackListEngine, InstrumentsLoadWithAnEngineRunning)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& keys = f.addTrack (model::TrackType::instrument, "Keys");
    f.rebuild();
    TrackListPanel panel (f.project);
    panel.setAudioEngine (&f.engine);
    panel.setPluginManager (f.plugins.get());
    ASSERT_EQ (f.engine.getSampleRate(), 48000.0);

    const plugins::PluginDescription synth (kavrodaw::test::FakePluginFormat::describe ("thru-synth"));
    ASSERT_TRUE (panel.loadInstrumentToTrack (keys, synth));
    EXPECT_TRUE (keys.isInstrumentHostLoaded());
    const auto info = TrackListPanel::collectInstrumentParameters (keys);
    EXPECT_TRUE (info.loaded);
    EXPECT_EQ (info.parameterNames, juce::StringArray ("Gain"));
    EXPECT_TRUE (findItem (flatten (TrackListPanel::buildAutomationMenu (keys, {}, info)), 3000001) != nullptr);
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
namespace
{
    juce::DialogWindow* findDialog (const juce::String& title)
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->getName() == title)
                    return w;
        return nullptr;
    }
} // namespace

TEST (TrackListEngine, MidiSettingsOpensTheTwoMidiPagesInTheirOwnDialog)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& synth = f.addTrack (model::TrackType::instrument, "Hardware");
    synth.setExternalInstrument (true);
    f.rebuild();

    TrackListPanel panel (f.project);
    panel.trackOpenMidiSettingsRequested (synth);
    EXPECT_EQ (findDialog ("MIDI Settings"), nullptr) << "no engine, no dialog";

    panel.setAudioEngine (&f.engine);
    panel.trackOpenMidiSettingsRequested (synth);
    std::unique_ptr<juce::DialogWindow> dialog (findDialog ("MIDI Settings"));
    ASSERT_NE (dialog, nullptr);

    auto* tabs = dynamic_cast<juce::TabbedComponent*> (dialog->getContentComponent());
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getTabNames(), juce::StringArray ("MIDI Devices", "Control Surface"));
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs->getTabBackgroundColour (1), getTheme().windowBackground);
    EXPECT_NE (dynamic_cast<MidiDeviceSettingsPanel*> (tabs->getTabContentComponent (0)), nullptr);
    EXPECT_NE (dynamic_cast<ControlSurfaceSettingsPanel*> (tabs->getTabContentComponent (1)), nullptr);
    EXPECT_TRUE (dialog->isResizable());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
}
} // namespace kavrodaw::ui::test
