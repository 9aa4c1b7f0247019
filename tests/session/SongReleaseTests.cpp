// A song that New Project or Open replaces lets go of its plug-ins after the new song is in
// place, a few at a time on later turns of the message loop, on the message thread, and all
// of them before the plug-in manager goes when the session ends in the middle.

#include "engine/AudioEngine.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/RemoveTracksAction.h"
#include "model/TrackActions.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "session/Session.h"
#include "support/FakePluginFormat.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace kavrodaw::test
{
namespace
{
    /** Where and when each plug-in of the replaced song went. */
    struct Departures
    {
        struct Departure
        {
            bool onMessageThread = false;
            bool pluginManagerThere = false;
            int turn = -1;
            double atMs = 0.0;
            bool whileNextSongMade = false;
        };

        std::vector<Departure> taken() const
        {
            const std::scoped_lock lock (mutex);
            return list;
        }

        void clear()
        {
            const std::scoped_lock lock (mutex);
            list.clear();
        }

        void add (Departure d)
        {
            const std::scoped_lock lock (mutex);
            list.push_back (d);
        }

        mutable std::mutex mutex;
        std::vector<Departure> list;
        ReleaseQueue* queue = nullptr;
        const AudioEngine* engine = nullptr;
    };

    /** The behaviours of the replaced song's plug-ins ("old-synth", "old-eq"), which record
        their departures, and of the next song's instrument ("new-synth"). */
    std::shared_ptr<Departures> registerBehaviours()
    {
        auto departures = std::make_shared<Departures>();
        const auto record = [departures]
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            departures->add ({ .onMessageThread = mm != nullptr && mm->isThisTheMessageThread(),
                               .pluginManagerThere = FakePluginFormat::getNumAlive() > 0,
                               .turn = departures->queue != nullptr ? departures->queue->getNumTurns() : -1,
                               .atMs = juce::Time::getMillisecondCounterHiRes(),
                               .whileNextSongMade = departures->engine != nullptr && departures->engine->isBuildingInSteps() });
        };
        FakePluginFormat::setBehaviour ("old-synth", { .instrument = true, .onDestroyed = record });
        FakePluginFormat::setBehaviour ("old-eq", { .onDestroyed = record });
        FakePluginFormat::setBehaviour ("new-synth", { .instrument = true });
        return departures;
    }

    int liveOldPlugins()
    {
        return FakePluginFormat::behaviourFor ("old-synth").liveInstances->load()
               + FakePluginFormat::behaviourFor ("old-eq").liveInstances->load();
    }

    std::unique_ptr<model::PluginState> stateOf (const juce::String& id)
    {
        const auto d = FakePluginFormat::describe (id);
        return std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
    }

    /** A MIDI track playing the instrument, with the inserts, and a note held over its first four beats. */
    model::Track& addPlayingTrack (model::Project& project, const juce::String& name, const juce::String& instrument,
                                   int inserts, const juce::String& insert)
    {
        auto* track = project.addTrack (name, model::TrackType::midi);
        track->setInstrumentPlugin (stateOf (instrument));
        for (int slot = 0; slot < inserts; ++slot)
        {
            auto state = stateOf (insert);
            state->setSlotIndex (slot);
            track->addPlugin (std::move (state));
        }
        auto clip = std::make_unique<model::Clip> ("Pattern", model::ClipType::midi, model::TimeRange { 0.0, 0, 8.0, 0 });
        (void) clip->getOrCreateMidiData().addNote ({ 60, 0.8f, 0.0, 4.0, 1 });
        track->addClip (std::move (clip));
        return *track;
    }

    /** A session over the fake device, whose plug-in manager hosts the fake plug-ins. */
    struct FakeSession
    {
        FakeSession() : session (std::make_unique<Session>()), device (48000.0, 512, 0, 2)
        {
            auto& plugins = session->getPluginManager();
            plugins.addExtraFormat (std::make_unique<FakePluginFormat>());
            for (auto* id : { "old-synth", "old-eq", "new-synth" })
                plugins.addPluginToKnownList (FakePluginFormat::describe (id));
            session->startEngine (false);
            device.startWith (session->getAudioEngine());
        }

        ~FakeSession() { end(); }

        void end()
        {
            if (session == nullptr)
                return;
            session->getAudioEngine().audioDeviceStopped();
            session.reset();
        }

        /** Three tracks of the old plug-ins, two inserts on the master bus, and a fourth track
            removed by an undoable edit: the history keeps that one, and its instrument, to bring
            back. */
        void buildOldSong()
        {
            auto& project = session->getProject();
            for (int t = 0; t < 3; ++t)
                (void) addPlayingTrack (project, "Old " + juce::String (t + 1), "old-synth", 2, "old-eq");
            for (int slot = 0; slot < 2; ++slot)
            {
                auto state = stateOf ("old-eq");
                state->setSlotIndex (slot);
                (void) project.getMasterBus()->addPlugin (std::move (state));
            }
            auto& removed = addPlayingTrack (project, "Old removed", "old-synth", 2, "old-eq");
            session->getDocuments().rebuildEngine();
            ASSERT_TRUE (session->getActionExecutor().perform (
                std::make_unique<model::RemoveTracksAction> (project, std::vector<juce::Uuid> { removed.getId() })));
            ASSERT_EQ (project.getNumTracks(), 3);
            // The graph without it: its inserts go, its instrument stays with the track.
            session->getDocuments().rebuildEngine();
        }

        std::unique_ptr<Session> session;
        FakeAudioIODevice device;
    };

    /** The next song's file: tracks of the new instrument (one unless asked), each note held from the start. */
    juce::File writeNextSong (const juce::File& folder, int tracks = 1)
    {
        model::Project next ("Next");
        for (int t = 0; t < tracks; ++t)
            (void) addPlayingTrack (next, "Next " + juce::String (t + 1), "new-synth", 0, {});
        const auto file = folder.getChildFile ("next.kdaw");
        return next.save (file) ? file : juce::File();
    }

    float peakOf (const FakeAudioIODevice& device, int samples)
    {
        float peak = 0.0f;
        for (int i = 0; i < samples; ++i)
            peak = juce::jmax (peak, std::abs (device.getOutput (0)[i]));
        return peak;
    }

    /** A listener on a host of the old song: told that its host goes (the plug-in's window closes). */
    struct ViewOfHost final : plugins::PluginHost::StateRestoredListener
    {
        explicit ViewOfHost (plugins::PluginHost& h) : host (&h) { host->addStateRestoredListener (this); }
        ~ViewOfHost() override
        {
            if (host != nullptr)
                host->removeStateRestoredListener (this);
        }
        void pluginHostWillBeDestroyed (plugins::PluginHost& h) override
        {
            h.removeStateRestoredListener (this);
            host = nullptr;
        }
        plugins::PluginHost* host;
    };
} // namespace

