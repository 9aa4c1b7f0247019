#include "ui/tracks/TrackHeaderComponent.h"

#include "model/FolderActions.h"
#include "model/NameRule.h"
#include "model/ProjectNotify.h"
#include "model/TrackActions.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
const std::array<TrackMenuColour, 8> kTrackColorPalette { {
    { 4000, "Blue", 0xff5c7cfa },
    { 4001, "Green", 0xff22c55e },
    { 4002, "Amber", 0xfff59e0b },
    { 4003, "Rose", 0xffe11d48 },
    { 4004, "Purple", 0xff8b5cf6 },
    { 4005, "Cyan", 0xff06b6d4 },
    { 4006, "Orange", 0xfff97316 },
    { 4007, "Slate", 0xff94a3b8 },
} };

namespace
{
bool isInstrumentCapable (const model::Track& t)
{
    return t.isMidiTrack() || t.isInstrumentTrack();
}

void place (juce::Component& c, juce::Rectangle<int> bounds, bool visible = true)
{
    c.setBounds (bounds);
    c.setVisible (visible);
}
} // namespace

TrackHeaderComponent::TrackHeaderComponent (model::Track& t)
    : track (t), volumeSlider (t), instrumentSlot (t)
{
    const auto& theme = getTheme();

    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (true, true);

    nameLabel.setComponentID ("track.name");
    nameLabel.setText (track.getName(), juce::dontSendNotification);
    nameLabel.setFont (theme.typography.small);
    setThemeColour (nameLabel, juce::Label::textColourId, &Theme::textPrimary);
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    styleEditableLabel (nameLabel);
    nameLabel.setComponentID ("track.name");
    nameLabel.setInterceptsMouseClicks (false, false);
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);

    muteButton.setComponentID ("track.mute");
    muteButton.setClickingTogglesState (true);
    muteButton.setToggleState (track.isMuted(), juce::dontSendNotification);
    muteButton.setTooltip ("Mute");
    muteButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setThemeColour (muteButton, juce::TextButton::buttonOnColourId, &Theme::warning, 0.85f);
    setThemeColour (muteButton, juce::TextButton::textColourOffId, &Theme::textSecondary);
    muteButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    muteButton.onClick = [this] { onMuteClicked(); };
    addAndMakeVisible (muteButton);

    soloButton.setComponentID ("track.solo");
    soloButton.setClickingTogglesState (true);
    soloButton.setToggleState (track.isSoloed(), juce::dontSendNotification);
    soloButton.setTooltip ("Solo");
    soloButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setThemeColour (soloButton, juce::TextButton::buttonOnColourId, &Theme::success, 0.85f);
    setThemeColour (soloButton, juce::TextButton::textColourOffId, &Theme::textSecondary);
    soloButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    soloButton.onClick = [this] { onSoloClicked(); };
    addAndMakeVisible (soloButton);

    instrumentCapableAtConstruction = isInstrumentCapable (track);
    const bool folder = track.isFolderTrack();

    armButton.setToggled (track.isArmed(), false);
    armButton.onToggle = [this] (bool armed) { onArmToggled (armed); };
    addChildComponent (armButton);
    armButton.setVisible (! folder);

    if (instrumentCapableAtConstruction)
    {
        monitorButton = std::make_unique<PremiumButtonComponent> (PremiumButtonComponent::Type::note);
        monitorButton->setToggled (track.isAuditioned(), false);
        monitorButton->onToggle = [this] (bool on) { onAuditionToggled (on); };
    }
    else
    {
        monitorButton = std::make_unique<PremiumButtonComponent> (PremiumButtonComponent::Type::headphones);
        monitorButton->setToggled (track.getMonitorMode() == model::Track::MonitorMode::on, false);
        monitorButton->onToggle = [this] (bool on) { onMonitorToggled (on); };
    }
    addChildComponent (*monitorButton);
    monitorButton->setVisible (! folder);

    automationButton.setTooltip ("Automation lanes");
    automationButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setThemeColour (automationButton, juce::TextButton::textColourOffId, &Theme::textMuted);
    automationButton.onClick = [this] { raise ([this] (Listener& l) { l.trackAddAutomationLaneRequested (track); }); };
    addAndMakeVisible (automationButton);

    volumeSlider.setComponentID ("track.volume");
    addAndMakeVisible (volumeSlider);

    instrumentSlot.onInstrumentRequested = [this] { raise ([this] (Listener& l) { l.trackInstrumentRequested (track); }); };
    instrumentSlot.onOpenEditor = [this] { raise ([this] (Listener& l) { l.trackInstrumentEditorRequested (track); }); };
    instrumentSlot.onExternalToggled = [this] { raise ([this] (Listener& l) { l.trackExternalInstrumentToggled (track); }); };
    instrumentSlot.onRemoveInstrument = [this] { raise ([this] (Listener& l) { l.trackInstrumentRemoved (track); }); };
    instrumentSlot.onModelEdited = [this] { directEditDone(); };
    instrumentSlot.onBypassChosen = [this] (bool bypass)
    {
        if (actionExecutor != nullptr && project != nullptr)
            (void) actionExecutor->perform (std::make_unique<model::SetInstrumentBypassAction> (*project, track.getId(), bypass));
        else if (track.setInstrumentBypassed (bypass))
            directEditDone();
    };
    instrumentSlot.onExternalChosen = [this] (bool external)
    {
        if (actionExecutor != nullptr && project != nullptr)
        {
            (void) actionExecutor->perform (std::make_unique<model::SetExternalInstrumentAction> (*project, track.getId(), external));
            return;
        }
        track.setExternalInstrument (external);
        directEditDone();
    };
    instrumentSlot.setComponentID ("track.instrument");
    addChildComponent (instrumentSlot);

    if (instrumentCapableAtConstruction)
    {
        externalInstrumentPanel = std::make_unique<ExternalInstrumentPanel> (track, nullptr);
        externalInstrumentPanel->onOpenMidiSettings = [this] {
            raise ([this] (Listener& l) { l.trackOpenMidiSettingsRequested (track); });
        };
        externalInstrumentPanel->onModelEdited = [this] { directEditDone(); };
        addChildComponent (*externalInstrumentPanel);
    }
}

