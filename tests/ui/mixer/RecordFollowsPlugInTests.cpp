// A plug-in's record follows what it plays, on the mixer's roads: a track or bus deleted and
// brought back by Ctrl+Z comes back with the settings its plug-ins played, not those of the
// last save, whether the plug-in told of the change or not; and the save after writes them.

#include "MixerTestSupport.h"

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "session/Session.h"
#include "support/Lv2StateProbe.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/PluginWindowSeams.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

namespace kavrodaw::ui::test
{
namespace
{
    /** A session with its mixer, and the agents' tools over its project. */
    struct RecordSession
    {
        RecordSession()
        {
            session.startEngine (false);
            ai::registerBuiltInTools (registry);
            panel = std::make_unique<MixerPanel> (session);
            panel->setSize (1200, 600);
        }

        ~RecordSession()
        {
            panel.reset();
            session.getAudioEngine().audioDeviceStopped();
        }

        void tool (const juce::String& name, const juce::String& json)
        {
            auto action = registry.createFromJson (name, project(), &session.getPluginManager(), json);
            ASSERT_NE (action, nullptr) << name << " " << json;
            ASSERT_TRUE (session.getActionExecutor().perform (std::move (action))) << name << " " << json;
        }

        ChannelStripComponent* strip (const juce::String& name)
        {
            panel->rebuildStrips();
            for (const auto& s : panel->trackStrips)
                if (s->track->getName() == name)
                    return s.get();
            for (const auto& s : panel->busStrips)
                if (s->bus != nullptr && s->bus->getName() == name)
                    return s.get();
            return nullptr;
        }

        /** The plug-in that plays the first insert of the track or bus of that name, or null. */
        plugins::PluginHost* delayOf (const juce::String& name)
        {
            auto& engine = session.getAudioEngine();
            plugins::PluginSlotChain* chain = nullptr;
            if (auto* bus = project().getBusByName (name))
                chain = engine.getBusPluginChain (bus->getId());
            else
                for (const auto& p : engine.getProcessors())
                    if (p->getTrack().getName() == name)
                        chain = &p->getPluginChain();
            auto* host = chain != nullptr ? chain->getPluginHost (0) : nullptr;
            return host != nullptr && host->isLoaded() ? host : nullptr;
        }

        model::Project& project() { return session.getProject(); }

        kavrodaw::test::TempAppData appData;
        ScopedLook look;
        Session session;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        std::unique_ptr<MixerPanel> panel;
    };

    juce::RangedAudioParameter* feedbackOf (plugins::PluginHost& host)
    {
        return dynamic_cast<juce::RangedAudioParameter*> (host.getParameter ("Feedback"));
    }

    /** The delay's feedback in percent that a stored state gives a new delay. */
    float feedbackInState (plugins::PluginManager& manager, const model::PluginState& record)
    {
        const auto description = manager.findPluginForState (record);
        plugins::PluginHost spare;
        if (! description.has_value() || ! spare.loadPlugin (manager, *description, 48000.0, 512))
            return -1.0f;
        spare.setState (record.getState());
        auto* feedback = feedbackOf (spare);
        return feedback != nullptr ? feedback->convertFrom0to1 (feedback->getValue()) : -1.0f;
    }

    /** How the feedback was turned: in the delay's window (which tells the host) or by the
        plug-in itself, without a word. */
    struct Turn
    {
        const char* label;
        bool told;
    };

    constexpr Turn turns[] { { "turned in its window", true }, { "changed without a word", false } };

    /** Editor windows that open nothing: the strip's roads run as they do, without a window. */
    struct NoWindows final : PluginEditorWindowService
    {
        bool showEditor (plugins::PluginHost&, std::function<void (bool)>) override { return true; }
        void closeEditorsFor (plugins::PluginHost&) override {}
    };

