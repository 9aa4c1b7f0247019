#include "ui/settings/AISettingsPanel.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/FeatureFlags.h"
#include "app/Logger.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/settings/AISettingsSectionAdvanced.h"
#include "ui/settings/AISettingsSectionAssistant.h"
#include "ui/settings/AISettingsSectionGeneration.h"
#include "ui/settings/AISettingsSectionTranscription.h"
#include "ui/settings/AISettingsSectionVoice.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::ui;

namespace
{
struct LogLines
{
    LogLines() { Logger::setSink ([l = lines] (const juce::String& line) { l->add (line); }); }
    ~LogLines() { Logger::setSink ({}); }
    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
};

struct AISettingsFixture : public ::testing::Test
{
    AISettingsFixture()
    {
        resetTheme();
        FeatureFlags::instance().loadOverrides();
    }

    ~AISettingsFixture() override { closeDialogs(); }

    /** What the two files hold now, byte for byte ("" for a missing file). */
    juce::String stored() const
    {
        juce::MemoryBlock settings, secrets;
        (void) AppSettings::getSettingsFile().loadFileAsData (settings);
        (void) appData.getKavroFolder().getChildFile ("secrets.json").loadFileAsData (secrets);
        return settings.toBase64Encoding() + "|" + secrets.toBase64Encoding();
    }

    static juce::DialogWindow* findDialog (const juce::String& title)
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dialog->getName() == title)
                    return dialog;
        return nullptr;
    }

    static int countDialogs (const juce::String& title)
    {
        int n = 0;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                n += dialog->getName() == title ? 1 : 0;
        return n;
    }

    static void closeDialogs()
    {
        while (auto* dialog = findDialog ("AI Settings"))
        {
            dialog->exitModalState (0);
            delete dialog;
        }
    }

    /** A user's keystrokes: the field's text replaced as typing would, its change message delivered. */
    static void type (juce::TextEditor& editor, const juce::String& text)
    {
        editor.setText (text, true);
        kavrodaw::test::pumpPostedMessages();
    }

    kavrodaw::test::TempAppData appData;
};

TEST_F (AISettingsFixture, CancelAndAnUnchangedSaveStoreNothing)
{
    AppSettings::setValue ("aiProvider", "OpenAI");
    AppSettings::setValue ("voiceAssistantVoice", "zz_unknown");
    AppSettings::setValue ("voiceAssistantWakeWord", "");
    AppSettings::setValue ("geminiModelPreset", 7);
    AppSettings::setValue ("apiKeySource", "LOCAL");
    AppSettings::setValue ("runpodEndpoint_synthdesign", "https://api.runpod.ai/v2/sd42/runsync");
    AppSettings::setAnthropicApiKey ("sk-ant-1234567890");
    const auto before = stored();

    LogLines log;
    {
        AISettingsPanel panel;
        panel.cancelAll();
    }
    EXPECT_EQ (stored(), before);
    {
        AISettingsPanel panel;
        EXPECT_TRUE (panel.saveAll().isEmpty()) << "nothing differs from what was read";
    }
    EXPECT_EQ (stored(), before);
    EXPECT_FALSE (AppSettings::loadRoot().getDynamicObject()->hasProperty ("featureFlags")) << "the voice switch is not pinned";
    for (const auto& line : *log.lines)
        EXPECT_FALSE (line.contains ("1234567890")) << line;
}

TEST_F (AISettingsFixture, EscapeAndTheCloseButtonStoreNothing)
{
    AppSettings::setValue ("aiProvider", "openai");
    const auto before = stored();

    for (const bool useEscape : { true, false })
    {
        SCOPED_TRACE (useEscape ? "Escape" : "close button");
        showAISettingsPanel();
        auto* dialog = findDialog ("AI Settings");
        ASSERT_NE (dialog, nullptr);
        auto* panel = dynamic_cast<AISettingsPanel*> (dialog->getContentComponent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getBounds().getWidth(), 700);
        panel->getSection<AISettingsSectionAssistant> (0).tierBox.setSelectedItemIndex (1, juce::dontSendNotification);
        if (useEscape)
            EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            dialog->closeButtonPressed();
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([] { return findDialog ("AI Settings") == nullptr; }));
        EXPECT_EQ (stored(), before);
    }
}

