#include "MixerTestSupport.h"

#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "engine/support/EngineFixture.h"
#include "model/DAWAction.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/TempoActions.h"
#include "model/TrackActions.h"
#include "support/DirtyAreas.h"
#include "support/TempoRoads.h"
#include "ui/ComponentCapture.h"
#include "ui/mixer/MidiDeviceActivity.h"
#include "ui/mixer/TransportBar.h"
#include "ui/settings/AudioInputSettingsPanel.h"
#include "ui/settings/ControlSurfaceSettingsPanel.h"
#include "ui/settings/MidiDeviceSettingsPanel.h"

#include <juce_audio_utils/juce_audio_utils.h>

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
struct FakeMidiActivity : MidiActivitySource
{
    bool in = false, out = false;
    bool hasRecentInput() override { return std::exchange (in, false); }
    bool hasRecentOutput() override { return std::exchange (out, false); }
};

struct TransportBarTest : public ::testing::Test
{
    TransportBarTest()
    {
        engine.setProject (&project);
        bar = std::make_unique<TransportBar> (engine, project);
        bar->tapClock = [this] { return nowMs; };
        bar->cpuLoadSource = [this] { return cpuLoad; };
        bar->setMidiActivitySource (&midi);
        bar->setSize (1920, bar->getTransportBarHeight());
    }

    ~TransportBarTest() override
    {
        bar.reset();
        engine.setProject (nullptr);
    }

    void tapAt (double ms)
    {
        nowMs = ms;
        bar->handleTapTempo();
    }

    void click (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre();
        c.mouseDown (mouseEvent (c, centre, leftButton));
        c.mouseUp (mouseEvent (c, centre, {}));
    }

    TransportController& transport() { return *engine.getTransportController(); }

    ScopedLook look;
    model::Project project;
    AudioEngine engine;
    FakeMidiActivity midi;
    double nowMs = 0.0, cpuLoad = 0.0;
    std::unique_ptr<TransportBar> bar;
};

TEST_F (TransportBarTest, TapTempoAveragesTheLastEightTapsOfASeries)
{
    struct Case
    {
        const char* name;
        std::vector<double> taps;
        juce::String tempoText;
    };
    const Case cases[] {
        { "one tap changes nothing", { 1000 }, "120.00" },
        { "two taps 500 ms apart", { 1000, 1500 }, "120.00" },
        { "taps every 250 ms", { 1000, 1250, 1500, 1750 }, "240.00" },
        { "taps 2.5 s apart never form a series", { 1000, 3500, 6000, 8500 }, "120.00" },
        { "two taps at the same millisecond change nothing", { 1000, 1000 }, "120.00" },
        { "taps 50 ms apart (1200 BPM) change nothing", { 1000, 1050, 1100 }, "120.00" },
        { "taps 61 ms apart stay within the range", { 1000, 1061 }, "983.61" },
        { "taps 1999 ms apart", { 1000, 2999, 4998 }, "30.02" },
        // Ten taps: two 1000 ms intervals, then seven of 500 ms; the last eight hold only 500 ms ones.
        { "ten taps use only the last eight", { 0, 1000, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500 }, "120.00" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        project.getTempoMap().setTempo (120.0);
        bar->updateTempoDisplay();
        bar->tapTimes.clear();
        for (auto t : c.taps)
            tapAt (t + 100000.0);
        EXPECT_EQ (bar->tempoLabel.getText(), c.tempoText);
        EXPECT_NEAR (project.getTempoMap().getTempo(), c.tempoText.getDoubleValue(), 0.01);
        EXPECT_LE (bar->tapTimes.size(), 8);
    }
}

TEST_F (TransportBarTest, TapTempoRestretchesOnlyBeatMatchedClips)
{
    auto* track = project.addTrack ("Loop", model::TrackType::audio);
    auto make = [&] (bool matched, float bpm, bool disabled)
    {
        auto clip = std::make_unique<model::Clip> ("c", model::ClipType::audio, model::TimeRange { 0, 0, 4, 0 });
        auto& a = clip->getOrCreateAudioData();
        a.beatMatchApplied = matched;
        a.detectedBpm = bpm;
        a.beatDetectionDisabled = disabled;
        return &track->addClip (std::move (clip))->getAudioData()->timeStretchRatio;
    };
    auto* matched = make (true, 100.0f, false);
    auto* disabled = make (true, 100.0f, true);
    auto* undetected = make (true, 0.0f, false);

    tapAt (0);
    tapAt (500);
    EXPECT_DOUBLE_EQ (*matched, 1.2);
    EXPECT_DOUBLE_EQ (*disabled, 1.0);
    EXPECT_DOUBLE_EQ (*undetected, 1.0);
}

TEST_F (TransportBarTest, TypedTempoIsOneUndoStepWithinTheOneRangeAndStretchesBeatMatchedClips)
{
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
    bar->actionExecutor = &executor;
    auto* ratio = kavrodaw::test::addBeatMatchedClip (project);

    // The table the chat's, the tools' and the agents' roads are held to.
    for (const auto& c : kavrodaw::test::tempoRoadCases)
    {
        SCOPED_TRACE (c.value);
        kavrodaw::test::resetTempoRoad (project, *ratio, undoManager);
        bar->commitTempoText (c.value);
        kavrodaw::test::expectTempoRoadOutcome (c, project, *ratio, undoManager);
    }

    // A run of 200 taps is one gesture: one undo step back to the tempo before it.
    kavrodaw::test::resetTempoRoad (project, *ratio, undoManager);
    for (int i = 0; i < 200; ++i)
        tapAt (200000.0 + i * (300.0 + (i % 7)));
    EXPECT_GT (std::abs (project.getTempo() - 120.0), 1.0);
    ASSERT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
    EXPECT_DOUBLE_EQ (*ratio, 1.0);
    EXPECT_FALSE (undoManager.canUndo());
    bar->actionExecutor = nullptr;
}

TEST_F (TransportBarTest, PositionTexts)
{
    project.getTempoMap().setTempo (120.0);
    struct Case
    {
        double beats;
        const char* minSec;
    };
    const Case times[] { { 151.0, "01:15.500" }, { 0.0, "00:00.000" }, { -8.0, "00:00.000" }, { 2.0 * 6005.25, "100:05.250" } };
    for (const auto& c : times)
        EXPECT_EQ (bar->formatPositionMinSec (c.beats), c.minSec) << c.beats;

    const auto beatsFor = [] (double samples) { return samples / 44100.0 * 2.0; };
    EXPECT_EQ (bar->formatPositionSamples (beatsFor (1234567.0)), "1,234,567");
    EXPECT_EQ (bar->formatPositionSamples (0.0), "0");
    EXPECT_EQ (bar->formatPositionSamples (-3.0), "0");
    EXPECT_EQ (bar->formatPositionSamples (beatsFor (999.0)), "999");
    EXPECT_EQ (bar->formatPositionSamples (beatsFor (1000.0)), "1,000");

    auto meta = project.getMetadata();
    meta.sampleRate = 0.0;
    project.setMetadata (meta);
    EXPECT_EQ (bar->formatPositionSamples (beatsFor (1234567.0)), "1,234,567") << "rate 0 falls back to 44100";

    // Clicking the position cycles bars -> time -> samples -> bars, with the tooltips.
    transport().setPosition (151.0);
    bar->updatePositionDisplay();
    EXPECT_EQ (bar->positionLabel.getText(), "38:4:000");
    bar->mouseDown (mouseEvent (bar->positionLabel, {}, leftButton, {}, 1, &bar->positionLabel));
    EXPECT_EQ (bar->positionLabel.getText(), "01:15.500");
    EXPECT_EQ (bar->positionLabel.getTooltip(), "Playhead Position -- Min:Sec.Ms (click to change)");
    bar->cycleTimeDisplayFormat();
    EXPECT_EQ (bar->positionLabel.getTooltip(), "Playhead Position -- Samples (click to change)");
    bar->cycleTimeDisplayFormat();
    EXPECT_EQ (bar->positionLabel.getText(), "38:4:000");
}

TEST_F (TransportBarTest, CpuSegmentsAndMidiDecay)
{
    struct Seg
    {
        float percent;
        int lit;
    };
    for (const auto& c : { Seg { 52.0f, 4 }, Seg { 100.0f, 8 }, Seg { 150.0f, 8 }, Seg { -100.0f, 0 }, Seg { 65.0f, 5 },
                           Seg { 85.0f, 7 }, Seg { 0.0f, 0 } })
        EXPECT_EQ (TransportBar::cpuSegmentsFor (c.percent), c.lit) << c.percent;

    cpuLoad = 0.52;
    bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->cpuUsagePercent, 52.0f);

    // Input at one tick, then silence: 1, 0.85, 0.7225, ... and 0 on the first tick after <= 0.01.
    midi.in = true;
    bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->midiInActivity, 1.0f);
    EXPECT_FLOAT_EQ (bar->midiOutActivity, 0.0f);
    bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->midiInActivity, 0.85f);
    bar->uiTick (2);
    EXPECT_NEAR (bar->midiInActivity, 0.7225f, 1e-6);

    int ticks = 3;
    float previous = bar->midiInActivity;
    while (bar->midiInActivity > 0.0f && ticks < 100)
    {
        previous = bar->midiInActivity;
        bar->uiTick (2);
        ++ticks;
    }
    EXPECT_LE (previous, 0.01f);
    EXPECT_GT (previous / 0.85f, 0.01f) << "it drops to 0 on the first tick after reaching 0.01 or less";
    EXPECT_EQ (ticks, 31);

    // Without a source nothing shows.
    bar->setMidiActivitySource (nullptr);
    bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->midiOutActivity, 0.0f);
}

