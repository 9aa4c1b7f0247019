#pragma once

#include "engine/midi/MidiDeviceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace kavrodaw::model
{
class Project;
}

namespace kavrodaw::ui
{
/** The "MIDI Devices" settings page: switches system MIDI inputs and outputs on
    and off, routes each input to the armed tracks or one MIDI or instrument
    track, switches MIDI clock per output, tries out MIDI learn (which says why
    it cannot while no input is enabled, and ends when the last one goes) and
    shows the last incoming message for about 1.5 s. Refresh Devices says what
    it found.

    A view over the engine's MIDI device manager; the enabled devices and clock
    outputs are written to the settings after every click, and after every
    enable or disable the row shows what the manager really has open, with a
    one-line status. Routing choices name tracks by id, so they survive moved
    tracks; the boxes are rebuilt when the project's tracks change. Calls from
    MIDI threads only copy what they need and post it to the message thread.
*/
class MidiDeviceSettingsPanel : public juce::Component,
                                private juce::Timer,
                                private juce::ChangeListener,
                                public MidiDeviceListener
{
public:
    MidiDeviceSettingsPanel (MidiDeviceManager& manager, model::Project* project);
    ~MidiDeviceSettingsPanel() override;

    void rebuildInputList();
    void rebuildOutputList();
    void saveMidiDeviceSettings();

    /** The monitor line's text for a message; empty for messages it does not show. */
    static juce::String describeMessage (const juce::MidiMessage& message);

    /** The learn status line for a result. */
    static juce::String describeLearnResult (const MidiLearnResult& result);

    /** What Refresh Devices says it found. */
    static juce::String describeDevicesFound (size_t inputs, size_t outputs);

    void paint (juce::Graphics&) override;
    void resized() override;

    void midiMessageReceived (const juce::MidiMessage& message, const juce::String& deviceId) override;
    void midiDeviceConnected (const juce::String& deviceId) override;
    void midiDeviceDisconnected (const juce::String& deviceId) override;

    struct InputRow
    {
        MidiDeviceInfo info;
        std::unique_ptr<juce::ToggleButton> enableToggle;
        std::unique_ptr<juce::ComboBox> routingBox;
        /** The track each routing item names, by item id. */
        std::map<int, juce::Uuid> routingTargets;
    };

    struct OutputRow
    {
        MidiDeviceInfo info;
        std::unique_ptr<juce::ToggleButton> enableToggle;
        std::unique_ptr<juce::ToggleButton> clockToggle;
    };

    //==============================================================================
    MidiDeviceManager& manager;
    model::Project* project = nullptr;
    juce::Label inputsHeading, outputsHeading;
    juce::Label learnStatusLabel, monitorLabel;
    /** Said in a list's place while the system has no device of its kind. */
    juce::Label noInputsLabel, noOutputsLabel;
    /** The outcome of the last enable, disable or routing choice. */
    juce::Label statusLabel;
    std::vector<InputRow> inputRows;
    std::vector<OutputRow> outputRows;
    juce::TextButton learnButton { "MIDI Learn" };
    juce::TextButton refreshButton { "Refresh Devices" };
    int monitorCountdown = 0;

    static constexpr int armedTrackId = 1;
    static constexpr int firstTrackId = 100;

    /** The 10 Hz count-down of the monitor line. */
    void timerCallback() override;

private:
    /** The panel's own weak pointer, made on the message thread; calls from MIDI
        threads copy it rather than create one, which is not safe off that thread. */
    juce::Component::SafePointer<MidiDeviceSettingsPanel> self;

    void postDeviceListRebuild();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** The routable tracks (MIDI and instrument), by id and name in order. */
    juce::String describeRoutableTracks() const;
    void setStatus (const juce::String& text, bool failed);
    /** Why a learn would hear nothing (no input connected, or none enabled) and what to do; empty when it can hear. */
    juce::String whyLearnCannotHear() const;
    void showLearnStatus (const juce::String& text);
    juce::String routableTracks;
    void showMonitorText (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceSettingsPanel)
};
} // namespace kavrodaw::ui