TEST_F (AISettingsFixture, SaveWritesOnlyTheChangedValue)
{
    AppSettings::setRunPodApiKey ("rp-0000");
    AppSettings::setValue ("runpodEndpoint_allegro", "https://api.runpod.ai/v2/al1/run");
    const auto settingsBefore = AppSettings::loadRoot();
    const auto secretsBefore = stored().fromFirstOccurrenceOf ("|", false, false);

    AISettingsPanel panel;
    panel.getSection<AISettingsSectionAssistant> (0).tierBox.setSelectedItemIndex (1, juce::dontSendNotification);
    EXPECT_EQ (panel.saveAll().joinIntoString (","), "aiModelTier");

    const auto after = AppSettings::loadRoot();
    EXPECT_EQ (AppSettings::getAIModelTier(), "best");
    auto* a = after.getDynamicObject();
    auto* b = settingsBefore.getDynamicObject();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    for (const auto& p : a->getProperties())
    {
        if (p.name.toString() != "aiModelTier")
        {
            EXPECT_EQ (b->getProperty (p.name).toString(), p.value.toString()) << p.name.toString();
        }
    }
    EXPECT_EQ (a->getProperties().size(), b->getProperties().size() + 1);
    EXPECT_EQ (AppSettings::getValue ("runpodEndpoint_allegro").toString(), "https://api.runpod.ai/v2/al1/run") << "not rewritten";
    EXPECT_EQ (stored().fromFirstOccurrenceOf ("|", false, false), secretsBefore);
}

TEST_F (AISettingsFixture, AValueThatDoesNotLandIsReportedNotSaved)
{
    AppSettings::setValue ("aiModelTier", "standard");
    const auto before = stored();
    LogLines log;
    AISettingsPanel panel;
    panel.getSection<AISettingsSectionAssistant> (0).tierBox.setSelectedItemIndex (1, juce::dontSendNotification);
    type (panel.getSection<AISettingsSectionAssistant> (0).openAIKeyEditor.editor, "sk-full-disk-1234");

    AtomicFileWriter::setByteLimitForTesting (10); // a full disk
    (void) panel.saveAll();
    AtomicFileWriter::setByteLimitForTesting (-1);

    EXPECT_EQ (stored(), before);
    EXPECT_EQ (panel.footerStatus.getText(), "Could not store: openaiApiKey, aiModelTier. Nothing else was lost; try Save again.");
    EXPECT_TRUE (log.lines->contains ("[WARN] AI settings not saved: openaiApiKey, aiModelTier"));
    EXPECT_FALSE (log.lines->joinIntoString ("\n").contains ("AI settings saved"));
    EXPECT_FALSE (log.lines->joinIntoString ("\n").contains ("sk-full")) << "the key never reaches the log";

    EXPECT_EQ (panel.saveAll().joinIntoString (","), "openaiApiKey,aiModelTier") << "once there is room the same save lands";
    EXPECT_EQ (AppSettings::getAIModelTier(), "best");
}

