#pragma once

#include "model/Track.h"
#include "ui/tracks/MidiOutputProvider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::model
{
class ActionExecutor;
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::ui
{
/** The panel in a MIDI or instrument track's header that routes the track to an
    outside MIDI instrument: the "External MIDI" switch, the MIDI output (one of
    the enabled outputs) and the channel ("Omni" or 1 to 16). With no output
    enabled the box says so and opens the MIDI settings, as does "MIDI Settings..."
    under it where there is a row for it. Message thread only.
*/
class ExternalInstrumentPanel : public juce::Component
{
public:
    /** The output box: with no output to list, a click on it opens the MIDI settings
        (onClickWhileEmpty) where the list would show nothing. */
    class OutputBox final : public juce::ComboBox
    {
    public:
        std::function<void()> onClickWhileEmpty;
        void showPopup() override;
    };

    ExternalInstrumentPanel (model::Track& track, MidiOutputProvider* outputs);

    /** Called by the "MIDI Settings..." button. */
    std::function<void()> onOpenMidiSettings;
    /** Told after the panel changed the track (switch, device, channel) with no undo
        history to record it, so the owner can mark the project dirty and tell its listeners. */
    std::function<void()> onModelEdited;

    /** The song and the history that each switch, device or channel chosen is one step of;
        without both the panel sets the track straight and tells onModelEdited. */
    void setHistory (model::Project* project, model::ActionExecutor* executor);

    void setMidiDeviceManager (MidiOutputProvider* outputs);
    void rebuildDeviceList();
    void syncFromModel();

    static constexpr int omniItemId = 17;

    juce::ToggleButton& getExternalToggle() { return externalToggle; }
    juce::ComboBox& getDeviceComboBox() { return deviceComboBox; }
    juce::ComboBox& getChannelComboBox() { return channelComboBox; }
    juce::Label& getMidiOutLabel() { return midiOutLabel; }
    juce::Label& getChannelLabel() { return channelLabel; }
    juce::TextButton& getMidiSettingsButton() { return midiSettingsButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void fillDeviceList();
    void onToggleChanged();
    void onDeviceSelected();
    void onChannelSelected();
    void edited();

    void setOutput (const juce::String& device, int channel);
    /** Stores the output the user picked from the list, also the one shown while none is stored. */
    void chooseOutput (const juce::String& identifier);
    /** The stored output, or the only enabled one when none is stored. */
    juce::String outputInUse() const;

    model::Track& track;
    model::Project* project = nullptr;
    model::ActionExecutor* actionExecutor = nullptr;
    MidiOutputProvider* midiDeviceManager = nullptr;
    juce::ToggleButton externalToggle { "External MIDI" };
    OutputBox deviceComboBox;
    juce::ComboBox channelComboBox;
    juce::Label midiOutLabel { {}, "MIDI Out:" };
    juce::Label channelLabel { {}, "Ch:" };
    juce::TextButton midiSettingsButton { "MIDI Settings..." };
    bool syncingFromModel = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalInstrumentPanel)
};
} // namespace kavrodaw::ui
