// The master strip's inserts are the project's master bus's: heard at once, saved with the
// project, gone with it. The strip used to edit the engine's chain alone, so a master insert
// played until the program ended and never reached the file.

#include "MixerTestSupport.h"

#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/TrackActions.h"
#include "plugins/PluginSlotChain.h"
#include "ui/mixer/MixerPanel.h"

#include <cmath>

namespace kavrodaw::ui::test
{
namespace
{
    using kavrodaw::test::EngineFixture;
    using kavrodaw::test::FakePluginFormat;

    /** The RMS of the left output over a quarter second from the song's start. */
    float levelOf (EngineFixture& f)
    {
        f.engine.getTransportController()->setPosition (0.0);
        const auto out = f.render (12000);
        double sum = 0.0;
        for (const auto x : out[0])
            sum += (double) x * x;
        return (float) std::sqrt (sum / (double) out[0].size());
    }

    /** Runs the message loop (where the engine hears the project's changes) until the level
        is within 5 % of the one asked for; the last level heard. */
    float waitForLevel (EngineFixture& f, float wanted)
    {
        float level = 0.0f;
        (void) kavrodaw::test::pumpUntil ([&]
        {
            level = levelOf (f);
            return std::abs (level - wanted) <= 0.05f * wanted;
        });
        return level;
    }

    juce::String masterStripView (MixerPanel& panel)
    {
        juce::StringArray out;
        auto& strip = *panel.masterStrip;
        if (auto* chain = strip.getActivePluginChain())
            for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
                if (auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded())
                    out.add (juce::String (slot) + ":" + host->getPluginName());
        return out.joinIntoString (" ");
    }
} // namespace

TEST (MasterStrip, AMasterInsertIsHeardAtOnceSurvivesSaveAndReopenWithItsSettingAndGoesWithNewAndOpen)
{
    ScopedLook look;
    EngineFixture f;
    // A constant 0.5 on the one track: what comes out is what the master's inserts make of it.
    auto& track = f.addTrack (model::TrackType::audio, "Tone");
    f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000 * 8, 0.5f)), 0.0, 16.0);
    const auto other = f.appData.getRoot().getChildFile ("other.kdaw");
    ASSERT_TRUE (f.project.save (other)) << "a project without master inserts";
    f.rebuild();
    kavrodaw::test::play (f, 0.0);
    const float dry = levelOf (f);
    ASSERT_GT (dry, 0.1f);

    MixerPanel panel (f.project, f.engine);
    panel.setPluginManager (f.plugins.get());
    panel.setSize (1000, 600);
    auto& strip = *panel.masterStrip;

    // Slot 1 > a gain plug-in, its knob turned to a quarter: heard at once.
    ASSERT_TRUE (strip.loadEffectToSlot (1, plugins::PluginDescription (FakePluginFormat::describe ("gain:0.5"))));
    auto* master = f.project.getMasterBus();
    ASSERT_EQ (master->getNumPlugins(), 1);
    EXPECT_EQ (master->getInsertChain().atSlot (1), master->getPlugin (0)) << "stored for the slot the strip shows";
    EXPECT_NEAR (waitForLevel (f, dry * 0.5f) / dry, 0.5f, 0.03f);
    auto* host = strip.getActivePluginChain()->getPluginHost (1);
    ASSERT_NE (host, nullptr);
    host->setParameter ("Gain", 0.0625f); // times 0.25
    EXPECT_NEAR (waitForLevel (f, dry * 0.25f) / dry, 0.25f, 0.03f);
    const auto insertId = master->getPlugin (0)->getId();

    // Save as (the editor's state goes into the project first), then open in a fresh project
    // as after a restart: the insert comes back in its slot with its setting, and plays.
    const auto saved = f.appData.getRoot().getChildFile ("Master.kdaw");
    f.engine.syncTrackPluginStatesToModel();
    ASSERT_TRUE (f.project.save (saved)) << f.project.getLastSaveError();
    {
        model::Project reopened;
        ASSERT_TRUE (reopened.load (saved));
        ASSERT_EQ (reopened.getMasterBus()->getNumPlugins(), 1);
        const auto& stored = *reopened.getMasterBus()->getPlugin (0);
        EXPECT_EQ (stored.getSlotIndex(), 1);
        EXPECT_EQ (stored.getId(), insertId);
        EXPECT_FALSE (stored.getStateData().isEmpty());
    }

    // New: the master strip and the sound are empty of it.
    f.project.createNewEmpty ("Fresh");
    panel.rebuildStripsFromProject();
    EXPECT_EQ (masterStripView (panel), "");
    EXPECT_EQ (f.engine.getMasterPluginChain()->getNumLoadedPlugins(), 0);
    EXPECT_EQ (panel.masterStrip->bus, f.project.getMasterBus()) << "the strip edits the new master bus";

    // Open: the insert is back with its setting, in the strip and in the sound.
    ASSERT_TRUE (f.project.load (saved));
    panel.rebuildStripsFromProject();
    EXPECT_EQ (masterStripView (panel), "1:" + FakePluginFormat::describe ("gain:0.5").name);
    f.rebuild();
    kavrodaw::test::play (f, 0.0);
    EXPECT_NEAR (waitForLevel (f, dry * 0.25f) / dry, 0.25f, 0.03f);

    // Another project opened after it: no master insert there, none heard.
    ASSERT_TRUE (f.project.load (other));
    panel.rebuildStripsFromProject();
    EXPECT_EQ (masterStripView (panel), "");
    f.rebuild();
    kavrodaw::test::play (f, 0.0);
    EXPECT_NEAR (waitForLevel (f, dry) / dry, 1.0f, 0.03f);
}