    /** A road that takes the track or bus of that name away, as a user or an agent takes it. */
    struct Road
    {
        const char* label;
        bool bus;
        std::function<void (RecordSession&, const juce::String& name)> take;
    };
} // namespace

// Kavro Delay's Feedback 30 -> 80 % (in its window, or by the plug-in itself), then the track's
// or bus's delete and Ctrl+Z: it came back at 30 %, the settings of the last save, and the next
// save wrote 30 %. The removed object's plug-ins went with the graph and nothing had taken
// their live state into what the undo kept. It comes back at 80 %, and a save writes 80 %.
TEST (RecordFollowsPlugIn, DeleteAndUndoOnTheMixersRoadsBringBackWhatThePlugInPlayed)
{
    const std::vector<Road> roads {
        { "the track strip's Delete Track", false,
          [] (RecordSession& s, const juce::String& name)
          {
              auto* strip = s.strip (name);
              ASSERT_NE (strip, nullptr);
              (void) strip->buildContextMenu();
              strip->handleContextMenuResult (1);
              EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return s.project().getTrackByName (name) == nullptr; }));
          } },
        { "an agent's delete_track", false,
          [] (RecordSession& s, const juce::String& name) { s.tool ("delete_track", R"({"track_names":[")" + name + R"("]})"); } },
        { "the bus strip's Delete Bus", true,
          [] (RecordSession& s, const juce::String& name)
          {
              auto* strip = s.strip (name);
              ASSERT_NE (strip, nullptr);
              (void) strip->buildContextMenu();
              strip->handleContextMenuResult (3);
              EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return s.project().getBusByName (name) == nullptr; }));
          } },
    };

    for (const auto& road : roads)
        for (const auto& turn : turns)
        {
            SCOPED_TRACE (juce::String (road.label) + ", the feedback " + turn.label);
            RecordSession s;
            const juce::String name (road.bus ? "Verb" : "Echo");
            if (road.bus)
            {
                s.tool ("create_bus", R"({"name":"Verb"})");
                s.tool ("add_plugin", R"({"bus_name":"Verb","plugin_name":"Kavro Delay"})");
            }
            else
            {
                s.tool ("create_tracks", R"({"count":1,"track_type":"audio","names":["Echo"]})");
                s.tool ("add_plugin", R"({"track_names":["Echo"],"plugin_name":"Kavro Delay"})");
            }
            ASSERT_FALSE (::testing::Test::HasFatalFailure());
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return s.delayOf (name) != nullptr; }));
            auto* feedback = feedbackOf (*s.delayOf (name));
            ASSERT_NE (feedback, nullptr);
            ASSERT_NEAR (feedback->convertFrom0to1 (feedback->getValue()), 30.0f, 0.01f);

            if (turn.told)
                feedback->setValueNotifyingHost (feedback->convertTo0to1 (80.0f));
            else
                feedback->setValue (feedback->convertTo0to1 (80.0f));
            road.take (s, name);
            ASSERT_FALSE (::testing::Test::HasFatalFailure());
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return s.delayOf (name) == nullptr; })) << "its plug-in went";

            ASSERT_TRUE (s.session.getActionExecutor().undo());
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return s.delayOf (name) != nullptr; })) << "its plug-in is back";
            auto* back = feedbackOf (*s.delayOf (name));
            ASSERT_NE (back, nullptr);
            EXPECT_NEAR (back->convertFrom0to1 (back->getValue()), 80.0f, 0.01f) << "what was heard";

            const auto file = s.appData.getRoot().getChildFile ("Echo.kdaw");
            ASSERT_TRUE (s.session.getDocuments().saveAs (file));
            model::Project saved;
            ASSERT_TRUE (saved.load (file));
            const auto& inserts = road.bus ? saved.getBusByName (name)->getPlugins() : saved.getTrackByName (name)->getPlugins();
            ASSERT_EQ (inserts.size(), 1u);
            EXPECT_NEAR (feedbackInState (s.session.getPluginManager(), *inserts[0]), 80.0f, 0.01f) << "what the save wrote";
        }
}

