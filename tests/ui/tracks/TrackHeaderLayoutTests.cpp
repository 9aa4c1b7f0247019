#include "TracksTestSupport.h"

#include "ui/UiTestHelpers.h"
#include "ui/tracks/TrackHeaderComponent.h"

namespace kavrodaw::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

struct LayoutCase
{
    const char* name;
    model::TrackType type;
    int height;
    int folderDepth;
    bool external;
    R label, fader, slot, panel;
    std::vector<int> buttonXs; // mute, solo, [arm], [monitor], [automation] as shown
    int buttonY;
};

// The worked layouts, header 220 px wide.
const LayoutCase layoutCases[] = {
    { "audio normal", model::TrackType::audio, 64, 0, false,
      R (24, 3, 80, 24), R (8, 29, 208, 16), {}, {}, { 108, 130, 152, 174, 196 }, 5 },
    { "instrument external normal", model::TrackType::instrument, 64, 0, true,
      R (24, 3, 80, 24), R (81, 29, 135, 16), R (8, 29, 69, 18), R (81, 29, 135, 32), { 108, 130, 152, 174, 196 }, 5 },
    { "audio compact", model::TrackType::audio, 32, 0, false,
      R (21, 2, 83, 28), R (107, 9, 42, 14), {}, {}, { 153, 175, 197 }, 6 },
    { "instrument large external", model::TrackType::instrument, 120, 0, true,
      R (24, 3, 80, 24), R (8, 112, 208, 0), R (8, 30, 208, 18), R (8, 51, 208, 61), { 108, 130, 152, 174, 196 }, 5 },
    { "instrument large", model::TrackType::instrument, 120, 0, false,
      R (24, 3, 80, 24), R (8, 51, 208, 18), R (8, 30, 208, 18), {}, { 108, 130, 152, 174, 196 }, 5 },
    { "folder depth 2 normal", model::TrackType::folder, 64, 2, false,
      R (72, 3, 76, 24), {}, {}, {}, { 152, 174, 196 }, 5 },
    { "folder compact", model::TrackType::folder, 32, 0, false,
      R (39, 2, 85, 28), {}, {}, {}, { 175, 197 }, 6 },
};
} // namespace

TEST (TrackHeaderLayout, WorkedLayoutsTable)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.name);
        model::Track track ("T", c.type);
        track.setExternalInstrument (c.external);
        TrackHeaderComponent header (track);
        header.setFolderDepth (c.folderDepth);
        header.setBounds (0, 0, 220, c.height);

        EXPECT_EQ (header.getNameLabel().getBounds(), c.label);

        const bool folder = c.type == model::TrackType::folder;
        EXPECT_EQ (header.getVolumeSlider().isVisible(), ! folder);
        if (! folder)
        {
            EXPECT_EQ (header.getVolumeSlider().getBounds(), c.fader);
        }

        EXPECT_EQ (header.getInstrumentSlot().isVisible(), ! c.slot.isEmpty());
        if (! c.slot.isEmpty())
        {
            EXPECT_EQ (header.getInstrumentSlot().getBounds(), c.slot);
        }

        if (auto* panel = header.getExternalInstrumentPanel())
        {
            EXPECT_EQ (panel->isVisible(), ! c.panel.isEmpty());
            if (! c.panel.isEmpty())
            {
                EXPECT_EQ (panel->getBounds(), c.panel);
                EXPECT_GT (header.getIndexOfChildComponent (panel),
                           header.getIndexOfChildComponent (&header.getVolumeSlider()))
                    << "the panel lies in front of the fader";
            }
        }

        std::vector<juce::Component*> shown;
        for (juce::Component* b : { (juce::Component*) &header.getMuteButton(), (juce::Component*) &header.getSoloButton(),
                                    (juce::Component*) &header.getArmButton(), (juce::Component*) &header.getMonitorButton(),
                                    (juce::Component*) &header.getAutomationButton() })
            if (b->isVisible())
                shown.push_back (b);

        ASSERT_EQ (shown.size(), c.buttonXs.size());
        for (size_t i = 0; i < shown.size(); ++i)
        {
            EXPECT_EQ (shown[i]->getX(), c.buttonXs[i]) << "button " << i;
            EXPECT_EQ (shown[i]->getY(), c.buttonY);
            EXPECT_EQ (shown[i]->getWidth(), 20);
        }
    }
}

