#include "ui/settings/MidiDeviceSettingsPanel.h"

#include "app/AppSettings.h"
#include "engine/midi/MidiPortBackend.h"
#include "model/Project.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::ui;

namespace
{
/** Ports the tests plug in; inputs keep their sink so that a test can play into them. */
struct Ports
{
    std::vector<MidiPortBackend::Port> inputs, outputs;
    std::map<juce::String, MidiInputSink*> sinks;
    juce::StringArray failing;
};

struct FakeBackend final : public MidiPortBackend
{
    explicit FakeBackend (std::shared_ptr<Ports> p) : ports (std::move (p)) {}

    struct In final : InputPort
    {
        In (std::shared_ptr<Ports> p, juce::String i, MidiInputSink& s) : ports (std::move (p)), id (std::move (i)), sink (s) {}
        juce::String getName() const override { return id; }
        void start() override { ports->sinks[id] = &sink; }
        void stop() override { ports->sinks.erase (id); }
        std::shared_ptr<Ports> ports;
        juce::String id;
        MidiInputSink& sink;
    };

    struct Out final : OutputPort
    {
        juce::String getName() const override { return "out"; }
        void send (const juce::MidiMessage&) override {}
    };

    std::vector<Port> listInputs() override { return ports->inputs; }
    std::vector<Port> listOutputs() override { return ports->outputs; }
    std::unique_ptr<InputPort> openInput (const juce::String& id, MidiInputSink& sink) override
    {
        return ports->failing.contains (id) ? nullptr : std::make_unique<In> (ports, id, sink);
    }
    std::unique_ptr<OutputPort> openOutput (const juce::String& id) override
    {
        return ports->failing.contains (id) ? nullptr : std::make_unique<Out>();
    }

    std::shared_ptr<Ports> ports;
};

struct MidiPanelFixture : public ::testing::Test
{
    MidiPanelFixture()
    {
        resetTheme();
        ports->inputs = { { "Keys", "hw:keys" }, { "Pads", "hw:pads" } };
        ports->outputs = { { "Synth", "hw:synth" }, { "Drum Machine", "hw:drums" } };
        manager = std::make_unique<MidiDeviceManager> (std::make_unique<FakeBackend> (ports));
        audio = project.addTrack ("Audio", model::TrackType::audio);
        midi = project.addTrack ("Lead", model::TrackType::midi);
        inst = project.addTrack ("Piano", model::TrackType::instrument);
    }

    static juce::String items (const juce::ComboBox& box)
    {
        juce::StringArray out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));
        return out.joinIntoString ("|");
    }

    kavrodaw::test::TempAppData appData;
    std::shared_ptr<Ports> ports = std::make_shared<Ports>();
    std::unique_ptr<MidiDeviceManager> manager;
    model::Project project;
    model::Track *audio = nullptr, *midi = nullptr, *inst = nullptr;
};

TEST_F (MidiPanelFixture, RowsRoutingChoicesAndLayout)
{
    ASSERT_TRUE (manager->enableInput ("hw:pads"));
    manager->routeInputToTrack ("hw:pads", inst->getId());
    MidiDeviceSettingsPanel panel (*manager, &project);
    ASSERT_EQ (panel.inputRows.size(), 2u);
    ASSERT_EQ (panel.outputRows.size(), 2u);
    EXPECT_FALSE (panel.inputRows[0].enableToggle->getToggleState());
    EXPECT_TRUE (panel.inputRows[1].enableToggle->getToggleState());
    EXPECT_EQ (items (*panel.inputRows[0].routingBox), "1:Armed Track|101:Lead|102:Piano") << "only MIDI and instrument tracks, ids by position";
    EXPECT_EQ (panel.inputRows[0].routingBox->getSelectedId(), 1);
    EXPECT_EQ (panel.inputRows[1].routingBox->getSelectedId(), 102);

    // An input routed to a track that is not offered gets no selection.
    manager->routeInputToTrack ("hw:keys", audio->getId());
    panel.rebuildInputList();
    EXPECT_EQ (panel.inputRows[0].routingBox->getSelectedId(), 0);

    // Without a project only "Armed Track" is offered and shown.
    MidiDeviceSettingsPanel bare (*manager, nullptr);
    EXPECT_EQ (items (*bare.inputRows[1].routingBox), "1:Armed Track");
    EXPECT_EQ (bare.inputRows[1].routingBox->getSelectedId(), 1);

    panel.setSize (600, 500);
    EXPECT_EQ (panel.inputsHeading.getBounds(), juce::Rectangle<int> (16, 16, 568, 22));
    EXPECT_EQ (panel.inputRows[0].enableToggle->getBounds(), juce::Rectangle<int> (16, 42, 284, 28));
    EXPECT_EQ (panel.inputRows[0].routingBox->getBounds(), juce::Rectangle<int> (302, 44, 280, 24));
    EXPECT_EQ (panel.outputsHeading.getY(), 42 + 2 * 30 + 12);
    EXPECT_EQ (panel.outputRows[0].enableToggle->getWidth(), 378);
    EXPECT_EQ (panel.learnButton.getBounds().getWidth(), 120);
    EXPECT_EQ (panel.refreshButton.getBounds().getWidth(), 140);
}

