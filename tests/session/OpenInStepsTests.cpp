// A large song opened from the window has its tracks' plug-ins made and prepared over the next
// turns of the message loop, a few a turn, and is heard once the last of them is ready; anything
// that needs the whole song (playing, a rebuild an edit asks for) makes the rest at once, and a
// song that replaces it before then leaves nothing of it behind.

#include "engine/AudioEngine.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/RemoveTracksAction.h"
#include "plugins/PluginManager.h"
#include "session/Session.h"
#include "support/FakePluginFormat.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace kavrodaw::test
{
namespace open_in_steps
{
    constexpr int songTracks = 12;
    constexpr int trackWithoutItsInsert = 6;

    std::unique_ptr<model::PluginState> stateOf (const juce::String& id)
    {
        const auto d = FakePluginFormat::describe (id);
        return std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
    }

    /** Twelve MIDI tracks of an instrument that takes a while to prepare, each with an insert and a
        note held over its first four beats; the insert of the seventh refuses to load. */
    juce::File writeSong (const juce::File& folder, const juce::String& name)
    {
        model::Project song (name);
        for (int t = 0; t < songTracks; ++t)
        {
            auto* track = song.addTrack ("Track " + juce::String (t + 1), model::TrackType::midi);
            track->setInstrumentPlugin (stateOf ("slow-synth"));
            auto insert = stateOf (t == trackWithoutItsInsert ? "lost-eq" : "step-eq");
            insert->setSlotIndex (0);
            track->addPlugin (std::move (insert));
            auto clip = std::make_unique<model::Clip> ("Pattern", model::ClipType::midi, model::TimeRange { 0.0, 0, 8.0, 0 });
            (void) clip->getOrCreateMidiData().addNote ({ 60, 0.8f, 0.0, 4.0, 1 });
            track->addClip (std::move (clip));
        }
        const auto file = folder.getChildFile (name + ".kdaw");
        return song.save (file) ? file : juce::File();
    }

    int liveSynths() { return FakePluginFormat::behaviourFor ("slow-synth").liveInstances->load(); }

    struct StepsSession
    {
        StepsSession() : session (std::make_unique<Session>()), device (48000.0, 512, 0, 2)
        {
            FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true, .prepareDelayMs = 10 });
            FakePluginFormat::setBehaviour ("step-eq", {});
            FakePluginFormat::setBehaviour ("lost-eq", { .refuseToLoad = true });
            auto& plugins = session->getPluginManager();
            plugins.addExtraFormat (std::make_unique<FakePluginFormat>());
            for (auto* id : { "slow-synth", "step-eq", "lost-eq" })
                plugins.addPluginToKnownList (FakePluginFormat::describe (id));
            session->startEngine (false);
            device.startWith (session->getAudioEngine());
        }

        ~StepsSession()
        {
            session->getAudioEngine().audioDeviceStopped();
            session.reset();
        }

        AudioEngine& engine() { return session->getAudioEngine(); }

        float peakOfBlocks (int blocks)
        {
            float peak = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                device.runBlock();
                for (int i = 0; i < 512; ++i)
                    peak = juce::jmax (peak, std::abs (device.getOutput (0)[i]));
            }
            return peak;
        }

        std::unique_ptr<Session> session;
        FakeAudioIODevice device;
    };

TEST (OpenInSteps, TheSongsPlugInsAreMadeAFewATurnAndItIsHeardOnceTheLastIsReady)
{
    TempAppData appData;
    StepsSession f;
    const auto song = writeSong (appData.getRoot(), "Large");
    ASSERT_TRUE (song.existsAsFile());
    auto& documents = f.session->getDocuments();
    auto& engine = f.engine();

    // At the first instrument prepared, a message is posted: it is delivered once that turn
    // is over, and finds the song still being made.
    struct AfterFirstTurn
    {
        bool posted = false, delivered = false, stillInSteps = false;
        int synthsMade = -1;
    };
    auto afterFirst = std::make_shared<AfterFirstTurn>();
    auto slow = FakePluginFormat::behaviourFor ("slow-synth");
    slow.onPrepare = [afterFirst, &engine]
    {
        if (std::exchange (afterFirst->posted, true))
            return;
        juce::MessageManager::callAsync ([afterFirst, &engine]
        {
            afterFirst->delivered = true;
            afterFirst->stillInSteps = engine.isBuildingInSteps();
            afterFirst->synthsMade = liveSynths();
        });
    };
    FakePluginFormat::setBehaviour ("slow-synth", slow);

    int told = 0;
    ASSERT_EQ (documents.open (song, false, [&] { ++told; }), DocumentService::OpenResult::opened) << documents.getLastError();

    // The song is in place, its plug-ins not made yet: the open held the message thread for
    // neither of them.
    EXPECT_EQ (f.session->getProject().getNumTracks(), songTracks);
    EXPECT_TRUE (engine.isBuildingInSteps());
    EXPECT_TRUE (engine.getProcessors().empty());
    EXPECT_EQ (liveSynths(), 0);
    EXPECT_EQ (told, 0);
    EXPECT_LT (f.peakOfBlocks (2), 1.0e-6f) << "nothing is heard of a song half made";

    // A turn makes a few of them, and the loop turns between.
    ASSERT_TRUE (pumpUntil ([&] { return afterFirst->delivered; }));
    EXPECT_TRUE (afterFirst->stillInSteps);
    EXPECT_GT (afterFirst->synthsMade, 0);
    EXPECT_LT (afterFirst->synthsMade, songTracks);

    // The last turn publishes the whole song, and the one who opened it is told, once, with
    // the insert that did not load named.
    ASSERT_TRUE (pumpUntil ([&] { return told > 0; }));
    pumpPostedMessages();
    EXPECT_EQ (told, 1);
    EXPECT_FALSE (engine.isBuildingInSteps());
    EXPECT_EQ ((int) engine.getProcessors().size(), songTracks);
    EXPECT_EQ (liveSynths(), songTracks);
    const auto& unloaded = documents.getUnloadedPlugins();
    ASSERT_EQ (unloaded.size(), 1) << unloaded.joinIntoString ("; ");
    EXPECT_TRUE (unloaded[0].contains ("Track " + juce::String (trackWithoutItsInsert + 1))) << unloaded[0];

    auto* transport = engine.getTransportController();
    ASSERT_NE (transport, nullptr);
    transport->play();
    EXPECT_GT (f.peakOfBlocks (4), 0.1f);
    transport->stop();
}