// At UI scale 150 % the row is 1.5 times as tall (the track stores its height at scale 1) and every
// part of the header is where the worked layout puts it, 1.5 times as far and as large.
TEST (TrackHeaderLayout, TheWholeHeaderFollowsTheUiScale)
{
    const auto layoutAt = [] (float scale, const LayoutCase& c)
    {
        ScopedTheme theme ("dark", scale);
        model::Track track ("T", c.type);
        track.setExternalInstrument (c.external);
        TrackHeaderComponent header (track);
        header.setFolderDepth (c.folderDepth);
        header.setBounds (0, 0, juce::roundToInt (220 * scale), scaledRowHeight (c.height));
        std::vector<R> bounds;
        for (juce::Component* part : { (juce::Component*) &header.getNameLabel(), (juce::Component*) &header.getVolumeSlider(),
                                       (juce::Component*) &header.getInstrumentSlot(), (juce::Component*) &header.getMuteButton(),
                                       (juce::Component*) &header.getSoloButton(), (juce::Component*) &header.getArmButton(),
                                       (juce::Component*) &header.getMonitorButton(), (juce::Component*) &header.getAutomationButton() })
            bounds.push_back (part->isVisible() ? part->getBounds() : R());
        return std::pair { header.getHeight(), bounds };
    };

    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.name);
        const auto [plainHeight, plain] = layoutAt (1.0f, c);
        const auto [scaledHeight, scaled] = layoutAt (1.5f, c);
        EXPECT_EQ (plainHeight, c.height);
        EXPECT_EQ (scaledHeight, juce::roundToInt (c.height * 1.5f));
        for (size_t i = 0; i < plain.size(); ++i)
        {
            SCOPED_TRACE ((int) i);
            EXPECT_EQ (scaled[i].isEmpty(), plain[i].isEmpty());
            EXPECT_NEAR (scaled[i].getX(), plain[i].getX() * 1.5, 2.0);
            EXPECT_NEAR (scaled[i].getY(), plain[i].getY() * 1.5, 2.0);
            EXPECT_NEAR (scaled[i].getWidth(), plain[i].getWidth() * 1.5, 3.0);
            EXPECT_NEAR (scaled[i].getHeight(), plain[i].getHeight() * 1.5, 3.0);
        }
    }
}

// At every Track Size and at 150 % an external MIDI track's header shows the output in a box
// as tall as the header's other controls, with every label it shows read in full.
TEST (TrackHeaderLayout, TheExternalMidiOutputReadsAtEveryTrackSize)
{
    kavrodaw::test::TempAppData appData;
    struct Outputs final : MidiOutputProvider
    {
        std::vector<juce::MidiDeviceInfo> getActiveOutputs() override { return { { "Midi Through Port-0", "through" } }; }
    } outputs;

    const auto fits = [] (const juce::Label& label) {
        return label.getFont().getStringWidthFloat (label.getText())
               <= (float) (label.getWidth() - label.getBorderSize().getLeftAndRight());
    };

    for (const float scale : { 1.0f, 1.5f })
        for (const int height : { 32, 64, 120 })
        {
            SCOPED_TRACE (juce::String (height) + " px at " + juce::String (scale));
            ScopedTheme theme ("dark", scale);
            const auto px = [scale] (int base) { return Theme::scaleMetric (base, scale); };
            model::Track track ("T40", model::TrackType::instrument);
            track.setExternalInstrument (true);
            TrackHeaderComponent header (track);
            header.setMidiDeviceManager (&outputs);
            header.setBounds (0, 0, px (220), scaledRowHeight (height));

            auto& panel = *header.getExternalInstrumentPanel();
            if (height == 32)
            {
                EXPECT_FALSE (panel.isVisible()) << "the smallest header holds only the name, fader and buttons";
                continue;
            }

            ASSERT_TRUE (panel.isVisible());
            auto& box = panel.getDeviceComboBox();
            ASSERT_TRUE (box.isVisible());
            EXPECT_EQ (box.getText(), "Midi Through Port-0");
            EXPECT_GE (box.getHeight(), px (20));
            EXPECT_GE (box.getWidth(), panel.getWidth() / 2) << "the output's name has the most room";
            EXPECT_TRUE (panel.getBounds().contains (box.getBounds() + panel.getPosition()));
            EXPECT_EQ (panel.getChannelComboBox().isVisible(), height > 64) << "the channel shows where there are two rows";
            if (panel.getChannelComboBox().isVisible())
            {
                EXPECT_GE (panel.getChannelComboBox().getHeight(), px (20));
                EXPECT_GE (panel.getChannelComboBox().getWidth(), px (76)) << "\"Omni\" reads beside the arrow";
            }

            for (auto* label : { &panel.getMidiOutLabel(), &panel.getChannelLabel() })
                if (label->isVisible())
                {
                    EXPECT_TRUE (fits (*label)) << label->getText();
                }

            auto& toggle = panel.getExternalToggle();
            if (toggle.isVisible())
            {
                const auto textWidth = juce::Font (juce::jmin (15.0f, (float) toggle.getHeight() * 0.75f))
                                           .getStringWidthFloat (toggle.getButtonText());
                EXPECT_GE ((float) toggle.getWidth(), textWidth + (float) toggle.getHeight()) << "the switch reads in full";
                EXPECT_GE (toggle.getHeight(), px (20));
            }
        }
}

