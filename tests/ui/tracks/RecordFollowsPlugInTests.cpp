// A plug-in's record follows what it plays, on the track headers' roads: a track or a folder
// with its children deleted and brought back by Ctrl+Z comes back with what its plug-ins played
// (an instrument's gain turned without a word, an effect whose state moves on by itself as it
// plays), and the save after writes it.

#include "TracksTestSupport.h"
#include "engine/support/EngineFixture.h"

#include "model/ActionExecutor.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "support/Lv2StateProbe.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

namespace kavrodaw::ui::test
{
namespace recordroads
{
    TrackHeaderComponent* headerOf (TrackListPanel& panel, const juce::String& name)
    {
        for (int i = 0; i < panel.getNumHeaders(); ++i)
            if (auto* h = panel.getHeader (i); h != nullptr && h->getTrack().getName() == name)
                return h;
        return nullptr;
    }

    const model::PluginState* firstInsertOf (const model::Project& project, const juce::String& name)
    {
        for (const auto& t : project.getTracks())
            if (t->getName() == name && ! t->getPlugins().empty())
                return t->getPlugins().front().get();
        return nullptr;
    }
} // namespace recordroads

// The LV2 probe's state holds a number its every block moves on, as a plug-in that learns what
// it hears does; the instrument's gain was turned to 1.55 without a word to the host. The
// header's Delete Track (and a folder's Delete Folder and Children, which keeps copies of what
// it removes) and Ctrl+Z brought the probe back at the state of the last save (none: its own
// defaults) and the instrument's gain back at 1. They come back as they played: the number is
// at least the one the probe held at the delete, in the plug-in and in the saved file.
TEST (RecordFollowsPlugIn, DeleteAndUndoFromTheHeadersBringBackWhatThePlugInsPlayed)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;

    const struct
    {
        const char* road;
        const char* header;
        int item;
    } roads[] = { { "the header's Delete Track", "Echo", 1 }, { "the folder header's Delete Folder and Children", "Group", 8003 } };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        kavrodaw::test::EngineFixture f (48000.0, 256);
        const auto description = kavrodaw::test::Lv2StateProbe::find (*f.plugins);
        ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";
        f.plugins->addPluginToKnownList (*description);
        juce::UndoManager undoManager;
        model::ActionExecutor executor (undoManager, f.project);

