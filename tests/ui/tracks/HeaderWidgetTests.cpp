#include "TracksTestSupport.h"

#include "model/TrackActions.h"
#include "ui/tracks/ExternalInstrumentPanel.h"
#include "ui/tracks/InstrumentSlotComponent.h"
#include "ui/tracks/TrackVolumeSlider.h"

namespace kavrodaw::ui::test
{
namespace
{
// A fader 70 px wide has 66 px of travel: x = dB + 62.
constexpr int faderWidth = 70;
int xForDb (float db) { return (int) db + 62; }

juce::uint32 fakeNow = 1000;
juce::uint32 fakeClock() { return fakeNow; }

struct FaderFixture : ProjectFixture
{
    model::Track& track;
    TrackVolumeSlider slider;

    FaderFixture() : track (add ("Bass")), slider (track)
    {
        slider.setActionExecutor (&executor);
        slider.setProject (&project);
        slider.setBounds (0, 0, faderWidth, 16);
        model::FaderMoveAction::setClockForTesting (&fakeClock);
    }

    ~FaderFixture() { model::FaderMoveAction::setClockForTesting (nullptr); }
};

} // namespace

TEST (TrackVolumeSlider, MappingAtTheEdges)
{
    model::Track track ("T", model::TrackType::audio);
    TrackVolumeSlider slider (track);

    slider.setSize (4, 16);
    EXPECT_EQ (slider.xToNormalized (3), 0.0f) << "a fader 4 px wide maps every click to 0";

    slider.setSize (faderWidth, 16);
    EXPECT_EQ (slider.normalizedToDb (slider.xToNormalized (2)), -60.0f);
    EXPECT_EQ (slider.normalizedToDb (slider.xToNormalized (faderWidth - 2)), 6.0f);
    EXPECT_EQ (slider.xToNormalized (-10), 0.0f);
    EXPECT_EQ (slider.xToNormalized (500), 1.0f);
    EXPECT_EQ (slider.dbToNormalized (-80.0f), 0.0f);
    EXPECT_NEAR (slider.dbToNormalized (0.0f), TrackVolumeSlider::unityPosition, 1.0e-7f);

    track.setVolumeDb (-12.0f);
    slider.syncFromModel();
    const float before = slider.getPosition();
    track.setVolumeDb (-12.0f + 0.05f); // 0.00076 in position
    slider.syncFromModel();
    EXPECT_EQ (slider.getPosition(), before) << "changes of 0.001 or less are ignored";
}

TEST (TrackVolumeSlider, ADragIsOneUndoableMove)
{
    FaderFixture f;
    OnDesktop window (f.slider);
    MouseDriver mouse (f.slider);
    f.track.setVolumeDb (-12.0f);
    f.slider.syncFromModel();

    mouse.press (f.slider, { xForDb (-12.0f), 8 });
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), -12.0f);
    mouse.drag (f.slider, { xForDb (-7.0f), 8 });
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), -7.0f) << "live while dragging";
    fakeNow += 5000; // a rest on the way
    mouse.drag (f.slider, { xForDb (-3.0f), 8 });
    mouse.release (f.slider, { xForDb (-3.0f), 8 });
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), -3.0f);
    EXPECT_EQ (f.undoManager.getUndoDescriptions().joinIntoString (", "), "Move fader");

    ASSERT_TRUE (f.executor.undo());
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), -12.0f);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), -3.0f);

    // A press and release in place commits nothing; shift does not jump.
    fakeNow += 5000;
    const int steps = f.undoManager.getNumActionsInCurrentTransaction();
    mouse.click (f.slider, { xForDb (-3.0f), 8 });
    EXPECT_EQ (f.undoManager.getNumActionsInCurrentTransaction(), steps);
    mouse.press (f.slider, { xForDb (5.0f), 8 }, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), -3.0f);
    mouse.drag (f.slider, { xForDb (1.0f), 8 });
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), 1.0f);
    mouse.release (f.slider, { xForDb (1.0f), 8 });
}

TEST (TrackVolumeSlider, DoubleClickResetIsUndoneToTheLevelBefore)
{
    FaderFixture f;
    OnDesktop window (f.slider);
    MouseDriver mouse (f.slider);
    f.track.setVolumeDb (-20.0f);
    f.slider.syncFromModel();

    mouse.doubleClick (f.slider, { xForDb (-30.0f), 8 });
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), 0.0f);
    EXPECT_NEAR (f.slider.getPosition(), TrackVolumeSlider::unityPosition, 1.0e-7f);

    ASSERT_TRUE (f.executor.undo());
    EXPECT_FLOAT_EQ (f.track.getVolumeDb(), -20.0f) << "the click's move and the reset merge into one step";
}

