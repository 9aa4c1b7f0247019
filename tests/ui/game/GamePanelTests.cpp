#include "game/GameTestSupport.h"

#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "game/GameProgress.h"
#include "game/ReferenceAnalysis.h"

#include "cloud/BackgroundWorkers.h"
#include "game/GameEngine.h"
#include "model/ActionExecutor.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/game/GamePanel.h"

#include <algorithm>
#include <thread>

namespace kavrodaw::ui
{
namespace
{
    using game::GameState;
    using test::modelAnswer;

    constexpr const char* chatPath = "/inference/llm/chat";

    const juce::String twoSections = R"({"song": "Night Drive", "artist": "The Pilots", "tempo": 128, "key": "Eb major",
        "genre": "Synthwave", "instruments": ["Drums", "Lead Vocal", "Bass"],
        "structure": [{"name": "Intro", "bars": 4, "energy": "low", "description": "Pads"},
                      {"name": "Chorus", "bars": 8, "energy": "peak", "description": "Hook"}]})";

    /** A panel over a real engine whose model is a scripted backend; progress in a private file. */
    class GamePanelTest : public test::BackendTest
    {
    protected:
        GamePanelTest()
        {
            setTheme (Theme::createDarkTheme (1.0f));
            storeSession (3600000);
            engine = std::make_unique<game::GameEngine> (project, executor, nullptr, nullptr);
            panel = std::make_unique<GamePanel> (*engine, std::make_unique<game::GameProgress> (
                                                              appData.getRoot().getChildFile ("progress.json"), nullptr));
            panel->openUrl = [this] (const juce::URL& url) { opened.add (url.toString (true)); };
            panel->setSize (420, 760);
            panel->showPanel (true);
        }

        ~GamePanelTest() override
        {
            panel.reset();
            engine.reset();
            resetTheme();
        }

        void reply (test::ScriptedResponse response) { replies.push (chatPath, std::move (response)); }

        /** Lets the engine's posted reactions reach the panel. */
        void settle()
        {
            test::pumpUntil ([] { return cloud::BackgroundWorkers::getInstance().getNumRunning() == 0; });
            test::pumpPostedMessages();
            test::pumpPostedMessages();
        }

        juce::StringArray visibleControls()
        {
            juce::StringArray names;
            for (auto* parent : { static_cast<juce::Component*> (panel.get()), &panel->getContent() })
                for (auto* child : parent->getChildren())
                    if (child->isVisible() && child->getName().isNotEmpty() && child->getName() != "close")
                        names.add (child->getName());
            names.sort (false);
            return names;
        }

        void analyse()
        {
            reply (modelAnswer (twoSections));
            engine->enterReferenceSetup ("Night Drive", "The Pilots");
            engine->proceedFromReferenceSetup();
            ASSERT_TRUE (test::pumpUntil ([&] { return engine->state == GameState::Briefing; }));
            settle();
        }

        /** Clicks a button and delivers the click (a triggered click arrives as a posted message). */
        void click (const juce::String& name)
        {
            button (name).triggerClick();
            test::pumpPostedMessages();
        }

        juce::TextButton& button (const juce::String& name)
        {
            auto* b = dynamic_cast<juce::TextButton*> (panel->findControl (name));
            EXPECT_NE (b, nullptr) << name;
            return *b;
        }

        test::ReplyQueue replies { server };
        model::Project project;
        juce::UndoManager undoManager { 30000, 30 };
        model::ActionExecutor executor { undoManager };
        std::unique_ptr<game::GameEngine> engine;
        std::unique_ptr<GamePanel> panel;
        juce::StringArray opened;
    };

    juce::StringArray sorted (juce::StringArray a)
    {
        a.sort (false);
        return a;
    }
} // namespace

TEST_F (GamePanelTest, MetricsFollowTheScaleWithHalvesToEven)
{
    const std::vector<std::tuple<float, std::array<int, 5>>> table {
        { 1.0f, { 12, 34, 32, 38, 8 } }, { 1.25f, { 15, 42, 40, 48, 10 } }, { 1.5f, { 18, 51, 48, 57, 12 } },
    };
    for (const auto& [scale, m] : table)
    {
        setTheme (Theme::createDarkTheme (scale));
        EXPECT_EQ (panel->pad(), m[0]) << scale;
        EXPECT_EQ (panel->headerH(), m[1]) << scale;
        EXPECT_EQ (panel->rowH(), m[2]) << scale;
        EXPECT_EQ (panel->btnH(), m[3]) << scale;
        EXPECT_EQ (panel->gap(), m[4]) << scale;
    }
}