TEST_F (MidiPanelFixture, ClicksEnableRouteAndSaveWhatIsOpen)
{
    ports->failing.add ("hw:drums");
    MidiDeviceSettingsPanel panel (*manager, &project);

    panel.inputRows[0].enableToggle->setToggleState (true, juce::dontSendNotification);
    panel.inputRows[0].enableToggle->onClick();
    EXPECT_EQ (manager->getActiveInputs().size(), 1u);
    EXPECT_EQ (AppSettings::getEnabledMidiInputs().joinIntoString (","), "hw:keys");

    panel.inputRows[0].routingBox->setSelectedId (101, juce::sendNotificationSync);
    EXPECT_EQ (manager->getInputRouting ("hw:keys"), midi->getId());
    panel.inputRows[0].routingBox->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (manager->isRoutedToArmedTrack ("hw:keys"));

    // A device that fails to open is unticked, said so, and not saved as enabled.
    panel.outputRows[1].enableToggle->setToggleState (true, juce::dontSendNotification);
    panel.outputRows[1].enableToggle->onClick();
    EXPECT_FALSE (panel.outputRows[1].enableToggle->getToggleState());
    EXPECT_EQ (panel.statusLabel.getText(), "Could not open the output Drum Machine");
    EXPECT_TRUE (AppSettings::getEnabledMidiOutputs().isEmpty());

    // Clock on an output that is not enabled is saved on its own.
    panel.outputRows[0].clockToggle->setToggleState (true, juce::dontSendNotification);
    panel.outputRows[0].clockToggle->onClick();
    EXPECT_EQ (AppSettings::getClockEnabledMidiOutputs().joinIntoString (","), "hw:synth");
    EXPECT_TRUE (AppSettings::getEnabledMidiOutputs().isEmpty());

    MidiDeviceSettingsPanel again (*manager, &project);
    EXPECT_TRUE (again.outputRows[0].clockToggle->getToggleState()) << "the clock list is read back";
}

TEST (MidiMonitorText, MessagesShownAndIgnored)
{
    struct Case
    {
        juce::MidiMessage message;
        const char* text;
    };
    for (const auto& c : { Case { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), "Note On: C4 vel 100" },
                           Case { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0), "Note Off: C#4" },
                           Case { juce::MidiMessage::noteOff (2, 69), "Note Off: A4" },
                           Case { juce::MidiMessage::controllerEvent (1, 7, 90), "CC #7 val 90" },
                           Case { juce::MidiMessage::pitchWheel (1, 8192), "Pitch Bend: 8192" },
                           Case { juce::MidiMessage::programChange (1, 5), "" },
                           Case { juce::MidiMessage::aftertouchChange (1, 60, 20), "" },
                           Case { juce::MidiMessage::midiClock(), "" } })
        EXPECT_EQ (MidiDeviceSettingsPanel::describeMessage (c.message), c.text);

    MidiLearnResult r;
    r.deviceId = "usb-Controller-0123456789abcdef";
    r.channel = 1;
    r.number = 7;
    r.isController = true;
    EXPECT_EQ (MidiDeviceSettingsPanel::describeLearnResult (r), "Learned: CC #7 Ch 1 from usb-Controller-01234");
}

