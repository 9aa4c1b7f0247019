#include "ui/settings/ControlSurfaceSettingsPanel.h"

#include "engine/midi/MidiPortBackend.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavrodaw;
using namespace kavrodaw::ui;
using control::ControlSurfaceAction;

namespace
{
/** Inputs the tests plug in and play into. */
struct SurfacePorts
{
    std::vector<MidiPortBackend::Port> inputs;
};

struct SurfaceBackend final : public MidiPortBackend
{
    explicit SurfaceBackend (std::shared_ptr<SurfacePorts> p) : ports (std::move (p)) {}

    struct In final : InputPort
    {
        explicit In (juce::String i) : id (std::move (i)) {}
        juce::String getName() const override { return id; }
        void start() override {}
        void stop() override {}
        juce::String id;
    };

    std::vector<Port> listInputs() override { return ports->inputs; }
    std::vector<Port> listOutputs() override { return {}; }
    std::unique_ptr<InputPort> openInput (const juce::String& id, MidiInputSink&) override { return std::make_unique<In> (id); }
    std::unique_ptr<OutputPort> openOutput (const juce::String&) override { return nullptr; }

    std::shared_ptr<SurfacePorts> ports;
};

struct SurfacePanelFixture : public ::testing::Test
{
    SurfacePanelFixture()
    {
        ports->inputs = { { "Keys", "hw:keys" }, { "Pads", "hw:pads" } };
        manager = std::make_unique<MidiDeviceManager> (std::make_unique<SurfaceBackend> (ports));
        store = std::make_unique<control::MidiMappingStore>();
    }

    static int rowOf (const ControlSurfaceSettingsPanel& panel, ControlSurfaceAction action, int track)
    {
        for (int i = 0; i < (int) panel.rows.size(); ++i)
            if (panel.rows[(size_t) i].action == action && panel.rows[(size_t) i].trackIndex == track)
                return i;
        return -1;
    }

    static juce::String items (const juce::ComboBox& box)
    {
        juce::StringArray out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));
        return out.joinIntoString ("|");
    }

    static juce::StringArray bindingTexts (const ControlSurfaceSettingsPanel& panel)
    {
        juce::StringArray out;
        for (const auto& r : panel.rows)
            out.add (r.bindingLabel->getText());
        return out;
    }

    static control::Assignment cc (ControlSurfaceAction action, int track, const juce::String& device, int channel, int number)
    {
        control::Assignment a;
        a.action = action;
        a.trackIndex = track;
        a.binding.device = device;
        a.binding.channel = channel;
        a.binding.type = control::MidiBindingType::controller;
        a.binding.number = number;
        return a;
    }

    kavrodaw::test::TempAppData appData;
    std::shared_ptr<SurfacePorts> ports = std::make_shared<SurfacePorts>();
    std::unique_ptr<MidiDeviceManager> manager;
    std::unique_ptr<control::MidiMappingStore> store;
};