TEST (TrackHeaderLayout, SizeModesAndTheExternalPanelFollowTheModel)
{
    model::Track track ("Keys", model::TrackType::midi);
    TrackHeaderComponent header (track);

    for (auto [h, mode] : { std::pair { 40, 0 }, { 41, 1 }, { 111, 1 }, { 112, 2 } })
    {
        header.setSize (220, h);
        EXPECT_EQ (header.currentSizeMode(), mode) << h;
    }

    header.setSize (220, 64);
    ASSERT_NE (header.getExternalInstrumentPanel(), nullptr);
    EXPECT_FALSE (header.getExternalInstrumentPanel()->isVisible());
    EXPECT_EQ (header.getMonitorButton().getType(), PremiumButtonComponent::Type::note) << "audition on MIDI tracks";

    track.setExternalInstrument (true);
    header.syncFromModel();
    EXPECT_TRUE (header.getExternalInstrumentPanel()->isVisible()) << "sync relayouts when the switch changed";
    EXPECT_EQ (header.getExternalInstrumentPanel()->getX(), header.getInstrumentSlot().getRight() + 4);

    track.setExternalInstrument (false);
    header.syncFromModel();
    EXPECT_FALSE (header.getExternalInstrumentPanel()->isVisible());

    model::Track audio ("Audio", model::TrackType::audio);
    TrackHeaderComponent audioHeader (audio);
    EXPECT_EQ (audioHeader.getExternalInstrumentPanel(), nullptr);
    EXPECT_EQ (audioHeader.getMonitorButton().getType(), PremiumButtonComponent::Type::headphones);
}

TEST (TrackHeaderLayout, SyncChangesOnlyWhatDiffersAndSparesAnEditInProgress)
{
    model::Track track ("Bass", model::TrackType::audio);
    TrackHeaderComponent header (track);
    header.setSize (220, 64);

    track.setName ("Sub");
    track.setMuted (true);
    track.setArmed (true);
    track.setMonitorMode (model::Track::MonitorMode::on);
    track.setVolumeDb (-6.0f);
    header.syncFromModel();

    EXPECT_EQ (header.getNameLabel().getText(), "Sub");
    EXPECT_TRUE (header.getMuteButton().getToggleState());
    EXPECT_TRUE (header.getArmButton().isToggled());
    EXPECT_TRUE (header.getMonitorButton().isToggled());
    EXPECT_NEAR (header.getVolumeSlider().getPosition(), 54.0f / 66.0f, 1.0e-6f);

    track.setMonitorMode (model::Track::MonitorMode::automatic);
    header.syncFromModel();
    EXPECT_FALSE (header.getMonitorButton().isToggled()) << "automatic is not 'on'";

    OnDesktop window (header);
    header.getNameLabel().showEditor();
    ASSERT_TRUE (header.getNameLabel().isBeingEdited());
    track.setName ("Elsewhere");
    header.syncFromModel();
    EXPECT_EQ (header.getNameLabel().getText(), "Sub") << "a label being edited is left alone";
    header.getNameLabel().hideEditor (true);
}