TrackHeaderComponent::~TrackHeaderComponent()
{
    nameLabel.removeListener (this);
}

//==============================================================================
void TrackHeaderComponent::setDeleteMenuItemText (const juce::String& text)
{
    deleteMenuItemText = text.isEmpty() ? juce::String ("Delete Track") : text;
}

void TrackHeaderComponent::setActionExecutor (model::ActionExecutor* executor)
{
    actionExecutor = executor;
    volumeSlider.setActionExecutor (executor);
    if (externalInstrumentPanel != nullptr)
        externalInstrumentPanel->setHistory (project, actionExecutor);
}

void TrackHeaderComponent::setProject (model::Project* p)
{
    project = p;
    volumeSlider.setProject (p);
    if (externalInstrumentPanel != nullptr)
        externalInstrumentPanel->setHistory (project, actionExecutor);
}

void TrackHeaderComponent::setMidiDeviceManager (MidiOutputProvider* manager)
{
    midiDeviceManager = manager;
    if (externalInstrumentPanel != nullptr)
        externalInstrumentPanel->setMidiDeviceManager (manager);
}

int TrackHeaderComponent::currentSizeMode() const
{
    // The row's height at UI scale 1: the modes do not change with the scale.
    const int h = juce::roundToInt ((float) getHeight() / getTheme().uiScale);
    if (h <= 40)
        return 0;

    return h <= 111 ? 1 : 2;
}

void TrackHeaderComponent::setSelected (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;
    repaint();
}

void TrackHeaderComponent::setDropTarget (bool isTarget)
{
    if (dropTarget == isTarget)
        return;

    dropTarget = isTarget;
    repaint();
}

void TrackHeaderComponent::addListener (Listener* l)
{
    if (l != nullptr)
        listeners.addIfNotAlreadyThere (l);
}

void TrackHeaderComponent::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void TrackHeaderComponent::directEditDone()
{
    if (project != nullptr)
        model::markDirtyAndNotify (*project);
}