TEST_F (MidiPanelFixture, TheMonitorLineAndMidiLearnFromAPlayedInput)
{
    ASSERT_TRUE (manager->enableInput ("hw:keys"));
    MidiDeviceSettingsPanel panel (*manager, &project);

    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::controllerEvent (1, 74, 64));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.monitorLabel.getText().isNotEmpty(); }));
    EXPECT_EQ (panel.monitorLabel.getText(), "CC #74 val 64");
    // Set to 15; the panel's own 10 Hz timer may already have ticked on a loaded machine.
    EXPECT_GT (panel.monitorCountdown, 0);
    EXPECT_LE (panel.monitorCountdown, 15);
    for (int i = 0; i < 15; ++i)
        panel.timerCallback();
    EXPECT_TRUE (panel.monitorLabel.getText().isEmpty()) << "gone 15 ticks after the last message";

    panel.learnButton.triggerClick();
    kavrodaw::test::pumpFor (20);
    EXPECT_TRUE (panel.learnButton.getToggleState());
    EXPECT_EQ (panel.learnStatusLabel.getText(), "Waiting for MIDI input...");
    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return ! panel.learnButton.getToggleState(); }));
    EXPECT_EQ (panel.learnStatusLabel.getText(), "Learned: Note #64 Ch 3 from hw:keys");

    // On then off before any message: nothing learnt, the line empty.
    panel.learnButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    panel.learnButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_FALSE (panel.learnButton.getToggleState());
    EXPECT_TRUE (panel.learnStatusLabel.getText().isEmpty());
}

TEST_F (MidiPanelFixture, AFailedInputIsUntickedAndTheStatusSaysWhy)
{
    ports->failing.add ("hw:pads");
    MidiDeviceSettingsPanel panel (*manager, &project);
    struct Case
    {
        size_t row;
        bool tick;
        bool shown;
        const char* status;
    };
    for (const auto& c : { Case { 1, true, false, "Could not open the input Pads" }, Case { 0, true, true, "Input enabled: Keys" },
                           Case { 0, false, false, "Input disabled: Keys" } })
    {
        SCOPED_TRACE (c.status);
        panel.inputRows[c.row].enableToggle->setToggleState (c.tick, juce::dontSendNotification);
        panel.inputRows[c.row].enableToggle->onClick();
        EXPECT_EQ (panel.inputRows[c.row].enableToggle->getToggleState(), c.shown);
        EXPECT_EQ (panel.statusLabel.getText(), c.status);
    }
    EXPECT_TRUE (AppSettings::getEnabledMidiInputs().isEmpty());
}

TEST_F (MidiPanelFixture, RoutingFollowsTracksByIdWhenTheyMove)
{
    MidiDeviceSettingsPanel panel (*manager, &project);
    EXPECT_EQ (items (*panel.inputRows[0].routingBox), "1:Armed Track|101:Lead|102:Piano");

    project.moveTrack (2, 0); // Piano, Audio, Lead: the boxes are rebuilt at once
    EXPECT_EQ (items (*panel.inputRows[0].routingBox), "1:Armed Track|100:Piano|102:Lead");
    panel.inputRows[0].routingBox->setSelectedId (102, juce::sendNotificationSync);
    EXPECT_EQ (manager->getInputRouting ("hw:keys"), midi->getId());

    panel.inputRows[1].routingBox->setSelectedId (100, juce::sendNotificationSync);
    EXPECT_EQ (manager->getInputRouting ("hw:pads"), inst->getId());
    EXPECT_EQ (panel.statusLabel.getText(), "Pads plays Piano");

    ASSERT_TRUE (project.removeTrack (inst->getId()));
    EXPECT_EQ (items (*panel.inputRows[0].routingBox), "1:Armed Track|101:Lead");
}

TEST_F (MidiPanelFixture, ClosingThePageWhileLearningLetsTheNextControlThrough)
{
    struct Recorder final : MidiDeviceListener
    {
        void midiMessageReceived (const juce::MidiMessage& m, const juce::String&) override
        {
            if (m.isController())
                ++controllers;
        }
        std::atomic<int> controllers { 0 };
    } recorder;

    ASSERT_TRUE (manager->enableInput ("hw:keys"));
    manager->addListener (&recorder);
    {
        MidiDeviceSettingsPanel panel (*manager, &project);
        panel.learnButton.triggerClick();
        kavrodaw::test::pumpPostedMessages();
        EXPECT_TRUE (manager->isLearning());
    }
    EXPECT_FALSE (manager->isLearning());
    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::controllerEvent (1, 7, 100));
    EXPECT_EQ (recorder.controllers.load(), 1);
    manager->removeListener (&recorder);
}

