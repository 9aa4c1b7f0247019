// A large song opened from the window has its tracks' plug-ins made and prepared over the next
// turns of the message loop, a few a turn, and is heard once the last of them is ready; anything
// that needs the whole song at once (a rebuild an edit asks for) makes the rest at once, play and
// record pressed meanwhile wait for it, and a song that replaces it before then leaves nothing of
// it behind.

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/RemoveTracksAction.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "session/Session.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"
#include "support/FakePluginFormat.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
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
        note held over its first four beats and another from the third; the insert of the seventh
        refuses to load. With armedTake, an audio track armed to record the first two inputs
        follows them. */
    juce::File writeSong (const juce::File& folder, const juce::String& name, bool armedTake = false)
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
            (void) clip->getOrCreateMidiData().addNote ({ 64, 0.8f, 2.0, 2.0, 1 });
            track->addClip (std::move (clip));
        }
        if (armedTake)
        {
            auto* take = song.addTrack ("Take", model::TrackType::audio);
            take->setArmed (true);
            take->setMonitorMode (model::Track::MonitorMode::off);
            take->setAudioInputMode (model::Track::AudioInputMode::stereo);
            take->setAudioInputChannelLeft (0);
            take->setAudioInputChannelRight (1);
        }
        const auto file = folder.getChildFile (name + ".kdaw");
        return song.save (file) ? file : juce::File();
    }

    int liveSynths() { return FakePluginFormat::behaviourFor ("slow-synth").liveInstances->load(); }

    struct StepsSession
    {
        explicit StepsSession (int inputs = 0) : session (std::make_unique<Session>()), device (48000.0, 512, inputs, 2)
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

        /** Runs blocks of at least this many samples at no more than four times a device's pace,
            so that a take's writer thread keeps up with them. */
        void runSamples (int samples)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int done = 0; done < samples; done += device.blockSize)
            {
                std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) done / (4.0 * device.rate)));
                device.runBlock();
            }
        }

        std::unique_ptr<Session> session;
        FakeAudioIODevice device;
    };

    /** Collects what the engine logs of the rest of a song made at once while it lives. */
    struct MadeNowLines
    {
        MadeNowLines()
        {
            Logger::setSink ([this] (const juce::String& line)
            {
                if (line.contains ("made now"))
                    lines.add (line);
            });
        }
        ~MadeNowLines() { Logger::setSink (nullptr); }
        juce::StringArray lines;
    };

    /** A start pressed while a song is made: play, or record with so many bars of count-in. */
    struct Start
    {
        const char* what;
        bool record;
        int countInBars;
    };
    const Start startsPressed[] {
        { "play", false, 0 },
        { "record", true, 0 },
        { "record after a bar of count-in", true, 1 },
    };

    void press (TransportController& transport, const Start& start)
    {
        transport.getState().setCountInBars (start.countInBars);
        if (start.record)
            transport.record();
        else
            transport.play();
    }

    const model::Track& takeTrack (Session& session) { return *session.getProject().getTrackByIndex (songTracks); }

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

    // What listens to the song (the arrangement, the mixer, the track list) hears of the new
    // one within the open's turn, before the window's next frame paints it.
    struct Heard final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++times; }
        int times = 0;
    } heard;
    f.session->getProject().addChangeListener (&heard);

    int told = 0;
    ASSERT_EQ (documents.open (song, false, [&] { ++told; }), DocumentService::OpenResult::opened) << documents.getLastError();
    EXPECT_EQ (heard.times, 1);
    f.session->getProject().removeChangeListener (&heard);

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

        pumpPostedMessages();
        EXPECT_EQ (told, 1);
        EXPECT_EQ (f.session->getDocuments().getUnloadedPlugins().size(), 1);
    }
}