TEST_F (GamePanelTest, EachStateShowsItsControls)
{
    engine->referenceAnalysis.song = "Night Drive";
    engine->referenceAnalysis.instruments = juce::StringArray { "Bass" };
    engine->referenceAnalysis.structure = { { "Intro", 4, {}, "low", "Pads" } };
    const std::vector<std::pair<GameState, juce::StringArray>> table {
        { GameState::Idle, { "Songwriting", "Sound Design", "Spin the Wheel", "Tutorial Mode" } },
        { GameState::Roulette, { "carousel", "genre", "decade", "mood", "spin", "rouletteBack" } },
        { GameState::ReferenceSetup, { "whoSampled", "link", "download", "downloadStatus", "continueToAnalysis", "referenceSkip", "back" } },
        { GameState::AnalyzingReference, { "back" } },
        { GameState::Briefing, { "back", "songTitle", "artist", "analyse", "Chill", "Standard", "Intense", "Expert", "markers",
                                 "skeleton", "addAllTracks", "begin", "instrument 0" } },
        { GameState::SettingUp, { "back" } },
        { GameState::ActivePhase, { "hint", "done", "phaseSkip" } },
        { GameState::PhaseReview, { "continue" } },
        { GameState::FinalReview, {} },
        { GameState::Results, { "newChallenge", "tryAgain" } },
        { GameState::TutorialSetup, { "link", "analyzeTutorial", "back" } },
        { GameState::AnalyzingTutorial, { "back" } },
        { GameState::TutorialView, { "back" } },
        { (GameState) 42, {} },
    };
    for (const auto& [state, expected] : table)
    {
        engine->state = state;
        panel->refreshView();
        EXPECT_EQ (visibleControls(), sorted (expected)) << (int) state;
        EXPECT_TRUE (panel->findControl ("close")->isVisible());
        EXPECT_GE (panel->getContent().getHeight(), panel->getViewport().getHeight());
    }

    // Before an analysis, or after one that failed (the song entered, no sections), the briefing
    // offers only the fields; the last review says "See Results".
    for (const auto* song : { "", "Night Drive" })
    {
        engine->referenceAnalysis = {};
        engine->referenceAnalysis.song = song;
        engine->state = GameState::Briefing;
        panel->refreshView();
        EXPECT_EQ (visibleControls(), sorted ({ "back", "songTitle", "artist", "analyse" })) << song;
        EXPECT_EQ (button ("analyse").getButtonText(), "Analyze");
    }
    engine->phases.resize (2);
    engine->currentPhaseIndex = 2;
    engine->state = GameState::PhaseReview;
    panel->refreshView();
    EXPECT_EQ (button ("continue").getButtonText(), "See Results");
}

TEST_F (GamePanelTest, ALandingFillsTheFieldsAndMovesToTheReferenceSetup)
{
    click ("Spin the Wheel");
    settle();
    ASSERT_EQ (engine->state, GameState::Roulette);
    auto& carousel = panel->getCarousel();
    std::vector<game::SongEntry> songs (5);
    for (int i = 0; i < 5; ++i)
        songs[(size_t) i].title = "Song " + juce::String (i), songs[(size_t) i].artist = "Band";
    carousel.setEntries (songs);
    carousel.spinTo (3);
    for (int i = 0; i < 5000 && carousel.isSpinning(); ++i)
        carousel.tick();
    test::pumpPostedMessages();
    EXPECT_TRUE (panel->isSongLanded());
    EXPECT_EQ (panel->getPickedSong().title, "Song 3");
    EXPECT_EQ (engine->state, GameState::Roulette) << "the card shows first";

    ASSERT_TRUE (test::pumpUntil ([&] { return engine->state == GameState::ReferenceSetup; }));
    EXPECT_EQ (engine->referenceAnalysis.song, "Song 3");
    EXPECT_EQ (dynamic_cast<juce::TextEditor*> (panel->findControl ("songTitle"))->getText(), "Song 3");

    // WhoSampled opens through the one link opener.
    settle();
    click ("whoSampled");
    test::pumpPostedMessages();
    EXPECT_EQ (opened, juce::StringArray { "https://www.whosampled.com/Band/Song-3/" });
}

