#include "ui/tracks/ExternalInstrumentPanel.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/TrackActions.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
ExternalInstrumentPanel::ExternalInstrumentPanel (model::Track& t, MidiOutputProvider* outputs)
    : track (t), midiDeviceManager (outputs)
{
    const auto& theme = getTheme();

    setThemeColour (externalToggle, juce::ToggleButton::textColourId, &Theme::textPrimary);
    setThemeColour (externalToggle, juce::ToggleButton::tickColourId, &Theme::accent);
    externalToggle.setToggleState (track.isExternalInstrument(), juce::dontSendNotification);
    externalToggle.onClick = [this] { onToggleChanged(); };
    addAndMakeVisible (externalToggle);

    for (auto* label : { &midiOutLabel, &channelLabel })
    {
        label->setFont (theme.typography.tiny);
        setThemeColour (*label, juce::Label::textColourId, &Theme::textSecondary);
        addAndMakeVisible (*label);
    }

    for (auto* box : { &deviceComboBox, &channelComboBox })
    {
        setThemeColour (*box, juce::ComboBox::backgroundColourId, &Theme::controlBackground);
        setThemeColour (*box, juce::ComboBox::textColourId, &Theme::textPrimary);
        setThemeColour (*box, juce::ComboBox::outlineColourId, &Theme::border);
        setThemeColour (*box, juce::ComboBox::arrowColourId, &Theme::textMuted);
    }

    deviceComboBox.onChange = [this] { onDeviceSelected(); };
    addAndMakeVisible (deviceComboBox);

    channelComboBox.addItem ("Omni", omniItemId);
    for (int ch = 1; ch <= 16; ++ch)
        channelComboBox.addItem (juce::String (ch), ch);
    channelComboBox.onChange = [this] { onChannelSelected(); };
    addAndMakeVisible (channelComboBox);

    midiSettingsButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setThemeColour (midiSettingsButton, juce::TextButton::textColourOffId, &Theme::accent);
    midiSettingsButton.onClick = [this] {
        if (onOpenMidiSettings)
            onOpenMidiSettings();
    };
    addChildComponent (midiSettingsButton);

    rebuildDeviceList();
    syncFromModel();
    Logger::info ("ExternalInstrumentPanel created for track: " + track.getName());
}

void ExternalInstrumentPanel::setMidiDeviceManager (MidiOutputProvider* outputs)
{
    midiDeviceManager = outputs;
    rebuildDeviceList();
    syncFromModel();
}

void ExternalInstrumentPanel::setHistory (model::Project* p, model::ActionExecutor* executor)
{
    project = p;
    actionExecutor = executor;
}

void ExternalInstrumentPanel::rebuildDeviceList()
{
    deviceComboBox.clear (juce::dontSendNotification);

    if (midiDeviceManager == nullptr)
        return;

    const auto outputs = midiDeviceManager->getActiveOutputs();

    if (outputs.empty())
    {
        deviceComboBox.setTextWhenNothingSelected ("No MIDI outputs enabled");
        midiSettingsButton.setVisible (true);
        return;
    }

    midiSettingsButton.setVisible (false);
    deviceComboBox.setTextWhenNothingSelected ("Select MIDI output...");

    // Each item stores its output when the user picks it from the list, also the one shown
    // while none is stored: the box reports no change for the item it already shows.
    juce::Component::SafePointer<ExternalInstrumentPanel> safe (this);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        juce::PopupMenu::Item item (outputs[i].name);
        item.itemID = (int) i + 1;
        item.action = [safe, identifier = outputs[i].identifier]
        {
            if (safe != nullptr)
                safe->chooseOutput (identifier);
        };
        deviceComboBox.getRootMenu()->addItem (std::move (item));
    }

    // With a single output and none stored, that output is the one the engine plays to:
    // shown as chosen, stored only when the user chooses an output or a channel.
    if (outputs.size() == 1 && track.getMidiOutputDevice().isEmpty())
        deviceComboBox.setSelectedId (1, juce::dontSendNotification);
}

juce::String ExternalInstrumentPanel::outputInUse() const
{
    const auto& stored = track.getMidiOutputDevice();
    if (stored.isNotEmpty() || midiDeviceManager == nullptr)
        return stored;
    const auto outputs = midiDeviceManager->getActiveOutputs();
    return outputs.size() == 1 ? outputs.front().identifier : juce::String();
}

void ExternalInstrumentPanel::syncFromModel()
{
    const juce::ScopedValueSetter<bool> syncing (syncingFromModel, true);
    const bool ext = track.isExternalInstrument();

    if (externalToggle.getToggleState() != ext)
    {
        externalToggle.setToggleState (ext, juce::dontSendNotification);
        resized();
    }

    if (! ext)
        return;

    rebuildDeviceList();

    int selected = 0;
    const auto stored = outputInUse();
    if (stored.isNotEmpty() && midiDeviceManager != nullptr)
    {
        const auto outputs = midiDeviceManager->getActiveOutputs();
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].identifier == stored)
            {
                selected = (int) i + 1;
                break;
            }
    }
    deviceComboBox.setSelectedId (selected, juce::dontSendNotification);

    const int channel = track.getMidiOutputChannel();
    channelComboBox.setSelectedId (channel >= 1 && channel <= 16 ? channel : omniItemId, juce::dontSendNotification);
}