// Slot 2 an LV2 effect changed in its editor, then slot 1 > Bypass: slot 2 got restore() of its
// own, unchanged state (32 ms of dry sound with a restore that takes 30 ms): the mixer had
// copied its live state into its record without the engine knowing that the plug-in held it.
// And an effect loaded from the mixer's Browse was restored again 160 ms after it loaded. A
// gesture on a slot writes nothing into its neighbours, and a browsed plug-in takes no second
// restore; the change made in the editor is kept, in the plug-in and in its record.
TEST (RecordFollowsPlugIn, AMixerGestureWritesNoStateIntoANeighbourAndABrowsedPlugInIsNotRestoredAgain)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    NoWindows windows;
    setPluginEditorWindowService (&windows);
    const juce::ScopeGuard noMoreWindows { [] { setPluginEditorWindowService (nullptr); } };

    kavrodaw::test::EngineFixture f (48000.0, 256);
    const auto description = kavrodaw::test::Lv2StateProbe::find (*f.plugins);
    ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";
    f.plugins->addPluginToKnownList (*description);
    kavrodaw::test::FakePluginFormat::setBehaviour ("first", {});
    f.plugins->addPluginToKnownList (kavrodaw::test::FakePluginFormat::describe ("first"));

    auto& track = f.addTrack (model::TrackType::audio, "T");
    f.addInsert (track, "first");
    auto probeRecord = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*description),
                                                             description->name, description->pluginFormatName);
    probeRecord->setSlotIndex (1);
    track.addPlugin (std::move (probeRecord));
    f.rebuild();
    const auto processor = f.engine.getProcessors()[0];
    auto& chain = processor->getPluginChain();
    auto* neighbour = chain.getPluginHost (1);
    ASSERT_TRUE (neighbour != nullptr && neighbour->getPluginDescription().pluginFormatName == "LV2");
    ChannelStripComponent strip (track, processor, f.plugins.get(), track.getId());
    strip.project = &f.project;
    strip.engine = &f.engine;
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    strip.actionExecutor = &executor;
    strip.setSize (80, 600);
    kavrodaw::test::play (f);
    f.device.runBlock();

    // Slot 2's gain turned in its editor; the framework's host hands it to the port in the next block.
    f.project.markClean();
    neighbour->getParameter ("Gain")->setValueNotifyingHost (0.3f);
    f.device.runBlock();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the editor's change is the project's";
    // It plays on: the state it holds moves on with every block (the probe counts them).
    for (int i = 0; i < 4; ++i)
        f.device.runBlock();
    const auto restoresBefore = probe.restores();

    strip.handlePluginSlotMenuResult (0, 2, {}); // slot 1 > Bypass
    ASSERT_TRUE (chain.getPluginHost (0)->isBypassed());
    for (int i = 0; i < 3; ++i)
    {
        kavrodaw::test::pumpPostedMessages();
        f.device.runBlock();
    }
    EXPECT_EQ (probe.restores(), restoresBefore) << "slot 2 was written its own state";
    EXPECT_EQ (chain.getPluginHost (1), neighbour) << "slot 2 plays on, the same instance";
    EXPECT_NEAR (neighbour->getParameter ("Gain")->getValue(), 0.3f, 0.001f);
    EXPECT_EQ (track.getInsertChain().atSlot (1)->getState(), neighbour->getState()) << "its record holds what it plays";

    // Browse > the probe, into slot 3.
    strip.effectChosenFromBrowser (2, plugins::PluginDescription (*description));
    auto* browsed = chain.getPluginHost (2);
    ASSERT_TRUE (browsed != nullptr && browsed->isLoaded());
    const auto restoresAtLoad = probe.restores();
    for (int i = 0; i < 3; ++i)
    {
        kavrodaw::test::pumpPostedMessages();
        f.device.runBlock();
    }
    (void) f.engine.takeReportedPluginChanges();
    f.project.sendChangeMessage(); // any later change of the project brings the engine's sync again
    kavrodaw::test::pumpPostedMessages();
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (probe.restores(), restoresAtLoad) << "the browsed plug-in was restored again";
    EXPECT_EQ (chain.getPluginHost (2), browsed);
}

