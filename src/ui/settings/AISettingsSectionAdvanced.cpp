#include "ui/settings/AISettingsSectionAdvanced.h"

#include "app/AppSettings.h"
#include "app/NetworkAddress.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
AISettingsSectionAdvanced::AISettingsSectionAdvanced()
{
    keySourceBox.addItem ("Local (settings.json)", 1);
    keySourceBox.addItem ("Cloud Gateway", 2);
    keySourceBox.setTitle ("API Key Source");
    for (auto* editor : { &synthDesignEndpointEditor, &gatewayUrlEditor })
        editor->setMultiLine (false);
    runPodKeyEditor.editor.setTitle ("RunPod API Key");
    synthDesignEndpointEditor.setTitle ("Synth Design Endpoint ID (RunPod)");
    freesoundKeyEditor.editor.setTitle ("Freesound API Key");
    gatewayUrlEditor.setTitle ("Gateway Base URL");

    styleFormLabel (runPodKeyLabel, "RunPod API Key");
    styleFormLabel (synthDesignEndpointLabel, "Synth Design Endpoint ID (RunPod)");
    styleFormLabel (freesoundKeyLabel, "Freesound API Key");
    styleFormLabel (keySourceLabel, "API Key Source");
    styleFormLabel (gatewayUrlLabel, "Gateway Base URL");
    styleCaption (synthDesignStatusLabel, getTheme().textMuted);
    styleCaption (gatewayWarningLabel, getTheme().warning);
    gatewayWarningLabel.setText ("Not an https or loopback address: keys will not be sent to it.", juce::dontSendNotification);

    keySourceBox.onChange = [this]
    {
        const bool gateway = keySourceBox.getSelectedItemIndex() == 1;
        gatewayUrlLabel.setVisible (gateway);
        gatewayUrlEditor.setVisible (gateway);
        updateGatewayWarning();
        resized();
        if (onKeySourceChanged)
            onKeySourceChanged (gateway);
    };
    runPodKeyEditor.onTextChange = [this] { updateSynthDesignStatus(); };
    synthDesignEndpointEditor.onTextChange = [this] { updateSynthDesignStatus(); };
    gatewayUrlEditor.onTextChange = [this] { updateGatewayWarning(); };

    for (auto* c : std::initializer_list<juce::Component*> { &runPodKeyEditor, &synthDesignEndpointEditor, &freesoundKeyEditor, &keySourceBox,
                                                             &gatewayUrlEditor, &runPodKeyLabel, &synthDesignEndpointLabel, &freesoundKeyLabel,
                                                             &keySourceLabel, &gatewayUrlLabel, &synthDesignStatusLabel })
        addAndMakeVisible (*c);
    addChildComponent (gatewayWarningLabel);

    refreshFromSettings();
}

juce::String AISettingsSectionAdvanced::bareEndpointId (const juce::String& typed)
{
    auto text = typed.trim();
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return AppSettings::reduceRunPodEndpointId (text);
}

void AISettingsSectionAdvanced::updateSynthDesignStatus()
{
    const bool hasKey = runPodKeyEditor.getStoredText().isNotEmpty();
    const bool hasEndpoint = synthDesignEndpointEditor.getText().trim().isNotEmpty();
    if (hasKey && hasEndpoint)
    {
        synthDesignStatusLabel.setText (juce::String ("Ready (") + synthDesignModelLabel + " via RunPod)", juce::dontSendNotification);
        setThemeColour (synthDesignStatusLabel, juce::Label::textColourId, &Theme::success);
    }
    else
    {
        synthDesignStatusLabel.setText (hasKey ? "Unavailable: RunPod 'synthdesign' endpoint ID not configured"
                                               : "Unavailable: RunPod API key not configured",
                                        juce::dontSendNotification);
        setThemeColour (synthDesignStatusLabel, juce::Label::textColourId, &Theme::textMuted);
    }
}

void AISettingsSectionAdvanced::updateGatewayWarning()
{
    const auto url = gatewayUrlEditor.getText().trim();
    const bool warn = gatewayUrlEditor.isVisible() && url.isNotEmpty() && ! kavrodaw::mayCarryCredentials (url);
    if (warn != gatewayWarningLabel.isVisible())
    {
        gatewayWarningLabel.setVisible (warn);
        resized();
    }
}

void AISettingsSectionAdvanced::refreshFromSettings()
{
    runPodKeyEditor.setText (AppSettings::getRunPodApiKey());
    synthDesignEndpointEditor.setText (AppSettings::getRunPodEndpointId ("synthdesign"), false);
    updateSynthDesignStatus();
    freesoundKeyEditor.setText (AppSettings::getFreesoundApiKey());
    const bool gateway = AppSettings::getApiKeySource() == "gateway";
    keySourceBox.setSelectedItemIndex (gateway ? 1 : 0, juce::dontSendNotification);
    gatewayUrlEditor.setText (AppSettings::getGatewayBaseUrl(), false);
    gatewayUrlLabel.setVisible (gateway);
    gatewayUrlEditor.setVisible (gateway);
    updateGatewayWarning();
    resized();
}

void AISettingsSectionAdvanced::applySettings (AISettingsSnapshot& values)
{
    values.runPodApiKey = runPodKeyEditor.getStoredText();
    values.synthDesignEndpointId = bareEndpointId (synthDesignEndpointEditor.getText());
    values.freesoundApiKey = freesoundKeyEditor.getStoredText();
    values.apiKeySource = keySourceBox.getSelectedItemIndex() == 1 ? "gateway" : "local";
    values.gatewayBaseUrl = gatewayUrlEditor.getText().trim();
}

void AISettingsSectionAdvanced::paint (juce::Graphics& g)
{
    paintHeader (g, "Advanced / Synth Design");
}

void AISettingsSectionAdvanced::resized()
{
    RowStack rows { getLocalBounds() };
    rows.gap (headerBandHeight());
    rows.field (runPodKeyLabel, runPodKeyEditor);
    rows.gap (scaled (12));

    rows.field (synthDesignEndpointLabel, synthDesignEndpointEditor);
    rows.gap (scaled (6));
    synthDesignStatusLabel.setBounds (rows.take (18));
    rows.gap (scaled (12));

    rows.field (freesoundKeyLabel, freesoundKeyEditor);
    rows.gap (scaled (12));

    rows.field (keySourceLabel, keySourceBox);

    if (gatewayUrlLabel.isVisible())
    {
        rows.gap (scaled (12));
        rows.field (gatewayUrlLabel, gatewayUrlEditor);
        if (gatewayWarningLabel.isVisible())
        {
            rows.gap (2);
            gatewayWarningLabel.setBounds (rows.take (18));
        }
    }
}
} // namespace kavrodaw::ui