TEST_F (GamePanelTest, BeginWithMarkersIsOneUndoStepAndShowsTheLane)
{
    analyse();
    EXPECT_EQ (button ("analyse").getButtonText(), "Re-Analyze");
    int laneShown = 0;
    panel->onShowMarkerLane = [&] (bool visible) { laneShown += visible ? 1 : 0; };
    undoManager.clearUndoHistory();
    const auto tracksBefore = project.getNumTracks();

    button ("begin").triggerClick();
    button ("begin").triggerClick(); // the second press before the view changes starts nothing
    test::pumpPostedMessages();
    EXPECT_EQ (laneShown, 1);

    const auto& markers = project.getMarkerTrack()->getMarkers();
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (markers[0]->getName(), "Intro");
    EXPECT_DOUBLE_EQ (markers[1]->getPositionInBeats(), 16.0);
    EXPECT_TRUE (project.isDirty());
    EXPECT_DOUBLE_EQ (project.getTempo(), 128.0);
    EXPECT_GT (project.getNumTracks(), tracksBefore);
    settle();
    EXPECT_EQ (engine->state, GameState::ActivePhase);

    // The press is one step: one undo takes the markers, the tempo and the tracks away together.
    EXPECT_EQ (undoManager.getUndoDescriptions(), juce::StringArray { "Set Up Challenge" });
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (project.getMarkerTrack()->getMarkers().empty());
    EXPECT_EQ (project.getNumTracks(), tracksBefore);
    EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
    EXPECT_FALSE (undoManager.canUndo());
}

// A section the song has twice, or one a marker of the project is called already in another
// case, is numbered: every marker is reached by its own name.
TEST_F (GamePanelTest, SectionMarkersTakeNamesNoOtherMarkerHas)
{
    analyse();
    project.getMarkerTrack()->addMarker ("INTRO", 200.0, juce::Colours::red);
    button ("begin").triggerClick();
    test::pumpPostedMessages();

    juce::StringArray names;
    for (const auto& marker : project.getMarkerTrack()->getMarkers())
        names.add (marker->getName());
    EXPECT_TRUE (names.contains ("Intro 2")) << names.joinIntoString (", ");
    EXPECT_FALSE (names.contains ("Intro")) << names.joinIntoString (", ");
}

TEST_F (GamePanelTest, HintStaysDisabledUntilTheNextCoachMessage)
{
    analyse();
    click ("begin");
    settle();
    ASSERT_EQ (engine->state, GameState::ActivePhase);
    ASSERT_TRUE (button ("hint").isVisible());

    auto slowHint = modelAnswer ("Try a filter sweep.");
    slowHint.delayBeforeHeadersMs = 1500; // the answer comes after the button has been looked at
    reply (slowHint);
    click ("hint");
    test::pumpPostedMessages();
    EXPECT_FALSE (button ("hint").isEnabled());
    EXPECT_EQ (button ("hint").getButtonText(), "Loading...");
    ASSERT_TRUE (test::pumpUntil ([&] { return button ("hint").isEnabled(); }));
    EXPECT_EQ (button ("hint").getButtonText(), "Hint");
    EXPECT_TRUE (engine->coachMessages.contains ("Try a filter sweep."));
}

TEST_F (GamePanelTest, AFinishedChallengeCountsOnce)
{
    engine->challengeResult.totalScore = 80;
    engine->challengeResult.xpEarned = 120;
    engine->setState (GameState::Results);
    engine->onStateChanged(); // a repeated notice of the same results
    settle();
    panel->refreshView();
    EXPECT_EQ (panel->getProgress().totalChallenges, 1);
    EXPECT_EQ (panel->getProgress().xp, 120);
    EXPECT_EQ (visibleControls(), sorted ({ "newChallenge", "tryAgain" }));
}

