#include "ui/stems/StemConfigBar.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
StemConfigBar::StemConfigBar()
{
    const auto& theme = getTheme();
    for (auto* label : { &modeLabel, &deviceLabel, &modelLabel, &qualityLabel })
    {
        label->setFont (theme.typography.tiny);
        setThemeColour (*label, juce::Label::textColourId, &Theme::textMuted);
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
        button->onClick = [this, quality = quality]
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
    // The cells grow with the UI scale, as the texts in them do. Labels and the quality
    // buttons keep their widths, so that their texts stay whole; where the bar is too
    // narrow for all of it, the combo boxes give up width (down to a third of their own).
    const float scale = getTheme().uiScale;
    auto content = getLocalBounds().reduced (6);
    const bool withDevice = mode != stems::SeparationMode::Cloud;
    const auto scaled = [scale] (int width) { return juce::roundToInt ((float) width * scale); };

    const int fixedWidth = scaled (40 + 6 + 44 + 6 + 50 + 55 + 70 + 50) + (withDevice ? scaled (48 + 6) : 0);
    const int comboWidth = scaled (150 + 200) + (withDevice ? scaled (150) : 0);
    const float comboShare = juce::jlimit (0.34f, 1.0f, (float) (content.getWidth() - fixedWidth) / (float) juce::jmax (1, comboWidth));

    auto take = [&content] (int width) { return content.removeFromLeft (juce::jmin (width, content.getWidth())); };
    auto combo = [&] (int width) { return take (juce::roundToInt ((float) scaled (width) * comboShare)); };
    auto cell = [] (juce::Rectangle<int> r) { return r.reduced (juce::jmin (2, r.getWidth() / 2), 0); };

    modeLabel.setBounds (take (scaled (40)));
    modeCombo.setBounds (cell (combo (150)));
    take (scaled (6));
    if (withDevice)
    {
        deviceLabel.setBounds (take (scaled (48)));
        deviceCombo.setBounds (cell (combo (150)));
        take (scaled (6));
    }
    modelLabel.setBounds (take (scaled (44)));
    const auto modelCell = cell (combo (200));
    (mode == stems::SeparationMode::Cloud ? cloudModelCombo : localModelCombo).setBounds (modelCell);
    take (scaled (6));
    qualityLabel.setBounds (take (scaled (50)));
    draftButton.setBounds (cell (take (scaled (55))));
    standardButton.setBounds (cell (take (scaled (70))));
    highButton.setBounds (cell (take (scaled (50))));
}

int StemConfigBar::getMinimumWidth() const
{
    const float scale = getTheme().uiScale;
    const bool withDevice = mode != stems::SeparationMode::Cloud;
    const auto scaled = [scale] (int width) { return juce::roundToInt ((float) width * scale); };
    const int fixedWidth = scaled (40 + 6 + 44 + 6 + 50 + 55 + 70 + 50) + (withDevice ? scaled (48 + 6) : 0);
    const int comboWidth = scaled (150 + 200) + (withDevice ? scaled (150) : 0);
    return 12 + fixedWidth + juce::roundToInt ((float) comboWidth * 0.34f);
}
} // namespace kavrodaw::ui