TEST (OpenInSteps, PlayOrRecordPressedMeanwhileShowAtOnceAndStartWhereTheyWerePressedOnceTheSongIsWhole)
{
    const double pressedAt = 2.0; // where the second note begins; a bar of count-in starts from 0
    const double blockBeats = 512.0 / 48000.0 * 2.0; // at 120 BPM
    for (const auto& start : startsPressed)
    {
        SCOPED_TRACE (start.what);
        TempAppData appData;
        StepsSession f (2);
        f.device.inputSignal = [] (int, juce::int64) { return 0.25f; };
        const auto song = writeSong (appData.getRoot(), "Large", true);
        auto& engine = f.engine();
        const MadeNowLines madeNow;
        int told = 0;
        ASSERT_EQ (f.session->getDocuments().open (song, false, [&] { ++told; }), DocumentService::OpenResult::opened);
        ASSERT_TRUE (engine.isBuildingInSteps());
        auto& transport = *engine.getTransportController();
        transport.setPosition (pressedAt);

        // The press answers at once: the transport shows it, and nothing of the rest is made.
        press (transport, start);
        EXPECT_TRUE (engine.isBuildingInSteps()) << "the rest of the song was made at the press";
        EXPECT_LT (liveSynths(), songTracks);
        EXPECT_TRUE (transport.isPlaying());
        EXPECT_EQ (transport.isRecording(), start.record && start.countInBars == 0);
        EXPECT_EQ (transport.isCountInActive(), start.countInBars > 0);
        EXPECT_EQ (transport.getState().getMode(),
                   start.record && start.countInBars == 0 ? model::TransportMode::recording : model::TransportMode::playing);
        const double from = start.countInBars > 0 ? 0.0 : pressedAt;
        EXPECT_DOUBLE_EQ (transport.getPositionBeats(), from);

        // While the steps go on, the blocks neither move the playhead nor sound.
        int heldBlocks = 0;
        float heldPeak = 0.0f;
        double heldFurthest = from;
        ASSERT_TRUE (pumpUntil ([&]
        {
            if (! engine.isBuildingInSteps())
                return true;
            heldPeak = juce::jmax (heldPeak, f.peakOfBlocks (1));
            heldFurthest = juce::jmax (heldFurthest, transport.getPositionBeats());
            ++heldBlocks;
            return false;
        }));
        ASSERT_GT (heldBlocks, 0) << "no block ran while the song was made";
        EXPECT_LT (heldPeak, 1.0e-6f);
        EXPECT_DOUBLE_EQ (heldFurthest, from);
        EXPECT_TRUE (madeNow.lines.isEmpty()) << madeNow.lines.joinIntoString ("\n");

        // Published whole: the first block plays from where the start was, with every track.
        ASSERT_EQ ((int) engine.getProcessors().size(), songTracks + 1);
        f.device.runBlock();
        EXPECT_NEAR (transport.getPositionBeats(), from + blockBeats, 1.0e-9);
        float quietest = 1.0f;
        for (int t = 0; t < songTracks; ++t)
            quietest = juce::jmin (quietest, engine.getProcessors()[(size_t) t]->getPeakLevel (0));
        EXPECT_GT (quietest, 0.01f) << "a track was silent in the first block";

        // A take starts where record was pressed, after the count-in when there is one.
        f.runSamples (48000 * 2 * start.countInBars + 48000 / 2);
        transport.pollMessageThread();
        EXPECT_EQ (transport.isRecording(), start.record);
        transport.stop();
        const auto& clips = takeTrack (*f.session).getClips();
        if (start.record)
        {
            ASSERT_EQ (clips.size(), 1u);
            EXPECT_DOUBLE_EQ (clips.front()->getRange().startBeat, pressedAt);
        }
        else
        {
            EXPECT_TRUE (clips.empty());
        }
        pumpPostedMessages();
        EXPECT_EQ (told, 1);
    }
}