TEST_F (GamePanelTest, ReferenceDownloadLandsOnceAndALateOneChangesNothing)
{
    engine->enterReferenceSetup ("Song", "Band");
    settle();
    juce::File added;
    panel->onAddReferenceTrack = [&] (const juce::File& f, const juce::String& name) { added = f; EXPECT_EQ (name, "Reference"); };
    GamePanel::ImportDone pending;
    panel->onDownloadReference = [&] (const juce::String& url, GamePanel::ImportDone done)
    {
        EXPECT_EQ (url, "https://youtu.be/dQw4w9WgXcQ");
        pending = std::move (done);
    };
    panel->setStemModels ({ { "htdemucs", "HT Demucs" }, { "mdx", "" } });
    EXPECT_EQ (panel->getStemModelIds(), juce::StringArray ({ "htdemucs", "mdx" }));

    dynamic_cast<juce::TextEditor*> (panel->findControl ("link"))->setText ("  https://youtu.be/dQw4w9WgXcQ ");
    click ("download");
    EXPECT_FALSE (button ("download").isEnabled());
    EXPECT_EQ (dynamic_cast<juce::Label*> (panel->findControl ("downloadStatus"))->getText(), "Downloading...");

    // A failure says why; the button comes back.
    pending (false, {}, "Invalid YouTube URL");
    test::pumpPostedMessages();
    EXPECT_EQ (dynamic_cast<juce::Label*> (panel->findControl ("downloadStatus"))->getText(), "Download failed: Invalid YouTube URL.");
    EXPECT_TRUE (button ("download").isEnabled());
    EXPECT_FALSE (panel->findControl ("stemModel")->isVisible());
    click ("download");

    // The completion comes from a worker thread.
    const auto wav = appData.getRoot().getChildFile ("ref.wav");
    std::thread worker ([&] { pending (true, wav, "My Song"); });
    worker.join();
    ASSERT_TRUE (test::pumpUntil ([&] { return button ("download").isEnabled(); }));
    EXPECT_EQ (dynamic_cast<juce::Label*> (panel->findControl ("downloadStatus"))->getText(), "Downloaded: My Song");
    EXPECT_EQ (added, wav);
    EXPECT_TRUE (panel->findControl ("stemModel")->isVisible());
    EXPECT_TRUE (panel->findControl ("split")->isVisible());

    // Split: a failure says why and re-enables the button.
    GamePanel::SplitDone split;
    panel->onSplitReferenceStems = [&] (const juce::File& f, const juce::String& modelId, GamePanel::SplitDone done)
    {
        EXPECT_EQ (f, wav);
        EXPECT_EQ (modelId, "htdemucs");
        split = std::move (done);
    };
    click ("split");
    EXPECT_FALSE (button ("split").isEnabled());
    split (false, {}, "Sign in to use cloud stem separation.");
    test::pumpPostedMessages();
    EXPECT_EQ (dynamic_cast<juce::Label*> (panel->findControl ("stemsStatus"))->getText(),
               "Stem separation failed: Sign in to use cloud stem separation.");
    EXPECT_TRUE (button ("split").isEnabled());
    // A reason that already says so (the separation service's own) is not said twice.
    click ("split");
    split (false, {}, "Stem separation failed (not_configured): no separation model is set up.");
    test::pumpPostedMessages();
    EXPECT_EQ (dynamic_cast<juce::Label*> (panel->findControl ("stemsStatus"))->getText(),
               "Stem separation failed (not_configured): no separation model is set up.");
    // Success only for the stems placed: those left out are named with their reason.
    const struct
    {
        std::vector<juce::File> placed;
        const char* error;
        const char* said;
        juce::Colour colour;
    } ends[] = {
        { { wav }, "not added: DRUMS (no audio format reads /s/drums.wav)",
          "Added 1 stem to arrangement; not added: DRUMS (no audio format reads /s/drums.wav).", getTheme().warning },
        { { wav, wav }, "not added: BASS (no such file: /s/bass.wav)", "Added 2 stems to arrangement; not added: BASS (no such file: /s/bass.wav).",
          getTheme().warning },
        { { wav }, "", "Stems added to arrangement.", getTheme().success },
    };
    auto& stemsStatus = *dynamic_cast<juce::Label*> (panel->findControl ("stemsStatus"));
    for (const auto& end : ends)
    {
        SCOPED_TRACE (end.said);
        click ("split");
        split (true, end.placed, end.error);
        test::pumpPostedMessages();
        EXPECT_EQ (stemsStatus.getText(), end.said);
        EXPECT_EQ (stemsStatus.findColour (juce::Label::textColourId), end.colour);
    }

    // A long reason is shown whole: the status grows to its wrapped text and pushes what follows down.
    click ("split");
    split (false, {}, juce::String::repeatedString ("a reason that goes on ", 20));
    test::pumpPostedMessages();
    const auto& wrapped = dynamic_cast<const WrappedLabel&> (stemsStatus);
    EXPECT_GE (stemsStatus.getHeight(), wrapped.getHeightForWidth (stemsStatus.getWidth()));
    EXPECT_GT (stemsStatus.getHeight(), 2 * panel->rowH());
    EXPECT_GE (panel->findControl ("continueToAnalysis")->getY(), stemsStatus.getBottom());

    // The next song's reference page starts without this one's statuses.
    engine->enterReferenceSetup ("Another Song", "Another Band");
    settle();
    EXPECT_TRUE (dynamic_cast<juce::Label*> (panel->findControl ("downloadStatus"))->getText().isEmpty());
    EXPECT_TRUE (stemsStatus.getText().isEmpty());

    // A second download whose panel goes before the answer: the answer touches nothing.
    click ("download");
    panel.reset();
    pending (false, {}, "Invalid YouTube URL");
    test::pumpPostedMessages();
}

