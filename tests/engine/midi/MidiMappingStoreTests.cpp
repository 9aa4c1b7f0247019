#include "engine/midi/MidiMappingStore.h"

#include "app/AppSettings.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kavrodaw;
using namespace kavrodaw::control;

namespace
{
Assignment assignment (ControlSurfaceAction action, int trackIndex, int number)
{
    Assignment a;
    a.action = action;
    a.trackIndex = trackIndex;
    a.binding.number = number;
    return a;
}

juce::var savedSurfaces()
{
    return AppSettings::loadRoot().getProperty (MidiMappingStore::settingsKey, {});
}

struct StoreFixture : public ::testing::Test
{
    test::TempAppData appData;
};
} // namespace

TEST (ControlSurfaceProfiles, TheTwoProfilesAreExactlyAsTabled)
{
    const auto mcu = makeMcuProfile();
    EXPECT_EQ (mcu.id, "mcu");
    EXPECT_EQ (mcu.name, "Mackie Control Universal");
    EXPECT_EQ (mcu.deviceNamePatterns, juce::StringArray ({ "Mackie Control", "MCU", "X-Touch", "BCF2000", "Komplete Kontrol DAW" }));
    ASSERT_EQ (mcu.assignments.size(), 58u);

    juce::StringArray mcuRows;
    for (const auto& a : mcu.assignments)
    {
        EXPECT_TRUE (a.binding.device.isEmpty());
        EXPECT_FALSE (a.binding.invert);
        mcuRows.add (persistIdFor (a.action) + " " + a.binding.describe() + " t" + juce::String (a.trackIndex));
    }
    EXPECT_EQ (mcuRows[0], "transport.rewind Note 91 ch 1 t-1");
    EXPECT_EQ (mcuRows[3], "transport.play Note 94 ch 1 t-1");
    EXPECT_EQ (mcuRows[7], "global.marker.next Note 85 ch 1 t-1");
    EXPECT_EQ (mcuRows[8], "track.arm Note 0 ch 1 t0");
    EXPECT_EQ (mcuRows[12], "track.volume PitchBend ch 1 t0");
    EXPECT_EQ (mcuRows[8 + 5 * 2 + 3], "track.select Note 26 ch 1 t2");
    EXPECT_EQ (mcuRows[8 + 5 * 7 + 2], "track.mute Note 23 ch 1 t7");
    EXPECT_EQ (mcuRows[47], "track.volume PitchBend ch 8 t7");
    EXPECT_EQ (mcuRows[48], "global.masterVolume PitchBend ch 9 t-1");
    EXPECT_EQ (mcuRows[49], "global.playheadScrub CC 60 ch 1 (rel:sb) t-1");
    EXPECT_EQ (mcuRows[50], "track.pan CC 16 ch 1 (rel:sb) t0");
    EXPECT_EQ (mcuRows[57], "track.pan CC 23 ch 1 (rel:sb) t7");

    const auto kk = makeKompleteKontrolMk2Profile();
    EXPECT_EQ (kk.id, "ni-s-series-mk2");
    EXPECT_EQ (kk.name, "NI Komplete Kontrol S-Series MK2 (MIDI mode)");
    EXPECT_EQ (kk.deviceNamePatterns, juce::StringArray ({ "KOMPLETE KONTROL S", "Komplete Kontrol M" }));
    ASSERT_EQ (kk.assignments.size(), 23u);

    const std::pair<const char*, int> kkRows[] = {
        { "transport.play", 102 }, { "transport.record", 103 }, { "transport.stop", 104 }, { "transport.loop", 105 },
        { "global.metronome", 106 }, { "global.tempoTap", 107 }, { "global.undo", 108 }, { "global.redo", 109 },
        { "selected.mute", 110 }, { "selected.solo", 111 }, { "global.playheadScrub", 52 }, { "global.trackSelectPrev", 50 },
        { "global.trackSelectNext", 51 }, { "global.marker.prev", 48 }, { "global.marker.next", 49 }, { "global.masterVolume", 14 },
    };
    for (size_t i = 0; i < std::size (kkRows); ++i)
    {
        const auto& a = kk.assignments[i];
        EXPECT_EQ (persistIdFor (a.action), kkRows[i].first);
        EXPECT_EQ (a.binding.type, MidiBindingType::controller);
        EXPECT_EQ (a.binding.number, kkRows[i].second);
        EXPECT_EQ (a.binding.channel, 1);
        EXPECT_EQ (a.binding.encoder, i == 10 ? EncoderMode::signedBit : EncoderMode::absolute);
        EXPECT_EQ (a.trackIndex, -1);
    }
    for (int t = 0; t < 7; ++t)
    {
        const auto& a = kk.assignments[16 + (size_t) t];
        EXPECT_EQ (a.action, ControlSurfaceAction::trackVolume);
        EXPECT_EQ (a.binding.number, 15 + t);
        EXPECT_EQ (a.trackIndex, t);
    }
}