// Mixer > Open Editor, a change in the plug-in's own window that the plug-in tells nobody of,
// and the window closed: the title kept no "*" and New dropped the change without a question.
// The engine's tick sees it while the window is open, and the window's close is a report too:
// the change goes into the record and the project is changed.
TEST (RecordFollowsPlugIn, WhatChangedInAPlugInsWindowIsTheProjectsOnceTheWindowCloses)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    kavrodaw::test::FakeBehaviour withEditor;
    withEditor.editorWidth = 240;
    withEditor.editorHeight = 120;
    kavrodaw::test::FakePluginFormat::setBehaviour ("quiet", withEditor);
    f.plugins->addPluginToKnownList (kavrodaw::test::FakePluginFormat::describe ("quiet"));
    auto& track = f.addTrack (model::TrackType::audio, "T");
    f.addInsert (track, "quiet");
    f.rebuild();
    const auto processor = f.engine.getProcessors()[0];
    auto* host = processor->getPluginChain().getPluginHost (0);
    ASSERT_NE (host, nullptr);
    ChannelStripComponent strip (track, processor, f.plugins.get(), track.getId());
    strip.project = &f.project;
    strip.engine = &f.engine;
    strip.setSize (80, 600);
    kavrodaw::test::pumpPostedMessages();
    f.project.markClean();

    strip.handlePluginSlotMenuResult (0, 1, {}); // Open Editor
    auto* window = PluginEditorWindow::findWindowFor (*host);
    ASSERT_NE (window, nullptr);
    auto* gain = host->getParameter ("Gain");
    gain->setValue (0.6f); // what the plug-in's own control does, telling nobody
    // The engine's tick looks at the open window's parameters and takes it (the close would
    // take it too).
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the change in the open window is not the project's";
    f.project.markClean();
    gain->setValue (0.2f);

    window->closeButtonPressed();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the title keeps no *";
    EXPECT_EQ (track.getPlugins().front()->getStoredStateData(), host->getState()) << "the record holds what was changed";
    EXPECT_EQ (PluginEditorWindow::findWindowFor (*host), nullptr);
}
// A program chosen in a plug-in's own window changes no parameter. With the window still open,
// an agent's project_new made "Untitled" over it, and so did Ctrl+N, asking nothing: a plug-in
// that tells nobody of the choice had it taken only at the window's close, and one that tells
// of it (as the framework's VST3 host does) only at the engine's next tick, which a question
// asked first did not wait for; and an action in between that changed nothing (an agent's
// set_tempo to the tempo the song has) took the program into the record in its comparison,
// so that the tick found nothing to mark. The question takes them all first; the save after
// holds the program, and leaves the project saved.
TEST (RecordFollowsPlugIn, AProgramChosenInAnOpenPlugInWindowIsAskedAboutAndSaved)
{
    for (const bool told : { false, true })
        for (const bool actionFirst : { false, true })
        {
            SCOPED_TRACE (juce::String (told ? "the plug-in tells of its program" : "the plug-in tells nobody of its program")
                          + (actionFirst ? ", an action that changes nothing, then the engine's tick" : ", asked at once"));
            kavrodaw::test::EngineFixture f (48000.0, 256);
            kavrodaw::test::FakeBehaviour withPrograms;
            withPrograms.editorWidth = 240;
            withPrograms.editorHeight = 120;
            withPrograms.programs = 3;
            withPrograms.programChangeTold = told;
            kavrodaw::test::FakePluginFormat::setBehaviour ("programs", withPrograms);
            f.plugins->addPluginToKnownList (kavrodaw::test::FakePluginFormat::describe ("programs"));
            auto& track = f.addTrack (model::TrackType::audio, "T");
            f.addInsert (track, "programs");
            f.rebuild();
            const auto processor = f.engine.getProcessors()[0];
            auto* host = processor->getPluginChain().getPluginHost (0);
            ASSERT_NE (host, nullptr);
            ChannelStripComponent strip (track, processor, f.plugins.get(), track.getId());
            strip.project = &f.project;
            strip.engine = &f.engine;
            strip.setSize (80, 600);
            kavrodaw::test::pumpPostedMessages();
            (void) f.engine.takeReportedPluginChanges();
            f.project.markClean();
            const auto before = track.getPlugins().front()->getState();

            strip.handlePluginSlotMenuResult (0, 1, {}); // Open Editor
            ASSERT_NE (PluginEditorWindow::findWindowFor (*host), nullptr);
            auto* instance = host->getInstanceForOwner();
            ASSERT_NE (instance, nullptr);
            instance->setCurrentProgram (2); // the plug-in's own program box
            ASSERT_NE (host->getState(), before) << "the program is in the plug-in's state";

            ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
            ai::registerBuiltInTools (registry);
            if (actionFirst)
            {
                juce::UndoManager undoManager;
                model::ActionExecutor executor (undoManager, f.project);
                auto same = registry.createFromJson ("set_tempo", f.project, f.plugins.get(),
                                                     "{\"bpm\":" + juce::String (f.project.getTempo()) + "}");
                ASSERT_NE (same, nullptr);
                (void) executor.perform (std::move (same));
                (void) f.engine.takeReportedPluginChanges();
            }
            // The agent asks (at once: before any tick of the engine's timer).
            if (auto action = registry.createFromJson ("project_new", f.project, f.plugins.get(), "{}"))
                (void) action->perform();
            const bool kept = f.project.getTrackByName ("T") != nullptr;
            EXPECT_TRUE (kept) << "project_new made a new project over the program chosen";
            if (! kept)
                continue;
            EXPECT_TRUE (f.project.isDirty()) << "the program chosen is not the project's change";
            EXPECT_EQ (track.getPlugins().front()->getStoredStateData(), host->getState()) << "the record holds the program";
            EXPECT_NE (PluginEditorWindow::findWindowFor (*host), nullptr) << "the window stays open";

            // The save, as the documents make it, with the window still open.
            const auto file = f.appData.getRoot().getChildFile ("programs.kdaw");
            f.engine.syncTrackPluginStatesToModel();
            ASSERT_TRUE (f.project.save (file));
            (void) f.engine.takeReportedPluginChanges();
            EXPECT_FALSE (f.project.isDirty()) << "the save left the project changed";
            model::Project saved;
            ASSERT_TRUE (saved.load (file));
            ASSERT_EQ (saved.getTrackByName ("T")->getPlugins().size(), 1u);
            EXPECT_EQ (saved.getTrackByName ("T")->getPlugins().front()->getStoredStateData(), host->getState()) << "the save holds the program";

            if (auto* window = PluginEditorWindow::findWindowFor (*host))
                window->closeButtonPressed();
            kavrodaw::test::pumpPostedMessages();
        }
}