TEST_F (GamePanelTest, DownloadWithoutAnImporterSaysSo)
{
    engine->enterReferenceSetup ("Song", "Band");
    settle();
    dynamic_cast<juce::TextEditor*> (panel->findControl ("link"))->setText ("https://youtu.be/dQw4w9WgXcQ");
    click ("download");
    EXPECT_TRUE (button ("download").isEnabled());
    EXPECT_TRUE (dynamic_cast<juce::Label*> (panel->findControl ("downloadStatus"))->getText().startsWith ("Download failed"));
}

TEST_F (GamePanelTest, AddAllTracksAndTheInstrumentTrackMenu)
{
    engine->referenceAnalysis.song = "Song";
    engine->referenceAnalysis.structure = { { "Verse", 8, {}, "medium", {} } };
    engine->referenceAnalysis.instruments = juce::StringArray { "Lead Vocals", "Singer", "Voice Pad", "Bass" };
    std::vector<std::pair<juce::String, juce::String>> added;
    panel->onAddTrack = [&] (const juce::String& n, const juce::String& k) { added.emplace_back (n, k); };
    engine->state = GameState::Briefing;
    panel->refreshView();
    click ("addAllTracks");
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "Lead Vocals", "audio" }, { "Singer", "audio" }, { "Voice Pad", "audio" }, { "Bass", "midi" } };
    EXPECT_EQ (added, expected);
    EXPECT_EQ (button ("instrument 3").getButtonText(), "+ Bass");

    // Two instruments after four: the first two buttons are relabelled, the others hidden.
    engine->referenceAnalysis.instruments = juce::StringArray { "Drums", "Keys" };
    panel->refreshView();
    EXPECT_EQ (button ("instrument 0").getButtonText(), "+ Drums");
    EXPECT_FALSE (button ("instrument 2").isVisible());

    // The menu: one item per action, the drum tracks among them, the plug-ins when listed.
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                items.add ("[" + item.text + "]");
            else if (item.itemID != 0)
                items.add (juce::String (item.itemID) + " " + item.text);
        }
        return items;
    };
    EXPECT_FALSE (panel->buildInstrumentTrackMenu (2).has_value()) << "no third instrument now";
    EXPECT_EQ (itemsOf (*panel->buildInstrumentTrackMenu (0)),
               juce::StringArray ({ "[Drums]", "1 Add as Audio Track", "2 Add as MIDI Track", "[Drum Tracks]", "10 Kick", "11 Snare",
                                    "12 Hi-Hat", "13 Kick (Trap)", "14 Hi-Hat (Trap)" }));
    panel->getInstruments = [] { return std::vector<GamePanel::InstrumentInfo> { { "Synth", "id-1", "VST3" } }; };
    std::vector<juce::String> plugins;
    panel->onAddInstrumentTrack = [&] (const juce::String& t, const juce::String& id, const juce::String&, const juce::String&) { plugins.push_back (t + "/" + id); };
    EXPECT_EQ (itemsOf (*panel->buildInstrumentTrackMenu (1)).joinIntoString ("|"),
               "[Keys]|1 Add as Audio Track|2 Add as MIDI Track|[Drum Tracks]|10 Kick|11 Snare|12 Hi-Hat|13 Kick (Trap)|14 Hi-Hat (Trap)|100 Synth");

    // Its answers: MIDI, a drum, a dismissal, a plug-in asked for again (one that went away adds nothing).
    added.clear();
    panel->handleInstrumentMenuResult (0, "Drums", 2);
    panel->handleInstrumentMenuResult (0, "Drums", 10);
    panel->handleInstrumentMenuResult (0, "Drums", 14);
    panel->handleInstrumentMenuResult (0, "Drums", 15);
    panel->handleInstrumentMenuResult (0, "Drums", 0);
    panel->handleInstrumentMenuResult (0, "Drums", 100);
    panel->handleInstrumentMenuResult (0, "Drums", 101);
    EXPECT_EQ (added, (std::vector<std::pair<juce::String, juce::String>> {
                          { "Drums", "midi" }, { "Drums - Kick", "audio" }, { "Drums - Hi-Hat (Trap)", "audio" } }));
    EXPECT_EQ (plugins, std::vector<juce::String> { "Drums/id-1" });
}