TEST (OpenInSteps, AStartHeldForASongStillMadeIsDroppedByStopOrByTheNextSong)
{
    // How the held start ends: stopped, or by another song opened or a new one made before
    // the first is whole (the open is not refused for a take that recorded nothing).
    enum class End
    {
        stop,
        open,
        newProject
    };
    const std::pair<End, const char*> ends[] { { End::stop, "stop" }, { End::open, "another song" }, { End::newProject, "new project" } };
    for (const auto& start : startsPressed)
        for (const auto& [end, how] : ends)
        {
            SCOPED_TRACE (juce::String (start.what) + ", then " + how);
            TempAppData appData;
            StepsSession f (2);
            f.device.inputSignal = [] (int, juce::int64) { return 0.25f; };
            const auto song = writeSong (appData.getRoot(), "Large", true);
            const auto other = writeSong (appData.getRoot(), "Other");
            auto& documents = f.session->getDocuments();
            auto& engine = f.engine();
            ASSERT_EQ (documents.open (song, false, [] {}), DocumentService::OpenResult::opened);
            auto* transport = engine.getTransportController();
            transport->setPosition (2.0);
            press (*transport, start);
            ASSERT_TRUE (transport->isStartHeld());
            f.device.runBlock();

            if (end == End::stop)
                transport->stop();
            else if (end == End::open)
                ASSERT_EQ (documents.open (other), DocumentService::OpenResult::opened) << documents.getLastError();
            else
                ASSERT_TRUE (documents.newProject()) << documents.getLastError();

            transport = engine.getTransportController();
            EXPECT_FALSE (transport->isStartHeld());
            EXPECT_FALSE (transport->isPlaying());
            EXPECT_FALSE (transport->isRecording());
            EXPECT_FALSE (transport->isCountInActive());
            EXPECT_EQ (transport->getState().getMode(), model::TransportMode::stopped);
            EXPECT_FALSE (engine.getRecordingManager().isRecording()) << "the prepared takes were kept";
            const double at = transport->getPositionBeats();
            if (end == End::stop)
                EXPECT_DOUBLE_EQ (at, 2.0);

            // Once the song is whole, nothing starts of itself.
            ASSERT_TRUE (pumpUntil ([&] { return ! engine.isBuildingInSteps(); }));
            pumpPostedMessages();
            EXPECT_LT (f.peakOfBlocks (8), 1.0e-6f);
            EXPECT_DOUBLE_EQ (transport->getPositionBeats(), at);
            EXPECT_FALSE (transport->isPlaying());
            if (end == End::stop)
                EXPECT_TRUE (takeTrack (*f.session).getClips().empty());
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
TEST (OpenInSteps, ABounceStartedFromAnotherThreadWaitsForTheStepsToMakeTheSongWhole)
{
    TempAppData appData;
    StepsSession f;
    const MadeNowLines madeNow;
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
    EXPECT_TRUE (madeNow.lines.isEmpty()) << "the render had the rest of the song made at once: " << madeNow.lines.joinIntoString ("; ");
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

TEST (OpenInSteps, ARenderWaitingForASongReplacedMeanwhileWritesNothingAndSaysWhy)
{
    TempAppData appData;
    StepsSession f;
    const auto large = writeSong (appData.getRoot(), "Large");
    const auto other = writeSong (appData.getRoot(), "Other");
    auto& engine = f.engine();
    std::atomic<bool> waiting { false };
    Logger::setSink ([&waiting] (const juce::String& line)
    {
        if (line.contains ("render waits"))
            waiting = true;
    });
    const juce::ScopeGuard noSink { [] { Logger::setSink (nullptr); } };

    ASSERT_EQ (f.session->getDocuments().open (large, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (engine.isBuildingInSteps());

    const auto target = appData.getRoot().getChildFile ("Large mix.wav");
    std::atomic<bool> done { false }, rendered { true };
    juce::String why;
    std::thread worker ([&]
    {
        rendered = engine.bounceToFile (target, model::TimeRange { 0.0, 0, 8.0, 0 }, 48000.0, 24, "wav", {});
        why = AudioEngine::getLastBounceError();
        done = true;
    });
    const bool waited = pumpUntil ([&] { return waiting.load() || done.load(); });
    const bool stillInSteps = engine.isBuildingInSteps();
    if (waited && ! done.load())
        EXPECT_EQ (f.session->getDocuments().open (other), DocumentService::OpenResult::opened);
    const bool finished = pumpUntil ([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE (waited && finished);
    EXPECT_TRUE (stillInSteps) << "the render had the song made at once";

    // The render was asked for the song that went: nothing of the one in its place is written.
    EXPECT_FALSE (rendered);
    EXPECT_TRUE (why.contains ("Another song")) << why;
    EXPECT_FALSE (target.exists());
    EXPECT_EQ ((int) engine.getProcessors().size(), songTracks);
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

TEST (OpenInSteps, TheSamplersOfASongMadeInStepsNameTheSamplesThatAreMissingOnce)
{
    // Pad samplers on tracks enough for steps, each kit naming a file that is there and one that
    // is gone (the first two kits the same one, each named with its track), one kit its gone file twice.
    TempAppData appData;
    StepsSession f;
    const auto folder = appData.getRoot();
    const auto there = folder.getChildFile ("there.wav");
    ASSERT_TRUE (there.create());
    juce::PluginDescription description;
    ASSERT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (plugins::InternalStockPlugins::samplerId, description));
    const plugins::PluginDescription sampler (description);
    constexpr int kits = 6;
    const auto goneOf = [&folder] (int t) { return folder.getChildFile ("gone/" + juce::String (juce::jmax (t, 1)) + ".wav").getFullPathName(); };
    const auto song = folder.getChildFile ("Kits.kdaw");
    {
        model::Project kitSong ("Kits");
        for (int t = 0; t < kits; ++t)
        {
            auto* track = kitSong.addTrack ("Kit " + juce::String (t + 1), model::TrackType::instrument);
            juce::XmlElement kit ("KavroSampler");
            const std::pair<const char*, juce::String> named[] = { { "layer", there.getFullPathName() }, { "rr", goneOf (t) }, { "layer", goneOf (t) } };
            for (int i = 0; i < (t == 3 ? 3 : 2); ++i)
            {
                auto* element = kit.createNewChildElement (named[i].first);
                element->setAttribute ("pi", i);
                element->setAttribute ("li", 0);
                element->setAttribute ("path", named[i].second);
            }
            juce::MemoryBlock data;
            juce::AudioProcessor::copyXmlToBinary (kit, data);
            auto state = std::make_unique<model::PluginState> (sampler.createIdentifierString(), sampler.name, sampler.pluginFormatName);
            state->setState (data);
            track->setInstrumentPlugin (std::move (state));
        }
        ASSERT_TRUE (kitSong.save (song));
    }

    auto& documents = f.session->getDocuments();
    int told = 0;
    ASSERT_EQ (documents.open (song, false, [&] { ++told; }), DocumentService::OpenResult::opened) << documents.getLastError();
    EXPECT_TRUE (f.engine().isBuildingInSteps());
    ASSERT_TRUE (pumpUntil ([&] { return told > 0; }));

    juce::StringArray expected;
    for (int t = 0; t < kits; ++t)
        expected.add (goneOf (t) + " (sampler on \"Kit " + juce::String (t + 1) + "\")");
    EXPECT_EQ (documents.getMissingSamplerSamples(), expected) << documents.getMissingSamplerSamples().joinIntoString ("\n");
    // Each running sampler restored its saved state as it is, so nothing had to read a state again
    // (the saved state as it stands, not what the sampler would write now).
    const model::PluginState::StatesJustTaken asSaved;
    for (const auto& track : f.session->getProject().getTracks())
    {
        SCOPED_TRACE (track->getName().toStdString());
        const auto* host = track->getInstrumentHost();
        ASSERT_NE (host, nullptr);
        const auto* running = dynamic_cast<const stock::KavroSamplerPlugin*> (host->getInstanceForOwner());
        ASSERT_NE (running, nullptr);
        const auto& saved = track->getInstrumentPlugin()->getStateData();
        EXPECT_TRUE (running->samplePathsOfRestoredState (saved.getData(), (int) saved.getSize()).has_value());
    }
}
} // namespace open_in_steps
} // namespace kavrodaw::test
