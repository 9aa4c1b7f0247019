#include "ui/settings/MidiDeviceSettingsPanel.h"

#include "app/AppSettings.h"
#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
bool containsIdentifier (const std::vector<MidiDeviceInfo>& devices, const juce::String& identifier)
{
    return std::any_of (devices.begin(), devices.end(), [&identifier] (const MidiDeviceInfo& d) { return d.identifier == identifier; });
}

juce::StringArray identifiersOf (const std::vector<MidiDeviceInfo>& devices)
{
    juce::StringArray ids;
    for (const auto& d : devices)
        ids.add (d.identifier);
    return ids;
}

void styleToggle (juce::ToggleButton& toggle, juce::Colour text)
{
    toggle.setColour (juce::ToggleButton::textColourId, text);
    setThemeColour (toggle, juce::ToggleButton::tickColourId, &Theme::accent);
}
} // namespace

MidiDeviceSettingsPanel::MidiDeviceSettingsPanel (MidiDeviceManager& m, model::Project* p) : manager (m), project (p)
{
    const auto& t = getTheme();
    for (auto* heading : { &inputsHeading, &outputsHeading })
    {
        heading->setFont (t.typography.heading);
        setThemeColour (*heading, juce::Label::textColourId, &Theme::textPrimary);
    }
    inputsHeading.setText ("MIDI Inputs", juce::dontSendNotification);
    outputsHeading.setText ("MIDI Outputs", juce::dontSendNotification);
    for (auto* line : { &learnStatusLabel, &monitorLabel })
    {
        line->setFont (t.typography.small);
        setThemeColour (*line, juce::Label::textColourId, &Theme::textSecondary);
    }
    monitorLabel.setText ({}, juce::dontSendNotification);
    noInputsLabel.setText ("No MIDI input found. Connect a device, then press Refresh Devices to list it here.",
                           juce::dontSendNotification);
    noOutputsLabel.setText ("No MIDI output found. Connect a device or start a software synth, then press Refresh Devices to list it here.",
                            juce::dontSendNotification);
    for (auto* note : { &noInputsLabel, &noOutputsLabel })
    {
        note->setFont (t.typography.small);
        note->setJustificationType (juce::Justification::topLeft);
        setThemeColour (*note, juce::Label::textColourId, &Theme::textSecondary);
        addChildComponent (*note);
    }
    statusLabel.setFont (t.typography.small);
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textSecondary);

    for (auto* button : { &learnButton, &refreshButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::buttonBase);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
    }
    setThemeColour (learnButton, juce::TextButton::buttonOnColourId, &Theme::accent, 0.3f);
    setThemeColour (learnButton, juce::TextButton::textColourOnId, &Theme::accent);
    learnButton.setClickingTogglesState (true);
    learnButton.onClick = [this]
    {
        if (learnButton.getToggleState())
        {
            // Learn hears only enabled inputs: without one it would wait for ever.
            if (const auto why = whyLearnCannotHear(); why.isNotEmpty())
            {
                learnButton.setToggleState (false, juce::dontSendNotification);
                showLearnStatus ("Cannot learn: " + why);
                return;
            }
            showLearnStatus ("Waiting for MIDI input...");
            juce::Component::SafePointer<MidiDeviceSettingsPanel> safe (this);
            // Called once on a MIDI input thread: the result is copied and shown on the message thread.
            manager.startMidiLearn ([safe] (const MidiLearnResult& result)
            {
                juce::MessageManager::callAsync ([safe, result]
                {
                    if (auto* panel = safe.getComponent())
                    {
                        panel->showLearnStatus (describeLearnResult (result));
                        panel->learnButton.setToggleState (false, juce::dontSendNotification);
                    }
                });
            });
        }
        else
        {
            manager.stopMidiLearn();
            showLearnStatus ({});
        }
    };
    refreshButton.onClick = [this]
    {
        manager.refreshDeviceList();
        rebuildInputList();
        rebuildOutputList();
        setStatus (describeDevicesFound (manager.getAvailableInputDevices().size(), manager.getAvailableOutputDevices().size()), false);
    };

    for (auto* c : std::initializer_list<juce::Component*> { &inputsHeading, &outputsHeading, &learnStatusLabel, &monitorLabel, &learnButton,
                                                             &refreshButton, &statusLabel })
        addAndMakeVisible (*c);

    // Made here, before any device thread can call in: those calls only copy it.
    self = this;
    manager.addListener (this);
    if (project != nullptr)
        project->addChangeListener (this);
    rebuildInputList();
    rebuildOutputList();
    startTimerHz (10);
}

MidiDeviceSettingsPanel::~MidiDeviceSettingsPanel()
{
    stopTimer();
    // A learn this page started would otherwise swallow the next control once the page is gone.
    if (learnButton.getToggleState())
        manager.stopMidiLearn();
    if (project != nullptr)
        project->removeChangeListener (this);
    manager.removeListener (this);
}