TEST (ControlSurfaceProfiles, TheRegistryFindsByIdAndByDeviceName)
{
    auto& registry = ProfileRegistry::instance();
    ASSERT_GE (registry.getProfiles().size(), 2u);
    EXPECT_EQ (registry.getProfiles()[0].id, "mcu");
    EXPECT_EQ (registry.getProfiles()[1].id, "ni-s-series-mk2");
    ASSERT_NE (registry.findById ("mcu"), nullptr);
    EXPECT_EQ (registry.findById ("MCU"), nullptr);

    const std::pair<const char*, const char*> names[] = {
        { "X-Touch Compact", "mcu" },
        { "Komplete Kontrol DAW - 1", "mcu" }, // the Mackie profile is registered first
        { "KOMPLETE KONTROL S61 MK2", "ni-s-series-mk2" },
        { "komplete kontrol m32", "ni-s-series-mk2" },
        { "behringer bcf2000 port 1", "mcu" },
        { "Launchpad Mini", "" },
        { "", "" },
    };
    for (const auto& [name, id] : names)
    {
        const auto* p = registry.findForDeviceName (name);
        EXPECT_EQ (p != nullptr ? p->id : juce::String(), juce::String (id)) << name;
    }
}

TEST_F (StoreFixture, UpsertReplacesBySlotAndClearRemovesOnlyWhatExists)
{
    MidiMappingStore store;
    int notified = 0;
    store.addListener ([&] (const juce::String&) { ++notified; });

    store.upsertAssignment ("20:0", assignment (ControlSurfaceAction::trackVolume, 2, 10));
    store.upsertAssignment ("20:0", assignment (ControlSurfaceAction::trackVolume, 2, 11));
    ASSERT_EQ (store.getAssignments ("20:0").size(), 1u);
    EXPECT_EQ (store.getAssignments ("20:0")[0].binding.number, 11);
    store.upsertAssignment ("20:0", assignment (ControlSurfaceAction::trackVolume, 3, 12));
    EXPECT_EQ (store.getAssignments ("20:0").size(), 2u);
    EXPECT_EQ (notified, 3);

    // A device never stored: nothing saved, nobody told.
    const auto before = AppSettings::getSettingsFile().loadFileAsString();
    store.clearAssignment ("99:0", ControlSurfaceAction::trackVolume, 2);
    EXPECT_EQ (notified, 3);
    EXPECT_EQ (AppSettings::getSettingsFile().loadFileAsString(), before);
    EXPECT_TRUE (store.getDeviceIds().indexOf ("99:0") < 0);

    // A stored device: saved and told, also when nothing matched.
    store.clearAssignment ("20:0", ControlSurfaceAction::trackPan, 2);
    EXPECT_EQ (notified, 4);
    store.clearAssignment ("20:0", ControlSurfaceAction::trackVolume, 2);
    ASSERT_EQ (store.getAssignments ("20:0").size(), 1u);
    EXPECT_EQ (store.getAssignments ("20:0")[0].trackIndex, 3);

    EXPECT_TRUE (store.getAssignments ("nobody").empty());
    EXPECT_TRUE (store.getProfileId ("nobody").isEmpty());
}