        auto& group = f.addTrack (model::TrackType::folder, "Group");
        auto& echo = f.addTrack (model::TrackType::audio, "Echo");
        auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*description),
                                                            description->name, description->pluginFormatName);
        record->setSlotIndex (0);
        echo.addPlugin (std::move (record));
        auto& keys = f.addTrack (model::TrackType::instrument, "Keys");
        keys.setInstrumentPlugin (kavrodaw::test::EngineFixture::pluginStateFor ("thru-synth"));
        ASSERT_TRUE (f.project.addTrackToFolder (echo.getId(), group.getId()));
        ASSERT_TRUE (f.project.addTrackToFolder (keys.getId(), group.getId()));
        f.rebuild();
        ASSERT_TRUE (keys.isInstrumentHostLoaded());
        auto* gain = dynamic_cast<juce::RangedAudioParameter*> (keys.getInstrumentHost()->getParameter ("Gain"));
        ASSERT_NE (gain, nullptr);
        gain->setValue (gain->convertTo0to1 (1.55f));

        TrackListPanel panel (f.project);
        panel.setActionExecutor (&executor);
        std::set<juce::Uuid> selection;
        panel.selectedTrackIds = &selection;
        panel.setBounds (0, 0, 260, 700);
        OnDesktop shown (panel);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return panel.getNumHeaders() == 3 && ! panel.isRebuildPending(); }));

        kavrodaw::test::play (f);
        for (int i = 0; i < 40; ++i)
            f.device.runBlock();
        const auto atDelete = probe.ticksOfLastRun();
        ASSERT_GE (atDelete, 40);

        auto* header = recordroads::headerOf (panel, road.header);
        ASSERT_NE (header, nullptr);
        header->handleMenuResult (road.item);
        ASSERT_EQ (f.project.getTrackByName ("Echo"), nullptr);
        f.rebuild();
        ASSERT_TRUE (executor.undo());
        EXPECT_TRUE (executor.getLastStepFailure().isEmpty());
        f.rebuild();
        ASSERT_NE (f.project.getTrackByName ("Echo"), nullptr);
        ASSERT_NE (f.project.getTrackByName ("Keys"), nullptr);
        f.device.runBlock();
        EXPECT_GE (probe.ticksOfLastRun(), atDelete) << "the probe came back with its own defaults";
        auto* keysBack = f.project.getTrackByName ("Keys");
        ASSERT_TRUE (keysBack->isInstrumentHostLoaded());
        auto* gainBack = dynamic_cast<juce::RangedAudioParameter*> (keysBack->getInstrumentHost()->getParameter ("Gain"));
        ASSERT_NE (gainBack, nullptr);
        EXPECT_NEAR (gainBack->convertFrom0to1 (gainBack->getValue()), 1.55f, 0.001f) << "the instrument's gain came back at 1";

        // The save writes what plays: the probe's number, given to a new instance of it.
        const auto file = f.appData.getRoot().getChildFile ("Record.kdaw");
        ASSERT_TRUE (f.project.save (file));
        model::Project saved;
        ASSERT_TRUE (saved.load (file));
        const auto* savedProbe = recordroads::firstInsertOf (saved, "Echo");
        ASSERT_NE (savedProbe, nullptr);
        plugins::PluginHost spare;
        ASSERT_TRUE (spare.loadPlugin (*f.plugins, *description, 48000.0, 256));
        const auto restores = probe.restores();
        spare.setState (savedProbe->getState());
        EXPECT_EQ (probe.restores(), restores + 1) << "the file holds no state of the probe";
        EXPECT_GE (probe.ticksOfLastRestore(), atDelete);
        const auto* savedKeys = saved.getTrackByName ("Keys")->getInstrumentPlugin();
        ASSERT_NE (savedKeys, nullptr);
        plugins::PluginHost synth;
        ASSERT_TRUE (synth.loadPlugin (*f.plugins, kavrodaw::test::FakePluginFormat::describe ("thru-synth"), 48000.0, 256));
        synth.setState (savedKeys->getState());
        auto* savedGain = dynamic_cast<juce::RangedAudioParameter*> (synth.getParameter ("Gain"));
        ASSERT_NE (savedGain, nullptr);
        EXPECT_NEAR (savedGain->convertFrom0to1 (savedGain->getValue()), 1.55f, 0.001f);
    }
}

// An instrument's gain turned in its open window, the instrument telling nobody: the title kept
// no "*" and the auto-save kept nothing while the window stayed open. The engine's next tick
// takes it; after a save the open window reads as unchanged.
TEST (RecordFollowsPlugIn, AnInstrumentsOpenWindowChangeMarksTheProjectAndASaveLeavesItSaved)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& keys = f.addTrack (model::TrackType::instrument, "Keys");
    keys.setInstrumentPlugin (kavrodaw::test::EngineFixture::pluginStateFor ("thru-synth"));
    f.rebuild();
    ASSERT_TRUE (keys.isInstrumentHostLoaded());
    auto* host = keys.getInstrumentHost();
    kavrodaw::test::play (f);
    f.device.runBlock();
    kavrodaw::test::pumpPostedMessages();
    f.engine.syncTrackPluginStatesToModel(); // as a save leaves it
    (void) f.engine.takeReportedPluginChanges();
    f.project.markClean();

    auto* window = PluginEditorWindow::showFor (*host);
    ASSERT_NE (window, nullptr);
    const juce::ScopeGuard closeWindow { [host] {
        if (auto* open = PluginEditorWindow::findWindowFor (*host))
            open->closeButtonPressed();
        kavrodaw::test::pumpPostedMessages();
    } };
    kavrodaw::test::pumpFor (300);
    EXPECT_FALSE (f.project.hasUnsavedChanges()) << "an open window alone changed the project";

    auto* gain = dynamic_cast<juce::RangedAudioParameter*> (host->getParameter ("Gain"));
    ASSERT_NE (gain, nullptr);
    gain->setValue (gain->convertTo0to1 (1.55f)); // its own control, telling nobody
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the title keeps no *";
    EXPECT_TRUE (keys.getInstrumentPlugin()->getStoredStateData() == host->getState()) << "the record does not hold the gain";

    f.engine.syncTrackPluginStatesToModel();
    ASSERT_TRUE (f.project.save (f.appData.getRoot().getChildFile ("keys.kdaw")));
    (void) f.engine.takeReportedPluginChanges();
    kavrodaw::test::pumpFor (300);
    EXPECT_FALSE (f.project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows)) << "the saved song reads as changed";
}
} // namespace kavrodaw::ui::test