void TrackHeaderComponent::settingsEditDone()
{
    if (project != nullptr)
        model::markDirtyAndNotifySettingsOf (*project, { track.getId() });
}

//==============================================================================
void TrackHeaderComponent::resized()
{
    // Every size follows the UI scale; the row's own height already does.
    const auto scale = getTheme().uiScale;
    const auto px = [scale] (int base) { return Theme::scaleMetric (base, scale); };

    auto r = getLocalBounds();
    r.removeFromLeft (px (4));
    if (folderDepth > 0)
        r.removeFromLeft (folderDepth * px (16));

    const bool instrumentCapable = isInstrumentCapable (track);
    const bool folder = track.isFolderTrack();
    const int mode = currentSizeMode();
    auto* panel = externalInstrumentPanel.get();

    const auto shrink = [&px] (juce::Rectangle<int> a, int dx, int dy) {
        dx = px (dx);
        dy = px (dy);
        a.removeFromLeft (dx);
        a.removeFromRight (dx);
        a.removeFromTop (dy);
        a.removeFromBottom (dy);
        return a;
    };

    // The buttons' strip at the right of a row: square buttons of 20 px with 2 px between them,
    // smaller where the row is lower or would otherwise leave the name less than its least width, so that
    // every button is whole and none runs into the name or the fader beside it. Gives the
    // buttons' side.
    const auto takeStrip = [&px] (juce::Rectangle<int>& row, int buttons, int roomLeftOfStrip, juce::Rectangle<int>& strip) {
        const int gap = px (2);
        const int room = row.getWidth() - roomLeftOfStrip - (buttons - 1) * gap;
        const int side = juce::jlimit (1, juce::jmin (px (20), row.getHeight()), room / buttons);
        strip = row.removeFromRight (buttons * side + (buttons - 1) * gap);
        return side;
    };
    const int leastNameWidth = px (16);

    const auto layoutTopRow = [&] (juce::Rectangle<int> row) {
        row.removeFromLeft (px (folder ? 32 : 16));
        juce::Rectangle<int> strip;
        const int side = takeStrip (row, folder ? 3 : 5, px (4) + leastNameWidth, strip);
        const int y = strip.getY() + (strip.getHeight() - side) / 2;
        const auto take = [&] (juce::Component& c) {
            auto b = strip.removeFromRight (side);
            place (c, { b.getX(), y, side, side });
        };

        take (automationButton);
        strip.removeFromRight (px (2));
        if (! folder)
        {
            take (*monitorButton);
            strip.removeFromRight (px (2));
            take (armButton);
            strip.removeFromRight (px (2));
        }
        else
        {
            monitorButton->setVisible (false);
            armButton.setVisible (false);
        }
        take (soloButton);
        strip.removeFromRight (px (2));
        take (muteButton);

        row.removeFromRight (px (4));
        nameLabel.setFont (getTheme().typography.small);
        nameLabel.setBounds (row);
    };

    if (mode == 0)
    {
        r = shrink (r, 3, 2);
        r.removeFromLeft (px (folder ? 32 : 14));
        // Left of the strip: the gap to the fader, the fader at its least, the gap to the name, the name.
        juce::Rectangle<int> strip;
        const int side = takeStrip (r, folder ? 2 : 3, px (4) + px (24) + px (3) + leastNameWidth, strip);
        const int y = strip.getY() + (strip.getHeight() - side) / 2;
        const auto take = [&] (juce::Component& c) {
            auto b = strip.removeFromRight (side);
            place (c, { b.getX(), y, side, side });
        };

        if (! folder)
        {
            take (armButton);
            strip.removeFromRight (px (2));
        }
        else
        {
            armButton.setVisible (false);
        }
        take (soloButton);
        strip.removeFromRight (px (2));
        take (muteButton);

        monitorButton->setVisible (false);
        automationButton.setVisible (false);

        // The fader keeps clear of the mute button, as the name keeps clear of the fader.
        r.removeFromRight (px (4));
        const int faderWidth = juce::jmin (r.getWidth() / 3, px (60));
        auto faderArea = r.removeFromRight (faderWidth);
        volumeSlider.setBounds (faderArea.getX(), r.getY() + (r.getHeight() - px (14)) / 2, faderArea.getWidth(), px (14));
        r.removeFromRight (px (3));
        nameLabel.setFont (getTheme().typography.tiny);
        nameLabel.setBounds (r);

        instrumentSlot.setVisible (false);
        if (panel != nullptr)
            panel->setVisible (false);
    }
    else if (mode == 1)
    {
        r = shrink (r, 4, 3);
        layoutTopRow (r.removeFromTop (juce::jmin (px (24), r.getHeight() / 2)));
        r.removeFromTop (px (2));

        if (instrumentCapable && ! folder)
        {
            auto rest = r;
            // The output's panel takes the wider part beside the slot, which then only
            // needs to read "External MIDI".
            const bool external = panel != nullptr && track.isExternalInstrument();
            const int slotWidth = external ? r.getWidth() / 3 : r.getWidth() / 2;
            auto slot = rest.removeFromLeft (slotWidth);
            place (instrumentSlot, slot.withHeight (px (18)));
            rest.removeFromLeft (px (4));

            if (panel != nullptr)
            {
                const bool show = track.isExternalInstrument();
                panel->setBounds (rest.withHeight (juce::jmin (rest.getHeight(), px (68))));
                panel->setVisible (show);
            }

            volumeSlider.setBounds (rest.withHeight (juce::jmin (rest.getHeight(), px (16))));
            if (panel != nullptr)
                panel->toFront (false);
        }
        else
        {
            instrumentSlot.setVisible (false);
            if (panel != nullptr)
                panel->setVisible (false);
            volumeSlider.setBounds (r.withHeight (juce::jmin (r.getHeight(), px (16))));
        }
    }
    else
    {
        r = shrink (r, 4, 3);
        r.removeFromBottom (px (5));
        layoutTopRow (r.removeFromTop (px (24)));
        r.removeFromTop (px (3));

        if (instrumentCapable && ! folder)
        {
            place (instrumentSlot, r.removeFromTop (px (18)));

            if (panel != nullptr && track.isExternalInstrument())
            {
                r.removeFromTop (px (3));
                place (*panel, r.removeFromTop (px (68)));
            }
            else if (panel != nullptr)
            {
                panel->setVisible (false);
            }
            r.removeFromTop (px (3));
        }
        else
        {
            instrumentSlot.setVisible (false);
            if (panel != nullptr)
                panel->setVisible (false);
        }

        volumeSlider.setBounds (r.removeFromTop (px (18)));
    }

    volumeSlider.setVisible (! folder);
}