TEST_F (TransportBarTest, TempoAndKeyEntry)
{
    project.getTempoMap().setTempo (120.0);
    juce::StringArray said;
    bar->onStatusMessage = [&] (const juce::String& text) { said.add (text); };
    struct TempoCase
    {
        const char* typed;
        double tempo;
        const char* shown;
        bool refused; // and said why
    };
    for (const auto& c : { TempoCase { "90", 90.0, "90.00", false }, TempoCase { "15", 90.0, "90.00", true },
                           TempoCase { "1000", 90.0, "90.00", true }, TempoCase { "fast", 90.0, "90.00", true },
                           TempoCase { " 999 ", 999.0, "999.00", false }, TempoCase { "20", 20.0, "20.00", false } })
    {
        said.clear();
        bar->tempoLabel.setText (c.typed, juce::dontSendNotification);
        bar->commitTempoText (c.typed);
        EXPECT_DOUBLE_EQ (project.getTempoMap().getTempo(), c.tempo) << c.typed;
        EXPECT_EQ (bar->tempoLabel.getText(), c.shown) << c.typed;
        EXPECT_EQ (said, c.refused ? juce::StringArray ("The tempo must be a number from 20 to 999 BPM; nothing was changed.")
                                   : juce::StringArray()) << c.typed;
    }

    project.setMusicalKey ("C", "minor");
    struct KeyCase
    {
        const char* typed;
        const char* root;
        const char* scale;
    };
    const KeyCase keys[] {
        { "c# major", "C#", "major" },
        { "am", "C#", "major" },          // refused: not a note name
        { "d dorian", "D", "minor" },     // an unknown scale becomes minor
        { "", "D", "minor" },             // nothing typed changes nothing
        { "f#  pentatonic", "F#", "minor" }, // two spaces give an empty second token
        { "F", "F", "minor" },
        { "h major", "F", "minor" },
    };
    for (const auto& c : keys)
    {
        // Neither the track list nor the arrangement draws the key: it leaves the count they redraw on.
        const auto content = project.getContentChangeCount();
        bar->commitKeyText (c.typed);
        EXPECT_EQ (project.getContentChangeCount(), content) << c.typed;
        EXPECT_EQ (project.getKeyRoot(), c.root) << c.typed;
        EXPECT_EQ (project.getKeyScale(), c.scale) << c.typed;
        EXPECT_EQ (bar->keyLabel.getText(), juce::String (c.root) + " " + c.scale) << c.typed;
    }

    // The label's own commit path reaches the same handler.
    bar->tempoLabel.setText ("133", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (project.getTempoMap().getTempo(), 133.0);
}

TEST_F (TransportBarTest, KeyAndTimeSignatureAreUndoStepsAndTheBarFollowsEveryRoad)
{
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    bar->actionExecutor = &executor;
    project.setMusicalKey ("C", "minor");
    project.getTempoMap().setTimeSignature (4, 4);

    bar->commitKeyText ("f# major");
    bar->handleTimeSignatureResult (8); // 6/8
    EXPECT_EQ (project.getKeyRoot() + " " + project.getKeyScale(), "F# major");
    EXPECT_EQ (bar->timeSignatureLabel.getText(), "6/8");

    // Undo takes them back one at a time, and the bar shows what the project holds.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (project.getTempoMap().getTimeSignature(), std::make_pair (4, 4));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return bar->timeSignatureLabel.getText() == "4/4"; }, 20000));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (project.getKeyRoot() + " " + project.getKeyScale(), "C minor");
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return bar->keyLabel.getText() == "C minor"; }, 20000));

    // Another road (the chat's command runs this same action on the project): the bar follows.
    ASSERT_TRUE (executor.perform (std::make_unique<kavrodaw::ai::SetTimeSignatureAction> (project, 7, 8)));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return bar->timeSignatureLabel.getText() == "7/8"; }, 20000));
}