TEST_F (GamePanelTest, TutorialLinksOpenOnlyInTheTutorialView)
{
    engine->tutorialAnalysis.meta.title = "Mixing Drums";
    engine->tutorialAnalysis.videoId = "dQw4w9WgXcQ";
    game::TutorialPhase phase;
    phase.name = "Kick";
    phase.startTime = "1:05";
    phase.steps.push_back ({ "2:10", "EQ the kick", "", "", "" });
    phase.steps.push_back ({ "abc", "No link here", "", "", "" });
    engine->tutorialAnalysis.phases.push_back (phase);
    engine->state = GameState::TutorialView;
    panel->refreshView();

    juce::Image image (juce::Image::ARGB, panel->getContent().getWidth(), panel->getContent().getHeight(), true);
    {
        juce::Graphics g (image);
        panel->getContent().paintEntireComponent (g, false);
    }
    const auto& targets = panel->getClickTargets();
    ASSERT_EQ (targets.size(), 2u);
    EXPECT_EQ (targets[0].url, "https://youtu.be/dQw4w9WgXcQ?t=65");
    EXPECT_EQ (targets[1].url, "https://youtu.be/dQw4w9WgXcQ?t=130");

    const auto centre = targets[1].bounds.getCentre();
    auto& content = panel->getContent();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), centre.toFloat(), juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &content,
                                  &content, juce::Time::getCurrentTime(), centre.toFloat(), juce::Time::getCurrentTime(), 1, false);
    content.mouseDown (press);
    EXPECT_EQ (opened, juce::StringArray { "https://youtu.be/dQw4w9WgXcQ?t=130" });

    engine->state = GameState::Idle;
    content.mouseDown (press);
    EXPECT_EQ (opened.size(), 1);
}