TEST_F (StoreFixture, ALearnedMessageBecomesABindingThatUpsertStores)
{
    MidiMappingStore store;
    const MidiLearnResult learnedNote { "20:0", 3, 40, false }, learnedCc { "20:0", 16, 7, true };

    auto a = assignment (ControlSurfaceAction::trackMute, 1, 0);
    a.binding = bindingFromLearnResult (learnedNote);
    store.upsertAssignment ("20:0", a);
    EXPECT_EQ (store.getAssignments ("20:0")[0].binding.describe(), "Note 40 ch 3");

    a.binding = bindingFromLearnResult (learnedCc);
    store.upsertAssignment ("20:0", a);
    ASSERT_EQ (store.getAssignments ("20:0").size(), 1u);
    EXPECT_EQ (store.getAssignments ("20:0")[0].binding, (MidiBinding { "20:0", 16, MidiBindingType::controller, 7, EncoderMode::absolute, false }));
}

TEST_F (StoreFixture, ApplyAndAutoDetectFillTheDeviceAndRespectExistingAssignments)
{
    MidiMappingStore store;
    store.applyProfile ("28:0", makeKompleteKontrolMk2Profile());
    EXPECT_EQ (store.getProfileId ("28:0"), "ni-s-series-mk2");
    const auto applied = store.getAssignments ("28:0");
    ASSERT_EQ (applied.size(), 23u);
    for (const auto& a : applied)
        EXPECT_EQ (a.binding.device, "28:0");

    // A device with an assignment keeps it, even when its name matches a profile.
    store.upsertAssignment ("20:0", assignment (ControlSurfaceAction::transportPlay, -1, 1));
    EXPECT_EQ (store.autoDetectAndApply ("20:0", "X-Touch"), "");
    EXPECT_EQ (store.getAssignments ("20:0").size(), 1u);

    // Emptied with setAssignments, it gets the profile its name matches.
    store.setAssignments ("20:0", {});
    EXPECT_EQ (store.autoDetectAndApply ("20:0", "X-Touch"), "mcu");
    EXPECT_EQ (store.getAssignments ("20:0").size(), 58u);
    EXPECT_EQ (store.getProfileId ("20:0"), "mcu");

    EXPECT_EQ (store.autoDetectAndApply ("21:0", "Launchpad"), "");
    EXPECT_TRUE (store.getDeviceIds().indexOf ("21:0") < 0);

    store.setProfileId ("21:0", "custom");
    EXPECT_EQ (store.getProfileId ("21:0"), "custom");
    EXPECT_TRUE (store.getAssignments ("21:0").empty());
}

TEST_F (StoreFixture, SavingKeepsOtherKeysAndAFreshStoreReadsItBack)
{
    ASSERT_TRUE (AppSettings::setValue ("uiScale", 1.25));
    ASSERT_TRUE (AppSettings::setValue ("enabledMidiInputs", juce::Array<juce::var> { "20:0" }));

    {
        MidiMappingStore store;
        store.applyProfile ("20:0", makeMcuProfile());
        store.upsertAssignment ("24:0", assignment (ControlSurfaceAction::metronome, -1, 64));
    }

    EXPECT_EQ ((double) AppSettings::getValue ("uiScale"), 1.25);
    EXPECT_EQ (AppSettings::getEnabledMidiInputs(), juce::StringArray ({ "20:0" }));

    const auto saved = savedSurfaces();
    ASSERT_TRUE (saved.isObject());
    EXPECT_EQ (saved["20:0"]["profileId"].toString(), "mcu");
    EXPECT_EQ (saved["20:0"]["assignments"].size(), 58);
    EXPECT_EQ (saved["24:0"]["profileId"].toString(), "");

    auto expected = makeMcuProfile().assignments;
    for (auto& a : expected)
        a.binding.device = "20:0";

    MidiMappingStore reread;
    EXPECT_EQ (reread.getAssignments ("20:0"), expected);
    EXPECT_EQ (reread.getProfileId ("20:0"), "mcu");
    ASSERT_EQ (reread.getAssignments ("24:0").size(), 1u);
    EXPECT_EQ (reread.getAssignments ("24:0")[0].action, ControlSurfaceAction::metronome);
}

