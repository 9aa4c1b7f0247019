#include "ui/settings/AudioInputSettingsPanel.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
AudioInputSettingsPanel::AudioInputSettingsPanel (juce::AudioDeviceManager& dm) : deviceManager (dm)
{
    const auto& t = getTheme();
    titleLabel.setText ("Active Input Channels", juce::dontSendNotification);
    titleLabel.setFont (t.typography.heading);
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);
    hintLabel.setText ("Enable the input channels you want available for recording.", juce::dontSendNotification);
    hintLabel.setFont (t.typography.small);
    setThemeColour (hintLabel, juce::Label::textColourId, &Theme::textSecondary);
    deviceLabel.setFont (t.typography.body);
    setThemeColour (deviceLabel, juce::Label::textColourId, &Theme::textMuted);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (hintLabel);
    addAndMakeVisible (deviceLabel);
    statusLabel.setFont (t.typography.small);
    addAndMakeVisible (statusLabel);

    rebuildChannelList();
    startTimerHz (2);
}

AudioInputSettingsPanel::~AudioInputSettingsPanel()
{
    stopTimer();
    channelRows.clear();
}

void AudioInputSettingsPanel::rebuildChannelList()
{
    for (auto& row : channelRows)
        removeChildComponent (row.toggle.get());
    channelRows.clear();

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        deviceLabel.setText ("No audio device active", juce::dontSendNotification);
        resized();
        return;
    }

    deviceLabel.setText ("Device: " + device->getName(), juce::dontSendNotification);
    const auto names = device->getInputChannelNames();
    const auto inputs = deviceManager.getAudioDeviceSetup().inputChannels;
    const auto highest = inputs.getHighestBit();
    const auto rows = juce::jmax (names.size(), highest >= 0 ? highest + 1 : 0);
    if (names.isEmpty() && rows > 0)
        hintLabel.setText ("Device channel names not provided; using Channel N labels.", juce::dontSendNotification);

    for (int i = 0; i < rows; ++i)
    {
        ChannelRow row;
        row.channelIndex = i;
        row.displayName = i < names.size() && names[i].isNotEmpty() ? names[i] : "Channel " + juce::String (i + 1);
        row.toggle = std::make_unique<juce::ToggleButton> (row.displayName);
        setThemeColour (*row.toggle, juce::ToggleButton::textColourId, &Theme::textPrimary);
        setThemeColour (*row.toggle, juce::ToggleButton::tickColourId, &Theme::accent);
        row.toggle->setToggleState (inputs[i], juce::dontSendNotification);
        row.toggle->onClick = [this] { applyChannelSelection(); };
        addAndMakeVisible (*row.toggle);
        channelRows.push_back (std::move (row));
    }
    resized();
    repaint();
}

void AudioInputSettingsPanel::applyChannelSelection()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    juce::BigInteger inputs;
    for (const auto& row : channelRows)
        if (row.toggle->getToggleState())
            inputs.setBit (row.channelIndex);
    setup.inputChannels = inputs;
    // The chosen set is what the user ticked, not the device's defaults.
    setup.useDefaultInputChannels = false;
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);

    // The ticks show what the device really opened, and the status line says how it went.
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto active = device != nullptr && device->isOpen() ? device->getActiveInputChannels() : juce::BigInteger();
    for (auto& row : channelRows)
        row.toggle->setToggleState (active[row.channelIndex], juce::dontSendNotification);

    if (error.isNotEmpty() || device == nullptr)
    {
        setThemeColour (statusLabel, juce::Label::textColourId, &Theme::error);
        statusLabel.setText ("Could not apply the inputs: " + (error.isNotEmpty() ? error : juce::String ("no audio device is open")),
                             juce::dontSendNotification);
    }
    else
    {
        setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textSecondary);
        statusLabel.setText (active != inputs ? "The device opened other inputs than those ticked"
                                              : "Active inputs: " + juce::String (active.countNumberOfSetBits()),
                             juce::dontSendNotification);
    }
}

int AudioInputSettingsPanel::computeDeviceSignature() const
{
    int h = 0;
    juce::BigInteger active;
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        h = device->getInputChannelNames().joinIntoString (",").hashCode();
        active = device->getActiveInputChannels();
    }
    if (const auto b = active.getHighestBit(); b >= 0)
        h ^= 31 * b + 31;
    return h;
}

void AudioInputSettingsPanel::timerCallback()
{
    if (const auto h = computeDeviceSignature(); h != deviceSignature)
    {
        deviceSignature = h;
        rebuildChannelList();
    }
}

void AudioInputSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void AudioInputSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (16);
    auto take = [&area] (int height, int gap)
    {
        const auto r = area.removeFromTop (juce::jmin (height, area.getHeight()));
        area.removeFromTop (juce::jmin (gap, area.getHeight()));
        return r;
    };
    statusLabel.setBounds (area.removeFromBottom (juce::jmin (18, area.getHeight())));
    area.removeFromBottom (juce::jmin (4, area.getHeight()));
    titleLabel.setBounds (take (24, 4));
    hintLabel.setBounds (take (18, 8));
    deviceLabel.setBounds (take (20, 8));
    for (auto& row : channelRows)
        row.toggle->setBounds (take (26, 2));
}
} // namespace kavrodaw::ui