TEST_F (SurfacePanelFixture, RowsBoxesAndLayoutShowTheStore)
{
    store->upsertAssignment ("hw:pads", cc (ControlSurfaceAction::trackVolume, 2, "hw:pads", 1, 7));
    ControlSurfaceSettingsPanel panel (*manager, *store);

    ASSERT_EQ (panel.rows.size(), 72u);
    const auto label = [&panel] (int i) { return panel.rows[(size_t) i].actionLabel->getText(); };
    EXPECT_EQ (label (0), "Transport: Play");
    EXPECT_EQ (label (8), "Transport: Return to Zero");
    EXPECT_EQ (label (15), "Track: Select Prev");
    EXPECT_EQ (panel.rows[15].action, ControlSurfaceAction::trackSelectPrevious);
    EXPECT_EQ (label (16), "Track: Select Next");
    EXPECT_EQ (label (19), "Selected Track: Mute");
    EXPECT_EQ (label (24), "Track Mute #1");
    EXPECT_EQ (label (31), "Track Mute #8");
    EXPECT_EQ (label (71), "Track Pan #8");
    EXPECT_EQ (panel.rows[71].trackIndex, 7);

    EXPECT_EQ (items (panel.deviceBox), "1:Keys|2:Pads");
    EXPECT_EQ (panel.deviceBox.getSelectedId(), 1);
    EXPECT_EQ (items (panel.profileBox), "1:(none)|2:Mackie Control Universal|3:NI Komplete Kontrol S-Series MK2 (MIDI mode)");
    EXPECT_EQ (panel.profileBox.getSelectedId(), 1);
    EXPECT_EQ (bindingTexts (panel).joinIntoString ("").replace ("(unassigned)", ""), "") << "Keys has nothing";

    // Picking Pads rebuilds the rows with its one binding.
    panel.deviceBox.setSelectedId (2, juce::sendNotificationSync);
    const int vol3 = rowOf (panel, ControlSurfaceAction::trackVolume, 2);
    EXPECT_EQ (label (vol3), "Track Volume #3");
    EXPECT_EQ (panel.rows[(size_t) vol3].bindingLabel->getText(), "CC 7 ch 1");
    EXPECT_EQ (bindingTexts (panel).joinIntoString ("").replace ("(unassigned)", ""), "CC 7 ch 1");

    panel.setSize (880, 600);
    EXPECT_EQ (panel.titleLabel.getBounds(), juce::Rectangle<int> (12, 12, 856, 24));
    EXPECT_EQ (panel.deviceBox.getBounds(), juce::Rectangle<int> (72, 44, 360, 28)) << "min ((796 - 72) / 2, 360)";
    EXPECT_EQ (panel.profileBox.getBounds(), juce::Rectangle<int> (504, 44, 364, 28));
    EXPECT_EQ (panel.clearAllButton.getBounds(), juce::Rectangle<int> (140, 78, 100, 28));
    // The status line's room is kept under the buttons, empty until something is said.
    EXPECT_EQ (panel.statusView.getY(), 112);
    EXPECT_GT (panel.statusView.getHeight(), 2 * (int) panel.deviceLabel.getFont().getHeight());
    EXPECT_EQ (panel.viewport.getBounds(), juce::Rectangle<int> (12, panel.statusView.getBottom() + 8, 856, 588 - panel.statusView.getBottom() - 8));
    EXPECT_EQ (panel.content.getBounds().getWidth(), 840);
    EXPECT_EQ (panel.content.getHeight(), 28 * 72 + 12);
    EXPECT_EQ (panel.rows[1].learnButton->getBounds(), juce::Rectangle<int> (552, 32, 70, 24));
    EXPECT_EQ (panel.rows[1].clearButton->getBounds(), juce::Rectangle<int> (626, 32, 60, 24));

    // Hot-plugging: the timer adds the new input and keeps the choice.
    ports->inputs.insert (ports->inputs.begin(), { "Mixer", "hw:mixer" });
    manager->refreshDeviceList();
    panel.timerCallback();
    EXPECT_EQ (items (panel.deviceBox), "1:Mixer|2:Keys|3:Pads");
    EXPECT_EQ (panel.currentDeviceId(), "hw:pads");
}