//==============================================================================
void TrackHeaderComponent::syncFromModel()
{
    if (! nameLabel.isBeingEdited() && nameLabel.getText() != track.getName())
        nameLabel.setText (track.getName(), juce::dontSendNotification);

    if (! muteButton.isDown() && muteButton.getToggleState() != track.isMuted())
        muteButton.setToggleState (track.isMuted(), juce::dontSendNotification);

    if (! soloButton.isDown() && soloButton.getToggleState() != track.isSoloed())
        soloButton.setToggleState (track.isSoloed(), juce::dontSendNotification);

    if (armButton.isToggled() != track.isArmed())
        armButton.setToggled (track.isArmed(), false);

    const bool wantedMonitor = isInstrumentCapable (track) ? track.isAuditioned()
                                                           : track.getMonitorMode() == model::Track::MonitorMode::on;
    if (monitorButton->isToggled() != wantedMonitor)
        monitorButton->setToggled (wantedMonitor, false);

    volumeSlider.syncFromModel();
    instrumentSlot.syncFromModel();

    if (externalInstrumentPanel != nullptr)
    {
        const bool wasVisible = externalInstrumentPanel->isVisible();
        externalInstrumentPanel->syncFromModel();
        if (track.isExternalInstrument() != wasVisible)
            resized();
    }
}

//==============================================================================
void TrackHeaderComponent::onMuteClicked()
{
    setTrackSwitch (model::SetTrackPropertyAction::mute, muteButton.getToggleState(), &Listener::trackMuteToggled);
}

