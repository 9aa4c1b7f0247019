#pragma once

#include "engine/midi/MidiDeviceManager.h"
#include "engine/midi/MidiMappingStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** The "Control Surface" settings page: for the MIDI input chosen at the top it
    lists every mappable action with its current binding, learns a binding from
    the next control moved on that input, clears one or all bindings and applies
    a built-in device profile.

    A view over the engine's MIDI device manager (device list, learn) and the
    control-surface mapping store (which saves the assignments itself). The
    learn callback runs on a MIDI input thread and only copies and posts its
    result. The page draws with fixed colours, not the theme.
*/
class ControlSurfaceSettingsPanel : public juce::Component,
                                   private juce::Timer
{
public:
    ControlSurfaceSettingsPanel (MidiDeviceManager& manager, control::MidiMappingStore& store);
    ~ControlSurfaceSettingsPanel() override;

    /** The identifier of the input chosen in the device box; empty without one. */
    juce::String currentDeviceId() const;

    void rebuildDeviceDropdown();
    void rebuildProfileDropdown();
    void rebuildRows();
    void refreshRow (int rowIndex);
    void startLearnFor (int rowIndex);
    void cancelLearn();
    void clearBinding (int rowIndex);
    void applyCurrentProfile();
    void resetAllBindings();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Re-reads the inputs and rebuilds the device box when they changed. */
    void timerCallback() override;

    struct RowEntry
    {
        control::ControlSurfaceAction action = control::ControlSurfaceAction::none;
        int trackIndex = -1;
        std::unique_ptr<juce::Label> actionLabel;
        std::unique_ptr<juce::Label> bindingLabel;
        std::unique_ptr<juce::TextButton> learnButton;
        std::unique_ptr<juce::TextButton> clearButton;
    };

    struct UiRowSpec
    {
        control::ControlSurfaceAction action;
        int trackIndex;
        const char* block;
    };

    /** Every row of the page in display order. */
    static std::vector<UiRowSpec> buildUiRows();

    /** The action label of a row: the action's name, plus " #n" for a per-track row. */
    static juce::String rowLabelFor (const UiRowSpec& spec);

    //==============================================================================
    MidiDeviceManager& manager;
    control::MidiMappingStore& store;
    int storeListenerId = 0;
    juce::Label titleLabel;
    juce::Label deviceLabel { {}, "Device:" };
    juce::ComboBox deviceBox;
    juce::StringArray deviceBoxIds; // the input identifiers of the device box's items, in item order
    juce::Label profileLabel { {}, "Profile:" };
    juce::ComboBox profileBox;
    juce::TextButton applyProfileButton { "Apply Profile" };
    juce::TextButton clearAllButton { "Clear All" };
    juce::TextButton cancelLearnButton { "Cancel Learn" };
    juce::Viewport viewport;
    juce::Component content;
    std::vector<RowEntry> rows;
    int learningRow = -1;

    static constexpr int rowPitch = 28;

private:
    /** Asks the device manager for one learn result, handled on the message thread. */
    void listenForLearnResult();
    void handleLearnResult (const MidiLearnResult& result);
    void layoutRows();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlSurfaceSettingsPanel)
};
} // namespace kavrodaw::ui
