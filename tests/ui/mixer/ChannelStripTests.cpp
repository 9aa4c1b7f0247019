#include "MixerTestSupport.h"
#include "model/RoutingConfig.h"
#include "ai/actions/TrackResolution.h"
#include "ai/chat/CommandParser.h"
#include "app/NameText.h"
#include "model/MarkerTrack.h"
#include "support/MenuSteps.h"
#include "support/NameRoads.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/tracks/MarkerLaneView.h"
#include "ui/tracks/TrackHeaderComponent.h"
#include "ui/tracks/TrackListPanel.h"

#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "model/TrackActions.h"
#include "plugins/PluginSlotChain.h"
#include "ui/mixer/ChannelStripComponent.h"
#include "ui/plugin_windows/PluginBrowserPanel.h"
#include "ui/plugin_windows/PluginEditorWindow.h"
#include "ui/mixer/PluginWindowSeams.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;
using kavrodaw::test::FakeBehaviour;
using kavrodaw::test::FakePluginFormat;

namespace
{
juce::uint32 fakeNowMs = 0;
juce::uint32 fakeClock() { return fakeNowMs; }

/** Records what the strips ask of the editor windows. */
struct RecordingWindows : PluginEditorWindowService
{
    std::vector<juce::String> events;
    bool showEditor (kavrodaw::plugins::PluginHost& host, std::function<void (bool)>) override
    {
        events.push_back ("show " + host.getPluginName());
        return true;
    }
    void closeEditorsFor (kavrodaw::plugins::PluginHost& host) override { events.push_back ("close " + host.getPluginName()); }
};

struct StripFixture : public ::testing::Test
{
    StripFixture()
        : savedLoadFailure (ChannelStripComponent::showLoadFailure),
          savedFavourites (ChannelStripComponent::favouriteKeys),
          savedColour (ChannelStripComponent::nextTrackColour)
    {
        FaderMoveAction::setClockForTesting (&fakeClock);
        for (auto* id : { "eq", "comp", "verb", "bad" })
        {
            FakePluginFormat::setBehaviour (id, {});
            f.plugins->addPluginToKnownList (FakePluginFormat::describe (id, juce::String (id).toUpperCase()));
        }
        FakePluginFormat::behaviourFor ("bad").refuseToLoad = true;
        ChannelStripComponent::showLoadFailure = [this] (const juce::String& title, const juce::String& message)
        { failures.add (title + ": " + message); };
        ChannelStripComponent::favouriteKeys = [this] { return favourites; };
        setPluginEditorWindowService (&windows);
        f.project.addChangeListener (&changes);
    }

    ~StripFixture() override
    {
        // The hooks are process-wide: none may outlive this fixture's captures.
        ChannelStripComponent::showLoadFailure = savedLoadFailure;
        ChannelStripComponent::favouriteKeys = savedFavourites;
        ChannelStripComponent::nextTrackColour = savedColour;
        f.project.removeChangeListener (&changes);
        setPluginEditorWindowService (nullptr);
        FaderMoveAction::setClockForTesting (nullptr);
        strips.clear();
    }

    using FaderMoveAction = model::FaderMoveAction;

    kavrodaw::plugins::PluginDescription describe (const juce::String& id)
    {
        for (const auto& d : f.plugins->getAllPlugins())
            if (d.fileOrIdentifier == id)
                return d;
        return {};
    }

    /** A strip over a project track, with its processor when the engine has one. */
    ChannelStripComponent& stripFor (model::Track& track, bool withExecutor = true, int height = 600)
    {
        f.rebuild();
        std::shared_ptr<TrackProcessor> processor;
        for (const auto& p : f.engine.getProcessors())
            if (&p->getTrack() == &track)
                processor = p;
        auto strip = std::make_unique<ChannelStripComponent> (track, processor, f.plugins.get(), track.getId());
        strip->project = &f.project;
        strip->actionExecutor = withExecutor ? &executor : nullptr;
        strip->engine = &f.engine;
        strip->setSize (80, height);
        strips.push_back (std::move (strip));
        return *strips.back();
    }

    /** A strip of a proxy track over a chain of its own, as bus strips are. */
    ChannelStripComponent& chainStrip (kavrodaw::plugins::PluginSlotChain& chain, model::Track& proxy)
    {
        auto strip = std::make_unique<ChannelStripComponent> (proxy, nullptr, f.plugins.get(), std::nullopt);
        strip->project = &f.project;
        strip->busChainProvider = [&chain] { return &chain; };
        strip->setSize (80, 600);
        strips.push_back (std::move (strip));
        return *strips.back();
    }

    std::unique_ptr<kavrodaw::plugins::PluginSlotChain> makeChain()
    {
        auto chain = std::make_unique<kavrodaw::plugins::PluginSlotChain> (*f.plugins);
        chain->prepareToPlay (48000.0, 512);
        return chain;
    }

    /** The names in the chain's slots 0..n-1, "-" for an empty one. */
    static juce::String slots (const kavrodaw::plugins::PluginSlotChain& chain, int n = 6)
    {
        juce::StringArray out;
        for (int i = 0; i < n; ++i)
        {
            auto* h = chain.getPluginHost (i);
            out.add (h != nullptr && h->isLoaded() ? h->getPluginName() : "-");
        }
        return out.joinIntoString (" ");
    }

    /** The plug-in states of a track or bus as "slot:name" pairs. */
    template <typename Owner>
    static juce::String mirror (const Owner& owner)
    {
        juce::StringArray out;
        for (const auto& s : owner.getPlugins())
            out.add (juce::String (s->getSlotIndex()) + ":" + s->getPluginName() + (s->isBypassed() ? "(b)" : ""));
        return out.joinIntoString (" ");
    }

    static juce::String occupiedAsMirror (const kavrodaw::plugins::PluginSlotChain& chain)
    {
        juce::StringArray out;
        for (int i = 0; i < kavrodaw::plugins::PluginSlotChain::numSlots; ++i)
            if (auto* h = chain.getPluginHost (i); h != nullptr && h->isLoaded())
                out.add (juce::String (i) + ":" + h->getPluginName() + (h->isBypassed() ? "(b)" : ""));
        return out.joinIntoString (" ");
    }

    decltype (ChannelStripComponent::showLoadFailure) savedLoadFailure;
    decltype (ChannelStripComponent::favouriteKeys) savedFavourites;
    decltype (ChannelStripComponent::nextTrackColour) savedColour;
    ScopedLook look;
    kavrodaw::test::EngineFixture f;
    juce::UndoManager undoManager;
    // Attached to the project, as the session's is: it judges each step by what it changed.
    model::ActionExecutor executor { undoManager, f.project };
    RecordingWindows windows;
    ChangeCounter changes;
    juce::StringArray failures, favourites;
    std::vector<std::unique_ptr<ChannelStripComponent>> strips;
};

//==============================================================================
TEST (ChannelStripFormat, PanAndVolumeTexts)
{
    struct Pan
    {
        float value;
        const char* text;
    };
    for (const auto& c : { Pan { 0.004f, "C" }, Pan { -0.004f, "C" }, Pan { -0.5f, "L50" }, Pan { 1.0f, "R100" }, Pan { 0.019f, "R1" } })
        EXPECT_EQ (ChannelStripComponent::formatPan (c.value), c.text) << c.value;

    const auto minusInfinity = juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));
    EXPECT_EQ (ChannelStripComponent::formatVolume (-60.0), minusInfinity);
    EXPECT_EQ (ChannelStripComponent::formatVolume (-75.0), minusInfinity);
    EXPECT_EQ (ChannelStripComponent::formatVolume (-12.34), "-12.3");
    EXPECT_EQ (ChannelStripComponent::formatVolume (-6.0), "-6.0");
    EXPECT_EQ (ChannelStripComponent::formatVolume (0.0), "0.0");
}

TEST_F (StripFixture, LayoutByTrackKind)
{
    auto& audio = f.addTrack (model::TrackType::audio, "Audio");
    auto& folder = f.addTrack (model::TrackType::folder, "Folder");
    auto& midi = f.addTrack (model::TrackType::midi, "Midi");
    auto& a = stripFor (audio);
    auto& fo = stripFor (folder);
    auto& mi = stripFor (midi);

    EXPECT_EQ (a.muteButton.getBounds(), juce::Rectangle<int> (4, 576, 35, 20));
    EXPECT_EQ (a.soloButton.getBounds(), juce::Rectangle<int> (41, 576, 35, 20));
    EXPECT_TRUE (a.monitorButton.isVisible());
    EXPECT_FALSE (a.auditionButton.isVisible());
    EXPECT_EQ (a.filterRowY, 551 - 28);
    EXPECT_EQ (fo.filterRowY - a.filterRowY, 22) << "a folder strip's filter knobs sit 22 px lower";
    EXPECT_FALSE (fo.armButton.isVisible());
    EXPECT_TRUE (mi.midiArmButton.isVisible());
    EXPECT_TRUE (mi.auditionButton.isVisible());
    EXPECT_EQ (a.visiblePluginSlots, 8);
    EXPECT_EQ (a.pluginSlotsTop, 51);
    EXPECT_EQ (a.levelMeter.getY(), 53 + 160);

    // A strip too small keeps its previous layout.
    const auto before = a.volumeFader.getBounds();
    a.setSize (9, 600);
    EXPECT_EQ (a.volumeFader.getBounds(), before);
    a.setSize (80, 49);
    EXPECT_EQ (a.volumeFader.getBounds(), before);

    // A strip whose pan knob would start above 36 px has no insert slots; its meter starts at 53.
    a.setSize (80, 160);
    EXPECT_EQ (a.visiblePluginSlots, 0);
    EXPECT_EQ (a.levelMeter.getY(), 53);

    // A disabled rack shows no slots but keeps the rack's room.
    a.setSize (80, 600);
    a.setPluginRackEnabled (false);
    EXPECT_EQ (a.visiblePluginSlots, 0);
    EXPECT_EQ (a.levelMeter.getY(), 53 + 160);
}