// At every track size (the three of the menu, the edges of the size modes and the tallest a drag
// gives) and at 100 % and 150 %, in the narrowest and the widest track column the window gives,
// every control a header shows lies whole inside it, clear of every other: square buttons, smaller
// only where the column is too narrow for them at the scale, and never a control running into its
// neighbour.
TEST (TrackHeaderLayout, EveryControlIsWholeAndClearOfTheOthersAtEachSizeAndScale)
{
    struct Kind
    {
        const char* name;
        model::TrackType type;
        int folderDepth;
    };
    const Kind kinds[] = { { "audio", model::TrackType::audio, 0 },
                           { "midi", model::TrackType::midi, 0 },
                           { "instrument in a folder", model::TrackType::instrument, 1 },
                           { "folder", model::TrackType::folder, 0 } };

    for (const float scale : { 1.0f, 1.5f })
    {
        ScopedTheme theme ("dark", scale);
        const auto px = [scale] (int base) { return Theme::scaleMetric (base, scale); };

        // The track column is 200 px at the least and 200 px at the UI scale at the most; the
        // header is a little narrower than the column.
        for (const int width : { 196, px (200) })
            for (const int height : { 32, 40, 41, 64, 111, 112, 120, 200 })
                for (const auto& kind : kinds)
                {
                    SCOPED_TRACE (juce::String (kind.name) + ", " + juce::String (height) + " px high, "
                                  + juce::String (width) + " px wide, at " + juce::String (scale));
                    model::Track track ("T01", kind.type);
                    track.setHeight (height);
                    TrackHeaderComponent header (track);
                    header.setFolderDepth (kind.folderDepth);
                    header.setBounds (0, 0, width, scaledRowHeight (height));

                    const std::pair<const char*, juce::Component*> controls[] = {
                        { "name", &header.getNameLabel() },         { "fader", &header.getVolumeSlider() },
                        { "instrument", &header.getInstrumentSlot() }, { "mute", &header.getMuteButton() },
                        { "solo", &header.getSoloButton() },        { "arm", &header.getArmButton() },
                        { "monitor", &header.getMonitorButton() },  { "automation", &header.getAutomationButton() },
                    };

                    std::vector<std::pair<const char*, R>> shown;
                    for (const auto& [name, control] : controls)
                        if (control->isVisible())
                            shown.emplace_back (name, control->getBounds());
                    ASSERT_GE (shown.size(), 3u) << "name, mute and solo at the least";

                    for (size_t i = 0; i < shown.size(); ++i)
                    {
                        const auto& [name, b] = shown[i];
                        EXPECT_FALSE (b.isEmpty()) << name;
                        EXPECT_TRUE (header.getLocalBounds().contains (b)) << name << " " << b.toString();
                        for (size_t j = i + 1; j < shown.size(); ++j)
                        {
                            // Edges that touch read as one control: at least a pixel between any two.
                            EXPECT_FALSE (b.expanded (1).intersects (shown[j].second))
                                << name << " " << b.toString() << " and " << shown[j].first << " " << shown[j].second.toString();
                        }
                    }

                    for (auto* button : { (juce::Component*) &header.getMuteButton(), (juce::Component*) &header.getSoloButton() })
                    {
                        EXPECT_EQ (button->getWidth(), button->getHeight()) << "a square button";
                        EXPECT_GE (button->getWidth(), 16) << "a letter's room";
                    }
                    EXPECT_GE (header.getNameLabel().getWidth(), px (16)) << "a name's first letters";
                }
    }
}

TEST (TrackHeaderLayout, DeleteTextSelectionAndDropTarget)
{
    model::Track track ("A", model::TrackType::audio);
    TrackHeaderComponent header (track);
    EXPECT_EQ (header.getDeleteMenuItemText(), "Delete Track");
    header.setDeleteMenuItemText ("Delete 2 tracks");
    EXPECT_EQ (header.getDeleteMenuItemText(), "Delete 2 tracks");
    header.setDeleteMenuItemText ({});
    EXPECT_EQ (header.getDeleteMenuItemText(), "Delete Track");

    header.setSelected (true);
    header.setSelected (true);
    EXPECT_TRUE (header.isSelected());
    header.setDropTarget (true);
    EXPECT_TRUE (header.isDropTarget());
}
} // namespace kavrodaw::ui::test
