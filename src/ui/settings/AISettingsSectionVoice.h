#pragma once

#include "ui/settings/AISettingsSection.h"

namespace kavrodaw::ui
{
/** The "Voice" section: the voice assistant's switch, its wake word, the
    random-voice choice and the text-to-speech voice, picked from the list of
    the eleven known voices.
*/
class AISettingsSectionVoice final : public AISettingsSection
{
public:
    AISettingsSectionVoice();
    ~AISettingsSectionVoice() override;

    void applySettings (AISettingsSnapshot& values) override;
    void refreshFromSettings() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Makes a row from 0 to 10 the chosen voice and repaints the list; other indices are ignored. */
    void onVoiceSelected (int index);

    /** The list of voices; its own model. Painting follows the section's chosen voice. */
    class VoiceListBox final : public juce::ListBox,
                               private juce::ListBoxModel
    {
    public:
        explicit VoiceListBox (AISettingsSectionVoice& owner);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;

        AISettingsSectionVoice& owner;
        int hoveredRow = -1;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceListBox)
    };

    juce::ToggleButton enableToggle { "Voice Assistant" };
    juce::TextEditor wakeWordEditor;
    std::unique_ptr<VoiceListBox> voiceList;
    juce::ToggleButton randomVoiceToggle { "Random voice" };
    juce::Label wakeWordLabel, voiceLabel;
    int selectedVoiceIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AISettingsSectionVoice)
};
} // namespace kavrodaw::ui
