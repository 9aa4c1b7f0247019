#include "ui/settings/AISettingsSectionGeneration.h"

#include "app/AppSettings.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
AISettingsSectionGeneration::AISettingsSectionGeneration()
{
    presetBox.addItem ("Lyria 3 Clip (~30s audio)", 1);
    presetBox.addItem ("Lyria 3 Pro (full-length)", 2);
    presetBox.setTitle ("Model Preset");
    customUrlEditor.setMultiLine (false);
    customUrlEditor.setTitle ("Custom Generate URL (optional)");
    geminiKeyEditor.editor.setTitle ("Google Gemini API Key");
    styleFormLabel (geminiKeyLabel, "Google Gemini API Key");
    styleFormLabel (presetLabel, "Model Preset");
    styleFormLabel (customUrlLabel, "Custom Generate URL (optional)");
    geminiKeyHint.setText ("Used for Lyria music generation.", juce::dontSendNotification);
    styleCaption (geminiKeyHint, getTheme().textMuted);

    for (auto* c : std::initializer_list<juce::Component*> { &geminiKeyEditor, &presetBox, &customUrlEditor, &geminiKeyLabel, &presetLabel,
                                                             &customUrlLabel, &geminiKeyHint })
        addAndMakeVisible (*c);

    refreshFromSettings();
}

void AISettingsSectionGeneration::keySourceChanged (bool gateway)
{
    keysLocal = ! AppSettings::isProductionBuild() && ! gateway;
    for (auto* c : std::initializer_list<juce::Component*> { &geminiKeyLabel, &geminiKeyEditor, &geminiKeyHint })
        c->setVisible (keysLocal);
    resized();
    repaint();
}

void AISettingsSectionGeneration::refreshFromSettings()
{
    keySourceChanged (AppSettings::getApiKeySource() == "gateway");

    geminiKeyEditor.setText (AppSettings::getGoogleGeminiApiKey());
    presetBox.setSelectedItemIndex (AppSettings::getGeminiModelPresetIndex() > 0 ? 1 : 0, juce::dontSendNotification);
    customUrlEditor.setText (AppSettings::getGeminiCustomGenerateUrl(), false);
    resized();
}

void AISettingsSectionGeneration::applySettings (AISettingsSnapshot& values)
{
    values.googleGeminiApiKey = geminiKeyEditor.getStoredText();
    values.geminiModelPresetIndex = presetBox.getSelectedItemIndex() > 0 ? 1 : 0;
    values.geminiCustomGenerateUrl = customUrlEditor.getText().trim();
}

void AISettingsSectionGeneration::paint (juce::Graphics& g)
{
    paintHeader (g, "Sample Generation");
    if (! keysLocal)
    {
        const int top = headerBandHeight() + scaled (12);
        const juce::Rectangle<int> badge (scaled (12), top, juce::jmax (0, getWidth() - 2 * scaled (12)),
                                          juce::jmax (0, juce::jmin (28, getHeight() - scaled (24))));
        PaintHelpers::drawBadge (g, badge, "Keys managed by Kavro Cloud", getTheme().accent, getTheme());
    }
}

void AISettingsSectionGeneration::resized()
{
    RowStack rows { getLocalBounds() };
    rows.gap (headerBandHeight());
    if (keysLocal)
    {
        rows.field (geminiKeyLabel, geminiKeyEditor);
        rows.gap (2);
        geminiKeyHint.setBounds (rows.take (16));
        rows.gap (scaled (12));
    }
    else
    {
        rows.gap (scaled (12) + 28); // the badge's place
    }
    rows.field (presetLabel, presetBox);
    rows.gap (scaled (12));
    rows.field (customUrlLabel, customUrlEditor);
}
} // namespace kavrodaw::ui