TEST_F (AISettingsFixture, StoredValuesAreReadBackNormalised)
{
    struct Case
    {
        const char* provider;
        int providerIndex;
        const char* voice;
        int voiceRow;
        const char* wake;
        const char* shownWake;
        int preset;
        int presetIndex;
        const char* endpoint;
        const char* shownEndpoint;
    };
    const Case cases[] = {
        { "OpenAI", 1, "bm_lewis", 10, "Computer", "Computer", 0, 0, "sd1", "sd1" },
        { "gemini", 0, "zz_unknown", 0, "", "Kavro", 3, 1, "https://api.runpod.ai/v2/sd2/runsync", "sd2" },
        { "", 0, "AF_BELLA", 0, "  Hey  ", "  Hey  ", -2, 0, "sd3/run", "sd3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.provider);
        AppSettings::setValue ("aiProvider", c.provider);
        AppSettings::setValue ("voiceAssistantVoice", c.voice);
        AppSettings::setValue ("voiceAssistantWakeWord", c.wake);
        AppSettings::setValue ("geminiModelPreset", c.preset);
        AppSettings::setValue ("runpodEndpoint_synthdesign", c.endpoint);

        AISettingsPanel panel;
        EXPECT_EQ (panel.getSection<AISettingsSectionAssistant> (0).providerBox.getSelectedItemIndex(), c.providerIndex);
        EXPECT_EQ (panel.getSection<AISettingsSectionVoice> (1).selectedVoiceIndex, c.voiceRow);
        EXPECT_EQ (panel.getSection<AISettingsSectionVoice> (1).wakeWordEditor.getText(), c.shownWake);
        EXPECT_EQ (panel.getSection<AISettingsSectionGeneration> (2).presetBox.getSelectedItemIndex(), c.presetIndex);
        EXPECT_EQ (panel.getSection<AISettingsSectionAdvanced> (4).synthDesignEndpointEditor.getText(), c.shownEndpoint);
    }
}

TEST_F (AISettingsFixture, EditedValuesAreStoredInTheStoresForm)
{
    AISettingsPanel panel;
    auto& voice = panel.getSection<AISettingsSectionVoice> (1);
    voice.randomVoiceToggle.setToggleState (true, juce::dontSendNotification);
    voice.voiceList->listBoxItemClicked (7, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                                                0.0f, 0.0f, voice.voiceList.get(), voice.voiceList.get(), juce::Time(), {},
                                                                juce::Time(), 1, false));
    voice.wakeWordEditor.setText ("   ", false);
    auto& advanced = panel.getSection<AISettingsSectionAdvanced> (4);
    advanced.synthDesignEndpointEditor.setText ("  https://api.runpod.ai/v2/abc123/runsync/ ", false);
    advanced.keySourceBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    advanced.gatewayUrlEditor.setText (" http://example.com/gw ", false);

    const auto written = panel.saveAll();
    EXPECT_EQ (written.joinIntoString (","),
               "voiceAssistantVoice,voiceAssistantRandomVoice,voiceAssistantWakeWord,apiKeySource,gatewayBaseUrl,runpodEndpoint_synthdesign");
    EXPECT_EQ (AppSettings::getVoiceAssistantVoice(), "bf_emma") << "a click counts while random voices are on";
    EXPECT_TRUE (AppSettings::getVoiceAssistantRandomVoice());
    EXPECT_EQ (AppSettings::getValue ("voiceAssistantWakeWord").toString(), "");
    EXPECT_EQ (AppSettings::getVoiceAssistantWakeWord(), "Kavro");
    EXPECT_EQ (AppSettings::getValue ("runpodEndpoint_synthdesign").toString(), "abc123") << "stored as the bare id";
    EXPECT_EQ (AppSettings::getGatewayBaseUrl(), "http://example.com/gw") << "stored as typed, trimmed";
    EXPECT_EQ (AppSettings::getApiKeySource(), "gateway");

    // The switch is written only when it changes, then as the flag's override.
    AISettingsPanel again;
    auto& toggle = again.getSection<AISettingsSectionVoice> (1).enableToggle;
    toggle.setToggleState (! toggle.getToggleState(), juce::dontSendNotification);
    EXPECT_EQ (again.saveAll().joinIntoString (","), "featureFlags");
    EXPECT_TRUE (FeatureFlags::instance().hasOverride ("voice_assistant"));
}