// An LV2 plug-in whose state moves on by itself while it plays (the probe counts its runs), its
// window open from the mixer: after a save, an agent's project_new (and Ctrl+N, which asks the
// same) was refused as over "unsaved changes" for as long as the window stayed open, though
// nothing was changed there: the question read the open window's state and found the count
// moved on. What a user changes in the window (a parameter the plug-in tells nobody of) is still
// asked about; what the plug-in moves by itself is not.
TEST (RecordFollowsPlugIn, APlugInWhoseStateMovesOnByItselfAsksNothingAfterASaveWithItsWindowOpen)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    kavrodaw::test::EngineFixture f (48000.0, 256);
    const auto description = kavrodaw::test::Lv2StateProbe::find (*f.plugins);
    ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";
    f.plugins->addPluginToKnownList (*description);
    auto& track = f.addTrack (model::TrackType::audio, "T");
    auto probeRecord = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*description),
                                                             description->name, description->pluginFormatName);
    probeRecord->setSlotIndex (0);
    track.addPlugin (std::move (probeRecord));
    f.rebuild();
    const auto processor = f.engine.getProcessors()[0];
    auto* host = processor->getPluginChain().getPluginHost (0);
    ASSERT_TRUE (host != nullptr && host->getPluginDescription().pluginFormatName == "LV2");
    ChannelStripComponent strip (track, processor, f.plugins.get(), track.getId());
    strip.project = &f.project;
    strip.engine = &f.engine;
    strip.setSize (80, 600);
    kavrodaw::test::play (f);
    for (int i = 0; i < 4; ++i)
        f.device.runBlock();
    kavrodaw::test::pumpPostedMessages();

    strip.handlePluginSlotMenuResult (0, 1, {}); // Open Editor
    ASSERT_NE (PluginEditorWindow::findWindowFor (*host), nullptr);
    const juce::ScopeGuard closeWindow { [host] {
        if (auto* window = PluginEditorWindow::findWindowFor (*host))
            window->closeButtonPressed();
        kavrodaw::test::pumpPostedMessages();
    } };
    ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
    ai::registerBuiltInTools (registry);
    const auto projectNew = [&] {
        if (auto action = registry.createFromJson ("project_new", f.project, f.plugins.get(), "{}"))
            (void) action->perform();
        return f.project.getTrackByName ("T") == nullptr;
    };
    const auto file = f.appData.getRoot().getChildFile ("probe.kdaw");
    const auto save = [&] { // as the documents save, the window still open
        f.engine.syncTrackPluginStatesToModel();
        ASSERT_TRUE (f.project.save (file));
        (void) f.engine.takeReportedPluginChanges();
        ASSERT_FALSE (f.project.isDirty()) << "the save left the project changed";
    };

    // Its gain set in its window, telling nobody: asked about.
    save();
    host->getParameter ("Gain")->setValue (0.3f);
    f.device.runBlock();
    EXPECT_FALSE (projectNew()) << "project_new made a new project over a change in the open window";
    EXPECT_TRUE (f.project.isDirty());

    // Saved; it plays on, its count moves on; nothing else is changed.
    save();
    for (int i = 0; i < 6; ++i)
    {
        f.device.runBlock();
        kavrodaw::test::pumpPostedMessages();
    }
    (void) f.engine.takeReportedPluginChanges();
    EXPECT_NE (host->getState(), track.getPlugins().front()->getStoredStateData()) << "the probe's count did not move on";
    EXPECT_FALSE (f.project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows))
        << "a saved song with the probe's window open reads as changed";
    EXPECT_TRUE (projectNew()) << "project_new was refused over changes nobody made";
}