TEST_F (SurfacePanelFixture, LearnStoresTheBindingForItsRowAndDevice)
{
    ASSERT_TRUE (manager->enableInput ("hw:keys"));
    ASSERT_TRUE (manager->enableInput ("hw:pads"));
    ControlSurfaceSettingsPanel panel (*manager, *store);
    const int vol3 = rowOf (panel, ControlSurfaceAction::trackVolume, 2);
    const int play = rowOf (panel, ControlSurfaceAction::transportPlay, -1);

    panel.rows[(size_t) vol3].learnButton->triggerClick();
    kavrodaw::test::pumpFor (20);
    EXPECT_EQ (panel.rows[(size_t) vol3].learnButton->getButtonText(), "...");
    EXPECT_TRUE (panel.cancelLearnButton.isVisible());
    EXPECT_TRUE (manager->isLearning());

    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::controllerEvent (1, 7, 100));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.learningRow == -1; }));
    EXPECT_EQ (panel.rows[(size_t) vol3].learnButton->getButtonText(), "Learn");
    EXPECT_FALSE (panel.cancelLearnButton.isVisible());
    EXPECT_FALSE (manager->isLearning());
    const auto stored = store->getAssignments ("hw:keys");
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0], cc (ControlSurfaceAction::trackVolume, 2, "hw:keys", 1, 7));
    EXPECT_EQ ((int) stored[0].action, 29);
    EXPECT_EQ (bindingTexts (panel).joinIntoString ("").replace ("(unassigned)", ""), "CC 7 ch 1") << "no other row changes";

    // Learning again replaces; the same control on another row keeps both.
    panel.startLearnFor (vol3);
    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::noteOn (2, 36, (juce::uint8) 90));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.learningRow == -1; }));
    panel.startLearnFor (play);
    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::noteOn (2, 36, (juce::uint8) 90));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.learningRow == -1; }));
    EXPECT_EQ (store->getAssignments ("hw:keys").size(), 2u);
    EXPECT_EQ (panel.rows[(size_t) vol3].bindingLabel->getText(), "Note 36 ch 2");
    EXPECT_EQ (panel.rows[(size_t) play].bindingLabel->getText(), "Note 36 ch 2");

    // A control from another input is not stored: the learn starts again and the next
    // control of the chosen device is stored.
    panel.startLearnFor (play);
    manager->injectMidiMessage ("hw:pads", juce::MidiMessage::controllerEvent (1, 20, 1));
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (panel.learningRow, play);
    EXPECT_TRUE (manager->isLearning()) << "learning again";
    EXPECT_TRUE (store->getAssignments ("hw:pads").empty());
    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::controllerEvent (1, 21, 1));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.learningRow == -1; }));
    EXPECT_EQ (panel.rows[(size_t) play].bindingLabel->getText(), "CC 21 ch 1");

    panel.startLearnFor (play);
    panel.cancelLearnButton.onClick();
    EXPECT_FALSE (manager->isLearning());
    EXPECT_EQ (panel.learningRow, -1);
    EXPECT_EQ (panel.rows[(size_t) play].learnButton->getButtonText(), "Learn");

    // Destroying the page while learning ends the learn.
    {
        ControlSurfaceSettingsPanel other (*manager, *store);
        other.startLearnFor (0);
        EXPECT_TRUE (manager->isLearning());
    }
    EXPECT_FALSE (manager->isLearning());
}

TEST_F (SurfacePanelFixture, ClearClearAllAndProfiles)
{
    store->setAssignments ("hw:keys", { cc (ControlSurfaceAction::undo, -1, "hw:keys", 1, 20), cc (ControlSurfaceAction::redo, -1, "hw:keys", 1, 21) });
    ControlSurfaceSettingsPanel panel (*manager, *store);
    const int undo = rowOf (panel, ControlSurfaceAction::undo, -1);
    const int redo = rowOf (panel, ControlSurfaceAction::redo, -1);
    EXPECT_EQ (panel.rows[(size_t) undo].bindingLabel->getText(), "CC 20 ch 1");

    panel.rows[(size_t) undo].clearButton->onClick();
    EXPECT_EQ (panel.rows[(size_t) undo].bindingLabel->getText(), "(unassigned)");
    EXPECT_EQ (store->getAssignments ("hw:keys").size(), 1u);
    panel.clearBinding (undo); // already unassigned: nothing changes
    EXPECT_EQ (store->getAssignments ("hw:keys").size(), 1u);
    panel.clearBinding (500); // a stale index
    EXPECT_EQ (panel.rows[(size_t) redo].bindingLabel->getText(), "CC 21 ch 1");

    // Changes made elsewhere reach the rows through the store.
    store->upsertAssignment ("hw:keys", cc (ControlSurfaceAction::tempoTap, -1, "hw:keys", 3, 64));
    EXPECT_EQ (panel.rows[(size_t) rowOf (panel, ControlSurfaceAction::tempoTap, -1)].bindingLabel->getText(), "CC 64 ch 3");

    panel.clearAllButton.onClick();
    EXPECT_TRUE (store->getAssignments ("hw:keys").empty());
    EXPECT_EQ (bindingTexts (panel).joinIntoString ("").replace ("(unassigned)", ""), "");

    // Applying a profile replaces everything; "(none)" empties but keeps the recorded profile.
    const auto mcu = control::ProfileRegistry::instance().getProfiles()[0];
    panel.profileBox.setSelectedId (2, juce::dontSendNotification);
    panel.applyProfileButton.onClick();
    EXPECT_EQ (store->getAssignments ("hw:keys").size(), mcu.assignments.size());
    EXPECT_EQ (store->getProfileId ("hw:keys"), mcu.id);
    EXPECT_NE (panel.rows[0].bindingLabel->getText(), "(unassigned)");

    panel.profileBox.setSelectedId (1, juce::dontSendNotification);
    panel.applyProfileButton.onClick();
    EXPECT_TRUE (store->getAssignments ("hw:keys").empty());
    EXPECT_EQ (panel.rows[0].bindingLabel->getText(), "(unassigned)");
    EXPECT_EQ (store->getProfileId ("hw:keys"), mcu.id);
    panel.deviceBox.setSelectedId (2, juce::sendNotificationSync);
    panel.deviceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.profileBox.getSelectedId(), 2) << "the recorded profile is shown again";
}