void MidiDeviceSettingsPanel::setStatus (const juce::String& text, bool failed)
{
    setThemeColour (statusLabel, juce::Label::textColourId, failed ? &Theme::error : &Theme::textSecondary);
    statusLabel.setText (text, juce::dontSendNotification);
}

juce::String MidiDeviceSettingsPanel::describeDevicesFound (size_t inputs, size_t outputs)
{
    if (inputs == 0 && outputs == 0)
        return "No MIDI devices found.";
    const auto count = [] (size_t n, const char* kind) { return juce::String ((int) n) + " MIDI " + kind + (n == 1 ? "" : "s"); };
    return "Found " + count (inputs, "input") + " and " + count (outputs, "output") + ".";
}

juce::String MidiDeviceSettingsPanel::whyLearnCannotHear() const
{
    if (! manager.getActiveInputs().empty())
        return {};
    if (manager.getAvailableInputDevices().empty())
        return "no MIDI input is connected. Connect one, then press Refresh Devices.";
    return "no MIDI input is enabled. Tick one under MIDI Inputs above.";
}

void MidiDeviceSettingsPanel::showLearnStatus (const juce::String& text)
{
    learnStatusLabel.setText (text, juce::dontSendNotification);
}

juce::String MidiDeviceSettingsPanel::describeRoutableTracks() const
{
    juce::String text;
    if (project != nullptr)
        for (const auto& track : project->getTracks())
            if (track->isInstrumentTrack() || track->isMidiTrack())
                text << track->getId().toString() << ":" << track->getName() << "\n";
    return text;
}

void MidiDeviceSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only a change of the routable tracks (added, removed, moved, renamed) rebuilds the boxes.
    if (describeRoutableTracks() != routableTracks)
        rebuildInputList();
}

//==============================================================================
void MidiDeviceSettingsPanel::rebuildInputList()
{
    for (auto& row : inputRows)
    {
        removeChildComponent (row.enableToggle.get());
        removeChildComponent (row.routingBox.get());
    }
    inputRows.clear();

    const auto available = manager.getAvailableInputDevices();
    const auto active = manager.getActiveInputs();
    const auto& t = getTheme();

    for (const auto& device : available)
    {
        InputRow row;
        row.info = device;
        const auto id = device.identifier;

        row.enableToggle = std::make_unique<juce::ToggleButton> (device.name);
        styleToggle (*row.enableToggle, t.textPrimary);
        row.enableToggle->setToggleState (containsIdentifier (active, id), juce::dontSendNotification);
        row.enableToggle->onClick = [this, id, name = device.name]
        {
            for (auto& r : inputRows)
                if (r.info.identifier == id)
                {
                    const bool wanted = r.enableToggle->getToggleState();
                    if (wanted)
                        (void) manager.enableInput (id);
                    else
                        manager.disableInput (id);
                    // The tick shows what the manager really has open.
                    const bool open = containsIdentifier (manager.getActiveInputs(), id);
                    r.enableToggle->setToggleState (open, juce::dontSendNotification);
                    setStatus (open == wanted ? (open ? "Input enabled: " : "Input disabled: ") + name
                                              : (wanted ? "Could not open the input " : "Could not close the input ") + name,
                               open != wanted);
                    break;
                }
            saveMidiDeviceSettings();
        };

        row.routingBox = std::make_unique<juce::ComboBox>();
        setThemeColour (*row.routingBox, juce::ComboBox::backgroundColourId, &Theme::buttonBase);
        setThemeColour (*row.routingBox, juce::ComboBox::textColourId, &Theme::textPrimary);
        setThemeColour (*row.routingBox, juce::ComboBox::outlineColourId, &Theme::border);
        row.routingBox->addItem ("Armed Track", armedTrackId);
        if (project != nullptr)
        {
            const auto& tracks = project->getTracks();
            for (size_t i = 0; i < tracks.size(); ++i)
                if (tracks[i]->isInstrumentTrack() || tracks[i]->isMidiTrack())
                {
                    row.routingBox->addItem (tracks[i]->getName(), firstTrackId + (int) i);
                    row.routingTargets[firstTrackId + (int) i] = tracks[i]->getId();
                }
        }

        int selected = armedTrackId;
        if (! manager.isRoutedToArmedTrack (id) && project != nullptr)
        {
            const auto target = manager.getInputRouting (id);
            if (! target.isNull())
            {
                selected = 0;
                const auto& tracks = project->getTracks();
                for (size_t i = 0; i < tracks.size(); ++i)
                    if (tracks[i]->getId() == target && (tracks[i]->isInstrumentTrack() || tracks[i]->isMidiTrack()))
                    {
                        selected = firstTrackId + (int) i;
                        break;
                    }
            }
        }
        if (selected != 0)
            row.routingBox->setSelectedId (selected, juce::dontSendNotification);

        row.routingBox->onChange = [this, id]
        {
            for (auto& r : inputRows)
                if (r.info.identifier == id)
                {
                    const auto choice = r.routingBox->getSelectedId();
                    if (choice == armedTrackId)
                    {
                        manager.routeInputToArmedTrack (id);
                    }
                    else if (const auto target = r.routingTargets.find (choice); target != r.routingTargets.end() && project != nullptr)
                    {
                        // The item names its track by id: a track moved since the box was built is still the one chosen.
                        const auto* track = project->getTrack (target->second);
                        if (track != nullptr && (track->isInstrumentTrack() || track->isMidiTrack()))
                        {
                            manager.routeInputToTrack (id, target->second);
                            setStatus (r.info.name + " plays " + track->getName(), false);
                        }
                        else
                        {
                            setStatus ("That track is no longer in the project; " + r.info.name + " is routed as before", true);
                        }
                    }
                    break;
                }
        };

        addAndMakeVisible (*row.enableToggle);
        addAndMakeVisible (*row.routingBox);
        inputRows.push_back (std::move (row));
    }
    noInputsLabel.setVisible (inputRows.empty());
    routableTracks = describeRoutableTracks();
    resized();
    repaint();
}