// A program chosen in a plug-in's open window, the plug-in telling nobody of it: the title kept
// no "*" and the auto-save wrote nothing for as long as the window stayed open (only a question
// at New, Open or Quit took it in). The engine's next tick takes it: the project is changed.
TEST (RecordFollowsPlugIn, AProgramChosenSilentlyInAnOpenWindowMarksTheProjectAtTheEnginesNextTick)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    kavrodaw::test::FakeBehaviour withPrograms;
    withPrograms.editorWidth = 240;
    withPrograms.editorHeight = 120;
    withPrograms.programs = 3;
    withPrograms.programChangeTold = false;
    kavrodaw::test::FakePluginFormat::setBehaviour ("silent programs", withPrograms);
    f.plugins->addPluginToKnownList (kavrodaw::test::FakePluginFormat::describe ("silent programs"));
    auto& track = f.addTrack (model::TrackType::audio, "T");
    f.addInsert (track, "silent programs");
    f.rebuild();
    const auto processor = f.engine.getProcessors()[0];
    auto* host = processor->getPluginChain().getPluginHost (0);
    ASSERT_NE (host, nullptr);
    ChannelStripComponent strip (track, processor, f.plugins.get(), track.getId());
    strip.project = &f.project;
    strip.engine = &f.engine;
    strip.setSize (80, 600);
    kavrodaw::test::pumpPostedMessages();
    f.engine.syncTrackPluginStatesToModel(); // as a save leaves it
    (void) f.engine.takeReportedPluginChanges();
    f.project.markClean();

    strip.handlePluginSlotMenuResult (0, 1, {}); // Open Editor
    ASSERT_NE (PluginEditorWindow::findWindowFor (*host), nullptr);
    kavrodaw::test::pumpFor (300); // the engine's ticks with the window open and nothing changed
    EXPECT_FALSE (f.project.hasUnsavedChanges()) << "an open window alone changed the project";

    auto* instance = host->getInstanceForOwner();
    ASSERT_NE (instance, nullptr);
    instance->setCurrentProgram (2); // the plug-in's own program box
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the title keeps no *";
    EXPECT_TRUE (track.getPlugins().front()->getStoredStateData() == host->getState()) << "the record does not hold the program";

    if (auto* window = PluginEditorWindow::findWindowFor (*host))
        window->closeButtonPressed();
    kavrodaw::test::pumpPostedMessages();
}

