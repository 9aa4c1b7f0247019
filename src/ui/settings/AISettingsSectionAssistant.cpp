#include "ui/settings/AISettingsSectionAssistant.h"

#include "app/AppSettings.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
AISettingsSectionAssistant::AISettingsSectionAssistant()
{
    providerBox.addItem ("Anthropic", 1);
    providerBox.addItem ("OpenAI", 2);
    providerBox.setTitle ("Provider");
    tierBox.addItem ("Standard (Sonnet / GPT-4o-mini)", 1);
    tierBox.addItem ("Best (Opus / GPT-4o)", 2);
    tierBox.setTitle ("Model Quality");
    anthropicKeyEditor.editor.setTitle ("Anthropic API Key");
    openAIKeyEditor.editor.setTitle ("OpenAI API Key");

    styleFormLabel (providerLabel, "Provider");
    styleFormLabel (anthropicKeyLabel, "Anthropic API Key");
    styleFormLabel (openAIKeyLabel, "OpenAI API Key");
    styleFormLabel (tierLabel, "Model Quality");
    styleCaption (keyStatusLabel, getTheme().textMuted);

    anthropicKeyEditor.onTextChange = [this] { updateKeyStatus(); };
    openAIKeyEditor.onTextChange = [this] { updateKeyStatus(); };

    for (auto* c : std::initializer_list<juce::Component*> { &providerBox, &anthropicKeyEditor, &openAIKeyEditor, &tierBox, &providerLabel,
                                                             &anthropicKeyLabel, &openAIKeyLabel, &tierLabel, &keyStatusLabel })
        addAndMakeVisible (*c);

    refreshFromSettings();
}

juce::String AISettingsSectionAssistant::maskKey (const juce::String& key)
{
    if (key.isEmpty())
        return "not set";
    if (key.length() <= 4)
        return "stored";
    return "stored (..." + key.getLastCharacters (4) + ")";
}

void AISettingsSectionAssistant::updateKeyStatus()
{
    keyStatusLabel.setText ("Anthropic: " + maskKey (anthropicKeyEditor.getStoredText()) + "  |  OpenAI: "
                                + maskKey (openAIKeyEditor.getStoredText()),
                            juce::dontSendNotification);
}

void AISettingsSectionAssistant::refreshFromSettings()
{
    keysLocal = ! AppSettings::isProductionBuild() && AppSettings::getApiKeySource() != "gateway";
    providerBox.setSelectedItemIndex (AppSettings::getPreferredAIProvider() == "openai" ? 1 : 0, juce::dontSendNotification);
    anthropicKeyEditor.setText (AppSettings::getAnthropicApiKey());
    openAIKeyEditor.setText (AppSettings::getOpenAIApiKey());
    tierBox.setSelectedItemIndex (AppSettings::getAIModelTier() == "best" ? 1 : 0, juce::dontSendNotification);
    updateKeyStatus();
    resized();
}

void AISettingsSectionAssistant::keySourceChanged (bool gateway)
{
    keysLocal = ! AppSettings::isProductionBuild() && ! gateway;
    resized();
    repaint();
}

void AISettingsSectionAssistant::applySettings (AISettingsSnapshot& values)
{
    values.preferredAIProvider = providerBox.getSelectedItemIndex() == 1 ? "openai" : "anthropic";
    values.anthropicApiKey = anthropicKeyEditor.getStoredText();
    values.openAIApiKey = openAIKeyEditor.getStoredText();
    values.aiModelTier = tierBox.getSelectedItemIndex() == 1 ? "best" : "standard";
}

void AISettingsSectionAssistant::paint (juce::Graphics& g)
{
    paintHeader (g, "AI Assistant");
    if (! keysLocal)
    {
        auto inset = getLocalBounds().reduced (scaled (12));
        const auto badge = inset.removeFromBottom (juce::jmin (28, inset.getHeight()));
        PaintHelpers::drawBadge (g, badge, "Keys managed by Kavro Cloud", getTheme().accent, getTheme());
    }
}

void AISettingsSectionAssistant::resized()
{
    RowStack rows { getLocalBounds() };
    rows.gap (headerBandHeight());
    rows.field (providerLabel, providerBox);
    rows.gap (scaled (12));

    for (auto* c : std::initializer_list<juce::Component*> { &anthropicKeyLabel, &anthropicKeyEditor, &openAIKeyLabel, &openAIKeyEditor })
        c->setVisible (keysLocal);
    if (keysLocal)
    {
        rows.field (anthropicKeyLabel, anthropicKeyEditor);
        rows.gap (scaled (12));
        rows.field (openAIKeyLabel, openAIKeyEditor);
        rows.gap (scaled (12));
    }

    rows.field (tierLabel, tierBox);
    rows.gap (scaled (12));
    keyStatusLabel.setBounds (rows.take (20));
}
} // namespace kavrodaw::ui