void MidiDeviceSettingsPanel::rebuildOutputList()
{
    const auto clockOutputs = AppSettings::getClockEnabledMidiOutputs();
    const auto available = manager.getAvailableOutputDevices();
    const auto active = manager.getActiveOutputs();

    for (auto& row : outputRows)
    {
        removeChildComponent (row.enableToggle.get());
        removeChildComponent (row.clockToggle.get());
    }
    outputRows.clear();

    const auto& t = getTheme();
    for (const auto& device : available)
    {
        OutputRow row;
        row.info = device;
        const auto id = device.identifier;

        row.enableToggle = std::make_unique<juce::ToggleButton> (device.name);
        styleToggle (*row.enableToggle, t.textPrimary);
        row.enableToggle->setToggleState (containsIdentifier (active, id), juce::dontSendNotification);
        auto* enable = row.enableToggle.get();
        row.enableToggle->onClick = [this, id, enable, name = device.name]
        {
            const bool wanted = enable->getToggleState();
            if (wanted)
                (void) manager.enableOutput (id);
            else
                manager.disableOutput (id);
            const bool open = containsIdentifier (manager.getActiveOutputs(), id);
            enable->setToggleState (open, juce::dontSendNotification);
            setStatus (open == wanted ? (open ? "Output enabled: " : "Output disabled: ") + name
                                      : (wanted ? "Could not open the output " : "Could not close the output ") + name,
                       open != wanted);
            saveMidiDeviceSettings();
        };

        row.clockToggle = std::make_unique<juce::ToggleButton> ("Clock");
        styleToggle (*row.clockToggle, t.textSecondary);
        row.clockToggle->setToggleState (clockOutputs.contains (id), juce::dontSendNotification);
        auto* clock = row.clockToggle.get();
        row.clockToggle->onClick = [this, id, clock]
        {
            manager.sendMidiClock (id, clock->getToggleState());
            saveMidiDeviceSettings();
        };

        addAndMakeVisible (*row.enableToggle);
        addAndMakeVisible (*row.clockToggle);
        outputRows.push_back (std::move (row));
    }
    noOutputsLabel.setVisible (outputRows.empty());
    resized();
    repaint();
}

void MidiDeviceSettingsPanel::saveMidiDeviceSettings()
{
    AppSettings::setEnabledMidiInputs (identifiersOf (manager.getActiveInputs()));
    AppSettings::setEnabledMidiOutputs (identifiersOf (manager.getActiveOutputs()));
    juce::StringArray clocks;
    for (const auto& row : outputRows)
        if (row.clockToggle->getToggleState())
            clocks.add (row.info.identifier);
    AppSettings::setClockEnabledMidiOutputs (clocks);
}

//==============================================================================
juce::String MidiDeviceSettingsPanel::describeMessage (const juce::MidiMessage& m)
{
    if (m.isNoteOn())
        return "Note On: " + juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 4) + " vel " + juce::String (m.getVelocity());
    if (m.isNoteOff (true))
        return "Note Off: " + juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 4);
    if (m.isController())
        return "CC #" + juce::String (m.getControllerNumber()) + " val " + juce::String (m.getControllerValue());
    if (m.isPitchWheel())
        return "Pitch Bend: " + juce::String (m.getPitchWheelValue());
    return {};
}