// A playing LV2 plug-in takes an agent's state in a fresh instance swapped in for it; its gain is
// turned in its window afterwards (on the instance that plays now): the change is the project's,
// the record holds what plays, and the next mixer gesture writes nothing back into it.
TEST (RecordFollowsPlugIn, AnEditAfterAStateWentIntoAFreshLv2InstanceIsStillTheProjects)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    kavrodaw::test::EngineFixture f (48000.0, 256);
    const auto description = kavrodaw::test::Lv2StateProbe::find (*f.plugins);
    ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";
    f.plugins->addPluginToKnownList (*description);
    auto& track = f.addTrack (model::TrackType::audio, "T");
    auto probeRecord = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*description),
                                                             description->name, description->pluginFormatName);
    probeRecord->setSlotIndex (0);
    auto* record = track.addPlugin (std::move (probeRecord));
    f.rebuild();
    auto& chain = f.engine.getProcessors()[0]->getPluginChain();
    auto* host = chain.getPluginHost (0);
    ASSERT_TRUE (host != nullptr && host->getPluginDescription().pluginFormatName == "LV2");
    kavrodaw::test::play (f);
    for (int i = 0; i < 4; ++i)
        f.device.runBlock();

    // As an agent's set_plugin_parameters: the record takes a state the plug-in does not hold.
    auto* before = host->getParameter ("Gain");
    ASSERT_NE (before, nullptr);
    const auto restores = probe.restores();
    record->setState (host->getState());
    f.project.sendChangeMessage();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] {
        f.device.runBlock();
        return probe.restores() > restores && host->getParameter ("Gain") != before;
    })) << "the state did not go into a fresh instance";
    for (int i = 0; i < 4; ++i)
    {
        kavrodaw::test::pumpPostedMessages();
        f.device.runBlock();
    }
    (void) f.engine.takeReportedPluginChanges();
    f.project.markClean();

    host->getParameter ("Gain")->setValueNotifyingHost (0.3f);
    f.device.runBlock();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the edit after the swap is not the project's";
    for (int i = 0; i < 3; ++i)
        f.device.runBlock();
    const auto restoresAfterEdit = probe.restores();
    EXPECT_EQ (record->getState(), host->getState()) << "its record holds what it plays";
    EXPECT_EQ (model::PluginState::fromValueTree (record->toValueTree()).getStoredStateData(), record->getStoredStateData())
        << "the save holds what it plays";
    f.project.sendChangeMessage();
    for (int i = 0; i < 3; ++i)
    {
        kavrodaw::test::pumpPostedMessages();
        f.device.runBlock();
    }
    EXPECT_EQ (probe.restores(), restoresAfterEdit) << "the plug-in was written its own state back";
    EXPECT_NEAR (host->getParameter ("Gain")->getValue(), 0.3f, 0.001f);
}