TEST (MasterStrip, AMasterInsertIsMovedAndRemovedOnTheMasterBusAndTheStripNeitherRenamesNorDeletesIt)
{
    ScopedLook look;
    EngineFixture f;
    FakePluginFormat::setBehaviour ("gain:2", { .gain = 2.0f });
    f.plugins->addPluginToKnownList (FakePluginFormat::describe ("gain:2"));
    MixerPanel panel (f.project, f.engine);
    panel.setPluginManager (f.plugins.get());
    auto& strip = *panel.masterStrip;
    auto* master = f.project.getMasterBus();

    ASSERT_TRUE (strip.loadEffectToSlot (0, plugins::PluginDescription (FakePluginFormat::describe ("gain:0.5"))));
    ASSERT_TRUE (strip.loadEffectToSlot (3, plugins::PluginDescription (FakePluginFormat::describe ("gain:2"))));
    f.rebuild();
    const auto half = master->getInsertChain().atSlot (0)->getId();
    const auto twice = master->getInsertChain().atSlot (3)->getId();
    EXPECT_EQ (master->getInsertChain().describeTakenSlots(),
               "slots 0 (" + FakePluginFormat::describe ("gain:0.5").name + ") and 3 (" + FakePluginFormat::describe ("gain:2").name + ")");

    // Move Up (menu item 5): the insert keeps its id and takes the slot above.
    strip.handlePluginSlotMenuResult (3, 5, {});
    f.rebuild();
    EXPECT_EQ (master->getInsertChain().find (twice)->getSlotIndex(), 2);
    EXPECT_EQ (master->getInsertChain().find (half)->getSlotIndex(), 0);

    // Remove (menu item 4): only that one goes, from the bus and from the chain.
    strip.handlePluginSlotMenuResult (0, 4, {});
    f.rebuild();
    EXPECT_EQ (master->getInsertChain().find (half), nullptr);
    ASSERT_NE (master->getInsertChain().find (twice), nullptr);
    EXPECT_EQ (f.engine.getMasterPluginChain()->getNumLoadedPlugins(), 1);

    // The strip's name and menu leave the master bus as it is.
    strip.nameLabel.setText ("Renamed", juce::sendNotificationSync);
    EXPECT_EQ (master->getName(), "Master");
    EXPECT_EQ (strip.buildContextMenu().getNumItems(), 0);
}
TEST (MasterStrip, AMixerRemoveOnTheMasterStripIsAnUndoStepThatBringsTheInsertBackInItsSlotWithItsSetting)
{
    ScopedLook look;
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio, "Tone");
    f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000 * 8, 0.5f)), 0.0, 16.0);
    f.rebuild();
    kavrodaw::test::play (f, 0.0);
    const float dry = levelOf (f);
    ASSERT_GT (dry, 0.1f);

    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager, f.project };
    MixerPanel panel (f.project, f.engine);
    panel.setPluginManager (f.plugins.get());
    panel.setActionExecutor (&executor);
    panel.setSize (1000, 600);
    auto& strip = *panel.masterStrip;
    auto* master = f.project.getMasterBus();

    // An earlier step of the same history, which the undo must not reach first.
    ASSERT_TRUE (executor.perform (std::make_unique<model::RenameTrackAction> (f.project, track.getId(), "Drone")));
    ASSERT_TRUE (strip.loadEffectToSlot (2, plugins::PluginDescription (FakePluginFormat::describe ("gain:0.5"))));
    auto* host = strip.getActivePluginChain()->getPluginHost (2);
    ASSERT_NE (host, nullptr);
    host->setParameter ("Gain", 0.0625f); // times 0.25
    EXPECT_NEAR (waitForLevel (f, dry * 0.25f) / dry, 0.25f, 0.03f);
    const auto insertId = master->getInsertChain().atSlot (2)->getId();

    strip.handlePluginSlotMenuResult (2, 4, {}); // Remove
    f.rebuild();
    ASSERT_EQ (master->getInsertChain().find (insertId), nullptr);
    EXPECT_EQ (masterStripView (panel), "");
    EXPECT_NEAR (waitForLevel (f, dry) / dry, 1.0f, 0.03f);

    // Ctrl+Z: the removal is undone, not the earlier step; the insert is back in slot 2 with its setting.
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.getLastStepFailure();
    f.rebuild();
    const auto* back = master->getInsertChain().find (insertId);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getSlotIndex(), 2);
    EXPECT_EQ (masterStripView (panel), "2:" + FakePluginFormat::describe ("gain:0.5").name);
    EXPECT_NEAR (waitForLevel (f, dry * 0.25f) / dry, 0.25f, 0.03f);

    // Redo takes it out again; the rename is still the step before it.
    ASSERT_TRUE (executor.redo());
    f.rebuild();
    EXPECT_EQ (master->getInsertChain().find (insertId), nullptr);
    EXPECT_NEAR (waitForLevel (f, dry) / dry, 1.0f, 0.03f);
    EXPECT_EQ (undoManager.getUndoDescriptions().size(), 3) << "rename, add, remove";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (executor.undo());
    EXPECT_EQ (track.getName(), "Tone");
    EXPECT_EQ (master->getNumPlugins(), 0);
}
} // namespace kavrodaw::ui::test