juce::String MidiDeviceSettingsPanel::describeLearnResult (const MidiLearnResult& r)
{
    return "Learned: " + juce::String (r.isController ? "CC" : "Note") + " #" + juce::String (r.number) + " Ch " + juce::String (r.channel) + " from "
           + r.deviceId.substring (0, 20);
}

void MidiDeviceSettingsPanel::showMonitorText (const juce::String& text)
{
    monitorLabel.setText (text, juce::dontSendNotification);
    monitorCountdown = 15;
}

void MidiDeviceSettingsPanel::midiMessageReceived (const juce::MidiMessage& message, const juce::String&)
{
    // A MIDI input thread: format, then hand the text to the message thread.
    auto text = describeMessage (message);
    if (text.isEmpty())
        return;
    juce::MessageManager::callAsync ([safe = self, text = std::move (text)]
    {
        if (auto* panel = safe.getComponent())
            panel->showMonitorText (text);
    });
}

void MidiDeviceSettingsPanel::postDeviceListRebuild()
{
    juce::MessageManager::callAsync ([safe = self]
    {
        if (auto* panel = safe.getComponent())
        {
            panel->rebuildInputList();
            panel->rebuildOutputList();
        }
    });
}

void MidiDeviceSettingsPanel::midiDeviceConnected (const juce::String&)
{
    postDeviceListRebuild();
}

void MidiDeviceSettingsPanel::midiDeviceDisconnected (const juce::String&)
{
    postDeviceListRebuild();
}

void MidiDeviceSettingsPanel::timerCallback()
{
    if (monitorCountdown > 0 && --monitorCountdown == 0)
        monitorLabel.setText ({}, juce::dontSendNotification);

    // A learn whose last enabled input is disabled or unplugged would hear nothing more: it ends here.
    if (learnButton.getToggleState())
        if (const auto why = whyLearnCannotHear(); why.isNotEmpty())
        {
            manager.stopMidiLearn();
            learnButton.setToggleState (false, juce::dontSendNotification);
            showLearnStatus ("Learn stopped: " + why);
        }
}

//==============================================================================
void MidiDeviceSettingsPanel::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    g.fillAll (t.windowBackground);
    // The rule between the inputs and the outputs, wherever the inputs' rows end.
    g.setColour (t.border);
    g.fillRect (10, outputsHeading.getY() - 7, juce::jmax (0, getWidth() - 20), 1);
}

void MidiDeviceSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (16);
    auto take = [&area] (int height)
    {
        return area.removeFromTop (juce::jmin (height, area.getHeight()));
    };
    auto gap = [&area] (int height) { area.removeFromTop (juce::jmin (height, area.getHeight())); };
    // Room for three lines of the note's font, which it takes in a narrow window at 150 %.
    const auto noteHeight = juce::roundToInt (std::ceil (3.0f * noOutputsLabel.getFont().getHeight())) + 8;

    inputsHeading.setBounds (take (22));
    gap (4);
    for (auto& row : inputRows)
    {
        auto strip = take (28);
        row.enableToggle->setBounds (strip.removeFromLeft (strip.getWidth() / 2));
        row.routingBox->setBounds (strip.reduced (2));
        gap (2);
    }
    if (inputRows.empty())
        noInputsLabel.setBounds (take (noteHeight));

    gap (12);
    outputsHeading.setBounds (take (22));
    gap (4);
    for (auto& row : outputRows)
    {
        auto strip = take (28);
        row.enableToggle->setBounds (strip.removeFromLeft ((2 * strip.getWidth()) / 3));
        row.clockToggle->setBounds (strip.reduced (2));
        gap (2);
    }
    if (outputRows.empty())
        noOutputsLabel.setBounds (take (noteHeight));

    gap (12);
    // Two lines of the learn line's font beside the button, kept whether it says anything or not,
    // so that what it says moves nothing under the pointer.
    const auto learnFont = learnStatusLabel.getFont();
    const int learnLines = (int) std::ceil (2.0f * learnFont.getHeight()) + learnStatusLabel.getBorderSize().getTopAndBottom() + 2;
    auto learnStrip = take (juce::jmax (28, learnLines));
    learnButton.setBounds (learnStrip.removeFromLeft (juce::jmin (120, learnStrip.getWidth())).removeFromTop (28));
    learnStrip.removeFromLeft (juce::jmin (8, learnStrip.getWidth()));
    learnStatusLabel.setBounds (learnStrip);
    gap (4);
    monitorLabel.setBounds (take (18));
    gap (4);
    statusLabel.setBounds (take (18));
    gap (12);
    auto refreshStrip = take (28);
    refreshButton.setBounds (refreshStrip.removeFromLeft (juce::jmin (140, refreshStrip.getWidth())));
}
} // namespace kavrodaw::ui