TEST_F (GamePanelTest, EveryScreenPaintsAtAnySizeAndScale)
{
    engine->referenceAnalysis.song = juce::String::repeatedString ("Very long title \xe2\x80\x8f\xf0\x9f\x8e\xb5\n", 600);
    engine->referenceAnalysis.artist = "Band";
    for (int i = 0; i < 200; ++i)
        engine->referenceAnalysis.structure.push_back ({ "Section " + juce::String (i), i % 5 - 1, { "Bass" }, i % 2 ? "peak" : "medium", "x" });
    for (int i = 0; i < 64; ++i)
        engine->referenceAnalysis.instruments.add ("Instrument " + juce::String (i));
    engine->phases.resize (70, { "Phase", "Do things", 0 });
    engine->phaseResults.push_back ({ 0, 10, "Good", 8 });
    engine->challengeResult.phaseResults = engine->phaseResults;
    engine->challengeResult.phaseResults.push_back ({ 500, 10, "", 11 });
    engine->coachMessages.add (juce::String::repeatedString ("coach ", 400));
    engine->tutorialAnalysis.validationError = "bad";

    for (const float scale : { 0.75f, 2.0f })
    {
        setTheme (Theme::createDarkTheme (scale));
        for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (50, 50), juce::Point<int> (4000, 3000), juce::Point<int> (360, 600) })
            for (int state = 0; state <= 13; ++state)
            {
                engine->state = (GameState) state;
                panel->setSize (size.x, size.y);
                panel->refreshView();
                // Laid out at the full size, painted through a window of at most 400 x 600 (the clip keeps it quick).
                juce::Image image (juce::Image::ARGB, juce::jlimit (1, 400, size.x), juce::jlimit (1, 600, size.y), true);
                {
                    juce::Graphics g (image);
                    panel->paintEntireComponent (g, false);
                }
                panel->animationTick();
                EXPECT_GE (panel->getContent().getHeight(), panel->getViewport().getHeight());
                if (size.x == 360)
                {
                    EXPECT_GT (image.getPixelAt (180, 5).getAlpha(), 0) << "the frame is painted, state " << state;
                }
            }
    }
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
TEST_F (GamePanelTest, OfflineTheWheelSpinsTheBuiltInSongsAndSaysSo)
{
    AppSettings::setValue (juce::Identifier ("deezerBaseUrl"), "http://127.0.0.1:1"); // nothing listens there
    click ("Spin the Wheel");
    settle();
    ASSERT_EQ (engine->state, GameState::Roulette);
    // The strip shows the built-in list before a spin, and credits no chart for it.
    EXPECT_EQ (panel->getSongSourceLine(), juce::String());

    juce::TextButton& spin = button ("spin");
    spin.triggerClick();
    test::pumpPostedMessages();
    ASSERT_TRUE (test::pumpUntil ([&] { return spin.isEnabled(); }));
    auto& carousel = panel->getCarousel();
    ASSERT_EQ (carousel.getNumEntries(), 20);
    const auto builtIn = game::getAllSongs();
    for (int i = 0; i < carousel.getNumEntries(); ++i)
    {
        const auto& entry = carousel.entryAt (i);
        EXPECT_TRUE (std::any_of (builtIn.begin(), builtIn.end(), [&] (const game::SongEntry& s)
                                  { return s.title == entry.title && s.artist == entry.artist; }))
            << entry.title;
    }
    EXPECT_EQ (panel->getSongSourceLine(), GamePanel::builtInSongsNote);
    EXPECT_TRUE (log.contains ("DeezerSongCache: fetch failed (Network error: could not reach Deezer); using bundled fallback"));
}

namespace
{
    const juce::String noModel = "The local Kavro service has no model configured for \"llm\". See the README.";

    /** The panel over Kavro's own service on a free port, signed in, with no language model configured. */
    class GameWithoutModel : public test::ServiceFixture
    {
    protected:
        void SetUp() override
        {
            ServiceFixture::SetUp();
            backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL",
                                                                   ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
            cloud::BackendAuthClient::getInstance().resetForTesting();
            const auto tokens = signIn ("player@example.com");
            AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
            setTheme (Theme::createDarkTheme (1.0f));
            engine = std::make_unique<game::GameEngine> (project, executor, nullptr, nullptr);
            panel = std::make_unique<GamePanel> (*engine); // the player's own progress file
            panel->setSize (420, 760);
            panel->showPanel (true);
        }

        void TearDown() override
        {
            panel.reset();
            engine.reset();
            resetTheme();
            cloud::BackendAuthClient::getInstance().resetForTesting();
            test::pumpFor (20);
            ServiceFixture::TearDown();
        }

        void settle()
        {
            test::pumpUntil ([] { return cloud::BackgroundWorkers::getInstance().getNumRunning() == 0; });
            test::pumpPostedMessages();
            test::pumpPostedMessages();
        }

        bool shows (const juce::String& name) { return panel->findControl (name)->isVisible(); }

        void click (const juce::String& name)
        {
            dynamic_cast<juce::Button*> (panel->findControl (name))->triggerClick();
            test::pumpPostedMessages();
        }

        /** Nothing of a result anywhere: no score, no XP, no progress file. */
        void expectNothingStored()
        {
            EXPECT_EQ (engine->challengeResult.totalScore, 0);
            EXPECT_EQ (engine->challengeResult.xpEarned, 0);
            EXPECT_EQ (panel->getProgress().totalChallenges, 0);
            EXPECT_EQ (panel->getProgress().xp, 0);
            EXPECT_FALSE (game::GameProgress::getProgressFile().exists());
        }