TEST (SongRelease, TheReplacedSongsPlugInsGoInSmallBatchesAfterTheNewSongIsInPlace)
{
    for (const bool open : { false, true })
    {
        SCOPED_TRACE (open ? "open" : "new project");
        TempAppData appData;
        auto departures = registerBehaviours();
        const auto nextSong = writeNextSong (appData.getRoot());
        ASSERT_TRUE (nextSong.existsAsFile());

        FakeSession f;
        auto& session = *f.session;
        departures->queue = &session.getReleaseQueue();
        f.buildOldSong();
        departures->clear(); // the removed track's inserts went with the graph of the edit
        const int oldPlugins = liveOldPlugins();
        ASSERT_EQ (oldPlugins, 3 * 3 + 2 + 1)
            << "three tracks of an instrument and two inserts, the master's two inserts, and the removed track's instrument";

        // The windows on the old song's plug-ins close with it, whenever the plug-ins go.
        auto& engine = session.getAudioEngine();
        ASSERT_EQ ((int) engine.getProcessors().size(), 3);
        auto* insertHost = engine.getProcessors().front()->getPluginChain().getPluginHost (0);
        auto* instrumentHost = session.getProject().getTrackByIndex (0)->getInstrumentHost();
        ASSERT_NE (insertHost, nullptr);
        ASSERT_NE (instrumentHost, nullptr);
        ViewOfHost insertView (*insertHost), instrumentView (*instrumentHost);
        const auto oldEqBlocks = FakePluginFormat::behaviourFor ("old-eq").processCalls->load();

        auto& documents = session.getDocuments();
        if (open)
            ASSERT_EQ (documents.open (nextSong), DocumentService::OpenResult::opened) << documents.getLastError();
        else
            ASSERT_TRUE (documents.newProject());
        const auto inPlaceMs = juce::Time::getMillisecondCounterHiRes();

        EXPECT_EQ (liveOldPlugins(), oldPlugins) << "none went while the new song was put in place";
        EXPECT_EQ (insertView.host, nullptr);
        EXPECT_EQ (instrumentView.host, nullptr);

        // The new song answers while they are still there: an edit, its undo, and play.
        auto& project = session.getProject();
        const int tracks = project.getNumTracks();
        ASSERT_TRUE (session.getActionExecutor().perform (std::make_unique<model::AddTrackAction> (project, "Added", model::TrackType::audio)));
        EXPECT_EQ (project.getNumTracks(), tracks + 1);
        ASSERT_TRUE (session.getActionExecutor().undo());
        EXPECT_EQ (project.getNumTracks(), tracks);
        auto* transport = engine.getTransportController();
        ASSERT_NE (transport, nullptr);
        transport->play();
        for (int block = 0; block < 8; ++block)
            f.device.runBlock();
        EXPECT_GT (transport->getPositionBeats(), 0.0);
        if (open)
            EXPECT_GT (peakOf (f.device, 512), 0.1f) << "the opened song's instrument is heard";
        EXPECT_EQ (FakePluginFormat::behaviourFor ("old-eq").processCalls->load(), oldEqBlocks) << "nothing of the old song is heard";
        transport->stop();
        EXPECT_GT (liveOldPlugins(), 0) << "the edit, the undo and the blocks came before the old plug-ins went";

        // Then they go, a few objects a turn: each processor with its two inserts, each track
        // with its instrument (the removed one too), the master bus, and each of its inserts.
        const int turnsBefore = session.getReleaseQueue().getNumTurns();
        ASSERT_TRUE (pumpUntil ([] { return liveOldPlugins() == 0; }));
        const int turns = session.getReleaseQueue().getNumTurns() - turnsBefore;
        const int objects = 3 + 3 + 1 + 1 + 2;
        EXPECT_GE (turns, (objects + ReleaseQueue::maxPerTurn - 1) / ReleaseQueue::maxPerTurn);
        EXPECT_LE (turns, objects);

        const auto gone = departures->taken();
        ASSERT_EQ ((int) gone.size(), oldPlugins);
        std::map<int, int> perTurn;
        for (const auto& d : gone)
        {
            EXPECT_TRUE (d.onMessageThread);
            EXPECT_GE (d.atMs, inPlaceMs);
            ++perTurn[d.turn];
        }
        for (const auto& [turn, count] : perTurn)
            EXPECT_LE (count, ReleaseQueue::maxPerTurn * 2) << "turn " << turn;
        EXPECT_EQ (session.getReleaseQueue().getNumPending(), 0);
    }
}