TEST_F (AISettingsFixture, KeysAreMaskedStoredCleanAndTheStatusFollowsEachKeystroke)
{
    LogLines log;
    AISettingsPanel panel;
    auto& assistant = panel.getSection<AISettingsSectionAssistant> (0);
    EXPECT_EQ (assistant.anthropicKeyEditor.editor.getPasswordCharacter(), SecretField::maskCharacter);
    EXPECT_EQ (assistant.keyStatusLabel.getText(), "Anthropic: not set  |  OpenAI: not set");

    const auto longKey = juce::String::repeatedString ("k", 9996) + "wxyz";
    struct Case
    {
        juce::String typed;
        juce::String stored;
        juce::String status;
    };
    const Case cases[] = {
        { "", "", "not set" },
        { "a", "a", "stored" },
        { " abcd\n", "abcd", "stored" },
        { "abcde", "abcde", "stored (...bcde)" },
        { "\t sk-\x01live\x7f-wxyz \r\n", "sk-live-wxyz", "stored (...wxyz)" },
        { longKey, longKey, "stored (...wxyz)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 12));
        type (assistant.openAIKeyEditor.editor, c.typed);
        EXPECT_EQ (assistant.keyStatusLabel.getText(), "Anthropic: not set  |  OpenAI: " + c.status);
        EXPECT_EQ (assistant.openAIKeyEditor.getStoredText(), c.stored);
    }

    assistant.openAIKeyEditor.setRevealed (true);
    EXPECT_EQ (assistant.openAIKeyEditor.editor.getPasswordCharacter(), 0);
    EXPECT_EQ (panel.saveAll().joinIntoString (","), "openaiApiKey");
    EXPECT_EQ (AppSettings::getOpenAIApiKey(), longKey);
    EXPECT_FALSE (AppSettings::getSettingsFile().loadFileAsString().contains ("wxyz")) << "keys stay out of settings.json";
    for (const auto& line : *log.lines)
        EXPECT_FALSE (line.contains ("wxyz")) << line;
}

TEST_F (AISettingsFixture, SynthDesignStatusFollowsBothFields)
{
    AISettingsPanel panel;
    auto& advanced = panel.getSection<AISettingsSectionAdvanced> (4);
    struct Case
    {
        const char* key;
        const char* endpoint;
        const char* status;
    };
    const Case cases[] = {
        { "", "", "Unavailable: RunPod API key not configured" },
        { "   ", "sd1", "Unavailable: RunPod API key not configured" },
        { "rp-key", "  ", "Unavailable: RunPod 'synthdesign' endpoint ID not configured" },
        { "rp-key", "https://api.runpod.ai/v2/sd1/run", "Ready (Kavro Synth Design via RunPod)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + "/" + c.endpoint);
        type (advanced.runPodKeyEditor.editor, c.key);
        type (advanced.synthDesignEndpointEditor, c.endpoint);
        EXPECT_EQ (advanced.synthDesignStatusLabel.getText(), c.status);
    }
}

TEST_F (AISettingsFixture, GatewayKeySourceHidesKeyRowsAndWarnsOfAnUnsafeAddress)
{
    AppSettings::setApiKeySource ("gateway");
    AppSettings::setGoogleGeminiApiKey ("gm-key-9876");
    AISettingsPanel panel;
    panel.setSize (700, 520);
    auto& assistant = panel.getSection<AISettingsSectionAssistant> (0);
    EXPECT_FALSE (assistant.areKeysLocal());
    EXPECT_FALSE (assistant.anthropicKeyEditor.isVisible());
    EXPECT_EQ (assistant.tierLabel.getY(), assistant.providerBox.getBottom() + AISettingsSection::scaled (12)) << "tier rows follow the provider";
    auto& generation = panel.getSection<AISettingsSectionGeneration> (2);
    EXPECT_FALSE (generation.geminiKeyEditor.isVisible());

    auto& advanced = panel.getSection<AISettingsSectionAdvanced> (4);
    EXPECT_TRUE (advanced.gatewayUrlEditor.isVisible());
    struct Case
    {
        const char* url;
        bool warns;
    };
    for (const auto& c : { Case { "http://example.com", true }, Case { "https://gw.example.com", false }, Case { "http://127.0.0.1:8080", false },
                           Case { "ftp://gw", true }, Case { "", false } })
    {
        SCOPED_TRACE (c.url);
        type (advanced.gatewayUrlEditor, c.url);
        EXPECT_EQ (advanced.gatewayWarningLabel.isVisible(), c.warns);
    }

    // Choosing "Local" hides the gateway rows and shows the key rows at once, and stores nothing yet.
    advanced.keySourceBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_FALSE (advanced.gatewayUrlEditor.isVisible());
    EXPECT_TRUE (assistant.anthropicKeyEditor.isVisible());
    EXPECT_TRUE (generation.geminiKeyEditor.isVisible());
    EXPECT_EQ (AppSettings::getApiKeySource(), "gateway");

    // Hidden keys keep what they held.
    advanced.keySourceBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_TRUE (panel.saveAll().isEmpty());
    EXPECT_EQ (AppSettings::getGoogleGeminiApiKey(), "gm-key-9876");
}

TEST_F (AISettingsFixture, SidebarLayoutAndCategorySelection)
{
    AISettingsPanel panel;
    panel.setSize (700, 520);
    ASSERT_EQ (panel.categories.size(), 5u);
    EXPECT_EQ (panel.categories[3].name, "Audio Transcription");
    EXPECT_EQ (panel.sidebarBounds, juce::Rectangle<int> (0, 0, 180, 484));
    EXPECT_EQ (panel.rowBounds[0], juce::Rectangle<int> (0, 12, 180, 36));
    EXPECT_EQ (panel.saveButton.getBounds(), juce::Rectangle<int> (616, 490, 78, 24));
    EXPECT_TRUE (panel.categories[0].section->isVisible());

    panel.selectCategory (4);
    panel.selectCategory (9);
    panel.selectCategory (-1);
    EXPECT_EQ (panel.selectedIndex, 4);
    for (size_t i = 0; i < panel.categories.size(); ++i)
        EXPECT_EQ (panel.categories[i].section->isVisible(), i == 4);

    const auto& info = panel.getSection<AISettingsSectionTranscription> (3).infoLabel.getText();
    EXPECT_TRUE (info.startsWith ("Leave blank"));
    EXPECT_FALSE (info.contains ("http")) << "points at the README, not an outside site";
}

TEST_F (AISettingsFixture, OpeningTwiceBringsTheOpenDialogForward)
{
    showAISettingsPanel();
    showAISettingsPanel();
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (countDialogs ("AI Settings"), 1);
}

TEST_F (AISettingsFixture, AProductionBuildRefusesToOpen)
{
    LogLines log;
    AppSettings::pretendProductionBuildForTests (true);
    showAISettingsPanel();
    AppSettings::pretendProductionBuildForTests (false);
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (findDialog ("AI Settings"), nullptr);
    EXPECT_TRUE (log.lines->contains ("[WARN] showAISettingsPanel called in production build; refusing to open"));
}
} // namespace

namespace
{
TEST_F (AISettingsFixture, Screenshots)
{
    AppSettings::setOpenAIApiKey ("sk-shot-0000000000wxyz");
    AppSettings::setRunPodApiKey ("rp-shot-1234");
    const auto folder = kavrodaw::test::shotsFolderFrom ("KAVRO_SETTINGS_SHOTS", "kavro-settings-shots");
    for (const auto scale : { 1.0f, 1.5f })
    {
        setTheme (Theme::createDarkTheme (scale));
        for (const auto* source : { "local", "gateway" })
        {
            AppSettings::setApiKeySource (source);
            AppSettings::setGatewayBaseUrl ("http://gateway.example.com");
            AISettingsPanel panel;
            EXPECT_EQ (panel.getHeight(), scale > 1.0f ? 780 : 520) << "taller at larger scales";
            EXPECT_EQ (panel.getWidth(), scale > 1.0f ? 1050 : 700) << "wider at larger scales";
            // Every row of the tallest section stays reachable.
            const auto& advanced = panel.getSection<AISettingsSectionAdvanced> (4);
            EXPECT_LE (advanced.gatewayWarningLabel.getBottom(), advanced.getHeight());
            EXPECT_EQ (advanced.gatewayUrlEditor.getHeight(), std::string (source) == "gateway" ? 26 : 0);
            for (int i = 0; i < (int) panel.categories.size(); ++i)
            {
                panel.selectCategory (i);
                const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
                const auto name = "ai-settings-" + juce::String (juce::roundToInt (scale * 100)) + "-" + source + "-" + juce::String (i) + ".png";
                EXPECT_TRUE (kavrodaw::test::writePng (image, folder.getChildFile (name)));
                EXPECT_EQ (image.getWidth(), scale > 1.0f ? 1050 : 700) << "wider at larger scales";
            }
        }
    }
    resetTheme();
}
} // namespace