// The smallest open mixer (320 px at 100 %, 348 at 150 %) leaves a track's strip 316 px above
// the scroll bar at 100 %, the master's 298 below its header; at 150 % 342 and 315. Every strip
// keeps a fader and meter a thumb can travel on and an insert row: what else it shows gives way
// first, and nothing it shows lies over another.
TEST_F (StripFixture, AtTheSmallestHeightsEveryStripKeepsAFaderAndMeterToMixWith)
{
    struct Case
    {
        const char* kind;
        float scale;
        int height;
        int leastFader; // the fader's and meter's least length
        int leastRows;  // insert rows shown at least (the "+N" tag on the last reaches the rest)
        bool sends;     // the send rows shown (a MIDI track's MIDI button in their place)
    };
    // The fader's least length is the same 80 px at 150 % (over four of its 18-px thumbs): the
    // room above it goes to insert rows, as at 100 %.
    for (const auto& c : { Case { "audio", 1.0f, 316, 80, 1, true }, Case { "instrument", 1.0f, 316, 80, 1, true },
                           Case { "midi", 1.0f, 316, 80, 1, true }, Case { "master", 1.0f, 298, 80, 1, false },
                           Case { "audio", 1.5f, 342, 80, 1, false }, Case { "instrument", 1.5f, 342, 80, 1, false },
                           Case { "midi", 1.5f, 342, 80, 1, false }, Case { "master", 1.5f, 315, 80, 1, false },
                           Case { "audio", 1.5f, 480, 80, 2, true }, Case { "midi", 1.5f, 480, 80, 2, true },
                           Case { "master", 1.5f, 447, 80, 2, false } })
    {
        SCOPED_TRACE (juce::String (c.kind) + " at " + juce::String (c.scale) + ", " + juce::String (c.height) + " px");
        setTheme (Theme::createDarkTheme (c.scale));
        const auto kind = juce::String (c.kind);
        const auto type = kind == "midi" ? model::TrackType::midi : kind == "instrument" ? model::TrackType::instrument : model::TrackType::audio;
        auto& strip = stripFor (f.addTrack (type, kind));
        strip.standsForMaster = kind == "master";
        strip.setSize (Theme::scaleMetric (strip.standsForMaster ? 100 : 80, c.scale), c.height);

        const auto fader = strip.volumeFader.getBounds(), meter = strip.levelMeter.getBounds();
        ASSERT_TRUE (strip.volumeFader.isVisible() && strip.levelMeter.isVisible());
        EXPECT_GE (fader.getHeight(), c.leastFader);
        EXPECT_EQ (meter.getY(), fader.getY());
        EXPECT_EQ (meter.getHeight(), fader.getHeight());
        EXPECT_GE (strip.visiblePluginSlots, c.leastRows);
        EXPECT_TRUE (strip.getLocalBounds().contains (fader.getUnion (meter)));

        // Nothing shown overlaps anything else shown: the controls, the insert rows, the send rows.
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> shown;
        for (int i = 0; i < strip.getNumChildComponents(); ++i)
            if (auto* child = strip.getChildComponent (i); child->isVisible() && child != &strip.panValueLabel && child != &strip.volumeValueLabel)
                shown.emplace_back ("control " + juce::String (i) + " " + child->getName(), child->getBounds());
        for (int slot = 0; slot < strip.visiblePluginSlots; ++slot)
            shown.emplace_back ("insert row " + juce::String (slot), strip.getPluginSlotBounds (slot));
        const auto sendsShown = strip.getSendRowAtPosition (strip.getSendRowBounds (0).getCentre()) == 0;
        EXPECT_EQ (kind == "midi" ? strip.midiArmButton.isVisible() : sendsShown, c.sends);
        if (sendsShown)
            shown.emplace_back ("send rows", strip.getSendRowBounds (0).getUnion (strip.getSendRowBounds (1)));
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i].second.intersects (shown[j].second))
                    << shown[i].first << " " << shown[i].second.toString() << " over " << shown[j].first << " " << shown[j].second.toString();
    }
}

TEST_F (StripFixture, AnEmojiInTheNameIsDrawnNotAsTheBoxOfAMissingCharacter)
{
    if (juce::Font::findAllTypefaceStyles ("Symbola").isEmpty())
        GTEST_SKIP() << "the Symbola font (Debian's fonts-symbola) is not installed";

    // Faces made before this look was the default one are not reused.
    juce::Typeface::clearTypefaceCache();

    // A private-use character of plane 16, which no installed face has: the face's box.
    const auto missing = juce::String::charToString (0x10fffd);
    auto nameShot = [this] (const juce::String& name)
    {
        auto& strip = stripFor (f.addTrack (model::TrackType::instrument, name));
        return strip.nameLabel.createComponentSnapshot (strip.nameLabel.getLocalBounds(), true, 1.0f);
    };

    for (const auto& [prefix, emoji] : { std::pair { "Keys ", 0x1f3b9 }, std::pair { "Kit ", 0x1f941 } })
    {
        SCOPED_TRACE (prefix);
        const auto withEmoji = nameShot (prefix + juce::String::charToString ((juce::juce_wchar) emoji));
        const auto withBox = nameShot (prefix + missing);
        ASSERT_EQ (withEmoji.getBounds(), withBox.getBounds());

        // Drawn as a box, the emoji would give the very pixels of the missing character.
        auto differing = 0;
        for (int y = 0; y < withEmoji.getHeight(); ++y)
            for (int x = 0; x < withEmoji.getWidth(); ++x)
                differing += withEmoji.getPixelAt (x, y) != withBox.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, 20);
    }

    juce::Typeface::clearTypefaceCache();
}

TEST_F (StripFixture, FaderDragIsOneMergedUndoStep)
{
    auto& track = f.addTrack (model::TrackType::audio, "Vox");
    auto& strip = stripFor (track);
    auto& fader = strip.volumeFader;
    undoManager.beginNewTransaction();

    const auto top = fader.getLocalBounds().getCentre();
    fakeNowMs = 1000;
    fader.mouseDown (mouseEvent (fader, top, leftButton));
    for (int i = 1; i <= 10; ++i)
    {
        fakeNowMs += 40;
        fader.mouseDrag (mouseEvent (fader, top.translated (0, 8 * i), leftButton, top));
    }
    fader.mouseUp (mouseEvent (fader, top.translated (0, 80), {}, top));
    const auto dragged = track.getVolumeDb();
    EXPECT_LT (dragged, -1.0f);
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);

    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (track.getVolumeDb(), 0.0f);
    // The tick brings the fader back without writing the model.
    const auto undoSteps = undoManager.getNumActionsInCurrentTransaction();
    strip.refreshFromTimer();
    EXPECT_DOUBLE_EQ (fader.getValue(), 0.0);
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), undoSteps);
    EXPECT_FALSE (undoManager.canUndo());

    // Mute is an action of its own.
    f.project.setDirty (false);
    strip.muteButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_TRUE (track.isMuted());
    EXPECT_TRUE (executor.undo());
    EXPECT_FALSE (track.isMuted());

    // A rename from the strip is an undo step too.
    strip.nameLabel.setText ("Lead", juce::sendNotificationSync);
    EXPECT_EQ (track.getName(), "Lead");
    ASSERT_TRUE (executor.undo());
    EXPECT_NE (track.getName(), "Lead");
}

// A fader dragged away and back to where it began recorded a step whose undo did nothing,
// marked the project changed and dropped the redo steps.
TEST_F (StripFixture, AFaderDragThatEndsWhereItBeganRecordsNothing)
{
    auto& track = f.addTrack (model::TrackType::audio, "Vox");
    auto& other = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track);
    auto& fader = strip.volumeFader;
    // A step to redo.
    ASSERT_TRUE (executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, other, model::SetTrackPropertyAction::mute, 1.0)));
    ASSERT_TRUE (executor.undo());
    f.project.setDirty (false);
    const auto undoSteps = undoManager.getUndoDescriptions();

    // The fader's own road: each value it takes is a move through the executor.
    fakeNowMs = 5000;
    for (const auto db : { -2.0, -6.0, -12.0, -6.0, 0.0 })
    {
        fakeNowMs += 40;
        fader.setValue (db, juce::sendNotificationSync);
    }
    EXPECT_FLOAT_EQ (track.getVolumeDb(), 0.0f);
    EXPECT_EQ (undoManager.getUndoDescriptions(), undoSteps);
    EXPECT_TRUE (undoManager.canRedo());
    EXPECT_FALSE (f.project.isDirty());

    // A drag that ends elsewhere is one step, as before, and the redo step goes.
    fakeNowMs += 2000;
    for (const auto db : { -3.0, -5.0 })
    {
        fakeNowMs += 40;
        fader.setValue (db, juce::sendNotificationSync);
    }
    EXPECT_FLOAT_EQ (track.getVolumeDb(), -5.0f);
    EXPECT_EQ (executor.getUndoDescription(), "Move fader");
    EXPECT_TRUE (f.project.isDirty());
    EXPECT_FALSE (undoManager.canRedo());
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (track.getVolumeDb(), 0.0f);
}

TEST_F (StripFixture, FiltersAndRenameMarkDirtyAndRefreshWritesNothing)
{
    auto& track = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track, false);
    f.project.setDirty (false);
    strip.highPassKnob.setValue (1000.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (track.getFilterHPCutoff(), 1000.0f);
    EXPECT_TRUE (f.project.isDirty());

    f.project.setDirty (false);
    strip.nameLabel.setText ("Lead", juce::sendNotificationSync);
    EXPECT_EQ (track.getName(), "Lead");
    EXPECT_TRUE (f.project.isDirty());

    // Changes made elsewhere come back through the tick without touching the model.
    f.project.setDirty (false);
    track.setVolumeDb (-9.0f);
    track.setPan (0.5f);
    track.setFilterLPCutoff (2500.0f);
    track.setSoloed (true);
    strip.refreshFromTimer();
    EXPECT_DOUBLE_EQ (strip.volumeFader.getValue(), -9.0);
    EXPECT_DOUBLE_EQ (strip.panKnob.getValue(), 0.5);
    EXPECT_DOUBLE_EQ (strip.lowPassKnob.getValue(), 2500.0);
    EXPECT_TRUE (strip.soloButton.getToggleState());
    EXPECT_FALSE (f.project.isDirty());
}

// The audition is not saved with the song: its button on a MIDI strip leaves the song unchanged
// and records no step; the views still hear of it.
TEST_F (StripFixture, AuditionLeavesTheSongUnchanged)
{
    auto& track = f.addTrack (model::TrackType::midi, "Keys");
    auto& strip = stripFor (track);
    f.project.setDirty (false);
    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "on" : "off");
        const auto settingsSeen = f.project.getTrackSettingsChangeCount();
        strip.auditionButton.setToggled (on, true);
        EXPECT_EQ (track.isAuditioned(), on);
        EXPECT_FALSE (f.project.isDirty());
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_EQ (f.project.getTracksWithSettingsChangedSince (settingsSeen), std::vector<juce::Uuid> { track.getId() });
    }
}