// With no MIDI output on the system the list was an empty gap: it says so and what to do, in
// full at 100 % and 150 % and in a narrow window, until a device is plugged in.
TEST_F (MidiPanelFixture, WithNoDeviceEachListSaysSoAndWhatToDo)
{
    ports->inputs.clear();
    ports->outputs.clear();
    manager->refreshDeviceList();
    const struct
    {
        float scale;
        int width;
    } cases[] = { { 1.0f, 880 }, { 1.0f, 480 }, { 1.5f, 880 }, { 1.5f, 480 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + " at " + juce::String (c.width) + " px");
        applyUiScale (c.scale);
        MidiDeviceSettingsPanel panel (*manager, &project);
        panel.setSize (c.width, 560);
        ASSERT_TRUE (panel.outputRows.empty());
        EXPECT_EQ (panel.noOutputsLabel.getText(),
                   "No MIDI output found. Connect a device or start a software synth, then press Refresh Devices to list it here.");
        EXPECT_TRUE (panel.noInputsLabel.getText().startsWith ("No MIDI input found."));
        for (const auto* note : { &panel.noInputsLabel, &panel.noOutputsLabel })
        {
            EXPECT_TRUE (note->isVisible());
            // The whole text, wrapped at the label's width, fits its height.
            const auto area = note->getBorderSize().subtractedFrom (note->getLocalBounds());
            juce::GlyphArrangement glyphs;
            glyphs.addJustifiedText (note->getFont(), note->getText(), 0.0f, 0.0f, (float) area.getWidth(), juce::Justification::topLeft);
            EXPECT_LE (glyphs.getBoundingBox (0, -1, true).getHeight(), (float) area.getHeight()) << note->getText();
        }
        EXPECT_GT (panel.noInputsLabel.getY(), panel.inputsHeading.getBottom() - 1);
        EXPECT_LT (panel.noInputsLabel.getBottom(), panel.outputsHeading.getY() + 1);
        EXPECT_GT (panel.noOutputsLabel.getY(), panel.outputsHeading.getBottom() - 1);
        EXPECT_LT (panel.noOutputsLabel.getBottom(), panel.learnButton.getY() + 1);
    }
    applyUiScale (1.0f);

    MidiDeviceSettingsPanel panel (*manager, &project);
    ports->outputs = { { "Synth", "hw:synth" } };
    manager->refreshDeviceList();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.outputRows.size() == 1; }));
    EXPECT_FALSE (panel.noOutputsLabel.isVisible());
    EXPECT_TRUE (panel.noInputsLabel.isVisible());
}