TEST_F (SurfacePanelFixture, WithoutInputsNothingIsWritten)
{
    ports->inputs.clear();
    manager->refreshDeviceList();
    ControlSurfaceSettingsPanel panel (*manager, *store);
    EXPECT_EQ (items (panel.deviceBox), "1:(no MIDI inputs available)");
    EXPECT_FALSE (panel.deviceBox.isItemEnabled (1));
    EXPECT_TRUE (panel.currentDeviceId().isEmpty());

    // Each button says why it did nothing.
    panel.profileBox.setSelectedId (2, juce::dontSendNotification);
    panel.applyCurrentProfile();
    EXPECT_TRUE (panel.getStatusText().contains ("Cannot apply a profile: no MIDI input is connected")) << panel.getStatusText();
    panel.resetAllBindings();
    EXPECT_TRUE (panel.getStatusText().contains ("no MIDI input is connected")) << panel.getStatusText();
    panel.clearBinding (0);
    EXPECT_TRUE (panel.getStatusText().contains ("no MIDI input is connected")) << panel.getStatusText();
    EXPECT_TRUE (store->getDeviceIds().isEmpty());
    panel.timerCallback();
    EXPECT_EQ (items (panel.deviceBox), "1:(no MIDI inputs available)");

    // The first input plugged in replaces the placeholder, as one input for one item.
    ports->inputs = { { "Keys", "hw:keys" } };
    manager->refreshDeviceList();
    panel.timerCallback();
    EXPECT_EQ (items (panel.deviceBox), "1:Keys");
    EXPECT_EQ (panel.currentDeviceId(), "hw:keys");

    // So does a swap of one input for another between two ticks.
    ports->inputs = { { "Pads", "hw:pads" } };
    manager->refreshDeviceList();
    panel.timerCallback();
    EXPECT_EQ (items (panel.deviceBox), "1:Pads");
}