TEST_F (StoreFixture, HostileSettingsReadAsNothingAndNeverCrash)
{
    const auto file = AppSettings::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    const char* cases[] = {
        R"({})",
        R"({"midi.controlSurface": 5})",
        R"({"midi.controlSurface": [1, 2]})",
        R"({"midi.controlSurface": {"a": 3, "b": "x", "c": [], "d": null}})",
        R"({"midi.controlSurface": {"a": {"profileId": 7, "assignments": {"not": "an array"}}}})",
        R"({"midi.controlSurface": {"a": {"assignments": [3, "x", null, {"action": "bogus"}, {"action": "track.mute", "trackIndex": 99999999999, "binding": {"type": "what", "encoder": "?", "channel": -4}}]}}})",
    };
    for (const auto* text : cases)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        MidiMappingStore store;
        for (const auto& id : store.getDeviceIds())
            for (const auto& a : store.getAssignments (id))
                EXPECT_TRUE ((int) a.action >= 0 && (int) a.action < numControlSurfaceActions) << text;
    }

    ASSERT_TRUE (file.replaceWithText (cases[5]));
    MidiMappingStore store;
    const auto list = store.getAssignments ("a");
    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (list[0], Assignment {});
    EXPECT_EQ (list[3].action, ControlSurfaceAction::none);
    EXPECT_EQ (list[3].trackIndex, 0);
    EXPECT_EQ (list[4].action, ControlSurfaceAction::trackMute);
    EXPECT_EQ (list[4].binding.type, MidiBindingType::controller);
    EXPECT_EQ (list[4].binding.channel, -4);
    EXPECT_FALSE (list[4].binding.matches (MidiBindingType::controller, 1, 0));
}

TEST_F (StoreFixture, ASettingsFileThatDoesNotParseIsKeptAsideNotReplacedByMappingsAlone)
{
    const auto file = AppSettings::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::String broken = "{\"uiScale\": 1.5, \"recent\": [tru";
    ASSERT_TRUE (file.replaceWithText (broken));

    MidiMappingStore store;
    EXPECT_TRUE (store.getDeviceIds().isEmpty());
    store.upsertAssignment ("20:0", assignment (ControlSurfaceAction::transportPlay, -1, 1));

    bool keptAside = false;
    for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.corrupt-*"))
        keptAside = keptAside || f.loadFileAsString() == broken;
    EXPECT_TRUE (keptAside);
    EXPECT_EQ (savedSurfaces()["20:0"]["assignments"].size(), 1);
}

TEST_F (StoreFixture, ListenersGetIdsFromOneAndWorkerChangesArriveLaterOnTheMessageThread)
{
    MidiMappingStore store;
    juce::StringArray calls;
    bool onMessageThread = true;
    const int first = store.addListener ([&] (const juce::String& id)
    {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        calls.add ("1:" + id);
    });
    const int second = store.addListener ([&] (const juce::String& id) { calls.add ("2:" + id); });
    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 2);

    std::thread worker ([&] { store.upsertAssignment ("24:0", assignment (ControlSurfaceAction::tempoTap, -1, 3)); });
    worker.join();
    EXPECT_TRUE (calls.isEmpty());
    ASSERT_TRUE (test::pumpUntil ([&] { return calls.size() == 2; }));
    EXPECT_EQ (calls, juce::StringArray ({ "1:24:0", "2:24:0" }));
    EXPECT_TRUE (onMessageThread);

    // A listener removed before the posted call runs is not called; nor is anything
    // once the store is gone.
    auto doomed = std::make_unique<MidiMappingStore>();
    int late = 0;
    doomed->addListener ([&] (const juce::String&) { ++late; });
    store.removeListener (first);
    std::thread worker2 ([&]
    {
        store.setProfileId ("24:0", "x");
        doomed->setProfileId ("24:0", "x");
    });
    worker2.join();
    store.removeListener (second);
    doomed.reset();
    test::pumpFor (50);
    EXPECT_EQ (calls.size(), 2);
    EXPECT_EQ (late, 0);
}