// MIDI Learn with no enabled input waited for ever under "Waiting for MIDI input...". It now says
// why it cannot learn and what to do, in a line shown whole; a learn whose last input goes away ends
// and says so.
TEST_F (MidiPanelFixture, MidiLearnWithoutAnEnabledInputSaysWhyAndEnds)
{
    const struct
    {
        const char* label;
        std::vector<MidiPortBackend::Port> inputs;
        const char* says;
        const char* whatToDo;
    } cases[] = {
        { "none connected", {}, "no MIDI input is connected", "press Refresh Devices" },
        { "none enabled", { { "Keys", "hw:keys" } }, "no MIDI input is enabled", "under MIDI Inputs" },
    };
    for (const auto& c : cases)
        for (const float scale : { 1.0f, 1.5f })
        {
            SCOPED_TRACE (juce::String (c.label) + " at " + juce::String (scale));
            ports->inputs = c.inputs;
            manager->refreshDeviceList();
            applyUiScale (scale);
            MidiDeviceSettingsPanel panel (*manager, &project);
            panel.setSize (470, 560);
            const auto refreshBefore = panel.refreshButton.getBounds();
            panel.learnButton.triggerClick();
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.learnStatusLabel.getText().isNotEmpty(); }));
            EXPECT_FALSE (manager->isLearning());
            EXPECT_FALSE (panel.learnButton.getToggleState());
            const auto& line = panel.learnStatusLabel;
            EXPECT_TRUE (line.getText().startsWith ("Cannot learn: ")) << line.getText();
            EXPECT_TRUE (line.getText().contains (c.says)) << line.getText();
            EXPECT_TRUE (line.getText().contains (c.whatToDo)) << line.getText();
            EXPECT_EQ (panel.refreshButton.getBounds(), refreshBefore) << "the line moves nothing";

            // Laid out as the label draws it, the line shows every character, beside the button.
            const auto area = line.getBorderSize().subtractedFrom (line.getLocalBounds()).toFloat();
            const auto font = line.getFont();
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (font, line.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), line.getJustificationType(),
                                  juce::jmax (1, (int) (area.getHeight() / font.getHeight())), line.getMinimumHorizontalScale());
            juce::String shown;
            for (int g = 0; g < glyphs.getNumGlyphs(); ++g)
                if (! glyphs.getGlyph (g).isWhitespace())
                    shown << juce::String::charToString (glyphs.getGlyph (g).getCharacter());
            EXPECT_EQ (shown, line.getText().removeCharacters (" "));
            EXPECT_GE (line.getX(), panel.learnButton.getRight());
            EXPECT_LE (line.getBottom(), panel.monitorLabel.getY());
        }
    applyUiScale (1.0f);

    // Enabled, it learns as before; the input disabled meanwhile, the learn ends at the next tick.
    ASSERT_TRUE (manager->enableInput ("hw:keys"));
    MidiDeviceSettingsPanel panel (*manager, &project);
    panel.learnButton.triggerClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return manager->isLearning(); }));
    EXPECT_EQ (panel.learnStatusLabel.getText(), "Waiting for MIDI input...");
    panel.timerCallback();
    EXPECT_TRUE (manager->isLearning()) << "an enabled input keeps it going";
    manager->disableInput ("hw:keys");
    panel.timerCallback();
    EXPECT_FALSE (manager->isLearning());
    EXPECT_FALSE (panel.learnButton.getToggleState());
    EXPECT_TRUE (panel.learnStatusLabel.getText().startsWith ("Learn stopped: no MIDI input is enabled")) << panel.learnStatusLabel.getText();
}

// Refresh Devices finding nothing looked as if it had not run: it now says what it found.
TEST_F (MidiPanelFixture, RefreshDevicesSaysWhatItFound)
{
    const struct
    {
        std::vector<MidiPortBackend::Port> inputs, outputs;
        const char* says;
    } cases[] = {
        { {}, {}, "No MIDI devices found." },
        { { { "Keys", "hw:keys" } }, { { "Synth", "hw:synth" }, { "Drum Machine", "hw:drums" } }, "Found 1 MIDI input and 2 MIDI outputs." },
        { { { "Keys", "hw:keys" }, { "Pads", "hw:pads" } }, {}, "Found 2 MIDI inputs and 0 MIDI outputs." },
    };
    MidiDeviceSettingsPanel panel (*manager, &project);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        ports->inputs = c.inputs;
        ports->outputs = c.outputs;
        panel.refreshButton.onClick();
        EXPECT_EQ (panel.statusLabel.getText(), c.says);
        EXPECT_EQ (panel.inputRows.size(), c.inputs.size());
        EXPECT_EQ (panel.outputRows.size(), c.outputs.size());
    }
}

TEST_F (MidiPanelFixture, UnpluggingADeviceRebuildsTheRows)
{
    MidiDeviceSettingsPanel panel (*manager, &project);
    ports->inputs.pop_back();
    manager->refreshDeviceList();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.inputRows.size() == 1; }));
    EXPECT_EQ (panel.inputRows[0].info.identifier, "hw:keys");
}
} // namespace

namespace
{
TEST_F (MidiPanelFixture, Screenshot)
{
    ASSERT_TRUE (manager->enableInput ("hw:keys"));
    manager->routeInputToTrack ("hw:keys", inst->getId());
    MidiDeviceSettingsPanel panel (*manager, &project);
    panel.outputRows[1].clockToggle->setToggleState (true, juce::dontSendNotification);
    panel.setSize (880, 560);
    manager->injectMidiMessage ("hw:keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&panel] { return panel.monitorLabel.getText().isNotEmpty(); }));

    const auto env = juce::SystemStats::getEnvironmentVariable ("KAVRO_MIXER_SHOTS", {});
    const auto folder = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    ASSERT_TRUE (kavrodaw::test::writePng (image, folder.getChildFile ("midi-device-settings.png")));
    EXPECT_EQ (image.getWidth(), 880);
}
} // namespace