TEST_F (TransportBarTest, TheMeterShownIsTheOneInForceAtThePlayhead)
{
    // 3/4 from 0, 7/8 from 6, 4/4 from 13.
    auto& tempo = project.getTempoMap();
    tempo.setTimeSignature (3, 4);
    tempo.addTempoChange ({ 6.0, 120.0, 7, 8 });
    tempo.addTempoChange ({ 13.0, 120.0, 4, 4 });

    const std::pair<double, const char*> cases[] = { { 0.0, "3/4" }, { 5.5, "3/4" }, { 6.0, "7/8" },
                                                     { 12.9, "7/8" }, { 13.0, "4/4" }, { 40.0, "4/4" }, { 2.0, "3/4" } };
    for (const auto& [beat, shown] : cases)
    {
        SCOPED_TRACE (beat);
        transport().setPosition (beat);
        bar->updatePositionDisplay();
        EXPECT_EQ (bar->timeSignatureLabel.getText(), shown);
    }
}

/** The time-signature menu ticks and sets the meter the label shows, the one in force at
    the playhead: the meter change in force there (the first meter before any change), up
    to the next change of meter, with the tempo changes inside it keeping their tempo; one
    undo step gives back the map as it was. */
TEST_F (TransportBarTest, TheMeterMenuTicksAndSetsTheMeterInForceAtThePlayhead)
{
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    bar->actionExecutor = &executor;

    // 4/4 from 0, 3/4 from 8, 7/8 from 14 with a tempo change inside it at 20.
    auto& tempo = project.getTempoMap();
    tempo.setTimeSignature (4, 4);
    tempo.addTempoChange ({ 8.0, 120.0, 3, 4 });
    tempo.addTempoChange ({ 14.0, 120.0, 7, 8 });
    tempo.addTempoChange ({ 20.0, 90.0, 7, 8 });
    const auto before = tempo.getTempoEvents();

    using Meters = std::vector<std::pair<int, int>>; // each event's meter, in order
    struct Case
    {
        double playhead;
        const char* ticked;
        int choice; // menu item: 1 2/4, 2 3/4, 4 5/4, 8 6/8, 11 12/8
        const char* shown;
        Meters after;
    };
    const Case cases[] {
        { 2.0, "4/4", 8, "6/8", { { 6, 8 }, { 3, 4 }, { 7, 8 }, { 7, 8 } } },
        { 9.0, "3/4", 4, "5/4", { { 4, 4 }, { 5, 4 }, { 7, 8 }, { 7, 8 } } },
        { 13.99, "3/4", 1, "2/4", { { 4, 4 }, { 2, 4 }, { 7, 8 }, { 7, 8 } } },
        { 14.0, "7/8", 11, "12/8", { { 4, 4 }, { 3, 4 }, { 12, 8 }, { 12, 8 } } },
        { 22.0, "7/8", 2, "3/4", { { 4, 4 }, { 3, 4 }, { 3, 4 }, { 3, 4 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playhead);
        transport().setPosition (c.playhead);
        bar->updatePositionDisplay();

        juce::StringArray ticked;
        for (const auto& e : menuEntries (bar->buildTimeSignatureMenu()))
            if (e.ticked)
                ticked.add (e.text);
        EXPECT_EQ (ticked.joinIntoString ("|"), juce::String (c.ticked));

        bar->handleTimeSignatureResult (c.choice);
        EXPECT_EQ (bar->timeSignatureLabel.getText(), juce::String (c.shown));
        const auto& events = tempo.getTempoEvents();
        ASSERT_EQ (events.size(), before.size());
        Meters after;
        for (size_t k = 0; k < events.size(); ++k)
        {
            after.emplace_back (events[k].numerator, events[k].denominator);
            EXPECT_EQ (events[k].positionInBeats, before[k].positionInBeats);
            EXPECT_EQ (events[k].bpm, before[k].bpm);
        }
        EXPECT_EQ (after, c.after);
        EXPECT_EQ (undo.getUndoDescription(), "Set time signature");

        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (tempo.getTempoEvents(), before) << "one undo step gives back the whole map";
        ASSERT_TRUE (undo.redo());
        Meters redone;
        for (const auto& e : tempo.getTempoEvents())
            redone.emplace_back (e.numerator, e.denominator);
        EXPECT_EQ (redone, c.after);
        ASSERT_TRUE (undo.undo());
    }
}

TEST_F (TransportBarTest, MenusTickAndApplyTheirChoices)
{
    auto ticked = [] (const juce::PopupMenu& m)
    {
        juce::StringArray t;
        for (const auto& e : menuEntries (m))
            if (e.ticked)
                t.add (e.text);
        return t.joinIntoString ("|");
    };

    struct GridCase
    {
        double grid;
        const char* tickedText;
    };
    for (const auto& c : { GridCase { 1.0, "1/4 (Quarter)" }, GridCase { 2.0, "1/4 (Quarter)" }, GridCase { 0.3, "" },
                           GridCase { 0.25, "1/16 (Sixteenth)" }, GridCase { 1.0 / 6.0, "1/16 Triplet" } })
    {
        project.recordQuantizeGridBeats = c.grid;
        EXPECT_EQ (ticked (bar->buildQuantizeGridMenu()), c.tickedText) << c.grid;
    }

    struct Choice
    {
        int id;
        double grid;
        const char* label;
    };
    for (const auto& c : { Choice { 5, 1.0 / 3.0, "1/8T" }, Choice { 4, 0.125, "1/32" }, Choice { 0, 0.125, "1/32" },
                           Choice { 9, 0.125, "1/32" } })
    {
        bar->handleQuantizeGridResult (c.id);
        EXPECT_DOUBLE_EQ (project.recordQuantizeGridBeats, c.grid) << c.id;
        EXPECT_EQ (bar->quantizeGridLabel.getText(), c.label) << c.id;
    }

    auto& state = project.getTransportState();
    state.setCountInBars (3);
    EXPECT_EQ (ticked (bar->buildCountInMenu()), "");
    bar->handleCountInResult (4);
    EXPECT_EQ (state.getCountInBars(), 4);
    EXPECT_EQ (bar->countInLabel.getText(), "4");
    EXPECT_TRUE (bar->countInButton.isToggled());
    bar->handleCountInResult (1);
    EXPECT_EQ (bar->countInLabel.getText(), "-");
    EXPECT_FALSE (bar->countInButton.isToggled());
    bar->handleCountInResult (7);
    EXPECT_EQ (state.getCountInBars(), 0);

    project.getTempoMap().setTimeSignature (5, 8);
    EXPECT_EQ (ticked (bar->buildTimeSignatureMenu()), "");
    bar->handleTimeSignatureResult (8);
    EXPECT_EQ (bar->timeSignatureLabel.getText(), "6/8");
    EXPECT_EQ (ticked (bar->buildTimeSignatureMenu()), "6/8");

    const auto settings = menuEntries (bar->buildSettingsMenu());
    ASSERT_EQ (settings.size(), 4u);
    EXPECT_EQ (settings[0].text, "Audio & MIDI Settings...");
    EXPECT_EQ (settings[1].id, 3);
    EXPECT_TRUE (settings[2].isSeparator);
    EXPECT_EQ (settings[3].text, "Panic -- All Notes Off");

    int downloads = 0;
    bar->handleSettingsResult (3);
    bar->onDownloadTaggingModel = [&] { ++downloads; };
    bar->handleSettingsResult (3);
    EXPECT_EQ (downloads, 1);
}

TEST_F (TransportBarTest, ButtonsDriveTheTransportAndTheProject)
{
    ChangeCounter changes;
    project.addChangeListener (&changes);

    click (bar->playButton);
    EXPECT_TRUE (transport().isPlaying());
    click (bar->playButton);
    EXPECT_FALSE (transport().isPlaying());

    click (bar->recordButton);
    EXPECT_TRUE (transport().isRecording());
    bar->toggleRecord();
    EXPECT_FALSE (transport().isRecording());
    EXPECT_FALSE (transport().isPlaying()) << "record while recording stops, it does not pause";

    // Loop and metronome tell the project's listeners before returning.
    const auto before = changes.count;
    const auto wasLooping = project.getTransportState().isLooping();
    click (bar->loopButton);
    EXPECT_NE (project.getTransportState().isLooping(), wasLooping);
    EXPECT_EQ (bar->loopButton.isToggled(), project.getTransportState().isLooping());
    EXPECT_EQ (changes.count, before + 1);
    click (bar->metronomeButton);
    EXPECT_EQ (bar->metronomeButton.isToggled(), project.getTransportState().isMetronomeEnabled());
    EXPECT_EQ (changes.count, before + 2);

    // Punch tells them too, as a change of the timeline alone (the arrangement shows its range and
    // redraws only that); count-in and record quantise send nothing.
    const auto contentBefore = project.getContentChangeCount();
    const auto timelineBefore = project.getTimelineChangeCount();
    click (bar->punchButton);
    EXPECT_TRUE (project.getTransportState().isPunchEnabled());
    EXPECT_EQ (changes.count, before + 3);
    EXPECT_EQ (project.getContentChangeCount(), contentBefore) << "told as a change of the song's content";
    EXPECT_NE (project.getTimelineChangeCount(), timelineBefore);
    project.getTransportState().setCountInBars (2);
    click (bar->countInButton);
    EXPECT_EQ (project.getTransportState().getCountInBars(), 0);
    click (bar->countInButton);
    EXPECT_EQ (project.getTransportState().getCountInBars(), 1);
    EXPECT_EQ (bar->countInLabel.getText(), "1");
    click (bar->recordQuantizeButton);
    EXPECT_TRUE (project.recordQuantizeEnabled);
    EXPECT_EQ (changes.count, before + 3);

    click (bar->autoScrollButton);
    EXPECT_FALSE (bar->autoScrollEnabled);

    int toggled = 0;
    bar->onToggleMixerDetach = [&] { ++toggled; };
    click (bar->detachMixerButton);
    click (bar->sampleBrowserButton); // no callback set: nothing happens, but the button flips its look
    EXPECT_TRUE (bar->sampleBrowserButton.isToggled());
    EXPECT_EQ (toggled, 1);

    transport().setPosition (16.0);
    click (bar->rewindButton);
    EXPECT_DOUBLE_EQ (transport().getPositionBeats(), 0.0);

    bar->panic(); // no device: stops, sends notes off, and skips the restart
    EXPECT_FALSE (transport().isPlaying());

    project.removeChangeListener (&changes);
}

// Punch stayed lit in a new project, which starts with it off, and nothing showed a range:
// the switches show the document's own settings whenever the document changes.
TEST_F (TransportBarTest, TheSwitchesShowANewProjectsOwnSettings)
{
    click (bar->punchButton);
    project.getTransportState().setCountInBars (2);
    bar->updateButtonStates();
    ASSERT_TRUE (bar->punchButton.isToggled());
    ASSERT_TRUE (bar->countInButton.isToggled());

    // As File > New replaces the document: the project, then the transport takes it up.
    project.createNewEmpty ("Untitled");
    transport().adoptReplacedDocument();
    kavrodaw::test::pumpFor (30);
    EXPECT_FALSE (bar->punchButton.isToggled());
    EXPECT_FALSE (bar->countInButton.isToggled());
    EXPECT_EQ (bar->countInLabel.getText(), "-");
}

TEST_F (TransportBarTest, WithoutAControllerTheTransportButtonsKeepTheirLook)
{
    model::Project other;
    AudioEngine bare;
    TransportBar lonely (bare, other);
    const auto colour = lonely.playButton.getCurrentIconColour();
    lonely.togglePlayStop();
    lonely.stop();
    lonely.toggleRecord();
    lonely.updateButtonStates();
    EXPECT_EQ (lonely.playButton.getCurrentIconColour(), colour);
    lonely.uiTick (2);
    EXPECT_EQ (lonely.positionLabel.getText(), "1:1:000");
}

TEST_F (TransportBarTest, FollowsTheEnginesCurrentController)
{
    model::Project second;
    engine.setProject (&second);
    auto& c = *engine.getTransportController();
    bar->uiTick (2);
    c.play();
    bar->uiTick (2);
    EXPECT_TRUE (bar->lastPlaying);
    // A change message of the new controller reaches the bar (posted refresh).
    c.sendSynchronousChangeMessage();
    kavrodaw::test::pumpFor (30);
    EXPECT_EQ (bar->playButton.getCurrentIconColour(), getTheme().transportPlay);
    c.stop();
    engine.setProject (&project);
}

TEST_F (TransportBarTest, LayoutAtScaleOne)
{
    EXPECT_EQ (bar->getTransportBarHeight(), 54);
    EXPECT_EQ (bar->getButtonSize(), 32);
    EXPECT_EQ (bar->playButton.getHeight(), 32);
    EXPECT_EQ (bar->playButton.getY(), 11);
    EXPECT_EQ (bar->sampleBrowserButton.getX(), 14);

    // The right cluster is anchored to the right edge.
    const auto rightCluster = 32 + 44 + 108 + 8 + 4 * 6;
    EXPECT_EQ (bar->settingsButton.getX(), 1920 - 14 - rightCluster);
    EXPECT_EQ (bar->cpuMeterArea, juce::Rectangle<int> (bar->settingsButton.getRight() + 6 + 44 + 12, 5, 108, 44));
    EXPECT_EQ (bar->midiInIndicatorArea, juce::Rectangle<int> (bar->settingsButton.getRight() + 6, 19, 44, 7));
    EXPECT_EQ (bar->midiOutIndicatorArea.getY(), 28);

    // Five left groups: the gap between groups is free / 5, at most 72.
    EXPECT_EQ (bar->rewindButton.getX() - bar->detachMixerButton.getRight(), 72);

    // The count-in label sits right after its 2 px gap: its group's slot holds it whole.
    EXPECT_EQ (bar->countInLabel.getX(), bar->countInButton.getRight() + 2);
    EXPECT_EQ (bar->countInLabel.getWidth(), 14);
    EXPECT_EQ (bar->quantizeGridLabel.getBounds(), juce::Rectangle<int> (bar->recordQuantizeButton.getRight() + 2, 18, 22, 17));

    // Narrower than its groups: what does not fit goes, the right cluster stays on the right.
    bar->setSize (600, 54);
    EXPECT_TRUE (bar->detachMixerButton.getBounds().isEmpty());
    EXPECT_EQ (bar->rewindButton.getX(), 14);
    EXPECT_EQ (bar->cpuMeterArea.getRight(), 600 - 14 - 8 - 6);
}

TEST_F (TransportBarTest, NothingOverlapsAtSmallWidthsAndLargeScales)
{
    struct Case
    {
        float scale;
        int width;
        bool panelShown, countInShown;
    };
    const Case cases[] = {
        { 1.0f, 1920, true, true },   { 1.0f, 1300, true, true },  { 1.0f, 1098, false, true },
        { 1.5f, 2560, true, true },   { 1.5f, 1600, false, true }, { 1.5f, 1098, false, false },
    };
    // In one row what does not fit goes; at the height the bar asks for (two rows where one
    // is too narrow) everything shows, down to the smallest window at 150 %.
    for (const auto& c : cases)
    for (const bool ownHeight : { false, true })
    {
        SCOPED_TRACE (juce::String (c.scale) + " x " + juce::String (c.width) + (ownHeight ? " at its own height" : " in one row"));
        ui::applyUiScale (c.scale);
        bar->setSize (c.width, ownHeight ? bar->getPreferredHeight (c.width) : bar->getTransportBarHeight());
        bar->resized();

        std::vector<std::pair<juce::String, juce::Rectangle<int>>> placed;
        for (auto* child : bar->getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
                placed.emplace_back (child->getName() + "/" + child->getTitle() + "@" + child->getBounds().toString(), child->getBounds());
        placed.emplace_back ("cpu meter", bar->cpuMeterArea);
        if (! bar->midiInIndicatorArea.isEmpty())
            placed.emplace_back ("midi lights", bar->midiInIndicatorArea.getUnion (bar->midiOutIndicatorArea));

        for (size_t i = 0; i < placed.size(); ++i)
        {
            EXPECT_GE (placed[i].second.getX(), 0) << placed[i].first;
            EXPECT_LE (placed[i].second.getRight(), c.width) << placed[i].first;
            for (size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE (placed[i].second.intersects (placed[j].second))
                    << placed[i].first << " " << placed[i].second.toString() << " over " << placed[j].first << " "
                    << placed[j].second.toString();
        }
        EXPECT_EQ (! bar->detachMixerButton.getBounds().isEmpty(), c.panelShown || ownHeight);
        EXPECT_EQ (! bar->countInButton.getBounds().isEmpty(), c.countInShown || ownHeight);
        // What a musician needs at every size stays.
        for (juce::Component* kept : { (juce::Component*) &bar->playButton, (juce::Component*) &bar->recordButton,
                                       (juce::Component*) &bar->positionLabel, (juce::Component*) &bar->tempoLabel,
                                       (juce::Component*) &bar->loopButton, (juce::Component*) &bar->metronomeButton })
            EXPECT_FALSE (kept->getBounds().isEmpty());
    }
    ui::applyUiScale (1.0f);
}

TEST_F (TransportBarTest, TickRepaintsOnlyWhatChanged)
{
    juce::Component host;
    host.setSize (1920, 54);
    host.addAndMakeVisible (*bar);
    bar->uiTick (2);
    bar->uiTick (2);
    EXPECT_TRUE (bar->lastTickRepaints.isEmpty());
    EXPECT_FALSE (bar->lastTickRepaintedAll) << "an idle tick repaints nothing";

    // A locate while stopped repaints only around the position label.
    transport().setPosition (9.0);
    bar->uiTick (2);
    ASSERT_EQ (bar->lastTickRepaints.size(), 1);
    EXPECT_EQ (bar->lastTickRepaints[0], bar->positionLabel.getBounds().expanded (8, 4));

    cpuLoad = 0.9;
    bar->uiTick (2);
    ASSERT_EQ (bar->lastTickRepaints.size(), 1);
    EXPECT_EQ (bar->lastTickRepaints[0], bar->cpuMeterArea.expanded (2));
    // The meter's percentage moves on with the same segments lit.
    cpuLoad = 0.91;
    bar->uiTick (2);
    ASSERT_EQ (bar->lastTickRepaints.size(), 1) << "the meter showed 90 % while the load was 91 %";
    EXPECT_EQ (bar->lastTickRepaints[0], bar->cpuMeterArea.expanded (2));

    transport().play();
    bar->uiTick (2);
    EXPECT_TRUE (bar->lastTickRepaintedAll);
    transport().setPosition (10.0);
    bar->uiTick (2);
    // While playing, a moving position also repaints the top strip and the play button's glow.
    EXPECT_TRUE (bar->lastTickRepaints.contains (juce::Rectangle<int> (0, 0, 1920, 3)));
    transport().stop();
    host.removeChildComponent (bar.get());
}

// Every change message repainted the whole bar, each move of a fader drag among them: a change
// repaints only the parts that show what it changed, and they still show what the project holds.
TEST_F (TransportBarTest, AChangeRepaintsOnlyThePartsThatShowIt)
{
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    bar->actionExecutor = &executor;
    auto* track = project.addTrack ("Bass", model::TrackType::audio);
    ASSERT_NE (track, nullptr);
    juce::Component host;
    host.setSize (1920, 54);
    host.addAndMakeVisible (*bar);
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = bar->getLocalBounds();
    bar->setCachedComponentImage (dirty); // the bar owns it
    bar->uiTick (2);

    // What the bar asks to repaint for a change, its posted refresh and the ticks after it.
    const auto repaintedFor = [&] (const std::function<void()>& change)
    {
        kavrodaw::test::pumpFor (20);
        dirty->areas.clear();
        change();
        kavrodaw::test::pumpFor (40);
        bar->uiTick (2);
        return dirty->areas;
    };

    EXPECT_TRUE (repaintedFor ([] {}).isEmpty()) << "a still bar repaints nothing";

    const auto fader = repaintedFor ([&]
    { ASSERT_TRUE (executor.perform (std::make_unique<model::SetTrackPropertyAction> (project, *track, model::SetTrackPropertyAction::volume, -6.0))); });
    EXPECT_TRUE (fader.isEmpty()) << "a fader move repainted " << fader.getBounds().toString();

    struct Case
    {
        const char* what;
        std::function<void()> change;
        juce::Component& shows;
        std::function<bool()> shown;
    };
    auto& state = project.getTransportState();
    const Case cases[] {
        { "a tempo edit", [&] { ASSERT_TRUE (executor.perform (std::make_unique<model::SetTempoAction> (project, 140.0))); },
          bar->tempoLabel, [&] { return bar->tempoLabel.getText() == "140.00"; } },
        { "its undo", [&] { ASSERT_TRUE (undo.undo()); }, bar->tempoLabel, [&] { return bar->tempoLabel.getText() == "120.00"; } },
        { "the loop switched on by another road", [&] { state.setLooping (true); project.sendChangeMessage(); },
          bar->loopButton, [&] { return bar->loopButton.isToggled(); } },
        { "and off", [&] { state.setLooping (false); project.sendChangeMessage(); },
          bar->loopButton, [&] { return ! bar->loopButton.isToggled(); } },
    };
    for (const auto& c : cases)
    {
        const auto areas = repaintedFor (c.change);
        EXPECT_TRUE (c.shown()) << c.what;
        EXPECT_FALSE (areas.isEmpty()) << c.what;
        EXPECT_TRUE (c.shows.getBounds().contains (areas.getBounds())) << c.what << " repainted " << areas.getBounds().toString();
    }

    // A change arriving while the tempo is being typed leaves the typing alone.
    bar->tempoLabel.showEditor();
    ASSERT_NE (bar->tempoLabel.getCurrentTextEditor(), nullptr);
    bar->tempoLabel.getCurrentTextEditor()->setText ("13", false);
    (void) repaintedFor ([&] { project.sendChangeMessage(); });
    ASSERT_NE (bar->tempoLabel.getCurrentTextEditor(), nullptr) << "the change closed the editor";
    EXPECT_EQ (bar->tempoLabel.getCurrentTextEditor()->getText(), "13");
    bar->tempoLabel.hideEditor (true);
    host.removeChildComponent (bar.get());
}

// Stopped and quiet, the bar wakes a few times a second (the CPU meter, a locate); playing,
// or while a MIDI light fades, it ticks quickly, and play quickens it at once.
TEST_F (TransportBarTest, TheTickSlowsWhileStoppedAndQuietAndQuickensForPlayAndMidi)
{
    bar->uiTick (TransportBar::busyTickDivisor);
    EXPECT_EQ (bar->tickDivisor, TransportBar::stillTickDivisor);

    midi.in = true;
    bar->uiTick (bar->tickDivisor);
    EXPECT_EQ (bar->tickDivisor, TransportBar::busyTickDivisor) << "the light fades at the quick rate";
    for (int i = 0; i < 100 && bar->midiInActivity > 0.0f; ++i)
        bar->uiTick (bar->tickDivisor);
    bar->uiTick (bar->tickDivisor);
    EXPECT_EQ (bar->tickDivisor, TransportBar::stillTickDivisor) << "faded out";

    transport().play();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([this] { return bar->tickDivisor == TransportBar::busyTickDivisor; }))
        << "play quickens the tick without waiting for a slow one";
    bar->uiTick (bar->tickDivisor);
    EXPECT_EQ (bar->tickDivisor, TransportBar::busyTickDivisor);

    transport().stop();
    const auto before = bar->positionLabel.getText();
    transport().setPosition (12.0);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return bar->positionLabel.getText() != before; }))
        << "a locate while stopped shows without waiting for a slow tick";
    EXPECT_EQ (bar->tickDivisor, TransportBar::stillTickDivisor);
}

