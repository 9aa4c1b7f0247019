#include "app/AppSettings.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"
#include "ui/generation/GenerationSettingsDialog.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
    juce::DialogWindow* findDialog()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dialog->getName() == "AI Sample Generation")
                    return dialog;
        return nullptr;
    }

    juce::AlertWindow* findAlert()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    }

    /** The dialog as the user finds it: launched, on screen, with its controls. */
    struct OpenDialog
    {
        OpenDialog (std::function<void()> onSaved)
        {
            launchSampleGenerationModelSettingsDialog (nullptr, std::move (onSaved));
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([] { return findDialog() != nullptr; }, 20000));
            window = findDialog();
            content = window != nullptr ? window->getContentComponent() : nullptr;
        }

        template <typename T>
        T* control (const char* id) const
        {
            return content != nullptr ? dynamic_cast<T*> (content->findChildWithID (id)) : nullptr;
        }

        juce::DialogWindow* window = nullptr;
        juce::Component* content = nullptr;
    };

    void closeAlerts()
    {
        while (auto* alert = findAlert())
        {
            alert->exitModalState (0);
            kavrodaw::test::pumpFor (50);
        }
    }
} // namespace

TEST (GenerationSettingsDialog, ShowsTheStoredChoiceAndRefusesABlankKey)
{
    kavrodaw::test::TempAppData appData;
    AppSettings::setGeminiModelPresetIndex (1);
    AppSettings::setGoogleGeminiApiKey ("stored-key");
    int saved = 0;
    OpenDialog dialog ([&saved] { ++saved; });
    ASSERT_NE (dialog.content, nullptr);
    EXPECT_GE (dialog.content->getWidth(), 460);
    EXPECT_GE (dialog.content->getHeight(), 340) << "a display without a window manager may add its own frame";

    auto* model = dialog.control<juce::ComboBox> ("model");
    auto* key = dialog.control<juce::TextEditor> ("apiKey");
    ASSERT_TRUE (model != nullptr && key != nullptr);
    EXPECT_EQ (model->getSelectedId(), 2);
    EXPECT_EQ (model->getItemText (0), "Lyria 3 Clip (~30s clip)");
    EXPECT_EQ (key->getText(), "stored-key");
    EXPECT_EQ (key->getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    EXPECT_TRUE (kavrodaw::test::writePng (dialog.window->createComponentSnapshot (dialog.window->getLocalBounds()),
                                           kavrodaw::test::shotsFolderFrom ("KAVRO_SHOTS_DIR", "kavro_generation_shots")
                                               .getChildFile ("generation_settings_dialog.png")));

    key->setText ("    ");
    dialog.control<juce::Button> ("save")->triggerClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([] { return findAlert() != nullptr; }, 20000));
    EXPECT_EQ (findAlert()->getDescription(), "Sample generation. Enter your Google AI Studio API key.");
    closeAlerts();
    EXPECT_NE (findDialog(), nullptr) << "the dialog stays open";
    EXPECT_EQ (AppSettings::getGoogleGeminiApiKey(), "stored-key");
    EXPECT_EQ (saved, 0);

    key->setText ("another-key");
    model->setSelectedId (1);
    dialog.control<juce::Button> ("cancel")->triggerClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([] { return findDialog() == nullptr; }, 20000));
    EXPECT_EQ (AppSettings::getGoogleGeminiApiKey(), "stored-key") << "Cancel stores nothing";
    EXPECT_EQ (AppSettings::getGeminiModelPresetIndex(), 1);
    EXPECT_EQ (saved, 0);
}

TEST (GenerationSettingsDialog, SaveStoresTheTrimmedKeyAndThePresetThenCloses)
{
    kavrodaw::test::TempAppData appData;
    int saved = 0;
    OpenDialog dialog ([&saved] { ++saved; });
    ASSERT_NE (dialog.content, nullptr);
    EXPECT_EQ (dialog.control<juce::ComboBox> ("model")->getSelectedId(), 1);

    dialog.control<juce::TextEditor> ("apiKey")->setText ("  fresh-key  ");
    dialog.control<juce::ComboBox> ("model")->setSelectedId (2);
    dialog.control<juce::Button> ("save")->triggerClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([] { return findDialog() == nullptr; }, 20000));
    EXPECT_EQ (saved, 1);
    EXPECT_EQ (AppSettings::getGoogleGeminiApiKey(), "fresh-key");
    EXPECT_EQ (AppSettings::getGeminiModelPresetIndex(), 1);
    EXPECT_FALSE (appData.getKavroFolder().getChildFile ("settings.json").loadFileAsString().contains ("fresh-key"))
        << "the key is a secret, not a setting";
}
} // namespace kavrodaw::ui
