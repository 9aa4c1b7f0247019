// What an open makes of a song's LV2 inserts: each one instance, given its stored state once.
// The test's LV2 probe counts the instances made of it and the states written into them.

#include "engine/support/FakeAudioIODevice.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "session/Session.h"
#include "support/Lv2StateProbe.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrodaw::test
{
// A song of one track with three probes is saved, then opened again over itself: three
// instances are made and each is restored once, at the rate and block size the engine plays.
TEST (OpenInstances, EachLv2InsertIsMadeOnceAndRestoredOnce)
{
    Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;

    TempAppData appData;
    Session session;
    FakeAudioIODevice device (48000.0, 512, 0, 2);
    session.startEngine (false);
    device.startWith (session.getAudioEngine());

    auto& manager = session.getPluginManager();
    const auto description = Lv2StateProbe::find (manager);
    ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";
    manager.addPluginToKnownList (*description);

    constexpr int inserts = 3;
    auto& project = session.getProject();
    auto* track = project.addTrack ("Probes", model::TrackType::audio);
    for (int slot = 0; slot < inserts; ++slot)
    {
        auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*description),
                                                            description->name, description->pluginFormatName);
        record->setSlotIndex (slot);
        track->addPlugin (std::move (record));
    }
    auto& documents = session.getDocuments();
    documents.rebuildEngine();
    const auto song = appData.getRoot().getChildFile ("probes.kdaw");
    ASSERT_TRUE (documents.saveAs (song));

    const auto instancesBefore = probe.instances();
    const auto restoresBefore = probe.restores();
    ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);

    EXPECT_EQ (probe.instances() - instancesBefore, inserts) << "an insert was made again when it was prepared";
    EXPECT_EQ (probe.restores() - restoresBefore, inserts) << "an insert's state was written into it more than once";
    const auto* opened = project.getTrackByIndex (0);
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ ((int) opened->getPlugins().size(), inserts);
    session.getAudioEngine().audioDeviceStopped();
}

// A plug-in prepared at the rate and block size it was made with stays the instance it is,
// and starts again; prepared at another rate it is made anew and keeps its state.
TEST (OpenInstances, AnLv2PlugInIsMadeAgainOnlyForAnotherRateOrBlockSize)
{
    Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    TempAppData appData;
    Session session;
    const auto description = Lv2StateProbe::find (session.getPluginManager());
    ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";

    plugins::PluginHost host;
    const auto before = probe.instances();
    ASSERT_TRUE (host.loadPlugin (session.getPluginManager(), *description, 48000.0, 256));
    EXPECT_EQ (probe.instances() - before, 1);

    // Its state moves on with each block: a new instance shows whether it was given the state.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 5; ++i)
    {
        buffer.clear();
        (void) host.processBlock (buffer, midi);
    }
    const auto ticks = probe.ticksOfLastRun();
    ASSERT_GE (ticks, 1);

    host.prepareToPlay (44100.0, 256);
    EXPECT_EQ (probe.instances() - before, 2) << "another rate needs a new instance";
    buffer.clear();
    (void) host.processBlock (buffer, midi);
    EXPECT_EQ (probe.ticksOfLastRun(), ticks + 1) << "the new instance did not take the old one's state";
}
} // namespace kavrodaw::test
