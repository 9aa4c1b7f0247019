#include "ui/generation/GenerationSettingsDialog.h"

#include "app/AppSettings.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr int contentWidth = 460;
    constexpr int contentHeight = 340;

    class GenerationSettingsContent final : public juce::Component
    {
    public:
        explicit GenerationSettingsContent (std::function<void()> savedCallback) : onSaved (std::move (savedCallback))
        {
            info.setText ("Lyria 3 Clip generates ~30s audio clips. Lyria 3 Pro generates full-length songs (a couple of "
                          "minutes). Both need a Google AI Studio API key.",
                          juce::dontSendNotification);
            info.setFont (juce::Font ("Space Grotesk", 13.0f, juce::Font::plain));
            info.setJustificationType (juce::Justification::topLeft);

            modelLabel.setText ("Model", juce::dontSendNotification);
            modelLabel.setJustificationType (juce::Justification::centredLeft);
            model.addItem ("Lyria 3 Clip (~30s clip)", 1);
            model.addItem ("Lyria 3 Pro (full song)", 2);
            model.setSelectedId (AppSettings::getGeminiModelPresetIndex() == 1 ? 2 : 1, juce::dontSendNotification);
            model.setComponentID ("model");
            model.setTitle ("Model");

            keyLabel.setText ("Google API key", juce::dontSendNotification);
            keyLabel.setJustificationType (juce::Justification::centredLeft);
            key.setMultiLine (false);
            key.setPasswordCharacter ((juce::juce_wchar) 0x2022);
            key.setText (AppSettings::getGoogleGeminiApiKey(), juce::dontSendNotification);
            key.setComponentID ("apiKey");
            key.setTitle ("Google API key");

            tips.setText ("Prompt tips: describe genre, tempo, key, instruments, mood. Use [Verse], [Chorus], [Bridge] tags for "
                          "lyrics. For TTS: write the text you want spoken.",
                          juce::dontSendNotification);
            tips.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::plain));
            tips.setJustificationType (juce::Justification::topLeft);
            setThemeColour (tips, juce::Label::textColourId, &Theme::textMuted);

            save.setComponentID ("save");
            cancel.setComponentID ("cancel");
            save.onClick = [this] { saveAndClose(); };
            cancel.onClick = [this] { close(); };

            for (auto* child : std::initializer_list<juce::Component*> { &info, &modelLabel, &model, &keyLabel, &key, &tips, &save, &cancel })
                addAndMakeVisible (child);
            setSize (contentWidth, contentHeight);
        }

        void resized() override
        {
            auto area = getLocalBounds().reduced (10);
            const auto cut = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

            info.setBounds (cut (46));
            cut (6);
            auto row = cut (26);
            modelLabel.setBounds (row.removeFromLeft (110));
            model.setBounds (row);
            cut (8);
            row = cut (28);
            keyLabel.setBounds (row.removeFromLeft (110));
            key.setBounds (row);
            cut (10);
            tips.setBounds (cut (50));
            cut (10);
            row = cut (28);
            save.setBounds (row.removeFromLeft (100));
            row.removeFromLeft (8);
            cancel.setBounds (row.removeFromLeft (100));
        }

    private:
        static void warn (const juce::String& text)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Sample generation", text, "OK");
        }

        void saveAndClose()
        {
            if (model.getSelectedId() <= 0)
            {
                warn ("Choose a model preset.");
                return;
            }
            const auto trimmedKey = key.getText().trim();
            if (trimmedKey.isEmpty())
            {
                warn ("Enter your Google AI Studio API key.");
                return;
            }

            AppSettings::setGeminiModelPresetIndex (model.getSelectedId() - 1);
            AppSettings::setGoogleGeminiApiKey (trimmedKey);
            // The callback may outlive nothing here, but the dialog closes after it: keep a copy.
            if (auto callback = onSaved)
                callback();
            close();
        }

        void close()
        {
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        }

        std::function<void()> onSaved;
        juce::Label info, modelLabel, keyLabel, tips;
        juce::ComboBox model;
        juce::TextEditor key;
        juce::TextButton save { "Save" }, cancel { "Cancel" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationSettingsContent)
    };
} // namespace

void launchSampleGenerationModelSettingsDialog (juce::Component* parent, std::function<void()> onSaved)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "AI Sample Generation";
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.content.setOwned (new GenerationSettingsContent (std::move (onSaved))); // owned by the dialog
    options.componentToCentreAround = parent;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    options.launchAsync();
}
} // namespace kavrodaw::ui