        test::TempAppData appData;
        std::unique_ptr<test::ScopedEnvironment> backendUrl;
        model::Project project;
        juce::UndoManager undoManager { 30000, 30 };
        model::ActionExecutor executor { undoManager };
        std::unique_ptr<game::GameEngine> engine;
        std::unique_ptr<GamePanel> panel;
    };
} // namespace

TEST_F (GameWithoutModel, AnAnalysisSaysWhyAndOffersNoChallenge)
{
    engine->enterReferenceSetup ("Night Drive", "The Pilots");
    settle();
    click ("continueToAnalysis");
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->state == GameState::Briefing; }));
    settle();

    EXPECT_EQ (engine->coachMessages[engine->coachMessages.size() - 1], "Analysis failed: " + noModel);
    EXPECT_EQ (engine->failure, "Analysis failed: " + noModel);
    EXPECT_FALSE (engine->hasReferenceAnalysis());
    EXPECT_TRUE (shows ("analyse"));
    EXPECT_FALSE (shows ("begin")) << "no challenge on a song that was never analysed";
    EXPECT_FALSE (shows ("Standard"));
    expectNothingStored();
}

TEST_F (GameWithoutModel, AChallengeSaysWhyAndScoresNothing)
{
    engine->referenceAnalysis = game::ReferenceAnalyzer::parseAnalysis (twoSections);
    engine->enterBriefing (game::GameMode::Songwriting);
    settle();
    ASSERT_TRUE (shows ("begin"));

    // A phase ended by the player: the review fails, the challenge ends back at the briefing.
    click ("begin");
    settle();
    ASSERT_EQ (engine->state, GameState::ActivePhase);
    click ("done");
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->state == GameState::Briefing; }));
    settle();
    EXPECT_EQ (engine->failure, "Review failed: " + noModel);
    EXPECT_EQ (engine->coachMessages[engine->coachMessages.size() - 1], engine->failure);
    EXPECT_TRUE (shows ("begin"));
    expectNothingStored();

    // Finished early: the final review fails the same way.
    click ("begin");
    settle();
    ASSERT_EQ (engine->state, GameState::ActivePhase);
    engine->finishChallenge();
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->state == GameState::Briefing; }));
    settle();
    EXPECT_EQ (engine->failure, "Final review failed: " + noModel);
    expectNothingStored();

    // A hint says why too, and the phase runs on.
    click ("begin");
    settle();
    click ("hint");
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->coachMessages.contains ("Hint failed: " + noModel); }));
    settle();
    EXPECT_TRUE (dynamic_cast<juce::Button*> (panel->findControl ("hint"))->isEnabled());
    EXPECT_EQ (engine->state, GameState::ActivePhase);
    engine->reset();
}

TEST_F (GameWithoutModel, TutorialModeShowsWhyTheAnalysisFailed)
{
    click ("Tutorial Mode");
    settle();
    ASSERT_EQ (engine->state, GameState::TutorialSetup);
    dynamic_cast<juce::TextEditor*> (panel->findControl ("link"))->setText ("https://youtu.be/abcdefghijk");
    click ("analyzeTutorial");
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->state == GameState::TutorialView; }));
    settle();

    EXPECT_TRUE (engine->failure.startsWith ("Analysis failed: ")) << engine->failure;
    EXPECT_TRUE (engine->failure.contains ("no model configured for \"tutorial\"")) << engine->failure;
    EXPECT_EQ (engine->coachMessages[engine->coachMessages.size() - 1], engine->failure);

    // The view says it, whole and in sight, instead of an empty guide.
    ASSERT_TRUE (shows ("tutorialFailure"));
    auto& label = dynamic_cast<WrappedLabel&> (*panel->findControl ("tutorialFailure"));
    EXPECT_EQ (label.getText(), engine->failure);
    EXPECT_GE (label.getHeight(), label.getHeightForWidth (label.getWidth()));
    EXPECT_TRUE (panel->getViewport().getViewArea().contains (label.getBounds()));
    EXPECT_EQ (panel->getContent().getHeight(), panel->getViewport().getHeight()) << "no guide under it to scroll to";
    EXPECT_TRUE (shows ("back"));

    // A new analysis starts without the last one's failure.
    click ("back");
    settle();
    click ("Tutorial Mode");
    settle();
    EXPECT_TRUE (engine->failure.isEmpty());
    EXPECT_FALSE (shows ("tutorialFailure"));
}
} // namespace kavrodaw::ui
