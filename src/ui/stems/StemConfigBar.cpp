#include "ui/stems/StemConfigBar.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
StemConfigBar::StemConfigBar()
{
    const auto& theme = getTheme();
    for (auto* label : { &modeLabel, &deviceLabel, &modelLabel, &qualityLabel })
    {
        label->setFont (theme.typography.tiny);
        label->setColour (juce::Label::textColourId, theme.textMuted);
        addAndMakeVisible (*label);
    }

    modeCombo.addItem ("Cloud", 1);
    modeCombo.setSelectedId (1, juce::dontSendNotification);
    modeCombo.setEnabled (false);
    addAndMakeVisible (modeCombo);

    deviceCombo.setTextWhenNothingSelected ("Select device...");
    localModelCombo.setTextWhenNothingSelected ("No models available");
    cloudModelCombo.setTextWhenNothingSelected ("Select model...");
    for (auto* combo : { &deviceCombo, &localModelCombo, &cloudModelCombo })
    {
        combo->onChange = [this]
        {
            if (onConfigChanged)
                onConfigChanged();
        };
        addAndMakeVisible (*combo);
    }

    initQualityButtons();
    applyModeVisibility();
}

void StemConfigBar::initQualityButtons()
{
    const std::pair<juce::TextButton*, stems::SeparationQuality> buttons[] = {
        { &draftButton, stems::SeparationQuality::Draft },
        { &standardButton, stems::SeparationQuality::Standard },
        { &highButton, stems::SeparationQuality::High },
    };
    for (auto [button, quality] : buttons)
    {
        button->setClickingTogglesState (false);
        button->onClick = [this, quality]
        {
            selectedQuality = quality;
            updateQualityButtons();
            if (onConfigChanged)
                onConfigChanged();
        };
        addAndMakeVisible (*button);
    }
    updateQualityButtons();
}

void StemConfigBar::updateQualityButtons()
{
    draftButton.setToggleState (selectedQuality == stems::SeparationQuality::Draft, juce::dontSendNotification);
    standardButton.setToggleState (selectedQuality == stems::SeparationQuality::Standard, juce::dontSendNotification);
    highButton.setToggleState (selectedQuality == stems::SeparationQuality::High, juce::dontSendNotification);
}

juce::TextButton& StemConfigBar::getQualityButton (stems::SeparationQuality quality) noexcept
{
    switch (quality)
    {
        case stems::SeparationQuality::Draft: return draftButton;
        case stems::SeparationQuality::High: return highButton;
        default: return standardButton;
    }
}

juce::String StemConfigBar::deviceName (const stems::ComputeDevice& device)
{
    return device.name.isNotEmpty() ? device.name : stems::deviceTypeDisplayName (device.type);
}

void StemConfigBar::setDevices (const std::vector<stems::ComputeDevice>& list)
{
    if (&list != &devices)
        devices = list;

    deviceCombo.clear (juce::dontSendNotification);
    for (size_t i = 0; i < devices.size(); ++i)
        deviceCombo.addItem (deviceName (devices[i]), (int) i + 1);

    int chosen = -1;
    for (size_t i = 0; i < devices.size() && chosen < 0; ++i)
        if (devices[i].type == stems::DeviceType::CPU)
            chosen = (int) i;
    if (chosen < 0 && ! devices.empty())
        chosen = 0;
    if (chosen >= 0)
        setSelectedDeviceIndex (chosen);
}

void StemConfigBar::setModels (const std::vector<stems::ModelConfig>& list)
{
    localModels = list;
    localModelCombo.clear (juce::dontSendNotification);
    for (size_t i = 0; i < localModels.size(); ++i)
    {
        const auto& m = localModels[i];
        localModelCombo.addItem (m.displayName.isNotEmpty() ? m.displayName : m.modelId, (int) i + 1);
    }
    if (! localModels.empty())
        localModelCombo.setSelectedId (1, juce::dontSendNotification);
}

void StemConfigBar::setCloudModels (const std::vector<CloudModel>& list)
{
    cloudModels = list;
    cloudModelCombo.clear (juce::dontSendNotification);
    for (size_t i = 0; i < cloudModels.size(); ++i)
        cloudModelCombo.addItem (cloudModels[i].second, (int) i + 1);
    if (! cloudModels.empty())
        cloudModelCombo.setSelectedId (1, juce::dontSendNotification);
}

stems::ComputeDevice StemConfigBar::getSelectedDevice() const
{
    const int index = deviceCombo.getSelectedId() - 1;
    if (index < 0 || index >= (int) devices.size())
        return {};
    return devices[(size_t) index];
}

juce::String StemConfigBar::getSelectedModelId() const
{
    if (mode == stems::SeparationMode::Cloud)
    {
        const int index = cloudModelCombo.getSelectedId() - 1;
        return index >= 0 && index < (int) cloudModels.size() ? cloudModels[(size_t) index].first : juce::String();
    }
    const int index = localModelCombo.getSelectedId() - 1;
    return index >= 0 && index < (int) localModels.size() ? localModels[(size_t) index].modelId : juce::String();
}

void StemConfigBar::setSelectedDeviceIndex (int index)
{
    deviceCombo.setSelectedId (index + 1, juce::dontSendNotification);
}

void StemConfigBar::applyModeVisibility()
{
    const bool local = mode != stems::SeparationMode::Cloud;
    deviceLabel.setVisible (local);
    deviceCombo.setVisible (local);
    localModelCombo.setVisible (local);
    cloudModelCombo.setVisible (! local);
}

void StemConfigBar::setModeForTesting (stems::SeparationMode m)
{
    mode = m;
    applyModeVisibility();
    resized();
}

void StemConfigBar::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.setColour (theme.controlBackground.withAlpha (0.3f));
    g.fillRoundedRectangle (getLocalBounds().reduced (2).toFloat(), (float) theme.radiusSm);
}

void StemConfigBar::resized()
{
    // The cells grow with the UI scale, as the texts in them do.
    const float scale = getTheme().uiScale;
    auto content = getLocalBounds().reduced (6);
    auto take = [&content, scale] (int width)
    { return content.removeFromLeft (juce::jmin (juce::roundToInt ((float) width * scale), content.getWidth())); };
    auto cell = [] (juce::Rectangle<int> r) { return r.reduced (juce::jmin (2, r.getWidth() / 2), 0); };

    modeLabel.setBounds (take (40));
    modeCombo.setBounds (cell (take (150)));
    take (6);
    if (mode != stems::SeparationMode::Cloud)
    {
        deviceLabel.setBounds (take (48));
        deviceCombo.setBounds (cell (take (150)));
        take (6);
    }
    modelLabel.setBounds (take (44));
    const auto modelCell = cell (take (200));
    (mode == stems::SeparationMode::Cloud ? cloudModelCombo : localModelCombo).setBounds (modelCell);
    take (6);
    qualityLabel.setBounds (take (50));
    draftButton.setBounds (cell (take (55)));
    standardButton.setBounds (cell (take (70)));
    highButton.setBounds (cell (take (50)));
}
} // namespace kavrodaw::ui