TEST (TrackVolumeSlider, PaintsInfAndTheValue)
{
    model::Track track ("T", model::TrackType::audio);
    TrackVolumeSlider slider (track);
    slider.setSize (80, 16);

    for (float db : { -60.0f, -59.9f, 6.0f })
    {
        track.setVolumeDb (db);
        slider.syncFromModel();
        juce::Image image (juce::Image::ARGB, 80, 16, true);
        juce::Graphics g (image);
        slider.paintEntireComponent (g, false);
        // The fill starts at x 0: empty at -60 dB (only the inset background).
        const auto fillPixel = image.getPixelAt (1, 8);
        if (db <= -60.0f)
        {
            EXPECT_LT (fillPixel.getAlpha(), 200) << "no fill at -inf";
        }
        else
        {
            EXPECT_GT (fillPixel.getAlpha(), 150);
        }
    }
}

//==============================================================================
TEST (InstrumentSlot, TextClicksAndMenusFollowTheTrackState)
{
    model::Track track ("Keys", model::TrackType::midi);
    InstrumentSlotComponent slot (track);
    slot.setBounds (0, 0, 104, 18);
    OnDesktop window (slot);
    MouseDriver mouse (slot);
    juce::StringArray calls;
    slot.onInstrumentRequested = [&] { calls.add ("request"); };
    slot.onOpenEditor = [&] { calls.add ("editor"); };
    slot.onExternalToggled = [&] { calls.add ("external"); };
    slot.onRemoveInstrument = [&] { calls.add ("remove"); };
    slot.onModelEdited = [&] { calls.add ("edited"); };

    EXPECT_EQ (slot.getDisplayText(), "");
    EXPECT_EQ (topLevel (slot.buildMenu()), juce::StringArray ("Browse Instruments...", "-", "External MIDI Instrument"));
    mouse.click (slot, { 20, 9 });
    EXPECT_EQ (calls, juce::StringArray ("request"));

    // A named state whose host is not loaded shows its name but still asks for an instrument.
    track.setInstrumentPlugin (std::make_unique<model::PluginState> ("id", "Surge", "Fake"));
    EXPECT_EQ (slot.getDisplayText(), "Surge");
    EXPECT_FALSE (slot.isInstrumentLoaded());
    EXPECT_EQ (topLevel (slot.buildMenu()), juce::StringArray ("Browse Instruments...", "-", "External MIDI Instrument"));
    calls.clear();
    mouse.click (slot, { 20, 9 });
    EXPECT_EQ (calls, juce::StringArray ("request"));

    // An empty name is no instrument.
    track.setInstrumentPlugin (std::make_unique<model::PluginState> ("id", "", "Fake"));
    EXPECT_EQ (slot.getDisplayText(), "");

    calls.clear();
    slot.handleMenuResult (InstrumentSlotComponent::externalId);
    EXPECT_TRUE (track.isExternalInstrument());
    EXPECT_EQ (calls, juce::StringArray ("edited", "external"));
    EXPECT_EQ (slot.getDisplayText(), "EXTERNAL MIDI");
    EXPECT_EQ (topLevel (slot.buildMenu()), juce::StringArray ("Switch to Plugin Mode", "-", "Change Instrument..."));
    calls.clear();
    mouse.click (slot, { 20, 9 });
    EXPECT_TRUE (calls.isEmpty()) << "an external instrument ignores plain clicks";

    slot.handleMenuResult (InstrumentSlotComponent::switchToPluginId);
    EXPECT_FALSE (track.isExternalInstrument());

    track.setInstrumentPlugin (std::make_unique<model::PluginState> ("id", "Surge", "Fake"));
    calls.clear();
    slot.handleMenuResult (InstrumentSlotComponent::bypassId);
    EXPECT_TRUE (track.getInstrumentPlugin()->isBypassed());
    slot.handleMenuResult (InstrumentSlotComponent::bypassId);
    EXPECT_FALSE (track.getInstrumentPlugin()->isBypassed());
    EXPECT_EQ (calls, juce::StringArray ("edited", "edited")) << "bypass is a saved change";

    slot.handleMenuResult (0);
    slot.handleMenuResult (99);
    EXPECT_EQ (calls.size(), 2);
}