void ExternalInstrumentPanel::edited()
{
    if (onModelEdited)
        onModelEdited();
}

void ExternalInstrumentPanel::onToggleChanged()
{
    if (syncingFromModel)
        return;

    const bool on = externalToggle.getToggleState();
    Logger::info ("External instrument " + juce::String (on ? "enabled" : "disabled") + " on track: " + track.getName());
    if (actionExecutor != nullptr && project != nullptr)
        (void) actionExecutor->perform (std::make_unique<model::SetExternalInstrumentAction> (*project, track.getId(), on));
    else
    {
        track.setExternalInstrument (on);
        edited();
    }
    resized();
    repaint();
}

void ExternalInstrumentPanel::setOutput (const juce::String& device, int channel)
{
    // What the track stores already is no edit: a pick from the list that changes the box
    // comes here twice, as the item chosen and as the box's change.
    if (device == track.getMidiOutputDevice() && channel == track.getMidiOutputChannel())
        return;
    if (actionExecutor != nullptr && project != nullptr)
    {
        (void) actionExecutor->perform (std::make_unique<model::SetMidiOutputAction> (*project, track.getId(), device, channel));
        return;
    }
    track.setMidiOutputDevice (device);
    track.setMidiOutputChannel (channel);
    edited();
}

void ExternalInstrumentPanel::onDeviceSelected()
{
    if (syncingFromModel)
        return;

    const int id = deviceComboBox.getSelectedId();
    if (id <= 0 || midiDeviceManager == nullptr)
        return;

    const auto outputs = midiDeviceManager->getActiveOutputs();
    const auto position = (size_t) (id - 1);
    if (position >= outputs.size())
        return;

    Logger::info ("External MIDI output set to: " + outputs[position].name + " on track: " + track.getName());
    setOutput (outputs[position].identifier, track.getMidiOutputChannel());
}

void ExternalInstrumentPanel::chooseOutput (const juce::String& identifier)
{
    if (syncingFromModel || ! track.isExternalInstrument())
        return;
    Logger::info ("External MIDI output chosen: " + identifier + " on track: " + track.getName());
    setOutput (identifier, track.getMidiOutputChannel());
}

void ExternalInstrumentPanel::onChannelSelected()
{
    if (syncingFromModel)
        return;

    const int id = channelComboBox.getSelectedId();
    if (id != omniItemId && (id < 1 || id > 16))
        return;

    const int channel = id == omniItemId ? 0 : id;
    Logger::info ("External MIDI channel set to: " + (channel == 0 ? juce::String ("Omni") : juce::String (channel))
                  + " on track: " + track.getName());
    setOutput (outputInUse(), channel);
}

void ExternalInstrumentPanel::resized()
{
    auto area = getLocalBounds();
    area.removeFromLeft (4);
    area.removeFromRight (4);
    area.removeFromTop (2);
    area.removeFromBottom (2);

    externalToggle.setBounds (area.removeFromTop (20));

    if (! externalToggle.getToggleState())
    {
        for (juce::Component* c : { (juce::Component*) &midiOutLabel, (juce::Component*) &channelLabel,
                                    (juce::Component*) &deviceComboBox, (juce::Component*) &channelComboBox,
                                    (juce::Component*) &midiSettingsButton })
            c->setVisible (false);
        return;
    }

    for (juce::Component* c : { (juce::Component*) &midiOutLabel, (juce::Component*) &channelLabel,
                                (juce::Component*) &deviceComboBox, (juce::Component*) &channelComboBox })
        c->setVisible (true);

    area.removeFromTop (2);
    auto row1 = area.removeFromTop (20);
    midiOutLabel.setBounds (row1.removeFromLeft (50));
    deviceComboBox.setBounds (row1);

    area.removeFromTop (2);
    auto row2 = area.removeFromTop (20);
    channelLabel.setBounds (row2.removeFromLeft (50));
    channelComboBox.setBounds (row2.removeFromLeft (50));

    const bool noItems = deviceComboBox.getNumItems() == 0;
    midiSettingsButton.setVisible (noItems);
    if (noItems)
    {
        auto strip = area.removeFromTop (20);
        midiSettingsButton.setBounds (strip.withWidth (juce::jmin (strip.getWidth(), 120)));
    }
}

void ExternalInstrumentPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto b = getLocalBounds().toFloat();
    g.setColour (theme.insetBackground.brighter (0.02f));
    g.fillRoundedRectangle (b, (float) theme.radiusSm);
    g.setColour (theme.border.withAlpha (0.3f));
    g.drawRoundedRectangle (b.reduced (0.5f), (float) theme.radiusSm, 0.5f);
}
} // namespace kavrodaw::ui