// An arm clicked on a strip is one step: the song reads changed, its undo back to where the song
// was saved reads it saved again, and the redo changed again. A strip with no history marks the
// song changed itself.
TEST_F (StripFixture, AnArmClickedOnAStripAndItsUndoToTheSavePointLeaveTheSongSaved)
{
    struct Case
    {
        const char* name;
        model::TrackType type;
        bool withHistory;
    };
    for (const auto& c : { Case { "audio", model::TrackType::audio, true }, Case { "midi", model::TrackType::midi, true },
                           Case { "audio, no history", model::TrackType::audio, false } })
    {
        SCOPED_TRACE (c.name);
        auto& track = f.addTrack (c.type, c.name);
        auto& strip = stripFor (track, c.withHistory);
        // On the desktop, clicked through its window: the pointer's own road to the button.
        strip.addToDesktop (0);
        strip.setVisible (true);
        const juce::ScopeGuard offTheDesktop { [&strip] { strip.removeFromDesktop(); } };
        auto click = [&strip, time = juce::Time::currentTimeMillis()] (juce::Component& target) mutable
        {
            auto* peer = strip.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = strip.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
            for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                        0.0f, time += 20);
        };
        juce::Component& arm = c.type == model::TrackType::midi ? static_cast<juce::Component&> (strip.midiArmButton)
                                                                : static_cast<juce::Component&> (strip.armButton);
        ASSERT_TRUE (arm.isShowing());
        f.project.setDirty (false);
        const auto steps = undoManager.getUndoDescriptions().size();

        click (arm);
        ASSERT_TRUE (track.isArmed());
        EXPECT_TRUE (f.project.isDirty());
        if (! c.withHistory)
        {
            EXPECT_EQ (undoManager.getUndoDescriptions().size(), steps);
            continue;
        }
        EXPECT_EQ (undoManager.getUndoDescriptions().size(), steps + 1);
        ASSERT_TRUE (executor.undo());
        EXPECT_FALSE (track.isArmed());
        EXPECT_FALSE (f.project.isDirty()) << "the undo came back to the save point";
        ASSERT_TRUE (executor.redo());
        EXPECT_TRUE (track.isArmed());
        EXPECT_TRUE (f.project.isDirty());
    }
}

TEST_F (StripFixture, VcaBracketAndAutomationFollowing)
{
    auto& track = f.addTrack (model::TrackType::audio, "Bass");
    track.setVolumeDb (-6.0f);
    auto& strip = stripFor (track);
    ASSERT_NE (strip.processor, nullptr);

    struct Case
    {
        float offset;
        const char* text;
    };
    for (const auto& c : { Case { 0.05f, "-6.0" }, Case { 0.06f, "-6.0 [0.1]" }, Case { -3.0f, "-6.0 [-3.0]" } })
    {
        strip.processor->setVcaOffsetDb (c.offset);
        strip.volumeValueLabel.setText ({}, juce::dontSendNotification);
        strip.volumeFader.setValue (0.0, juce::dontSendNotification);
        strip.refreshFromTimer();
        EXPECT_EQ (strip.volumeValueLabel.getText(), c.text) << c.offset;
    }

    // A strip without processor shows an empty meter.
    auto proxy = std::make_unique<model::Track> ("X", model::TrackType::audio);
    ChannelStripComponent bare (*proxy, nullptr, nullptr, std::nullopt);
    bare.setMeterLevels (0.5f, 0.5f, 0.2f, 0.2f);
    juce::Component host;
    host.setSize (100, 600);
    host.addAndMakeVisible (bare);
    bare.pollMeterAndAutomation(); // not on screen: nothing
    EXPECT_GT (bare.levelMeter.getPeakL(), 0.0f);
}

TEST_F (StripFixture, StaleStripSkipsRefreshAndPaintsFlat)
{
    auto& track = f.addTrack (model::TrackType::audio, "Old");
    auto& strip = stripFor (track);
    EXPECT_FALSE (strip.isBoundProjectTrackStale());
    f.project.removeTrack (track.getId());
    EXPECT_TRUE (strip.isBoundProjectTrackStale());
    track.setName ("Renamed");
    strip.refreshFromTimer();
    EXPECT_EQ (strip.nameLabel.getText(), "Old");

    juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
    {
        juce::Graphics g (image);
        strip.paint (g);
    }
    EXPECT_EQ (distinctColours (image, strip.getLocalBounds()), 1);

    auto proxy = std::make_unique<model::Track> ("P", model::TrackType::audio);
    ChannelStripComponent unbound (*proxy, nullptr, nullptr, std::nullopt);
    EXPECT_FALSE (unbound.isBoundProjectTrackStale());
}

TEST_F (StripFixture, SendRowsClickDragAndReset)
{
    auto& bus = f.addBus ("Reverb");
    auto& track = f.addTrack (model::TrackType::audio, "Snare");
    model::SendConfig send;
    send.destinationBusId = bus.getId();
    send.setGainDb (-10.0f);
    track.getRouting().addSend (send);
    auto& strip = stripFor (track);
    int selections = 0;
    strip.onStripSelected = [&] (const juce::Uuid&, bool) { ++selections; };

    const auto row0 = strip.getSendRowBounds (0);
    const auto row1 = strip.getSendRowBounds (1);
    EXPECT_EQ (strip.getSendRowAtPosition (row1.getCentre()), 1);

    // Row 1 without a send: nothing happens and the strip is not selected.
    strip.mouseDown (mouseEvent (strip, row1.getCentre(), leftButton));
    strip.mouseUp (mouseEvent (strip, row1.getCentre(), {}));
    EXPECT_EQ (selections, 0);

    auto level = [&] { return track.getRouting().getSend (0)->gainDb; };
    struct Drag
    {
        int dy;
        float result;
    };
    for (const auto& d : { Drag { -100, 6.0f }, Drag { 100, -24.0f }, Drag { -10, -7.8f } })
    {
        track.getRouting().getSend (0)->setGainDb (-10.0f);
        const auto start = row0.getCentre().translated (20, 0);
        strip.mouseDown (mouseEvent (strip, start, leftButton));
        strip.mouseDrag (mouseEvent (strip, start.translated (0, d.dy), leftButton, start));
        strip.mouseUp (mouseEvent (strip, start.translated (0, d.dy), {}, start));
        EXPECT_NEAR (level(), d.result, 1e-4) << d.dy;
        EXPECT_NEAR (track.getRouting().getSend (0)->gainLinear, juce::Decibels::decibelsToGain (d.result), 1e-4);
    }

    // A double-click on the enable dot flips it once per press (twice) and resets the level.
    const auto dot = juce::Point<int> (row0.getX() + 5, row0.getCentreY());
    const auto heard = changes.count;
    strip.mouseDown (mouseEvent (strip, dot, leftButton));
    EXPECT_FALSE (track.getRouting().getSend (0)->enabled);
    strip.mouseDown (mouseEvent (strip, dot, leftButton, dot, 2));
    strip.mouseDoubleClick (mouseEvent (strip, dot, leftButton, dot, 2));
    EXPECT_TRUE (track.getRouting().getSend (0)->enabled);
    EXPECT_FLOAT_EQ (level(), 0.0f);
    kavrodaw::test::pumpFor (20);
    EXPECT_GT (changes.count, heard) << "send edits are heard at once";

    // Bus strips and MIDI strips have no send rows.
    auto& midiTrack = f.addTrack (model::TrackType::midi, "Keys");
    auto& midi = stripFor (midiTrack);
    EXPECT_EQ (midi.getSendRowAtPosition (row0.getCentre()), -1);
}

TEST_F (StripFixture, ContextMenuStructure)
{
    auto& folder = f.addTrack (model::TrackType::folder, "Folder");
    auto& fs = stripFor (folder);
    auto entries = menuEntries (fs.buildContextMenu());
    EXPECT_EQ (findEntry (entries, "Input"), nullptr);
    EXPECT_EQ (findEntry (entries, "MIDI Channel"), nullptr);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_FALSE (entries[i].isSeparator && entries[i - 1].isSeparator) << "no doubled separators";

    auto& bus = f.addBus ("Drums");
    auto proxy = std::make_unique<model::Track> ("BUS Drums", model::TrackType::audio);
    ChannelStripComponent busStrip (*proxy, nullptr, nullptr, std::nullopt);
    busStrip.bus = &bus;
    busStrip.project = &f.project;
    entries = menuEntries (busStrip.buildContextMenu());
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].text, "Rename Bus");
    EXPECT_EQ (entries[1].text, "Delete Bus");

    auto& audio = f.addTrack (model::TrackType::audio, "Gtr");
    auto& as = stripFor (audio);
    const auto savedLabels = ChannelStripComponent::inputChannelLabels;
    ChannelStripComponent::inputChannelLabels = [] (juce::AudioDeviceManager*) { return juce::StringArray(); };
    entries = menuEntries (as.buildContextMenu());
    const auto* none = findEntry (entries, "(No inputs)");
    ASSERT_NE (none, nullptr);
    EXPECT_FALSE (none->enabled);

    ChannelStripComponent::inputChannelLabels = [] (juce::AudioDeviceManager*) { return juce::StringArray { "In A", "In B", "In C" }; };
    audio.setAudioInputMode (model::Track::AudioInputMode::stereo);
    entries = menuEntries (as.buildContextMenu());
    EXPECT_NE (findEntry (entries, "In A / In B"), nullptr);
    EXPECT_EQ (findEntry (entries, "In C"), nullptr) << "an odd last label gets no pair";
    as.handleContextMenuResult (5100 + 2);
    EXPECT_EQ (audio.getAudioInputChannelLeft(), 2);
    ChannelStripComponent::inputChannelLabels = savedLabels;

    // Output routing offers non-aux buses only.
    f.project.addBus ("FX", model::BusType::auxSend);
    entries = menuEntries (as.buildContextMenu());
    EXPECT_NE (findEntry (entries, "Drums"), nullptr);
    EXPECT_TRUE (findEntry (entries, "Master")->ticked);
    EXPECT_NE (findEntry (entries, "Send to FX"), nullptr);
}