//==============================================================================
// The track list polls every slot 30 times a second: an unchanged slot must not be drawn again
// (with OpenGL every repaint redraws the whole window).
TEST (InstrumentSlot, PollingAnUnchangedSlotAsksForNoDrawing)
{
    struct CountingImage final : juce::CachedComponentImage
    {
        int invalidated = 0;
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++invalidated; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++invalidated; return true; }
        void releaseResources() override {}
    };

    model::Track track ("Keys", model::TrackType::instrument);
    track.setInstrumentPlugin (std::make_unique<model::PluginState> ("id", "Surge", "Fake"));
    InstrumentSlotComponent slot (track);
    slot.setBounds (0, 0, 104, 18);
    slot.setVisible (true);
    auto* image = new CountingImage();
    slot.setCachedComponentImage (image);

    const auto drawsAfter = [&] (const std::function<void()>& change)
    {
        change();
        image->invalidated = 0;
        for (int i = 0; i < 30; ++i)
            slot.syncFromModel();
        return image->invalidated;
    };
    (void) drawsAfter ([] {});
    EXPECT_EQ (drawsAfter ([] {}), 0) << "nothing changed";
    EXPECT_EQ (drawsAfter ([&] { track.getInstrumentPlugin()->setBypassed (true); }), 1);
    EXPECT_EQ (drawsAfter ([&] { track.setInstrumentPlugin (std::make_unique<model::PluginState> ("id", "Dexed", "Fake")); }), 1);
    EXPECT_EQ (drawsAfter ([&] { track.setColor (juce::Colours::orange); }), 1);
    EXPECT_EQ (drawsAfter ([&] { track.setExternalInstrument (true); }), 1);
    EXPECT_EQ (drawsAfter ([] {}), 0);
}

TEST (ExternalInstrumentPanel, ZeroOneAndTwoOutputs)
{
    kavrodaw::test::TempAppData appData;

    struct Case
    {
        int outputs;
        juce::String storedDevice;
        juce::String prompt;
        int items;
        bool settingsShown;
        int shownItem;
    };
    const Case cases[] = {
        { 0, "", "No MIDI output", 0, true, 0 },
        { 1, "", "Select MIDI output...", 1, false, 1 },
        { 2, "", "Select MIDI output...", 2, false, 0 },
        { 2, "gone", "Select MIDI output...", 2, false, 0 },
        { 2, "id-1", "Select MIDI output...", 2, false, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.outputs) + " outputs, stored '" + c.storedDevice + "'");
        model::Track track ("Synth", model::TrackType::midi);
        track.setExternalInstrument (true);
        track.setMidiOutputDevice (c.storedDevice);
        FakeOutputs fake;
        for (int i = 0; i < c.outputs; ++i)
            fake.outputs.push_back ({ "Port " + juce::String (i), "id-" + juce::String (i) });

        ExternalInstrumentPanel panel (track, nullptr);
        panel.setSize (200, 90);
        int edits = 0;
        panel.onModelEdited = [&] { ++edits; };
        EXPECT_EQ (panel.getDeviceComboBox().getNumItems(), 0) << "no manager, no prompt";
        EXPECT_TRUE (panel.getMidiSettingsButton().isVisible()) << "the box is empty while the switch is on";

        panel.setMidiDeviceManager (&fake);
        panel.resized();
        EXPECT_EQ (panel.getDeviceComboBox().getTextWhenNothingSelected(), c.prompt);
        EXPECT_EQ (panel.getDeviceComboBox().getNumItems(), c.items);
        EXPECT_EQ (panel.getMidiSettingsButton().isVisible(), c.settingsShown);
        EXPECT_EQ (panel.getDeviceComboBox().getSelectedId(), c.shownItem);
        panel.syncFromModel();
        EXPECT_EQ (panel.getDeviceComboBox().getSelectedId(), c.shownItem) << "a sync shows the same output";
        EXPECT_EQ (track.getMidiOutputDevice(), c.storedDevice) << "showing the outputs stores none";
        EXPECT_EQ (edits, 0);
    }
}