// Learn hears only open inputs: with none, or with the chosen input not enabled, it waited without a
// word until Cancel Learn. It now says why and does not start; an input disabled while learning ends it.
TEST_F (SurfacePanelFixture, LearnWithoutAnOpenInputSaysWhyAndWaitsForNothing)
{
    const struct
    {
        const char* label;
        std::vector<MidiPortBackend::Port> inputs;
        const char* says;
    } cases[] = {
        { "no inputs", {}, "no MIDI input is connected" },
        { "Keys not enabled", { { "Keys", "hw:keys" } }, "the MIDI input \"Keys\" is not enabled" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ports->inputs = c.inputs;
        manager->refreshDeviceList();
        ControlSurfaceSettingsPanel panel (*manager, *store);
        panel.rows[0].learnButton->onClick();
        EXPECT_FALSE (manager->isLearning());
        EXPECT_EQ (panel.learningRow, -1);
        EXPECT_FALSE (panel.cancelLearnButton.isVisible());
        EXPECT_EQ (panel.rows[0].learnButton->getButtonText(), "Learn");
        EXPECT_TRUE (panel.getStatusText().startsWith ("Cannot learn")) << panel.getStatusText();
        EXPECT_TRUE (panel.getStatusText().contains (c.says)) << panel.getStatusText();
        EXPECT_TRUE (panel.getStatusText().containsIgnoreCase ("enable it in MIDI Devices")) << panel.getStatusText();
    }

    // Enabled, Keys learns as before; disabled meanwhile, the learn ends at the next tick and says so.
    ASSERT_TRUE (manager->enableInput ("hw:keys"));
    ControlSurfaceSettingsPanel panel (*manager, *store);
    panel.rows[0].learnButton->onClick();
    EXPECT_TRUE (manager->isLearning());
    EXPECT_EQ (panel.learningRow, 0);
    EXPECT_TRUE (panel.getStatusText().contains (panel.rows[0].actionLabel->getText())) << panel.getStatusText();

    manager->disableInput ("hw:keys");
    panel.timerCallback();
    EXPECT_FALSE (manager->isLearning());
    EXPECT_EQ (panel.learningRow, -1);
    EXPECT_FALSE (panel.cancelLearnButton.isVisible());
    EXPECT_TRUE (panel.getStatusText().contains ("\"Keys\" is not enabled")) << panel.getStatusText();
}

// Apply Profile said nothing: it now names the mappings it set and removed, and says when nothing changed.
TEST_F (SurfacePanelFixture, ApplyProfileNamesWhatItChanged)
{
    const auto mcu = control::ProfileRegistry::instance().getProfiles()[0];
    const auto master = std::find_if (mcu.assignments.begin(), mcu.assignments.end(),
                                      [] (const auto& a) { return a.action == ControlSurfaceAction::masterVolume; });
    ASSERT_NE (master, mcu.assignments.end());
    auto kept = *master;
    kept.binding.device = "hw:keys";
    // Master Volume already as the profile has it; Undo is not in the profile.
    store->setAssignments ("hw:keys", { kept, cc (ControlSurfaceAction::undo, -1, "hw:keys", 1, 20) });
    ControlSurfaceSettingsPanel panel (*manager, *store);
    panel.setSize (880, 600);
    const auto listTop = panel.viewport.getY();

    panel.profileBox.setSelectedId (2, juce::dontSendNotification);
    panel.applyProfileButton.onClick();
    const auto said = panel.getStatusText();
    EXPECT_TRUE (said.startsWith ("Applied \"" + mcu.name + "\" to \"Keys\"")) << said;
    EXPECT_TRUE (said.contains ("set " + juce::String ((int) mcu.assignments.size() - 1) + " mappings")) << said;
    EXPECT_TRUE (said.contains ("removed 1 mapping (Undo)")) << said;
    EXPECT_FALSE (said.contains ("Master Volume")) << "unchanged, so not named: " << said;
    for (const auto& a : mcu.assignments)
        if (a.action != ControlSurfaceAction::masterVolume)
            EXPECT_TRUE (said.contains (control::displayNameFor (a.action).fromLastOccurrenceOf (": ", false, false)))
                << control::displayNameFor (a.action) << " in " << said;
    EXPECT_GE (panel.viewport.getY(), listTop) << "the line shows above the list";

    panel.applyProfileButton.onClick();
    EXPECT_TRUE (panel.getStatusText().contains ("already applied to \"Keys\": nothing changed")) << panel.getStatusText();
    EXPECT_EQ (store->getAssignments ("hw:keys").size(), mcu.assignments.size());

    // "(none)" removes every mapping, and says how many.
    panel.profileBox.setSelectedId (1, juce::dontSendNotification);
    panel.applyProfileButton.onClick();
    EXPECT_TRUE (store->getAssignments ("hw:keys").empty());
    EXPECT_TRUE (panel.getStatusText().contains ("removed all " + juce::String ((int) mcu.assignments.size()) + " mappings of \"Keys\""))
        << panel.getStatusText();
    panel.applyProfileButton.onClick();
    EXPECT_TRUE (panel.getStatusText().contains ("nothing changed")) << panel.getStatusText();
}

// The status line's first words pushed the rows down, so a second click at the same place hit
// another row's button, and a long line was drawn past its room over the list. Its room is now
// kept from the start, a longer text grows it once and scrolls within it.
TEST_F (SurfacePanelFixture, TheStatusLineMovesNoRowUnderTheClickAndKeepsToItsRoom)
{
    const auto buttonsOnPage = [] (const ControlSurfaceSettingsPanel& panel)
    {
        std::vector<juce::Rectangle<int>> out;
        for (size_t i = 0; i < 6; ++i)
            for (auto* b : { panel.rows[i].learnButton.get(), panel.rows[i].clearButton.get() })
                out.push_back (panel.getLocalArea (b, b->getLocalBounds()));
        return out;
    };
    for (const auto& size : { juce::Point<int> (880, 600), juce::Point<int> (478, 270) })
    {
        SCOPED_TRACE (size.toString());
        ControlSurfaceSettingsPanel panel (*manager, *store);
        panel.setSize (size.x, size.y);
        const auto before = buttonsOnPage (panel);

        panel.rows[2].learnButton->onClick(); // Keys is not enabled: the page says why
        EXPECT_TRUE (panel.getStatusText().startsWith ("Cannot learn")) << panel.getStatusText();
        EXPECT_TRUE (buttonsOnPage (panel) == before) << "the rows stay where they were clicked";
        panel.rows[2].clearButton->onClick();
        EXPECT_TRUE (buttonsOnPage (panel) == before);

        // A long line: shown whole in its own room above the list, scrolled where it is longer.
        ASSERT_TRUE (manager->enableInput ("hw:keys"));
        panel.profileBox.setSelectedId (2, juce::dontSendNotification);
        panel.applyProfileButton.onClick();
        ASSERT_TRUE (panel.getStatusText().startsWith ("Applied")) << panel.getStatusText();
        auto& view = panel.statusView;
        EXPECT_GE (view.getY(), panel.applyProfileButton.getBottom());
        EXPECT_LE (view.getBottom(), panel.viewport.getY()) << "the line keeps off the list";
        EXPECT_LE (view.getHeight(), panel.viewport.getHeight()) << "the list keeps the most room";
        EXPECT_GE ((float) panel.statusLine.getHeight(), panel.statusLine.layout.getHeight()) << "every line of the text is there";
        EXPECT_LE (panel.statusLine.getWidth(), view.getMaximumVisibleWidth()) << "no line runs past the view's side";
        EXPECT_EQ (view.getVerticalScrollBar().isVisible(), panel.statusLine.getHeight() > view.getHeight())
            << "the rest of a long line is one scroll away";

        // Once grown, it keeps its room while the rows are clicked.
        const auto grown = buttonsOnPage (panel);
        panel.rows[2].learnButton->onClick();
        EXPECT_TRUE (panel.getStatusText().startsWith ("Move a control")) << panel.getStatusText();
        EXPECT_TRUE (buttonsOnPage (panel) == grown);
        panel.cancelLearnButton.onClick();
        EXPECT_TRUE (buttonsOnPage (panel) == grown);
        manager->disableInput ("hw:keys");
        store->setAssignments ("hw:keys", {});
    }
}

TEST_F (SurfacePanelFixture, Screenshot)
{
    store->applyProfile ("hw:keys", control::ProfileRegistry::instance().getProfiles()[1]);
    ASSERT_TRUE (manager->enableInput ("hw:keys")); // learn hears only open inputs
    ControlSurfaceSettingsPanel panel (*manager, *store);
    panel.setSize (880, 560);
    panel.startLearnFor (3);

    const auto env = juce::SystemStats::getEnvironmentVariable ("KAVRO_MIXER_SHOTS", {});
    const auto folder = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    ASSERT_TRUE (kavrodaw::test::writePng (image, folder.getChildFile ("control-surface-settings.png")));
    EXPECT_EQ (image.getWidth(), 880);
    panel.cancelLearn();
}
} // namespace