TEST_F (StripFixture, ContextMenuResults)
{
    auto& bus = f.addBus ("Verb");
    auto& track = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track);

    f.project.setDirty (false);
    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (0);
    EXPECT_FALSE (f.project.isDirty()) << "dismissing the menu changes nothing";

    // Sends: add by the captured target list, then level steps clamp at +6 dB.
    strip.handleContextMenuResult (1000);
    ASSERT_EQ (track.getRouting().getNumSends(), 1);
    EXPECT_EQ (track.getRouting().getSend (0)->destinationBusId, bus.getId());
    track.getRouting().getSend (0)->setGainDb (5.5f);
    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (2300);
    EXPECT_FLOAT_EQ (track.getRouting().getSend (0)->gainDb, 6.0f);
    strip.handleContextMenuResult (2300);
    EXPECT_FLOAT_EQ (track.getRouting().getSend (0)->gainDb, 6.0f);
    strip.handleContextMenuResult (2200);
    EXPECT_TRUE (track.getRouting().getSend (0)->preFader);
    strip.handleContextMenuResult (3000);
    EXPECT_EQ (track.getRouting().getNumSends(), 0);

    // "Create FX Bus and Send..." with FX and FX 2 present makes FX 3.
    f.project.addBus ("FX", model::BusType::auxSend);
    f.project.addBus ("FX 2", model::BusType::auxSend);
    const auto heard = changes.count;
    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (1500);
    auto* fx3 = f.project.getBusByName ("FX 3");
    ASSERT_NE (fx3, nullptr);
    const auto* s = track.getRouting().getSend (fx3->getId());
    ASSERT_NE (s, nullptr);
    EXPECT_FLOAT_EQ (s->gainDb, 0.0f);
    EXPECT_FALSE (s->preFader);
    EXPECT_TRUE (s->enabled);
    kavrodaw::test::pumpFor (20);
    EXPECT_GT (changes.count, heard);

    // Route output to a submix, then back to the master.
    auto& sub = f.addBus ("Sub");
    (void) strip.buildContextMenu();
    const auto index = (int) (std::find (strip.menuOutputTargets.begin(), strip.menuOutputTargets.end(), sub.getId()) - strip.menuOutputTargets.begin());
    strip.handleContextMenuResult (1601 + index);
    EXPECT_EQ (track.getRouting().getOutputBusId(), sub.getId());
    strip.handleContextMenuResult (1600);
    EXPECT_TRUE (track.getRouting().getOutputBusId().isNull());

    strip.handleContextMenuResult (4001);
    EXPECT_EQ (track.getColor(), juce::Colour (0xff22c55e));
    strip.handleContextMenuResult (5000);
    EXPECT_EQ (track.getAudioInputMode(), model::Track::AudioInputMode::mono);
}

// A send added, turned up or removed in the strip's menu, the output routed to a bus, and a send's
// level dragged or its dot clicked in its row, changed the track with no undo step: Ctrl+Z passed
// them by and undid the edit before. Each is one step
// now, named as the menu did it, whose undo gives the track the routing it had; a choice that
// changes nothing (a send already at +6 dB turned up) is none.
TEST_F (StripFixture, SendsAndOutputsChosenInTheMenuAreUndoSteps)
{
    auto& bus = f.addBus ("Verb");
    auto& sub = f.addBus ("Sub");
    auto& track = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track);
    const auto untouched = track.getRouting();

    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (1000);
    ASSERT_EQ (track.getRouting().getNumSends(), 1);
    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (2300);
    EXPECT_FLOAT_EQ (track.getRouting().getSend (bus.getId())->gainDb, 1.0f);
    const auto index = (int) (std::find (strip.menuOutputTargets.begin(), strip.menuOutputTargets.end(), sub.getId()) - strip.menuOutputTargets.begin());
    strip.handleContextMenuResult (1601 + index);
    strip.handleContextMenuResult (1601 + index);
    const auto routed = track.getRouting();
    EXPECT_EQ (routed.getOutputBusId(), sub.getId());
    EXPECT_EQ (undoManager.getUndoDescriptions().joinIntoString (", "), "Route track, Edit send, Edit send");

    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (track.getRouting().getOutputBusId().isNull());
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (track.getRouting().getSend (bus.getId())->gainDb, 0.0f);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (track.getRouting(), untouched);
    EXPECT_FALSE (undoManager.canUndo());
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE (executor.redo());
    EXPECT_EQ (track.getRouting(), routed);

    // A send at +6 dB turned up: nothing changes, no step.
    track.getRouting().getSend (bus.getId())->setGainDb (6.0f);
    undoManager.clearUndoHistory();
    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (2300);
    EXPECT_FALSE (undoManager.canUndo()) << undoManager.getUndoDescriptions().joinIntoString (", ");

    // The send's level dragged in its row: one step from press to release, whose undo gives the
    // level back; a click on its dot is one more.
    const auto row = strip.getSendRowBounds (0);
    const auto press = row.getCentre().translated (20, 0);
    strip.mouseDown (mouseEvent (strip, press, leftButton));
    for (int dy = 5; dy <= 30; dy += 5)
        strip.mouseDrag (mouseEvent (strip, press.translated (0, dy), leftButton, press));
    strip.mouseUp (mouseEvent (strip, press.translated (0, 30), {}, press));
    EXPECT_LT (track.getRouting().getSend (bus.getId())->gainDb, 0.0f);
    const auto dot = juce::Point<int> (row.getX() + 5, row.getCentreY());
    strip.mouseDown (mouseEvent (strip, dot, leftButton));
    strip.mouseUp (mouseEvent (strip, dot, {}, dot));
    EXPECT_FALSE (track.getRouting().getSend (bus.getId())->enabled);
    EXPECT_EQ (undoManager.getUndoDescriptions().joinIntoString (", "), "Edit send, Edit send");
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (track.getRouting().getSend (bus.getId())->enabled);
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (track.getRouting().getSend (bus.getId())->gainDb, 6.0f);
}

// An input chosen in the strip's menu (mono or stereo, a device channel or pair, a MIDI channel)
// and "Create FX Bus and Send" changed the song with no undo step: Ctrl+Z passed them by and undid
// the edit before. Each is one step now, whose undo gives back what the choice changed (the bus
// and its send go together, and come back together on redo); a choice the track has is none.
TEST_F (StripFixture, InputsAndANewFxBusChosenInTheMenuAreUndoSteps)
{
    auto& track = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track);
    const auto untouched = track.getRouting();
    const auto buses = f.project.getBuses().size();
    track.setAudioInputMode (model::Track::AudioInputMode::stereo);
    track.setAudioInputChannelLeft (0);
    track.setAudioInputChannelRight (1);
    track.setMidiInputChannel (1);

    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (5000); // mono
    strip.handleContextMenuResult (5102); // In 3
    strip.handleContextMenuResult (5102); // In 3 again: none
    strip.handleContextMenuResult (6005); // MIDI channel 5
    strip.handleContextMenuResult (1500);
    ASSERT_EQ (f.project.getBuses().size(), buses + 1);
    const auto* fx = f.project.getBusByName ("FX");
    ASSERT_NE (fx, nullptr);
    const auto fxId = fx->getId();
    ASSERT_NE (track.getRouting().getSend (fxId), nullptr);
    EXPECT_EQ (undoManager.getUndoDescriptions().joinIntoString (", "), "Create FX Bus and Send, Set input, Set input, Set input");

    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (f.project.getBuses().size(), buses);
    EXPECT_EQ (track.getRouting(), untouched);
    EXPECT_EQ (track.getMidiInputChannel(), 5);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (track.getMidiInputChannel(), 1);
    EXPECT_EQ (track.getAudioInputChannelLeft(), 2);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (track.getAudioInputChannelLeft(), 0);
    EXPECT_EQ (track.getAudioInputChannelRight(), 1);
    EXPECT_EQ (track.getAudioInputMode(), model::Track::AudioInputMode::mono);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (track.getAudioInputMode(), model::Track::AudioInputMode::stereo);
    EXPECT_FALSE (undoManager.canUndo());

    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE (executor.redo());
    EXPECT_EQ (track.getAudioInputMode(), model::Track::AudioInputMode::mono);
    EXPECT_EQ (track.getAudioInputChannelLeft(), 2);
    EXPECT_EQ (track.getMidiInputChannel(), 5);
    ASSERT_NE (f.project.getBus (fxId), nullptr) << "the redo brings the very bus back";
    ASSERT_NE (track.getRouting().getSend (fxId), nullptr);
}

// "Stereo" chosen in the strip's menu after a mono input changed the mode alone: after mono In 3
// the track played In 3 with In 1 and the menu ticked no pair. It is now the listed pair that
// holds the mono channel, or the first pair when none does, in one step.
TEST_F (StripFixture, StereoAfterAMonoInputIsThePairThatHoldsItsChannel)
{
    const juce::ScopeGuard labels { [saved = ChannelStripComponent::inputChannelLabels] { ChannelStripComponent::inputChannelLabels = saved; } };
    struct Case
    {
        const char* name;
        juce::StringArray inputs;
        int mono, left;
    };
    const juce::StringArray four { "In 1", "In 2", "In 3", "In 4" };
    for (const auto& c : { Case { "In 3 of four", four, 2, 2 }, Case { "In 4 of four", four, 3, 2 },
                           Case { "In 2 of four", four, 1, 0 }, Case { "In 3 of three: no pair holds it", { "In 1", "In 2", "In 3" }, 2, 0 } })
    {
        SCOPED_TRACE (c.name);
        ChannelStripComponent::inputChannelLabels = [inputs = c.inputs] (juce::AudioDeviceManager*) { return inputs; };
        auto& track = f.addTrack (model::TrackType::audio, c.name);
        auto& strip = stripFor (track);
        strip.handleContextMenuResult (5000);
        strip.handleContextMenuResult (5100 + c.mono);
        // What the track plays, and what its menu ticks.
        const auto input = [&track, &strip]
        {
            juce::StringArray ticked;
            for (const auto& e : menuEntries (strip.buildContextMenu()))
                if (e.ticked && e.id >= 5000 && e.id < 5300)
                    ticked.add (e.text.trim());
            return juce::String (track.getAudioInputMode() == model::Track::AudioInputMode::mono ? "mono " : "stereo ")
                   + juce::String (track.getAudioInputChannelLeft()) + "/" + juce::String (track.getAudioInputChannelRight())
                   + ", ticked " + ticked.joinIntoString (", ");
        };
        ASSERT_EQ (track.getAudioInputMode(), model::Track::AudioInputMode::mono);
        kavrodaw::test::expectEachChoiceIsOneStep (executor, undoManager, input, {
            { "Stereo", [&strip] { strip.handleContextMenuResult (5001); }, "Set input" },
        });
        EXPECT_EQ (input(), "stereo " + juce::String (c.left) + "/" + juce::String (c.left + 1) + ", ticked Stereo, "
                                + c.inputs[c.left] + " / " + c.inputs[c.left + 1]);
    }

    // Heard: a monitored track plays the pair, each input at its own level.
    ChannelStripComponent::inputChannelLabels = [] (juce::AudioDeviceManager*) { return juce::StringArray { "In 1", "In 2", "In 3", "In 4" }; };
    kavrodaw::test::EngineFixture heard (48000.0, 512, 4);
    heard.device.inputSignal = [] (int channel, juce::int64) { return 0.1f * (float) (channel + 1); };
    auto& vox = heard.addTrack (model::TrackType::audio, "Vox");
    vox.setArmed (true);
    vox.setMonitorMode (model::Track::MonitorMode::on);
    ChannelStripComponent voxStrip (vox, nullptr, heard.plugins.get(), vox.getId());
    voxStrip.project = &heard.project;
    for (const int item : { 5000, 5102, 5001 }) // Mono, In 3, Stereo
        voxStrip.handleContextMenuResult (item);
    heard.rebuild();
    const auto out = heard.render (512 * 4);
    const float centre = 0.70711f; // the pan law's gain at the centre, on each side
    EXPECT_NEAR (out[0].back(), 0.3f * centre, 1.0e-4f) << "In 3 on the left";
    EXPECT_NEAR (out[1].back(), 0.4f * centre, 1.0e-4f) << "In 4 on the right";
}