void TrackHeaderComponent::onSoloClicked()
{
    setTrackSwitch (model::SetTrackPropertyAction::solo, soloButton.getToggleState(), &Listener::trackSoloToggled);
}

void TrackHeaderComponent::onArmToggled (bool armed)
{
    setTrackSwitch (model::SetTrackPropertyAction::arm, armed, &Listener::trackArmToggled);
}

void TrackHeaderComponent::setTrackSwitch (model::SetTrackPropertyAction::Property property, bool on,
                                           void (Listener::*notify) (model::Track&))
{
    // Through the undo history when there is one; otherwise straight on the track.
    const auto value = on ? 1.0 : 0.0;
    if (actionExecutor != nullptr && project != nullptr)
        (void) actionExecutor->perform (std::make_unique<model::SetTrackPropertyAction> (*project, track, property, value));
    else
    {
        model::SetTrackPropertyAction::applyValue (track, property, value);
        settingsEditDone();
    }

    juce::Component::SafePointer<TrackHeaderComponent> safe (this);
    raise ([this, notify] (Listener& l) { (l.*notify) (track); });
    if (safe != nullptr)
        repaint();
}

void TrackHeaderComponent::onAuditionToggled (bool on)
{
    // The audition is not saved with the song: the song stays as it was and no step is recorded.
    track.setAuditioned (on);
    if (project != nullptr)
        project->sendTrackSettingsChangeMessage ({ track.getId() });

    // Told apart from an arm, which the listeners take for an edit of the song.
    juce::Component::SafePointer<TrackHeaderComponent> safe (this);
    raise ([this] (Listener& l) { l.trackAuditionToggled (track); });
    if (safe != nullptr)
        repaint();
}

void TrackHeaderComponent::onMonitorToggled (bool on)
{
    // Through the undo history when there is one; otherwise straight on the track.
    const auto mode = on ? model::Track::MonitorMode::on : model::Track::MonitorMode::off;
    if (actionExecutor != nullptr && project != nullptr)
        (void) actionExecutor->perform (std::make_unique<model::SetMonitorModeAction> (*project, track.getId(), mode));
    else
    {
        track.setMonitorMode (mode);
        settingsEditDone();
    }
    repaint();
}

//==============================================================================
void TrackHeaderComponent::startRename()
{
    nameLabel.setInterceptsMouseClicks (true, true);
    nameLabel.showEditor();
}

void TrackHeaderComponent::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel)
        return;

    const auto text = nameLabel.getText();
    nameLabel.setInterceptsMouseClicks (false, false);
    if (text == track.getName())
        return;
    // Through the undo history when there is one; otherwise straight on the track.
    if (actionExecutor != nullptr && project != nullptr)
        (void) actionExecutor->perform (std::make_unique<model::RenameTrackAction> (*project, track.getId(), text));
    else
    {
        // The one name rule, as the undoable rename holds it: cleaned, not blank, numbered when taken.
        const auto chosen = project != nullptr ? model::NameRule::forTrack (*project, text, { track.getId() }) : model::NameRule::capped (text);
        if (chosen.name.isNotEmpty())
            track.setName (chosen.name);
        settingsEditDone();
    }

    // Listeners and the label hear the name the track was given, not the text as typed.
    const auto stored = track.getName();
    nameLabel.setText (stored, juce::dontSendNotification);
    raise ([this, stored] (Listener& l) { l.trackNameChanged (track, stored); });
}

void TrackHeaderComponent::editorHidden (juce::Label* label, juce::TextEditor&)
{
    if (label == &nameLabel)
        nameLabel.setInterceptsMouseClicks (false, false);
}

//==============================================================================
juce::StringArray getAudioInputChannelLabels (juce::AudioIODevice* device)
{
    juce::StringArray labels;
    if (device == nullptr)
        return labels;

    const auto names = device->getInputChannelNames();
    int count = names.size();
    if (count == 0)
        count = juce::jmax (1, device->getActiveInputChannels().getHighestBit() + 1);

    for (int i = 0; i < count; ++i)
        labels.add (i < names.size() && names[i].isNotEmpty() ? names[i] : "Channel " + juce::String (i + 1));

    return labels;
}
} // namespace kavrodaw::ui