TEST (OpenInSteps, WhatNeedsTheWholeSongMakesTheRestAtOnce)
{
    struct Case
    {
        const char* what;
        std::function<void (StepsSession&)> ask;
    };
    const std::vector<Case> cases {
        { "play", [] (StepsSession& f) { f.engine().getTransportController()->play(); } },
        { "record", [] (StepsSession& f) { f.engine().getTransportController()->record(); } },
        { "a rebuild an edit asks for", [] (StepsSession& f) { f.session->getDocuments().rebuildEngine(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempAppData appData;
        StepsSession f;
        const auto song = writeSong (appData.getRoot(), "Large");
        int told = 0;
        ASSERT_EQ (f.session->getDocuments().open (song, false, [&] { ++told; }), DocumentService::OpenResult::opened);
        ASSERT_TRUE (f.engine().isBuildingInSteps());

        c.ask (f);
        EXPECT_FALSE (f.engine().isBuildingInSteps());
        EXPECT_EQ ((int) f.engine().getProcessors().size(), songTracks);
        EXPECT_EQ (liveSynths(), songTracks);
        if (f.engine().getTransportController()->isPlaying())
            EXPECT_GT (f.peakOfBlocks (4), 0.1f) << "it plays from its first block";
        f.engine().getTransportController()->stop();

        pumpPostedMessages();
        EXPECT_EQ (told, 1);
        EXPECT_EQ (f.session->getDocuments().getUnloadedPlugins().size(), 1);
    }
}

TEST (OpenInSteps, ASongPutInItsPlaceOrATrackRemovedMeanwhileLeavesNothingBehind)
{
    TempAppData appData;
    StepsSession f;
    const auto large = writeSong (appData.getRoot(), "Large");
    const auto other = writeSong (appData.getRoot(), "Other");
    auto& documents = f.session->getDocuments();
    auto& engine = f.engine();

    // Replaced after one turn, by an open built at once (an agent's) and by New Project: the
    // first one's plug-ins go, and the one who opened it is never told of it.
    for (const bool byNew : { false, true })
    {
        SCOPED_TRACE (byNew ? "new project" : "open");
        int toldFirst = 0;
        const int before = liveSynths();
        ASSERT_EQ (documents.open (large, false, [&] { ++toldFirst; }), DocumentService::OpenResult::opened);
        ASSERT_TRUE (pumpUntil ([&] { return liveSynths() > before || ! engine.isBuildingInSteps(); }));
        ASSERT_TRUE (engine.isBuildingInSteps()) << "replaced after its first turn";

        if (byNew)
            ASSERT_TRUE (documents.newProject());
        else
            ASSERT_EQ (documents.open (other), DocumentService::OpenResult::opened);
        EXPECT_FALSE (engine.isBuildingInSteps());
        ASSERT_TRUE (pumpUntil ([&] { return liveSynths() == (byNew ? 0 : songTracks); }));
        pumpPostedMessages();
        EXPECT_EQ (toldFirst, 0);
        EXPECT_EQ ((int) engine.getProcessors().size(), byNew ? 0 : songTracks);
    }

    // A track removed while the steps go on is left out of the graph they publish.
    int told = 0;
    ASSERT_EQ (documents.open (large, false, [&] { ++told; }), DocumentService::OpenResult::opened);
    ASSERT_TRUE (engine.isBuildingInSteps());
    auto& project = f.session->getProject();
    const auto removed = project.getTrackByIndex (3)->getId();
    ASSERT_TRUE (f.session->getActionExecutor().perform (
        std::make_unique<model::RemoveTracksAction> (project, std::vector<juce::Uuid> { removed })));
    ASSERT_TRUE (pumpUntil ([&] { return told > 0; }));
    ASSERT_EQ ((int) engine.getProcessors().size(), songTracks - 1);
    for (const auto& p : engine.getProcessors())
        EXPECT_NE (p->getTrack().getId(), removed);
    EXPECT_EQ (liveSynths(), songTracks - 1) << "nothing is made for the track removed";

    // Its undo brings it back, heard as it was.
    ASSERT_TRUE (f.session->getActionExecutor().undo());
    ASSERT_TRUE (pumpUntil ([&] { return (int) engine.getProcessors().size() == songTracks; }));
    EXPECT_EQ (liveSynths(), songTracks);
    auto* transport = engine.getTransportController();
    transport->play();
    EXPECT_GT (f.peakOfBlocks (4), 0.1f);
    transport->stop();
}
TEST (OpenInSteps, ABounceStartedFromAnotherThreadHasTheSongMadeWholeFirst)
{
    TempAppData appData;
    StepsSession f;
    const auto song = writeSong (appData.getRoot(), "Large");
    auto& engine = f.engine();

    // The render plays the tracks' own instruments: none of them may be prepared again, at the
    // device's rate, while it goes on (from its first block to its last; they go back to the
    // device's settings after it).
    std::atomic<bool> rendering { false };
    std::atomic<int> preparedDuringRender { 0 };
    auto slow = FakePluginFormat::behaviourFor ("slow-synth");
    slow.onPrepare = [&]
    {
        if (rendering.load())
            ++preparedDuringRender;
    };
    FakePluginFormat::setBehaviour ("slow-synth", slow);

    ASSERT_EQ (f.session->getDocuments().open (song, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (pumpUntil ([&] { return liveSynths() > 0 || ! engine.isBuildingInSteps(); }));
    ASSERT_TRUE (engine.isBuildingInSteps()) << "the render starts after the first turn";

    // A render to a file, as the arrangement's export of a clip or a render to a new track
    // starts it: from a thread of its own, the message loop turning. Two minutes of the song,
    // so that the loop turns many times while it renders.
    const auto target = appData.getRoot().getChildFile ("Large mix.wav");
    std::atomic<bool> done { false }, rendered { false };
    std::thread worker ([&]
    {
        rendered = engine.bounceToFile (target, model::TimeRange { 0.0, 0, 240.0, 0 }, 48000.0, 24, "wav",
                                        [&] (double done) { rendering = done < 1.0; });
        rendering = false;
        done = true;
    });
    const bool finished = pumpUntil ([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE (finished);
    EXPECT_TRUE (rendered);
    EXPECT_EQ (preparedDuringRender.load(), 0);
    EXPECT_FALSE (engine.isBuildingInSteps());
    EXPECT_EQ ((int) engine.getProcessors().size(), songTracks);
    EXPECT_EQ (liveSynths(), songTracks);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
    ASSERT_NE (reader, nullptr);
    juce::Range<float> range;
    reader->readMaxLevels (0, reader->lengthInSamples, &range, 1);
    EXPECT_GT (juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())), 0.1f) << "the whole song is in the file";
}

TEST (OpenInSteps, AnOpenThatFailsWhileTheSongIsMadeLeavesItsOpenerToBeTold)
{
    TempAppData appData;
    StepsSession f;
    const auto large = writeSong (appData.getRoot(), "Large");
    const auto broken = appData.getRoot().getChildFile ("Broken.kdaw");
    ASSERT_TRUE (broken.replaceWithText ("this is not a project"));
    auto& documents = f.session->getDocuments();
    auto& engine = f.engine();

    int toldLarge = 0, toldBroken = 0;
    ASSERT_EQ (documents.open (large, false, [&] { ++toldLarge; }), DocumentService::OpenResult::opened);
    ASSERT_TRUE (pumpUntil ([&] { return liveSynths() > 0 || ! engine.isBuildingInSteps(); }));
    ASSERT_TRUE (engine.isBuildingInSteps());

    EXPECT_EQ (documents.open (broken, false, [&] { ++toldBroken; }), DocumentService::OpenResult::failed);
    EXPECT_EQ (f.session->getProject().getName(), "Large");
    ASSERT_TRUE (pumpUntil ([&] { return toldLarge > 0; }));
    pumpPostedMessages();
    EXPECT_EQ (toldLarge, 1);
    EXPECT_EQ (toldBroken, 0);
    EXPECT_FALSE (engine.isBuildingInSteps());
    EXPECT_EQ ((int) engine.getProcessors().size(), songTracks);
    const auto& unloaded = documents.getUnloadedPlugins();
    ASSERT_EQ (unloaded.size(), 1) << unloaded.joinIntoString ("; ");
    EXPECT_TRUE (unloaded[0].contains ("Track " + juce::String (trackWithoutItsInsert + 1))) << unloaded[0];
}
} // namespace open_in_steps
} // namespace kavrodaw::test