TEST_F (StripFixture, DuplicateTrackIsOneUndoStep)
{
    f.addTrack (model::TrackType::audio, "One");
    f.addTrack (model::TrackType::audio, "Two");
    auto& third = f.addTrack (model::TrackType::midi, "Three");
    f.addTrack (model::TrackType::audio, "Four");
    f.addMidiClip (third, 0.0, 4.0);
    f.addMidiClip (third, 4.0, 8.0);
    auto& strip = stripFor (third);
    ChannelStripComponent::nextTrackColour = [] { return juce::Colours::hotpink; };

    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (10);
    kavrodaw::test::pumpUntil ([&] { return f.project.getTracks().size() == 5; });
    ASSERT_EQ (f.project.getTracks().size(), 5u);
    auto* copy = f.project.getTracks()[3].get();
    EXPECT_EQ (copy->getName(), "Three Copy");
    EXPECT_EQ (copy->getColor(), juce::Colours::hotpink);
    ASSERT_EQ (copy->getNumClips(), 2);
    EXPECT_NE (copy->getClips()[0]->getId(), third.getClips()[0]->getId());
    EXPECT_DOUBLE_EQ (copy->getClips()[1]->getRange().startBeat, 4.0);
    EXPECT_EQ (undoManager.getUndoDescription(), "Duplicate track");

    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (f.project.getTracks().size(), 4u) << "one undo removes the copy with its clips";
}

TEST_F (StripFixture, VcaMenuCreatesAndTogglesGroups)
{
    auto& a = f.addTrack (model::TrackType::audio, "A");
    auto& b = f.addTrack (model::TrackType::audio, "B");
    auto& strip = stripFor (a);
    strip.getSelectedTrackIds = [&] { return std::set<juce::Uuid> { b.getId() }; };

    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (7000);
    kavrodaw::test::pumpUntil ([&] { return f.project.getNumVCAGroups() == 1; });
    auto* g = f.project.getVCAGroupByName ("VCA");
    ASSERT_NE (g, nullptr);
    EXPECT_TRUE (g->hasLinkedTrack (b.getId()));
    EXPECT_FALSE (g->hasLinkedTrack (a.getId())) << "the selection is the group, not the clicked strip";

    auto entries = menuEntries (strip.buildContextMenu());
    EXPECT_FALSE (findEntry (entries, "VCA")->ticked);
    strip.handleContextMenuResult (7100);
    kavrodaw::test::pumpUntil ([&] { return g->hasLinkedTrack (a.getId()); });
    EXPECT_TRUE (a.isInVCAGroup (g->getId()));
    EXPECT_EQ (undoManager.getUndoDescription(), "Add Tracks to VCA");
    ASSERT_TRUE (executor.undo());
    EXPECT_FALSE (g->hasLinkedTrack (a.getId()));

    strip.getSelectedTrackIds = [] { return std::set<juce::Uuid>(); };
    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (7000);
    kavrodaw::test::pumpUntil ([&] { return f.project.getNumVCAGroups() == 2; });
    ASSERT_NE (f.project.getVCAGroupByName ("VCA 2"), nullptr);
    EXPECT_TRUE (f.project.getVCAGroupByName ("VCA 2")->hasLinkedTrack (a.getId()));
}

//==============================================================================
TEST_F (StripFixture, RackLoadMoveAndMirror)
{
    auto& track = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track);
    auto* chain = strip.getActivePluginChain();
    ASSERT_NE (chain, nullptr);

    for (auto [slot, id] : { std::pair { 0, "eq" }, { 1, "comp" }, { 2, "verb" } })
        ASSERT_TRUE (strip.loadEffectToSlot (slot, describe (id)));
    EXPECT_EQ (slots (*chain), "EQ COMP VERB - - -");
    EXPECT_EQ (mirror (track), occupiedAsMirror (*chain));
    EXPECT_EQ (windows.events.back(), "show VERB") << "a loaded effect opens its editor";

    // Dropping slot 0 at index 3 walks it to slot 2 by swaps: the hosts are kept.
    auto* eqHost = chain->getPluginHost (0);
    auto* compHost = chain->getPluginHost (1);
    windows.events.clear();
    ChannelStripComponent::moveOrCopySlot (strip, strip, 0, 3);
    EXPECT_EQ (slots (*chain), "COMP VERB EQ - - -");
    EXPECT_EQ (chain->getPluginHost (2), eqHost);
    EXPECT_EQ (chain->getPluginHost (0), compHost);
    EXPECT_TRUE (windows.events.empty()) << "a move keeps the plug-in and its editors";
    EXPECT_EQ (mirror (track), occupiedAsMirror (*chain));

    // Dropping slot 1 right above or below itself changes nothing.
    for (auto index : { 1, 2 })
    {
        ChannelStripComponent::moveOrCopySlot (strip, strip, 1, index);
        EXPECT_EQ (slots (*chain), "COMP VERB EQ - - -");
    }
    ChannelStripComponent::moveOrCopySlot (strip, strip, 2, 0);
    EXPECT_EQ (slots (*chain), "EQ COMP VERB - - -");

    // The slot menu: bypass, monitor-only, move down, remove (editors close first).
    std::vector<kavrodaw::plugins::PluginDescription> none;
    strip.handlePluginSlotMenuResult (1, 2, none);
    strip.handlePluginSlotMenuResult (1, 7, none);
    EXPECT_TRUE (chain->getPluginHost (1)->isBypassed());
    EXPECT_TRUE (chain->isMonitorOnly (1));
    EXPECT_EQ (mirror (track), "0:EQ 1:COMP(b) 2:VERB");
    strip.handlePluginSlotMenuResult (0, 6, none);
    EXPECT_EQ (slots (*chain), "COMP EQ VERB - - -");
    EXPECT_TRUE (chain->isMonitorOnly (0)) << "a move carries the slot's flags";
    windows.events.clear();
    strip.handlePluginSlotMenuResult (1, 4, none);
    EXPECT_EQ (slots (*chain), "COMP - VERB - - -");
    EXPECT_EQ (windows.events, std::vector<juce::String> { "close EQ" });
    EXPECT_EQ (mirror (track), occupiedAsMirror (*chain));

    const auto menu = menuEntries (strip.buildPluginSlotMenu (strip.visiblePluginSlots - 1));
    EXPECT_EQ (menu.front().text, "Browse Plugins...");
    ASSERT_TRUE (strip.loadEffectToSlot (7, describe ("eq")));
    const auto last = menuEntries (strip.buildPluginSlotMenu (7));
    EXPECT_FALSE (findEntry (last, "Move Down")->enabled) << "even when hidden slots follow";
    EXPECT_TRUE (findEntry (last, "Move Up")->enabled);

    // An insert below the rows shown moves down through the slots below them.
    ASSERT_TRUE (strip.loadEffectToSlot (9, describe ("verb")));
    EXPECT_TRUE (findEntry (menuEntries (strip.buildPluginSlotMenu (9)), "Move Down")->enabled);
    strip.handlePluginSlotMenuResult (9, 6, none);
    ASSERT_NE (chain->getPluginHost (10), nullptr);
    EXPECT_TRUE (chain->getPluginHost (10)->isLoaded());
    EXPECT_TRUE (chain->getPluginHost (9) == nullptr || ! chain->getPluginHost (9)->isLoaded());
    ASSERT_TRUE (strip.loadEffectToSlot (15, describe ("eq")));
    EXPECT_FALSE (findEntry (menuEntries (strip.buildPluginSlotMenu (15)), "Move Down")->enabled) << "the chain's last slot";
}

TEST_F (StripFixture, FailedReplaceKeepsThePreviousPlugin)
{
    auto chainOwner = makeChain();
    model::Track proxy ("BUS X", model::TrackType::audio);
    auto& strip = chainStrip (*chainOwner, proxy);
    auto& chain = *chainOwner;
    ASSERT_TRUE (strip.loadEffectToSlot (0, describe ("comp")));
    auto* host = chain.getPluginHost (0);
    host->getParameter (0)->setValue (0.37f);
    host->setBypass (true);
    chain.setMonitorOnly (0, true);
    windows.events.clear();

    EXPECT_FALSE (strip.loadEffectToSlot (0, describe ("bad")));
    ASSERT_TRUE (chain.isSlotOccupied (0));
    EXPECT_EQ (chain.getPluginHost (0)->getPluginName(), "COMP");
    EXPECT_NEAR (chain.getPluginHost (0)->getParameter (0)->getValue(), 0.37f, 1e-4);
    EXPECT_TRUE (chain.getPluginHost (0)->isBypassed());
    EXPECT_TRUE (chain.isMonitorOnly (0));
    EXPECT_EQ (windows.events.front(), "close COMP") << "the replaced plug-in's editors close first";
    ASSERT_EQ (failures.size(), 1);
    EXPECT_TRUE (failures[0].startsWith ("Plugin Load Failed: Failed to load: BAD"));
    EXPECT_EQ (mirror (proxy), "0:COMP(b)");
}