TEST (SongRelease, AnOpenMakingItsPlugInsInStepsLetsTheReplacedSongGoOnlyOnceTheyAreAllMade)
{
    TempAppData appData;
    auto departures = registerBehaviours();
    // Each instrument is slow to prepare: the eight tracks take several steps.
    FakePluginFormat::setBehaviour ("new-synth", { .instrument = true, .prepareDelayMs = 15 });
    const auto nextSong = writeNextSong (appData.getRoot(), 8);
    ASSERT_TRUE (nextSong.existsAsFile());

    FakeSession f;
    auto& session = *f.session;
    departures->queue = &session.getReleaseQueue();
    departures->engine = &session.getAudioEngine();
    f.buildOldSong();
    departures->clear();
    const int oldPlugins = liveOldPlugins();
    ASSERT_GT (oldPlugins, 0);

    bool whole = false;
    ASSERT_EQ (session.getDocuments().open (nextSong, false, [&whole] { whole = true; }), DocumentService::OpenResult::opened);
    ASSERT_TRUE (session.getAudioEngine().isBuildingInSteps()) << "the open makes its plug-ins in steps";
    ASSERT_TRUE (pumpUntil ([&whole] { return whole; }));
    EXPECT_EQ ((int) session.getAudioEngine().getProcessors().size(), 8);

    // Then the old song goes, as before, a few objects a turn.
    ASSERT_TRUE (pumpUntil ([] { return liveOldPlugins() == 0; }));
    const auto gone = departures->taken();
    ASSERT_EQ ((int) gone.size(), oldPlugins);
    for (const auto& d : gone)
    {
        EXPECT_TRUE (d.onMessageThread);
        EXPECT_FALSE (d.whileNextSongMade) << "a turn of the release came between the steps making the next song";
    }
}

TEST (SongRelease, ASessionEndingWhileTheReplacedSongGoesReleasesTheRestBeforeThePlugInManager)
{
    TempAppData appData;
    auto departures = registerBehaviours();
    const auto nextSong = writeNextSong (appData.getRoot());
    ASSERT_TRUE (nextSong.existsAsFile());

    FakeSession f;
    f.buildOldSong();
    departures->clear();
    const int oldPlugins = liveOldPlugins();
    ASSERT_GT (oldPlugins, 0);
    // Two replacements, one after the other, and the end before any turn came.
    ASSERT_TRUE (f.session->getDocuments().newProject());
    ASSERT_EQ (f.session->getDocuments().open (nextSong), DocumentService::OpenResult::opened);
    ASSERT_EQ (liveOldPlugins(), oldPlugins);
    f.end();

    EXPECT_EQ (liveOldPlugins(), 0);
    const auto gone = departures->taken();
    ASSERT_EQ ((int) gone.size(), oldPlugins);
    for (const auto& d : gone)
    {
        EXPECT_TRUE (d.onMessageThread);
        EXPECT_TRUE (d.pluginManagerThere) << "a plug-in outlived the plug-in manager";
    }
    EXPECT_EQ (FakePluginFormat::behaviourFor ("new-synth").liveInstances->load(), 0);
}

TEST (SongRelease, NewProjectAndOpenBuildTheNewSongsGraphOnce)
{
    for (const bool open : { false, true })
    {
        SCOPED_TRACE (open ? "open" : "new project");
        TempAppData appData;
        (void) registerBehaviours();
        const auto nextSong = writeNextSong (appData.getRoot());
        ASSERT_TRUE (nextSong.existsAsFile());

        FakeSession f;
        f.buildOldSong();
        auto& engine = f.session->getAudioEngine();
        const auto before = engine.getGraphGeneration();
        if (open)
            ASSERT_EQ (f.session->getDocuments().open (nextSong), DocumentService::OpenResult::opened);
        else
            ASSERT_TRUE (f.session->getDocuments().newProject());
        EXPECT_EQ (engine.getGraphGeneration(), before + 1);
        EXPECT_EQ ((int) engine.getProcessors().size(), f.session->getProject().getNumTracks());
    }
}
} // namespace kavrodaw::test
