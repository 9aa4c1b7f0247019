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
    result. A line under the buttons, its room kept from the start, says what
    the last Learn or Apply Profile did, or why it could not (no input, or one
    that is not enabled, to learn from). Text and spacing follow the UI scale;
    the page draws with fixed colours, not the theme.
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

    /** What the page last said about Learn, Apply Profile or Clear; empty when it has nothing to say. */
    const juce::String& getStatusText() const noexcept { return statusText; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Re-reads the inputs and rebuilds the device box when they changed; ends a learn
        whose input has been disabled or unplugged, saying so. */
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
    int rowPitch = 28; // at the UI scale, and taller while each row shows its binding under its name
    /** The status line between the buttons and the list: its text, wrapped, in a view that
        clips it to its room and scrolls where it is longer. */
    struct StatusLine final : public juce::Component
    {
        juce::TextLayout layout;
        void paint (juce::Graphics& g) override { layout.draw (g, getLocalBounds().toFloat()); }
    };
    juce::Viewport statusView;
    StatusLine statusLine;

private:
    /** Asks the device manager for one learn result, handled on the message thread. */
    void listenForLearnResult();
    void handleLearnResult (const MidiLearnResult& result);
    void layoutPage();
    void layoutRows();
    /** The width a combo box needs to show its longest item in one line. */
    int widestChoiceWidth (juce::ComboBox& box);
    void refreshAllRows();
    /** Shows a line under the buttons (empty hides it); a problem is drawn as a warning. */
    void showStatus (const juce::String& text, bool isProblem);
    /** The name of the input chosen in the device box; empty without one. */
    juce::String currentDeviceName() const;
    bool isInputOpen (const juce::String& identifier) const;

    juce::String statusText;
    bool statusIsProblem = false;
    int statusHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlSurfaceSettingsPanel)
};
} // namespace kavrodaw::ui