TEST_F (StripFixture, CopyToAnotherStripAndInsertion)
{
    auto chainA = makeChain(), chainB = makeChain();
    model::Track a ("A", model::TrackType::audio), b ("B", model::TrackType::audio);
    auto& source = chainStrip (*chainA, a);
    auto& target = chainStrip (*chainB, b);
    ASSERT_TRUE (source.loadEffectToSlot (0, describe ("verb")));
    chainA->getPluginHost (0)->getParameter (0)->setValue (0.8f);
    chainA->getPluginHost (0)->setBypass (true);
    chainA->setMonitorOnly (0, true);
    ASSERT_TRUE (target.loadEffectToSlot (0, describe ("eq")));
    ASSERT_TRUE (target.loadEffectToSlot (1, describe ("comp")));

    ChannelStripComponent::moveOrCopySlot (source, target, 0, 1);
    EXPECT_EQ (slots (*chainA), "VERB - - - - -") << "the source keeps its plug-in";
    EXPECT_EQ (slots (*chainB), "EQ VERB COMP - - -");
    EXPECT_NEAR (chainB->getPluginHost (1)->getParameter (0)->getValue(), 0.8f, 1e-4);
    EXPECT_TRUE (chainB->getPluginHost (1)->isBypassed());
    EXPECT_TRUE (chainB->isMonitorOnly (1));
    EXPECT_EQ (mirror (b), occupiedAsMirror (*chainB));

    // Slots 2..15 full, slot 1 free: inserting at 3 moves slot 2's plug-in to 1.
    auto chainC = makeChain();
    model::Track c ("C", model::TrackType::audio);
    auto& full = chainStrip (*chainC, c);
    for (int i = 0; i < 16; ++i)
    {
        if (i != 1)
        {
            ASSERT_TRUE (chainC->loadPlugin (i, describe (i == 2 ? "comp" : "eq")));
        }
    }
    ASSERT_TRUE (full.insertFxAtIndex (*chainC, 3, describe ("verb"), {}, false, false));
    EXPECT_EQ (slots (*chainC, 4), "EQ COMP VERB EQ");
    EXPECT_FALSE (full.insertFxAtIndex (*chainC, 3, describe ("verb"), {}, false, false)) << "a full chain refuses";
}

TEST_F (StripFixture, SlotDraggedToAnotherStripWithTheMouse)
{
    struct Desk : juce::Component, juce::DragAndDropContainer
    {
    } desk;
    desk.setSize (400, 600);
    auto chainA = makeChain(), chainB = makeChain();
    model::Track a ("A", model::TrackType::audio), b ("B", model::TrackType::audio);
    auto& source = chainStrip (*chainA, a);
    auto& target = chainStrip (*chainB, b);
    desk.addAndMakeVisible (source);
    desk.addAndMakeVisible (target);
    target.setTopLeftPosition (80, 0);
    ASSERT_TRUE (source.loadEffectToSlot (0, describe ("comp")));

    // An empty slot never starts a drag; a short move is a click.
    const auto empty = source.getPluginSlotBounds (3).getCentre();
    source.mouseDown (mouseEvent (source, empty, leftButton));
    source.mouseDrag (mouseEvent (source, empty.translated (0, 30), leftButton, empty));
    EXPECT_EQ (source.pressedPluginSlot, -1);
    EXPECT_FALSE (source.fxDragStarted);
    source.mouseUp (mouseEvent (source, empty.translated (0, 30), {}, empty));

    const auto start = source.getPluginSlotBounds (0).getCentre();
    source.mouseDown (mouseEvent (source, start, leftButton));
    EXPECT_EQ (source.pressedPluginSlot, 0);
    source.mouseDrag (mouseEvent (source, start.translated (3, 0), leftButton, start));
    EXPECT_FALSE (source.fxDragStarted) << "less than 6 px is still a click";
    // (The framework only lets a real mouse drag carry the image; the strip's part is
    // to start it once, from an occupied slot, inside a drag container.)
    source.mouseDrag (mouseEvent (source, start.translated (40, 10), leftButton, start));
    EXPECT_TRUE (source.fxDragStarted);
    const auto shown = windows.events.size();

    // The drop on the other strip, on its first (empty) slot, which it marks and fills.
    const juce::DragAndDropTarget::SourceDetails details ("FXDRAG:0", &source, target.getPluginSlotBounds (0).getCentre());
    EXPECT_TRUE (target.isInterestedInDragSource (details));
    target.itemDragEnter (details);
    EXPECT_EQ (target.pluginDropTargetSlot, 0);
    EXPECT_EQ (target.fxDropInsertIndex, -1);
    target.itemDropped (details);
    EXPECT_EQ (target.pluginDropTargetSlot, -1);
    EXPECT_EQ (target.fxDropInsertIndex, -1);
    source.mouseUp (mouseEvent (source, start.translated (40, 10), {}, start));
    EXPECT_EQ (windows.events.size(), shown) << "the release that ends a drag is not a click";
    EXPECT_FALSE (source.fxDragStarted);
    kavrodaw::test::pumpUntil ([&] { return chainB->isSlotOccupied (0); });
    EXPECT_EQ (slots (*chainB, 3), "COMP - -");
    EXPECT_EQ (slots (*chainA, 1), "COMP");
    EXPECT_EQ (mirror (b), "0:COMP");

    // Only "PLUGIN:" + a catalogue key and "FXDRAG:" + a slot 0..15 are accepted.
    for (auto* text : { "FXDRAG:16", "FXDRAG:-1", "FXDRAG:x", "FXDRAG:", "FXDRAG:1a", "SAMPLE:/tmp/a.wav", "" })
        EXPECT_FALSE (target.isInterestedInDragSource ({ text, &source, {} })) << text;

    // A browser plug-in dropped below the last visible slot goes into that slot.
    const auto key = kavrodaw::plugins::PluginManager::makePluginKey (describe ("eq"));
    const juce::DragAndDropTarget::SourceDetails browserDrop ("PLUGIN:" + key, nullptr, { 40, 590 });
    target.itemDragMove (browserDrop);
    EXPECT_EQ (target.pluginDropTargetSlot, target.visiblePluginSlots - 1);
    target.itemDropped (browserDrop);
    EXPECT_EQ (chainB->getPluginHost (target.visiblePluginSlots - 1)->getPluginName(), "EQ");
    target.itemDropped ({ "PLUGIN:no such key", nullptr, { 40, 60 } });
    EXPECT_EQ (slots (*chainB, 3), "COMP - -") << "an unknown plug-in replaced the first slot's";
}

TEST_F (StripFixture, FavouritesAndRecentInTheEmptySlotMenu)
{
    ChannelStripComponent::resetRecentEffectsForTesting();
    FakePluginFormat::setBehaviour ("synth", { .instrument = true });
    auto synth = FakePluginFormat::describe ("synth", "SYNTH");
    synth.isInstrument = true;
    f.plugins->addPluginToKnownList (synth);
    for (auto* id : { "verb", "eq", "synth" })
        favourites.add (kavrodaw::plugins::PluginManager::makePluginKey (describe (id)));
    auto chain = makeChain();
    model::Track proxy ("P", model::TrackType::audio);
    auto& strip = chainStrip (*chain, proxy);

    for (auto* id : { "eq", "comp", "verb", "eq", "bad" })
        strip.effectChosenFromBrowser (0, describe (id));
    juce::StringArray recent;
    for (const auto& d : ChannelStripComponent::recentEffects_)
        recent.add (d.name);
    EXPECT_EQ (recent.joinIntoString (" "), "BAD EQ VERB COMP");

    const auto entries = menuEntries (strip.buildPluginSlotMenu (3));
    juce::StringArray texts;
    for (const auto& e : entries)
        if (! e.isSeparator)
            texts.add (e.text);
    // Favourites in catalogue order, never instruments.
    EXPECT_EQ (texts.joinIntoString ("|"), juce::String (juce::CharPointer_UTF8 (
                                                "Browse Plugins...|Favorites:|\xe2\x98\x85 EQ|\xe2\x98\x85 VERB|Recent Effects:|BAD|EQ|VERB|COMP")));

    strip.handlePluginSlotMenuResult (3, 201, {});
    EXPECT_EQ (chain->getPluginHost (3)->getPluginName(), "VERB");
    strip.handlePluginSlotMenuResult (4, 103, ChannelStripComponent::recentEffects_);
    EXPECT_EQ (chain->getPluginHost (4)->getPluginName(), "COMP");
    EXPECT_EQ (ChannelStripComponent::recentEffects_.front().name, "BAD") << "loading from the menu keeps the order";
    ChannelStripComponent::resetRecentEffectsForTesting();
}

//==============================================================================
TEST_F (StripFixture, InstrumentSlot)
{
    FakePluginFormat::setBehaviour ("thru-synth", { .instrument = true });
    auto& track = f.addTrack (model::TrackType::instrument, "Synth");
    auto& strip = stripFor (track);
    EXPECT_FALSE (strip.getInstrumentSlotBounds().isEmpty());

    auto menu = menuEntries (strip.buildInstrumentMenu());
    EXPECT_EQ (menu.front().text, "Load Instrument...");

    auto synth = FakePluginFormat::describe ("thru-synth");
    synth.isInstrument = true;
    f.project.setDirty (false);
    const auto heard = changes.count;
    strip.instrumentChosen (kavrodaw::plugins::PluginDescription (synth));
    ASSERT_TRUE (strip.isInstrumentLoaded());
    EXPECT_TRUE (f.project.isDirty());
    const auto shown = "show " + track.getInstrumentHost()->getPluginName();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return changes.count > heard && ! windows.events.empty() && windows.events.back() == shown; }));
    ASSERT_FALSE (windows.events.empty());
    EXPECT_EQ (windows.events.back(), "show " + track.getInstrumentHost()->getPluginName()) << "the editor opens after the load";

    menu = menuEntries (strip.buildInstrumentMenu());
    EXPECT_NE (findEntry (menu, "Bypass"), nullptr);
    strip.handleInstrumentMenuResult (2);
    EXPECT_TRUE (track.getInstrumentPlugin()->isBypassed());
    EXPECT_TRUE (track.getInstrumentHost()->isBypassed()) << "the running instrument is bypassed too";
    EXPECT_NE (findEntry (menuEntries (strip.buildInstrumentMenu()), "Enable"), nullptr);

    strip.handleInstrumentMenuResult (6);
    EXPECT_TRUE (track.isExternalInstrument());
    menu = menuEntries (strip.buildInstrumentMenu());
    ASSERT_EQ (menu.size(), 3u);
    EXPECT_EQ (menu[0].text, "Switch to Plugin Mode");
    EXPECT_EQ (menu[2].text, "Change Instrument...");
    const auto before = windows.events.size();
    strip.handleInstrumentSlotClick (mouseEvent (strip, strip.getInstrumentSlotBounds().getCentre(), leftButton));
    EXPECT_EQ (windows.events.size(), before) << "a plain click on an external instrument does nothing";

    strip.handleInstrumentMenuResult (10);
    windows.events.clear();
    f.project.setDirty (false);
    strip.handleInstrumentMenuResult (4);
    EXPECT_EQ (track.getInstrumentPlugin(), nullptr);
    EXPECT_FALSE (track.isInstrumentHostLoaded());
    ASSERT_EQ (windows.events.size(), 1u);
    EXPECT_TRUE (windows.events[0].startsWith ("close"));
    EXPECT_TRUE (f.project.isDirty());
}
} // namespace