TEST_F (TransportBarTest, ScreenshotsStoppedAndPlaying)
{
    project.getTempoMap().setTempo (124.0);
    project.setMusicalKey ("A", "minor");
    bar->updateTempoDisplay();
    bar->updateKeyDisplay();
    cpuLoad = 0.27;
    midi.in = true;
    bar->uiTick (2);

    const auto folder = shotsFolder();
    const auto stopped = captureToPngEx (bar.get(), folder.getChildFile ("transport-bar-stopped.png"), false, 0, 0, CaptureStrategy::backbuffer);
    ASSERT_TRUE (stopped.result.wasOk()) << stopped.result.getErrorMessage();

    transport().setPosition (37.5);
    transport().play();
    kavrodaw::test::pumpFor (30);
    cpuLoad = 0.68;
    bar->uiTick (2);
    bar->uiTick (2);
    const auto playing = captureToPngEx (bar.get(), folder.getChildFile ("transport-bar-playing.png"), false, 0, 0, CaptureStrategy::backbuffer);
    ASSERT_TRUE (playing.result.wasOk());

    // The top strip: thin border colour when stopped, the play colour while playing.
    const auto& t = getTheme();
    const auto stripStopped = stopped.image.getPixelAt (400, 0);
    const auto stripPlaying = playing.image.getPixelAt (400, 1);
    EXPECT_GT (stripPlaying.getGreen() + stripPlaying.getBlue() + stripPlaying.getRed(), 0);
    EXPECT_NE (stripStopped.getARGB(), stripPlaying.getARGB());
    EXPECT_LT (std::abs ((int) stripPlaying.getGreen() - (int) t.transportPlay.getGreen()), 60);
    // The CPU meter lights more segments at 68 % than at 27 %.
    EXPECT_GT (distinctColours (playing.image, bar->cpuMeterArea), 3);
    transport().stop();
}
} // namespace