// On a muted track, an LV2 effect's window left open and its gain moved there (as the window's
// slider sets it, telling the host), and a bypassed insert the same: the title stayed clean,
// an agent's project_new (Ctrl+N asks the same) made "Untitled" over it asking nothing, and a
// save wrote the old gain. The framework's LV2 host hands a value to the plug-in's port, which
// its state is read from, only in its next run, and a plug-in that does not run had none. The
// plug-in takes it in now while no block reaches it: asked about, and the save holds it.
TEST (RecordFollowsPlugIn, AnEditInTheWindowOfAPlugInThatDoesNotRunIsAskedAboutAndSaved)
{
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "a bypassed insert" : "an insert of a muted track");
        kavrodaw::test::Lv2StateProbe probe;
        ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
        kavrodaw::test::EngineFixture f (48000.0, 256);
        const auto description = kavrodaw::test::Lv2StateProbe::find (*f.plugins);
        ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";
        f.plugins->addPluginToKnownList (*description);
        auto& track = f.addTrack (model::TrackType::audio, "T");
        auto probeRecord = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*description),
                                                                 description->name, description->pluginFormatName);
        probeRecord->setSlotIndex (0);
        probeRecord->setBypassed (bypassed);
        track.addPlugin (std::move (probeRecord));
        track.setMuted (! bypassed);
        f.rebuild();
        const auto processor = f.engine.getProcessors()[0];
        auto* host = processor->getPluginChain().getPluginHost (0);
        ASSERT_TRUE (host != nullptr && host->getPluginDescription().pluginFormatName == "LV2");
        ASSERT_EQ (host->isBypassed(), bypassed);
        ChannelStripComponent strip (track, processor, f.plugins.get(), track.getId());
        strip.project = &f.project;
        strip.engine = &f.engine;
        strip.setSize (80, 600);
        kavrodaw::test::play (f);
        for (int i = 0; i < 4; ++i)
            f.device.runBlock();
        kavrodaw::test::pumpPostedMessages();
        const auto file = f.appData.getRoot().getChildFile ("unheard.kdaw");
        f.engine.syncTrackPluginStatesToModel(); // a saved song
        ASSERT_TRUE (f.project.save (file));
        (void) f.engine.takeReportedPluginChanges();
        ASSERT_FALSE (f.project.isDirty());

        strip.handlePluginSlotMenuResult (0, 1, {}); // Open Editor
        ASSERT_NE (PluginEditorWindow::findWindowFor (*host), nullptr);
        const juce::ScopeGuard closeWindow { [host] {
            if (auto* window = PluginEditorWindow::findWindowFor (*host))
                window->closeButtonPressed();
            kavrodaw::test::pumpPostedMessages();
        } };
        auto* gain = host->getParameter ("Gain");
        ASSERT_NE (gain, nullptr);
        const float before = gain->getValue();
        gain->setValueNotifyingHost (0.8f); // the window's slider
        for (int i = 0; i < 4; ++i)
            f.device.runBlock(); // the device plays on; the plug-in does not run

        // Ctrl+N's question, at once (before any tick of the engine's timer), and an agent's
        // project_new, which asks the same.
        EXPECT_TRUE (f.project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows)) << "Ctrl+N asks nothing";
        ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
        ai::registerBuiltInTools (registry);
        if (auto action = registry.createFromJson ("project_new", f.project, f.plugins.get(), "{}"))
            (void) action->perform();
        ASSERT_NE (f.project.getTrackByName ("T"), nullptr) << "project_new made a new project over the edit";

        f.engine.syncTrackPluginStatesToModel();
        ASSERT_TRUE (f.project.save (file));
        model::Project saved;
        ASSERT_TRUE (saved.load (file));
        ASSERT_EQ (saved.getTrackByName ("T")->getPlugins().size(), 1u);
        plugins::PluginHost spare;
        ASSERT_TRUE (spare.loadPlugin (*f.plugins, *description, 48000.0, 256));
        spare.setState (saved.getTrackByName ("T")->getPlugins().front()->getState());
        ASSERT_NE (spare.getParameter ("Gain"), nullptr);
        EXPECT_NEAR (spare.getParameter ("Gain")->getValue(), 0.8f, 0.001f) << "the save holds the gain of before, " << before;
        EXPECT_NEAR (host->getParameter ("Gain")->getValue(), 0.8f, 0.001f);
    }
}
} // namespace kavrodaw::ui::test
