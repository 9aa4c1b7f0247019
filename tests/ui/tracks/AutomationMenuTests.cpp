#include "PanelTestSupport.h"

namespace kavrodaw::ui::test
{
TEST (AutomationMenu, TrackItemsControllersAndToggling)
{
    PanelFixture f;
    auto& midi = f.add ("Keys", model::TrackType::midi);
    f.settle();

    const auto menu = TrackListPanel::buildAutomationMenu (midi, {}, {});
    EXPECT_EQ (topLevel (menu), juce::StringArray ({ "Volume", "Pan", "Mute", "HP Cutoff (Hz)", "LP Cutoff (Hz)", "-",
                                                     "MIDI CC>" }));
    const auto items = flatten (menu);
    for (int id = 1; id <= 5; ++id)
        EXPECT_FALSE (findItem (items, id)->ticked);
    EXPECT_EQ (findItem (items, 4000002)->text, "CC 1 - Mod Wheel");
    EXPECT_EQ (findItem (items, 4000075)->text, "CC 74 - Filter Cutoff");
    EXPECT_EQ (findItem (items, 4000200)->text, "Custom CC...");
    EXPECT_EQ (items.size(), 5u + 7u + 1u);

    // Volume: shown, hidden, shown again; a row labelled Volume comes and goes.
    f.panel->handleAutomationMenuResult (midi, 1, {});
    auto* lane = midi.getAllLanes().front();
    EXPECT_TRUE (lane->isVisible());
    EXPECT_EQ (lane->getTarget().minValue, -60.0f);
    EXPECT_EQ (lane->getTarget().maxValue, 6.0f);
    f.settle();
    ASSERT_EQ (f.panel->getAutomationRows().size(), 1u);
    EXPECT_EQ (f.panel->getAutomationRows()[0]->getLabelText(), "Volume");
    EXPECT_EQ (f.panel->getAutomationRows()[0]->getY(), midi.getHeight());
    EXPECT_TRUE (findItem (flatten (TrackListPanel::buildAutomationMenu (midi, {}, {})), 1)->ticked);

    f.panel->handleAutomationMenuResult (midi, 1, {});
    EXPECT_FALSE (lane->isVisible());
    f.settle();
    EXPECT_TRUE (f.panel->getAutomationRows().empty());
    f.panel->handleAutomationMenuResult (midi, 1, {});
    EXPECT_TRUE (lane->isVisible());
    EXPECT_EQ (midi.getAllLanes().size(), 1u);
    f.settle();

    // Custom controller text: 74 toggles the same lane as the CC 74 item.
    struct Case
    {
        const char* text;
        int lanesAfter;
    };
    const Case cases[] = { { "74", 2 }, { "200", 2 }, { "-5", 2 }, { "x", 3 }, { "74", 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        f.panel->applyCustomControllerText (midi, c.text);
        EXPECT_EQ ((int) midi.getAllLanes().size(), c.lanesAfter);
    }
    const auto cc74 = TrackListPanel::controllerTarget (midi, 74);
    EXPECT_FALSE (midi.getLane (cc74)->isVisible()) << "the second 74 hid it again";
    EXPECT_EQ (midi.getLane (TrackListPanel::controllerTarget (midi, 0))->getTarget().parameterName, "CC 0");
    f.panel->handleAutomationMenuResult (midi, 4000075, {});
    EXPECT_TRUE (midi.getLane (cc74)->isVisible());
    EXPECT_EQ (midi.getLane (cc74)->getTarget().stepCount, 128);

    // Audio tracks get neither controllers nor instrument parameters.
    auto& audio = f.add ("Loop");
    EXPECT_EQ (topLevel (TrackListPanel::buildAutomationMenu (audio, {}, {})).size(), 5);
}

TEST (AutomationMenu, PluginParameterIdsAndSnapshots)
{
    PanelFixture f;
    auto& track = f.add ("Vox");
    TrackListPanel::PluginSlotInfo slot;
    slot.slotIndex = 2;
    slot.pluginName = "Comp";
    for (int i = 0; i < 8; ++i)
        slot.parameters.emplace_back (i, "P" + juce::String (i));
    const std::vector<TrackListPanel::PluginSlotInfo> plugins { slot };

    const auto menu = TrackListPanel::buildAutomationMenu (track, plugins, {});
    const auto items = flatten (menu);
    const auto* p5 = findItem (items, 30006);
    ASSERT_NE (p5, nullptr);
    EXPECT_EQ (p5->text, "P5");
    EXPECT_EQ (p5->path, "Slot 3: Comp/");
    EXPECT_TRUE (topLevel (menu).contains ("Plugin Parameters"));

    f.panel->handleAutomationMenuResult (track, 30006, plugins);
    const auto lanes = track.getAllLanes();
    ASSERT_EQ (lanes.size(), 1u);
    EXPECT_EQ (lanes[0]->getTarget().targetType, model::AutomationTargetType::pluginParameter);
    EXPECT_EQ (lanes[0]->getTarget().pluginSlotIndex, 2);
    EXPECT_EQ (lanes[0]->getTarget().parameterIndex, 5);
    EXPECT_EQ (lanes[0]->getTarget().parameterName, "P5");
    EXPECT_TRUE (findItem (flatten (TrackListPanel::buildAutomationMenu (track, plugins, {})), 30006)->ticked);

    // Choices outside the snapshot change nothing.
    for (int r : { 30009 + 10, 20001, 40001, 3000000, 3000001, 4000129 + 1, 5000000 })
        f.panel->handleAutomationMenuResult (track, r, plugins);
    EXPECT_EQ (track.getAllLanes().size(), 1u);

    // An instrument's parameters, copied under its lock.
    auto& keys = f.add ("Keys", model::TrackType::instrument);
    TrackListPanel::InstrumentParameterInfo instrument;
    instrument.loaded = true;
    instrument.pluginName = "Synth";
    instrument.parameterNames = { "Cutoff", "Param 1" };
    const auto keysItems = flatten (TrackListPanel::buildAutomationMenu (keys, {}, instrument));
    EXPECT_EQ (findItem (keysItems, 3000002)->text, "Param 1");
    EXPECT_EQ (findItem (keysItems, 3000001)->path, "Instrument (Synth)/");
    EXPECT_FALSE (TrackListPanel::collectInstrumentParameters (keys).loaded) << "no host is loaded";
}

TEST (AutomationMenu, LaneRowTogglesAndHides)
{
    PanelFixture f;
    auto& track = f.add ("Bass");
    f.panel->handleAutomationMenuResult (track, 2, {});
    f.settle();
    ASSERT_EQ (f.panel->getAutomationRows().size(), 1u);
    auto* row = f.panel->getAutomationRows()[0].get();
    EXPECT_EQ (row->getLabelText(), "Pan");
    EXPECT_EQ (row->getHideButton().getBounds(), juce::Rectangle<int> (259 - 26, 21, 22, 18));
    EXPECT_EQ (row->getEnableButton().getBounds(), juce::Rectangle<int> (259 - 52, 21, 22, 18));

    f.project.markClean();
    f.mouse->click (row->getEnableButton(), { 5, 5 });
    EXPECT_FALSE (row->getLane().isEnabled());
    EXPECT_TRUE (row->getLane().isVisible());
    EXPECT_TRUE (f.project.isDirty());
    f.settle();
    EXPECT_EQ (f.panel->getAutomationRows().size(), 1u) << "the toggle keeps the row";

    row = f.panel->getAutomationRows()[0].get();
    f.mouse->click (row->getHideButton(), { 5, 5 });
    kavrodaw::test::pumpFor (30);
    f.settle();
    EXPECT_TRUE (f.panel->getAutomationRows().empty());
}
} // namespace kavrodaw::ui::test