namespace
{
TEST_F (TransportBarTest, TypingIntoTheTempoAndKeyLabels)
{
    juce::Component host;
    host.setSize (1920, 54);
    host.addAndMakeVisible (*bar);
    auto type = [] (juce::Label& label, const juce::String& text)
    {
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        kavrodaw::test::pumpFor (20); // the editor hands Return on through a posted message
    };

    // A double-click opens the editor; a single click does not.
    static_cast<juce::Component&> (bar->tempoLabel).mouseDoubleClick (mouseEvent (bar->tempoLabel, { 5, 5 }, leftButton, { 5, 5 }, 2));
    EXPECT_TRUE (bar->tempoLabel.isBeingEdited());
    bar->tempoLabel.hideEditor (true);

    type (bar->tempoLabel, "96.5");
    EXPECT_DOUBLE_EQ (project.getTempoMap().getTempo(), 96.5);
    EXPECT_EQ (bar->tempoLabel.getText(), "96.50");
    type (bar->tempoLabel, "abc");
    EXPECT_EQ (bar->tempoLabel.getText(), "96.50");

    type (bar->keyLabel, "eb major");
    EXPECT_EQ (project.getKeyRoot(), "Eb");
    EXPECT_EQ (project.getKeyScale(), "major");
    type (bar->keyLabel, "am");
    EXPECT_EQ (bar->keyLabel.getText(), "Eb major") << "a refused root shows the old key again";
    host.removeChildComponent (bar.get());
}

// An agent's change of the tempo or key while the user types that value leaves the editor open
// with what is typed, and the typing goes on into it: Enter then makes what was typed the
// value, Escape shows the value as it now is.
TEST_F (TransportBarTest, AnAgentsChangeWhileTheTempoOrKeyIsTypedKeepsTheTypingAndTheUserDecides)
{
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    bar->actionExecutor = &executor;
    juce::Component host;
    host.setSize (1920, 54);
    host.addAndMakeVisible (*bar);
    host.addToDesktop (0);
    host.setVisible (true);
    ASSERT_NE (host.getPeer(), nullptr);
    const auto typeKey = [&host] (const juce::KeyPress& key) { return host.getPeer()->handleKeyPress (key); };
    const struct
    {
        const char* what;
        juce::Label& label;
        const char* typedFirst;
        juce::juce_wchar typedAfter;
        std::function<bool()> agentsChange;
        bool commit;
        const char* shown;
        std::function<bool()> holds;
    } cases[] = {
        { "a tempo committed", bar->tempoLabel, "13", '2', [&] { return executor.perform (std::make_unique<model::SetTempoAction> (project, 150.0)); },
          true, "132.00", [&] { return project.getTempo() == 132.0; } },
        { "a tempo given up", bar->tempoLabel, "9", '0', [&] { return executor.perform (std::make_unique<model::SetTempoAction> (project, 150.0)); },
          false, "150.00", [&] { return project.getTempo() == 150.0; } },
        { "a key committed", bar->keyLabel, "g majo", 'r',
          [&] { return executor.perform (std::make_unique<ai::SetMusicalKeyAction> (project, "A", "minor")); }, true, "G major",
          [&] { return project.getKeyRoot() == "G" && project.getKeyScale() == "major"; } },
        { "a key given up", bar->keyLabel, "d", ' ', [&] { return executor.perform (std::make_unique<ai::SetMusicalKeyAction> (project, "A", "minor")); },
          false, "A minor", [&] { return project.getKeyRoot() == "A" && project.getKeyScale() == "minor"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.label.showEditor();
        auto* editor = c.label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return editor->hasKeyboardFocus (false); }));
        editor->setText (c.typedFirst, false);
        editor->moveCaretToEnd();
        ASSERT_TRUE (c.agentsChange());
        kavrodaw::test::pumpFor (40); // the bar takes the change in through a posted message
        ASSERT_EQ (c.label.getCurrentTextEditor(), editor) << "the agent's change closed the editor";
        ASSERT_TRUE (editor->hasKeyboardFocus (false)) << "the typing goes elsewhere";
        typeKey (juce::KeyPress ((int) c.typedAfter, {}, c.typedAfter));
        kavrodaw::test::pumpFor (20);
        ASSERT_EQ (c.label.getCurrentTextEditor(), editor);
        EXPECT_EQ (editor->getText(), juce::String (c.typedFirst) + juce::String::charToString (c.typedAfter));
        typeKey (juce::KeyPress (c.commit ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        kavrodaw::test::pumpFor (40); // the editor hands the key on through a posted message
        EXPECT_FALSE (c.label.isBeingEdited());
        EXPECT_TRUE (c.holds());
        EXPECT_EQ (c.label.getText(), c.shown);
    }
    host.removeFromDesktop();
    host.removeChildComponent (bar.get());
}
} // namespace

namespace
{
TEST_F (TransportBarTest, TheEnginesMidiDevicesLightTheIndicators)
{
    bar->setMidiActivitySource (std::make_unique<MidiDeviceActivity> (engine.getMidiDeviceManager()));
    bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->midiInActivity, 0.0f);