namespace
{
// An instrument loaded or replaced from the strip, its instrument menu's "Bypass", mode switches and
// "Remove", the strip menu's "Set Color", the MIDI arm and monitor buttons and a drag of a filter
// knob changed the song and recorded no undo step: Ctrl+Z passed them by and undid the edit before.
TEST_F (StripFixture, TheStripsMenuChoicesSwitchesAndFilterDragsAreEachOneNamedUndoStep)
{
    FakePluginFormat::setBehaviour ("thru-synth", { .instrument = true });
    auto synth = FakePluginFormat::describe ("thru-synth");
    synth.isInstrument = true;
    f.plugins->addPluginToKnownList (synth);
    FakePluginFormat::setBehaviour ("other-synth", { .instrument = true });
    auto other = FakePluginFormat::describe ("other-synth", "Other");
    other.isInstrument = true;
    f.plugins->addPluginToKnownList (other);
    auto& track = f.addTrack (model::TrackType::instrument, "Synth");
    auto& strip = stripFor (track);
    (void) strip.buildContextMenu();

    const auto song = [&track]
    {
        const auto* state = track.getInstrumentPlugin();
        const auto* host = track.getInstrumentHost();
        return track.getColor().toString()
               + (state == nullptr ? juce::String (" no instrument") : " " + state->getPluginName() + (state->isBypassed() ? " bypassed" : " playing"))
               + (host != nullptr && host->isBypassed() ? " (heard bypassed)" : " (heard)") + (track.isExternalInstrument() ? " external" : "")
               + (track.isArmed() ? " armed" : "") + " monitor " + juce::String ((int) track.getMonitorMode()) + " filters "
               + juce::String (track.getFilterHPCutoff()) + "-" + juce::String (track.getFilterLPCutoff());
    };
    const auto choose = [&strip] (int item) { return [&strip, item] { strip.handleInstrumentMenuResult (item); }; };
    const auto colour = [&strip] (int item) { return [&strip, item] { strip.handleContextMenuResult (item); }; };
    const auto chosen = [&strip] (const juce::PluginDescription& d)
    { return [&strip, d] { strip.instrumentChosen (kavrodaw::plugins::PluginDescription (d)); }; };
    const auto midiArm = [&strip] (bool on) { return [&strip, on] { strip.midiArmButton.setToggleState (on, juce::sendNotificationSync); }; };
    const auto monitor = [&strip] (bool on) { return [&strip, on] { strip.monitorButton.setToggled (on, true); }; };
    // A knob dragged through two cutoffs, resting on the way longer than moves of no drag merge.
    const auto drag = [] (StripSlider& knob, double first, double last)
    {
        return [&knob, first, last]
        {
            knob.onDragStart();
            knob.setValue (first, juce::sendNotificationSync);
            fakeNowMs += 2000;
            knob.setValue (last, juce::sendNotificationSync);
            knob.onDragEnd();
            fakeNowMs += 2000;
        };
    };
    kavrodaw::test::expectEachChoiceIsOneStep (executor, undoManager, song, {
        { "Load Instrument...", chosen (synth), "Load instrument" },
        { "Replace...", chosen (other), "Replace instrument" },
        { "Bypass", choose (2), "Bypass instrument" },
        { "Enable", choose (2), "Enable instrument" },
        { "External MIDI Instrument", choose (6), "Use external MIDI instrument" },
        { "External MIDI Instrument again", choose (6), "" },
        { "Switch to Plugin Mode", choose (10), "Use instrument plugin" },
        { "Set Color: Green", colour (4001), "Set track color" },
        { "Set Color: Green again", colour (4001), "" },
        { "Set Color: Rose", colour (4003), "Set track color" },
        { "MIDI arm", midiArm (true), "Set track property" },
        { "MIDI arm off", midiArm (false), "Set track property" },
        { "Monitor on", monitor (true), "Set monitoring" },
        { "Monitor on again", monitor (true), "" },
        { "Monitor off", monitor (false), "Set monitoring" },
        { "High-pass dragged", drag (strip.highPassKnob, 200.0, 800.0), "Move filter" },
        { "Low-pass dragged", drag (strip.lowPassKnob, 9000.0, 4000.0), "Move filter" },
        { "Remove", choose (4), "Remove instrument" },
    });
    EXPECT_EQ (track.getColor(), juce::Colour (0xffe11d48));
    ASSERT_TRUE (executor.undo());
    f.rebuild();
    EXPECT_TRUE (strip.isInstrumentLoaded()) << "the engine loads the instrument the undo gave back";
}

TEST_F (StripFixture, MeterClicksAndMeterMenu)
{
    auto& track = f.addTrack (model::TrackType::audio, "Loop");
    const auto sine = f.writeSine ("s", 440.0, 1.0, 0.99f, 2);
    track.setVolumeDb (6.0f);
    f.addAudioClip (track, sine, 0.0, 2.0);
    auto& strip = stripFor (track);
    ASSERT_NE (strip.processor, nullptr);

    // Without callbacks a click clears the processor's clip flags and held peaks.
    kavrodaw::test::play (f);
    f.render (4096);
    ASSERT_GT (strip.processor->getMaxPeakLevel (0, false), 0.0f);
    ASSERT_TRUE (strip.processor->isClipped (0, false));
    auto& meter = strip.levelMeter;
    const auto centre = meter.getLocalBounds().getCentre();
    meter.mouseDown (mouseEvent (meter, centre, leftButton));
    meter.mouseUp (mouseEvent (meter, centre, {}));
    EXPECT_FALSE (strip.processor->isClipped (0, false));
    EXPECT_FLOAT_EQ (strip.processor->getMaxPeakLevel (0, false), 0.0f);

    // With callbacks (the master strip) they replace the processor's own.
    int clears = 0, resets = 0;
    strip.onClearClip = [&] { ++clears; };
    strip.onResetPeak = [&] { ++resets; };
    meter.mouseUp (mouseEvent (meter, centre, {}));
    EXPECT_EQ (clears, 1);
    EXPECT_EQ (resets, 1);

    const auto menu = menuEntries (strip.buildMeterMenu());
    ASSERT_EQ (menu.size(), 5u);
    EXPECT_TRUE (menu[0].ticked);
    strip.handleMeterMenuResult (2);
    EXPECT_EQ (strip.meterMode, 1);
    EXPECT_TRUE (menuEntries (strip.buildMeterMenu())[1].ticked);
    strip.handleMeterMenuResult (0);
    EXPECT_EQ (strip.meterMode, 1);
    strip.handleMeterMenuResult (3);
    strip.handleMeterMenuResult (4);
    EXPECT_EQ (resets, 2);
    EXPECT_EQ (clears, 2);
}

TEST_F (StripFixture, ClickOnAnOccupiedSlotOpensItsEditorAndDeleteTrackIsPosted)
{
    auto& track = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track);
    ASSERT_TRUE (strip.loadEffectToSlot (2, describe ("comp")));
    windows.events.clear();
    const auto slot = strip.getPluginSlotBounds (2).getCentre();
    strip.mouseDown (mouseEvent (strip, slot, leftButton));
    strip.mouseDrag (mouseEvent (strip, slot.translated (2, 2), leftButton, slot));
    strip.mouseUp (mouseEvent (strip, slot.translated (2, 2), {}, slot));
    EXPECT_EQ (windows.events, std::vector<juce::String> { "show COMP" });

    // A press on a slot never selects the strip.
    int selections = 0;
    strip.onStripSelected = [&] (const juce::Uuid&, bool) { ++selections; };
    strip.mouseDown (mouseEvent (strip, slot, leftButton));
    strip.mouseUp (mouseEvent (strip, slot, {}));
    EXPECT_EQ (selections, 0);

    (void) strip.buildContextMenu();
    strip.handleContextMenuResult (1);
    EXPECT_NE (f.project.getTrack (track.getId()), nullptr) << "the deletion runs after the menu returns";
    kavrodaw::test::pumpUntil ([&] { return f.project.getTrack (track.getId()) == nullptr; });
    EXPECT_EQ (f.project.getTrack (track.getId()), nullptr);
}

/** The plug-in windows on the desktop. */
int editorWindowCount()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<PluginEditorWindow*> (desktop.getComponent (i)) != nullptr)
            ++n;
    return n;
}