// With no output the header showed "MIDI Settings..." in the box's place wherever no row was left
// under the box: the box stays, says there is no output, and a click on it opens the settings.
TEST (ExternalInstrumentPanel, WithNoOutputTheBoxSaysSoAndAClickOpensTheSettings)
{
    kavrodaw::test::TempAppData appData;
    model::Track track ("Synth", model::TrackType::midi);
    track.setExternalInstrument (true);
    FakeOutputs none;

    const struct
    {
        int height;
        bool buttonUnderTheBox;
    } cases[] = { { 24, false }, { 46, false }, { 90, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("height " + juce::String (c.height));
        ExternalInstrumentPanel panel (track, &none);
        panel.setSize (200, c.height);
        int opened = 0;
        panel.onOpenMidiSettings = [&] { ++opened; };

        auto& box = panel.getDeviceComboBox();
        EXPECT_TRUE (box.isVisible());
        EXPECT_EQ (box.getHeight(), 20);
        EXPECT_EQ (box.getSelectedId(), 0);
        EXPECT_EQ (box.getTextWhenNothingSelected(), "No MIDI output");
        EXPECT_TRUE (box.getTooltip().contains ("click to open MIDI Settings"));
        EXPECT_EQ (panel.getMidiSettingsButton().isVisible(), c.buttonUnderTheBox);
        if (c.buttonUnderTheBox)
            EXPECT_GE (panel.getMidiSettingsButton().getY(), box.getBottom());

        OnDesktop window (panel);
        MouseDriver mouse (panel);
        for (int click = 1; click <= 2; ++click)
        {
            mouse.click (box, box.getLocalBounds().getCentre());
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return opened == click; })) << "click " << click;
        }
        EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << "no empty list opens";
    }
}

TEST (ExternalInstrumentPanel, ChannelDeviceSwitchAndLayout)
{
    kavrodaw::test::TempAppData appData;
    model::Track track ("Synth", model::TrackType::midi);
    track.setExternalInstrument (true);
    track.setMidiOutputChannel (0);
    FakeOutputs fake;
    fake.outputs = { { "Port A", "a" }, { "Port B", "b" } };
    ExternalInstrumentPanel panel (track, &fake);
    panel.setSize (200, 60);
    int edits = 0;
    panel.onModelEdited = [&] { ++edits; };

    EXPECT_EQ (panel.getChannelComboBox().getSelectedId(), ExternalInstrumentPanel::omniItemId);
    // Two rows: the shortened switch, then the channel's label and box to its right; the output under them.
    const auto& toggle = panel.getExternalToggle();
    const auto& channelLabel = panel.getChannelLabel();
    const auto& channelBox = panel.getChannelComboBox();
    EXPECT_EQ (toggle.getButtonText(), "External");
    EXPECT_EQ (toggle.getBounds().getTopLeft(), juce::Point<int> (4, 2));
    EXPECT_EQ (toggle.getHeight(), 20);
    EXPECT_LT (toggle.getRight(), channelLabel.getX());
    EXPECT_EQ (channelLabel.getY(), 2);
    EXPECT_EQ (channelLabel.getRight(), channelBox.getX());
    EXPECT_EQ (channelBox.getY(), 2);
    EXPECT_EQ (channelBox.getRight(), 196);
    EXPECT_EQ (channelBox.getHeight(), 20);
    EXPECT_EQ (panel.getMidiOutLabel().getBounds().getTopLeft(), juce::Point<int> (4, 24));
    EXPECT_EQ (panel.getMidiOutLabel().getRight(), panel.getDeviceComboBox().getX());
    EXPECT_EQ (panel.getDeviceComboBox().getY(), 24);
    EXPECT_EQ (panel.getDeviceComboBox().getHeight(), 20);
    EXPECT_EQ (panel.getDeviceComboBox().getRight(), 196);

    panel.getDeviceComboBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (track.getMidiOutputDevice(), "b");
    panel.getChannelComboBox().setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (track.getMidiOutputChannel(), 10);
    panel.getChannelComboBox().setSelectedId (ExternalInstrumentPanel::omniItemId, juce::sendNotificationSync);
    EXPECT_EQ (track.getMidiOutputChannel(), 0);
    EXPECT_EQ (edits, 3);

    track.setMidiOutputChannel (5);
    panel.syncFromModel();
    EXPECT_EQ (panel.getChannelComboBox().getSelectedId(), 5);

    OnDesktop window (panel);
    MouseDriver mouse (panel);
    mouse.click (panel.getExternalToggle(), { 10, 10 });
    EXPECT_FALSE (track.isExternalInstrument());
    EXPECT_FALSE (panel.getDeviceComboBox().isVisible());
    EXPECT_FALSE (panel.getMidiSettingsButton().isVisible());
    EXPECT_EQ (edits, 4);

    // Sync on a plain track only moves the switch.
    track.setMidiOutputDevice ("a");
    panel.syncFromModel();
    EXPECT_EQ (panel.getDeviceComboBox().getSelectedId(), 2) << "the boxes keep what they showed";
}
} // namespace kavrodaw::ui::test