    engine.getMidiDeviceManager().injectMidiMessage ("keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->midiInActivity, 1.0f);
    EXPECT_FLOAT_EQ (bar->midiOutActivity, 0.0f);

    engine.getMidiDeviceManager().sendTransportStart();
    bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->midiOutActivity, 1.0f);
    EXPECT_FLOAT_EQ (bar->midiInActivity, 0.85f) << "each flag is read once";

    bar->setMidiActivitySource (nullptr);
    for (int i = 0; i < 60; ++i)
        bar->uiTick (2);
    EXPECT_FLOAT_EQ (bar->midiInActivity, 0.0f);
}
} // namespace

namespace
{
TEST_F (TransportBarTest, TheSettingsDialogHasTheDeviceInputAndMidiPages)
{
    bar->showSettingsDialog();
    juce::Component::SafePointer<juce::DialogWindow> dialog;
    kavrodaw::test::pumpUntil ([&dialog]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); d != nullptr && d->getName() == "Settings")
                dialog = d;
        return dialog != nullptr;
    });
    ASSERT_NE (dialog.getComponent(), nullptr);
    auto* tabs = dynamic_cast<juce::TabbedComponent*> (dialog->getContentComponent());
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getTabNames().joinIntoString ("|"), "Audio Device|Audio Inputs|MIDI Devices|Control Surface");
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (tabs->getTabContentComponent (0)), nullptr);
    EXPECT_NE (dynamic_cast<AudioInputSettingsPanel*> (tabs->getTabContentComponent (1)), nullptr);
    EXPECT_NE (dynamic_cast<MidiDeviceSettingsPanel*> (tabs->getTabContentComponent (2)), nullptr);
    EXPECT_NE (dynamic_cast<ControlSurfaceSettingsPanel*> (tabs->getTabContentComponent (3)), nullptr);

    dialog->exitModalState (0);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&dialog] { return dialog == nullptr; })) << "closing deletes the pages";
}
} // namespace