TEST_F (StripFixture, TheStandardServicesOpenRealEditorWindowsAndTheBrowser)
{
    setPluginEditorWindowService (nullptr);
    auto& track = f.addTrack (model::TrackType::audio, "Gtr");
    auto& strip = stripFor (track);
    ASSERT_TRUE (strip.loadEffectToSlot (0, describe ("eq")));
    auto* host = strip.getActivePluginChain()->getPluginHost (0);
    ASSERT_NE (host, nullptr);

    // Loading opens the new plug-in's window; a click on the slot brings the same one forward.
    auto* window = PluginEditorWindow::findWindowFor (*host);
    if (window == nullptr)
        strip.showPluginEditor (0);
    window = PluginEditorWindow::findWindowFor (*host);
    ASSERT_NE (window, nullptr) << "the occupied slot's plug-in has its editor window";
    const auto open = editorWindowCount();
    strip.showPluginEditor (0);
    EXPECT_EQ (PluginEditorWindow::findWindowFor (*host), window);
    EXPECT_EQ (editorWindowCount(), open);

    // Replacing the plug-in closes its window first; the new one gets its own.
    juce::Component::SafePointer<PluginEditorWindow> old (window);
    ASSERT_TRUE (strip.loadEffectToSlot (0, describe ("comp")));
    EXPECT_EQ (old.getComponent(), nullptr) << "the replaced plug-in's window is gone";
    EXPECT_LE (editorWindowCount(), open);

    // An empty slot's browser is the plug-in browser dialog; its choice loads into that slot.
    strip.showPluginBrowser (1);
    PluginBrowserPanel* panel = nullptr;
    kavrodaw::test::pumpUntil ([&panel]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if ((panel = dynamic_cast<PluginBrowserPanel*> (dialog->getContentComponent())) != nullptr)
                    return true;
        return false;
    });
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->onPluginSelected != nullptr);
    panel->onPluginSelected (describe ("verb"));
    EXPECT_EQ (slots (*strip.getActivePluginChain(), 2), "COMP VERB");
    juce::Component::SafePointer<juce::DialogWindow> dialog (panel->findParentComponentOfClass<juce::DialogWindow>());
    panel->closeDialog();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&dialog] { return dialog == nullptr; })) << "the dialog deletes itself when dismissed";

    // Nothing of the test's windows outlives it.
    for (int i = 0; i < kavrodaw::plugins::PluginSlotChain::numSlots; ++i)
        if (auto* h = strip.getActivePluginChain()->getPluginHost (i))
            getPluginEditorWindowService()->closeEditorsFor (*h);
}
// Every road of the mixer, the track list and the marker lane that makes or renames a named
// thing, and the tools' find-or-create of tracks, hold the name to the one rule: cleaned, never
// blank, unique among its kind in any case (" 2" added), at most 1,024 characters.
TEST_F (StripFixture, EveryRoadThatNamesAThingGivesAUniqueCleanedName)
{
    auto& lead = f.addTrack (model::TrackType::audio, "Lead Vox");
    f.addTrack (model::TrackType::audio, "LEAD VOX COPY");
    auto& gtr = f.addTrack (model::TrackType::audio, "Gtr");
    f.addTrack (model::TrackType::audio, "FX");
    f.project.addBus ("fx", model::BusType::auxSend);
    f.project.addBus ("BUS", model::BusType::submix);
    auto& aux = *f.project.addBus ("Aux", model::BusType::auxSend);
    f.project.addVCAGroup ("vca");
    auto& markers = *f.project.getMarkerTrack();
    markers.addSection ("Verse", 0.0, 16.0, juce::Colours::blue);
    const auto chorusId = markers.addSection ("Chorus", 16.0, 16.0, juce::Colours::red)->getId();
    markers.addMarker ("FX", 48.0, juce::Colours::red);

    auto& gtrStrip = stripFor (gtr, false);
    auto& leadStrip = stripFor (lead, false);
    TrackHeaderComponent header (gtr);
    header.setProject (&f.project);
    MarkerLaneView lane (f.project, &executor);
    lane.setSize (800, 30);
    TrackListPanel trackList (f.project);
    MixerPanel mixer (f.project, f.engine);

    // The name of the one thing of a list that was not there before the road ran.
    const auto madeBy = [] (const auto& list, auto&& road)
    {
        std::set<juce::Uuid> before;
        for (const auto& item : list)
            before.insert (item->getId());
        road();
        kavrodaw::test::pumpUntil ([&] { return list.size() > before.size(); });
        for (const auto& item : list)
            if (before.count (item->getId()) == 0)
                return item->getName();
        return juce::String ("(nothing made)");
    };
    const auto renameGtr = [&] (auto&& rename)
    {
        gtr.setName ("Gtr");
        rename();
        return gtr.getName();
    };
    const auto chorus = [&] { return markers.getMarker (chorusId); };
    model::Track auxProxy ("BUS Aux", model::TrackType::audio);
    ChannelStripComponent auxStrip (auxProxy, nullptr, nullptr, std::nullopt);
    auxStrip.bus = &aux;
    auxStrip.project = &f.project;

    using Road = std::function<juce::String (const juce::String&)>;
    const Road stripRename = [&] (const juce::String& text)
    { return renameGtr ([&] { gtrStrip.nameLabel.setText (text, juce::sendNotificationSync); }); };
    const Road headerRename = [&] (const juce::String& text)
    { return renameGtr ([&] { header.getNameLabel().setText (text, juce::sendNotificationSync); }); };
    const Road busStripRename = [&] (const juce::String& text)
    {
        aux.setName ("Aux");
        auxStrip.nameLabel.setText (text, juce::sendNotificationSync);
        return aux.getName();
    };
    const Road markerRename = [&] (const juce::String& text)
    {
        chorus()->setName ("Chorus");
        lane.beginInlineRename (*chorus());
        lane.getInlineEditor()->setText (text, false);
        lane.commitRename();
        return chorus()->getName();
    };
    const Road laneSection = [&] (const juce::String& text)
    { return madeBy (markers.getMarkers(), [&] { lane.addSection (text, juce::Colours::green, 64.0); }); };
    const Road tracksForClips = [&] (const juce::String& text)
    {
        // A tool writing on a named track finds it, or makes it when no track has the name.
        ai::TrackCreation creation (juce::Array<juce::var> { text });
        juce::StringArray names;
        for (const auto& id : creation.perform (f.project))
            names.add (f.project.getTrack (id)->getName());
        return names.joinIntoString (",");
    };
    const Road stripDuplicate = [&] (const juce::String&)
    {
        return madeBy (f.project.getTracks(), [&]
        {
            (void) leadStrip.buildContextMenu();
            leadStrip.handleContextMenuResult (10);
        });
    };
    const Road listDuplicate = [&] (const juce::String&)
    { return madeBy (f.project.getTracks(), [&] { trackList.trackDuplicateRequested (lead); }); };
    const Road listAdd = [&] (const juce::String&)
    {
        // The new track's number is taken in another case.
        f.addTrack (model::TrackType::audio, "AUDIO " + juce::String (f.project.getNumTracks() + 2));
        const auto name = madeBy (f.project.getTracks(), [&] { trackList.handleAddTrackMenuResult (1); });
        return name == "Audio " + juce::String (f.project.getNumTracks()) + " 2" ? juce::String ("Audio N 2") : name;
    };
    const Road chatAddTrack = [&] (const juce::String&)
    {
        f.addTrack (model::TrackType::midi, "midi " + juce::String (f.project.getNumTracks() + 2));
        auto parsed = ai::CommandParser().parse ("add a midi track", f.project);
        const auto name = madeBy (f.project.getTracks(), [&] { ASSERT_TRUE (executor.perform (std::move (parsed.action))); });
        return name == "MIDI " + juce::String (f.project.getNumTracks()) + " 2" ? juce::String ("MIDI N 2") : name;
    };
    const Road stripFxBus = [&] (const juce::String&)
    {
        return madeBy (f.project.getBuses(), [&]
        {
            (void) leadStrip.buildContextMenu();
            leadStrip.handleContextMenuResult (1500);
        });
    };
    const Road stripVca = [&] (const juce::String&)
    {
        return madeBy (f.project.getVCAGroups(), [&]
        {
            (void) leadStrip.buildContextMenu();
            leadStrip.handleContextMenuResult (7000);
        });
    };
    const Road mixerBus = [&] (const juce::String&) { return madeBy (f.project.getBuses(), [&] { mixer.handleCreationMenuResult (2); }); };
    const Road mixerVca = [&] (const juce::String&) { return madeBy (f.project.getVCAGroups(), [&] { mixer.handleCreationMenuResult (3); }); };

    const juce::String longName = juce::String::repeatedString ("x", 1025);
    struct Row
    {
        const char* road;
        const Road& run;
        juce::String input;
        juce::String expected;
    };
    std::vector<Row> rows;
    // Names whose characters show nothing or look like others: what a name shows is stored, one
    // name with "FX" is numbered, a blank one renames nothing, and no bus reads as the master.
    for (const auto& c : kavrodaw::test::nameRoadCases())
    {
        const auto numbered = [&c] (bool isBus, const juce::String& unchanged)
        {
            const auto stored = kavrodaw::test::storedForNumberingRoad (c, isBus);
            return stored.isNotEmpty() ? stored : unchanged;
        };
        rows.push_back ({ "mixer strip rename", stripRename, c.sent, numbered (false, "Gtr") });
        rows.push_back ({ "track header rename", headerRename, c.sent, numbered (false, "Gtr") });
        rows.push_back ({ "mixer bus strip rename", busStripRename, c.sent, numbered (true, "Aux") });
        rows.push_back ({ "marker lane rename", markerRename, c.sent, numbered (false, "Chorus") });
    }
    const Row fixedRows[] = {
        { "mixer strip rename", stripRename, "lead\tvox", "lead vox 2" },
        { "mixer strip rename", stripRename, juce::CharPointer_UTF8 ("Bell\x07s"), "Bells" },
        { "mixer strip rename", stripRename, juce::CharPointer_UTF8 ("\x07 "), "Gtr" },
        { "mixer strip rename", stripRename, longName, longName.substring (0, 1024) },
        { "track header rename", headerRename, "LEAD VOX", "LEAD VOX 2" },
        { "track header rename", headerRename, juce::CharPointer_UTF8 ("Bell\x07s"), "Bells" },
        { "track header rename", headerRename, juce::CharPointer_UTF8 (" \x07"), "Gtr" },
        { "marker lane rename", markerRename, juce::CharPointer_UTF8 ("verse\x07"), "verse 2" },
        { "marker lane rename", markerRename, juce::CharPointer_UTF8 ("Bri\x07" "dge"), "Bridge" },
        { "marker lane rename", markerRename, " \t", "Chorus" },
        { "marker lane section", laneSection, "VERSE", "VERSE 2" },
        { "marker lane section", laneSection, juce::CharPointer_UTF8 ("\x07"), "Section" },
        { "tracks for named clips", tracksForClips, "lead\tvox", "Lead Vox" },
        { "tracks for named clips", tracksForClips, juce::CharPointer_UTF8 ("Bell\x07s"), "Bells" },
        { "tracks for named clips", tracksForClips, longName, "" },
        { "tracks for named clips", tracksForClips, juce::CharPointer_UTF8 ("\x07"), "" },
        { "mixer strip duplicate", stripDuplicate, {}, "Lead Vox Copy 2" },
        { "track list duplicate", listDuplicate, {}, "Lead Vox Copy 3" },
        { "track list add", listAdd, {}, "Audio N 2" },
        { "chat add track", chatAddTrack, {}, "MIDI N 2" },
        { "mixer strip FX bus", stripFxBus, {}, "FX 2" },
        { "mixer strip VCA", stripVca, {}, "VCA 2" },
        { "mixer submix bus", mixerBus, {}, "Bus 2" },
        { "mixer VCA", mixerVca, {}, "VCA 3" },
    };
    for (const auto& row : fixedRows)
        rows.push_back (row);

    // Every name of a kind is cleaned, trimmed, not blank and its own in any case.
    const auto holdsTheRule = [] (const auto& list) -> ::testing::AssertionResult
    {
        std::set<juce::String> keys;
        for (const auto& item : list)
        {
            const auto& name = item->getName();
            if (name.isEmpty() || ! NameText::isClean (name) || name != name.trim() || name.length() > 1024)
                return ::testing::AssertionFailure() << "\"" << name << "\" is not a cleaned name";
            if (! keys.insert (NameText::key (name)).second)
                return ::testing::AssertionFailure() << "\"" << name << "\" is taken twice";
        }
        return ::testing::AssertionSuccess();
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.road) + ": " + row.input.substring (0, 24));
        const auto name = row.run (row.input);
        EXPECT_EQ (name.substring (0, 64), row.expected.substring (0, 64));
        EXPECT_EQ (name.length(), row.expected.length());
        EXPECT_TRUE (holdsTheRule (f.project.getTracks()));
        EXPECT_TRUE (holdsTheRule (f.project.getBuses()));
        EXPECT_TRUE (holdsTheRule (f.project.getVCAGroups()));
        EXPECT_TRUE (holdsTheRule (markers.getMarkers()));
    }
}
} // namespace
