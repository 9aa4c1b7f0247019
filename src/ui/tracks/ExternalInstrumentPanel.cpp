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

    for (auto* box : std::initializer_list<juce::ComboBox*> { &deviceComboBox, &channelComboBox })
    {
        setThemeColour (*box, juce::ComboBox::backgroundColourId, &Theme::controlBackground);
        setThemeColour (*box, juce::ComboBox::textColourId, &Theme::textPrimary);
        setThemeColour (*box, juce::ComboBox::outlineColourId, &Theme::border);
        setThemeColour (*box, juce::ComboBox::arrowColourId, &Theme::textMuted);
    }

    deviceComboBox.onChange = [this] { onDeviceSelected(); };
    deviceComboBox.onClickWhileEmpty = [this] {
        if (onOpenMidiSettings)
            onOpenMidiSettings();
    };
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
    fillDeviceList();
    // Whether the settings button shows, and where, follows from the list and the rows.
    resized();
}

void ExternalInstrumentPanel::fillDeviceList()
{
    deviceComboBox.clear (juce::dontSendNotification);
    deviceComboBox.setTextWhenNothingSelected ("No MIDI output");

    if (midiDeviceManager == nullptr)
        return;

    const auto outputs = midiDeviceManager->getActiveOutputs();
    if (outputs.empty())
        return;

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
    const auto scale = getTheme().uiScale;
    const auto px = [scale] (int base) { return Theme::scaleMetric (base, scale); };

    auto area = getLocalBounds();
    area.removeFromLeft (px (4));
    area.removeFromRight (px (4));
    area.removeFromTop (px (2));
    area.removeFromBottom (px (2));

    const int rowHeight = px (20), gap = px (2);
    const bool external = externalToggle.getToggleState();
    const bool noItems = deviceComboBox.getNumItems() == 0;

    // As many whole rows as the header gives: the switch, the output and the channel
    // each on a line; in two the channel goes beside the switch; in one only the
    // output shows, across the panel (the instrument menu holds the switch then, and
    // a taller track the channel).
    const int rows = juce::jlimit (1, 3, (area.getHeight() + gap) / (rowHeight + gap));
    const auto nextRow = [&] {
        auto row = area.removeFromTop (rowHeight);
        area.removeFromTop (gap);
        return row;
    };
    const auto labelWidth = [] (juce::Label& label) {
        const auto border = label.getBorderSize();
        return juce::roundToInt (std::ceil (label.getFont().getStringWidthFloat (label.getText())))
               + border.getLeftAndRight() + 1;
    };

    for (auto* label : { &midiOutLabel, &channelLabel })
        label->setFont (getTheme().typography.tiny);

    externalToggle.setVisible (rows > 1 || ! external);
    for (juce::Component* c : { (juce::Component*) &midiOutLabel, (juce::Component*) &channelLabel,
                                (juce::Component*) &deviceComboBox, (juce::Component*) &channelComboBox })
        c->setVisible (external);
    midiSettingsButton.setVisible (external && noItems);

    // Beside the channel the switch is shortened; the instrument's slot names it in full.
    externalToggle.setButtonText ("External MIDI");

    if (! external)
    {
        externalToggle.setBounds (nextRow());
        return;
    }

    // Room for "Omni" beside the box's arrow.
    const int channelBoxWidth = px (76);
    juce::Rectangle<int> deviceRow, channelRow;

    if (rows == 3)
    {
        externalToggle.setBounds (nextRow());
        deviceRow = nextRow();
        channelRow = nextRow();
        channelRow = channelRow.withWidth (juce::jmin (channelRow.getWidth(), labelWidth (channelLabel) + channelBoxWidth));
    }
    else if (rows == 2)
    {
        auto top = nextRow();
        channelRow = top.removeFromRight (juce::jmin (top.getWidth() / 2, labelWidth (channelLabel) + channelBoxWidth));
        top.removeFromRight (gap);
        externalToggle.setButtonText ("External");
        externalToggle.setBounds (top);
        deviceRow = nextRow();
    }
    else
    {
        deviceRow = nextRow();
    }

    if (rows > 1)
    {
        midiOutLabel.setBounds (deviceRow.removeFromLeft (labelWidth (midiOutLabel)));
        channelLabel.setBounds (channelRow.removeFromLeft (labelWidth (channelLabel)));
    }
    else
    {
        midiOutLabel.setVisible (false);
        channelLabel.setVisible (false);
        channelComboBox.setVisible (false);
    }

    deviceComboBox.setTooltip (noItems ? "No MIDI output is enabled: click to open MIDI Settings"
                                       : midiOutLabel.getText().upToLastOccurrenceOf (":", false, false));
    channelComboBox.setTooltip ("MIDI Channel");
    deviceComboBox.setBounds (deviceRow);
    channelComboBox.setBounds (channelRow);

    // With no output enabled the box says so and opens the settings; the button goes
    // under it only where there is a row for it.
    if (noItems && area.getHeight() >= rowHeight)
    {
        auto strip = nextRow();
        midiSettingsButton.setBounds (strip.withWidth (juce::jmin (strip.getWidth(), px (120))));
    }
    else
    {
        midiSettingsButton.setVisible (false);
    }
}

void ExternalInstrumentPanel::OutputBox::showPopup()
{
    if (getNumItems() > 0 || onClickWhileEmpty == nullptr)
    {
        juce::ComboBox::showPopup();
        return;
    }
    // The click marked the box open; no list opens, so it is closed again before the settings show.
    hidePopup();
    onClickWhileEmpty();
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