// A loop recorded more times than takes are kept: whoever ends the recording is told which
// passes stay only in the file; the window by the transport bar's status message, an agent
// in the answer of the tool that stopped it.
TEST (TransportBarRecording, PassesLeftOutOfALongLoopRecordingAreToldInTheWindowAndOnTheAgentRoad)
{
    ScopedLook look;
    for (const juce::String road : { "window", "transport_stop", "transport_record" })
    {
        SCOPED_TRACE (road);
        kavrodaw::test::EngineFixture f (48000.0, 512);
        auto& track = f.addTrack (model::TrackType::audio, "Loop");
        track.setArmed (true);
        track.setMonitorMode (model::Track::MonitorMode::off);
        f.rebuild();
        auto& state = f.project.getTransportState();
        state.setLooping (true);
        state.setLoopStartBeat (1.0);
        state.setLoopEndBeat (1.0 + 1.0 / 64.0); // 375 samples at 120 BPM

        TransportBar bar (f.engine, f.project);
        juce::StringArray told;
        bar.onStatusMessage = [&told] (const juce::String& text) { told.add (text); };
        ai::ActionRegistry registry (ai::ToolServices { &f.engine });
        ai::registerBuiltInTools (registry);

        auto& transport = *f.engine.getTransportController();
        transport.setPosition (1.0);
        transport.record();
        for (int samples = 0; samples < 300 * 375; samples += 512)
            f.device.runBlock();

        juce::String answer;
        if (road == "window")
        {
            transport.stop();
        }
        else
        {
            auto action = registry.createFromJson (road, f.project, f.plugins.get(), road == "transport_record" ? R"({"record":false})" : "{}");
            ASSERT_NE (action, nullptr);
            ASSERT_TRUE (action->perform());
            answer = dynamic_cast<model::DAWAction&> (*action).getToolResultText();
        }
        EXPECT_FALSE (transport.isRecording());
        ASSERT_EQ ((int) track.getClips().size(), RecordingManager::maxLoopPasses);
        ASSERT_EQ (f.engine.getRecordingNotices().size(), 1);
        const auto notice = f.engine.getRecordingNotices()[0];
        EXPECT_TRUE (notice.contains ("stay only in")) << notice;

        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&told] { return ! told.isEmpty(); }, 20000));
        EXPECT_EQ (told, juce::StringArray (notice));
        if (road != "window")
            EXPECT_TRUE (answer.contains (notice)) << answer;

        // Said once: later changes of the transport say nothing more.
        transport.setPosition (2.0);
        kavrodaw::test::pumpFor (50);
        EXPECT_EQ (told.size(), 1);
    }
}

