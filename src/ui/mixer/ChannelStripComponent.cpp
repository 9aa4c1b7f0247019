#include "ui/mixer/ChannelStripComponent.h"

#include "app/Logger.h"
#include "engine/processors/TrackProcessor.h"
#include "model/ActionExecutor.h"
#include "model/BusActions.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/TrackActions.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/UITickService.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kavrodaw::ui
{
namespace
{
void styleKnob (juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setScrollWheelEnabled (false);
    s.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, false);
    setThemeColour (s, juce::Slider::rotarySliderFillColourId, &Theme::accent);
    setThemeColour (s, juce::Slider::rotarySliderOutlineColourId, &Theme::border);
    setThemeColour (s, juce::Slider::thumbColourId, &Theme::textPrimary);
}

void styleToggle (juce::TextButton& b, juce::Colour Theme::* on, float onAlpha)
{
    b.setClickingTogglesState (true);
    setThemeColour (b, juce::TextButton::buttonColourId, &Theme::buttonBase, 0.06f);
    setThemeColour (b, juce::TextButton::buttonOnColourId, on, onAlpha);
    // Each letter in the shade of its colour that reads on the face it is drawn on: the lower
    // end of the strip's body, darkened by the button's shadow (its body is see-through), under
    // the button's own tint. The letters are small and thin, so the shade goes well past the
    // least contrast that reads.
    const auto face = [] (const Theme& th, juce::Colour tint)
    { return th.controlBackground.darker (0.08f).overlaidWith (juce::Colours::black.withAlpha (0.18f)).overlaidWith (tint); };
    setThemeColour (b, juce::TextButton::textColourOffId, [face] (const Theme& th)
                    { return readableShadeOf (th.textSecondary, face (th, th.buttonBase.withAlpha (0.06f)), 7.0f); });
    setThemeColour (b, juce::TextButton::textColourOnId, [face, on, onAlpha] (const Theme& th)
                    { return readableShadeOf (th.*on, face (th, (th.*on).withAlpha (onAlpha)), 7.0f); });
}
} // namespace

//==============================================================================
ChannelStripComponent::ChannelStripComponent (model::Track& t, std::shared_ptr<TrackProcessor> proc,
                                              plugins::PluginManager* manager, std::optional<juce::Uuid> bound)
    : track (&t), boundTrackId (bound), processor (std::move (proc)), pluginManager (manager),
      fontBold7 (juce::Font ("Space Grotesk", 7.0f, juce::Font::bold)),
      fontBold75 (juce::Font ("Space Grotesk", 7.5f, juce::Font::bold)),
      font6 (juce::Font ("Space Grotesk", 6.0f, juce::Font::plain)),
      font65 (juce::Font ("Space Grotesk", 6.5f, juce::Font::plain)),
      font8 (juce::Font ("Space Grotesk", 8.0f, juce::Font::plain)),
      font85 (juce::Font ("Space Grotesk", 8.5f, juce::Font::plain)),
      fontMono8 (juce::Font ("Space Mono", 8.0f, juce::Font::plain))
{
    setRepaintsOnMouseActivity (true);

    juce::String name;
    try
    {
        name = track->getName();
    }
    catch (...)
    {
        name = "Unknown Track";
    }

    setName ("ChannelStrip: " + name); // how the component tree an agent reads names the strip
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    setThemeColour (nameLabel, juce::Label::textColourId, &Theme::textPrimary);
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    styleEditableLabel (nameLabel);
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);

    styleKnob (panKnob);
    panKnob.setRange (-1.0, 1.0, 0.01);
    panKnob.setDoubleClickReturnValue (true, 0.0);
    panKnob.setValue (track->getPan(), juce::dontSendNotification);
    addAndMakeVisible (panKnob);

    panValueLabel.setText (formatPan (track->getPan()), juce::dontSendNotification);
    panValueLabel.setJustificationType (juce::Justification::centred);
    setThemeColour (panValueLabel, juce::Label::textColourId, &Theme::textMuted);
    addChildComponent (panValueLabel);

    addAndMakeVisible (levelMeter);

    volumeFader.setName ("Volume"); // how the component tree an agent reads names the fader
    volumeFader.setSliderStyle (juce::Slider::LinearVertical);
    volumeFader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeFader.setScrollWheelEnabled (false);
    volumeFader.setRange (-60.0, 6.0, 0.1);
    volumeFader.setSkewFactorFromMidPoint (-12.0);
    volumeFader.setDoubleClickReturnValue (true, 0.0);
    setThemeColour (volumeFader, juce::Slider::trackColourId, &Theme::accent, 0.75f);
    setThemeColour (volumeFader, juce::Slider::thumbColourId, &Theme::accent);
    setThemeColour (volumeFader, juce::Slider::backgroundColourId, &Theme::insetBackground);
    volumeFader.setValue (track->getVolumeDb(), juce::dontSendNotification);
    addAndMakeVisible (volumeFader);

    volumeValueLabel.setText (formatVolume (track->getVolumeDb()), juce::dontSendNotification);
    setLabelFonts();
    volumeValueLabel.setJustificationType (juce::Justification::centred);
    setThemeColour (volumeValueLabel, juce::Label::textColourId, &Theme::textSecondary);
    addChildComponent (volumeValueLabel);

    styleToggle (muteButton, &Theme::warning, 0.25f);
    muteButton.setToggleState (track->isMuted(), juce::dontSendNotification);
    addAndMakeVisible (muteButton);
    styleToggle (soloButton, &Theme::success, 0.25f);
    soloButton.setToggleState (track->isSoloed(), juce::dontSendNotification);
    addAndMakeVisible (soloButton);
    styleToggle (midiArmButton, &Theme::error, 0.3f);
    midiArmButton.setToggleState (track->isArmed(), juce::dontSendNotification);
    addAndMakeVisible (midiArmButton);

    armButton.setToggled (track->isArmed(), false);
    addAndMakeVisible (armButton);
    auditionButton.setToggled (track->isAuditioned(), false);
    addAndMakeVisible (auditionButton);
    monitorButton.setToggled (track->getMonitorMode() == model::Track::MonitorMode::on, false);
    addAndMakeVisible (monitorButton);

    styleKnob (highPassKnob);
    highPassKnob.setRange (20.0, 20000.0, 1.0);
    highPassKnob.setSkewFactorFromMidPoint (500.0);
    highPassKnob.setDoubleClickReturnValue (true, 20.0);
    highPassKnob.setTooltip ("High-pass filter cutoff (double-click to reset)");
    highPassKnob.setValue (track->getFilterHPCutoff(), juce::dontSendNotification);
    addAndMakeVisible (highPassKnob);

    styleKnob (lowPassKnob);
    lowPassKnob.setRange (20.0, 20000.0, 1.0);
    lowPassKnob.setSkewFactorFromMidPoint (3000.0);
    lowPassKnob.setDoubleClickReturnValue (true, 20000.0);
    lowPassKnob.setTooltip ("Low-pass filter cutoff (double-click to reset)");
    lowPassKnob.setValue (track->getFilterLPCutoff(), juce::dontSendNotification);
    addAndMakeVisible (lowPassKnob);

    // A right-click on a fader or knob moves nothing: it opens the strip's menu, as on the
    // rest of the strip.
    for (auto* control : { &panKnob, &volumeFader, &highPassKnob, &lowPassKnob })
        control->onPopupMenu = [this] (const juce::MouseEvent& e) { showContextMenu (e.getScreenPosition()); };

    //==============================================================================
    auto performOrSet = [this] (model::SetTrackPropertyAction::Property property, double value, bool fader)
    {
        if (standsForInput)
            return; // the proxy of a device input is heard nowhere
        if (standsForBus())
            setBusControl (property, value);
        else if (actionExecutor != nullptr && project != nullptr)
        {
            if (fader)
                (void) actionExecutor->perform (std::make_unique<model::FaderMoveAction> (*project, *track, property, value, dragGesture));
            else
                (void) actionExecutor->perform (std::make_unique<model::SetTrackPropertyAction> (*project, *track, property, value));
        }
        else
        {
            model::SetTrackPropertyAction::applyValue (*track, property, value);
        }
    };

    panKnob.onValueChange = [this, performOrSet]
    {
        if (updatingFromModel)
            return;
        const auto value = draggedValue (panKnob);
        performOrSet (model::SetTrackPropertyAction::pan, value, true);
        panValueLabel.setText (formatPan ((float) value), juce::dontSendNotification);
    };
    panKnob.onDragStart = [this]
    {
        beginDrag (model::SetTrackPropertyAction::pan);
        panValueLabel.setText (formatPan ((float) panKnob.getValue()), juce::dontSendNotification);
        panValueLabel.setVisible (true);
    };
    panKnob.onDragEnd = [this]
    {
        endDrag();
        panValueLabel.setVisible (false);
    };
    // A drag is one step from mouse down to mouse up, however long the mouse rests on the way
    // and whatever an agent records meanwhile.
    volumeFader.onDragStart = [this] { beginDrag (model::SetTrackPropertyAction::volume); };
    volumeFader.onDragEnd = [this] { endDrag(); };
    volumeFader.onBackAtPress = [this] { giveBackPressValue (volumeFader, model::SetTrackPropertyAction::volume); };
    panKnob.onBackAtPress = [this] { giveBackPressValue (panKnob, model::SetTrackPropertyAction::pan); };

    volumeFader.onValueChange = [this, performOrSet]
    {
        if (updatingFromModel)
            return;
        const auto value = draggedValue (volumeFader);
        performOrSet (model::SetTrackPropertyAction::volume, value, true);
        volumeValueLabel.setText (formatVolume (value), juce::dontSendNotification);
    };

    muteButton.onClick = [this, performOrSet]
    {
        if (! updatingFromModel)
            performOrSet (model::SetTrackPropertyAction::mute, muteButton.getToggleState() ? 1.0 : 0.0, false);
    };
    soloButton.onClick = [this, performOrSet]
    {
        // Solo is a track's: a bus plays on under any solo, so its strip has none.
        if (! updatingFromModel && hasTrackControls())
            performOrSet (model::SetTrackPropertyAction::solo, soloButton.getToggleState() ? 1.0 : 0.0, false);
    };
    // The arm recorded as a step marks the song changed and tells the views with it: marked again
    // here, beside the history, an undo back to where the song was saved would leave it changed.
    const auto armFromStrip = [this, performOrSet] (bool on)
    {
        performOrSet (model::SetTrackPropertyAction::arm, on ? 1.0 : 0.0, false);
        if (actionExecutor == nullptr || project == nullptr)
            markDirtyAndNotifySettings();
    };
    // The MIDI arm is the track's one record arm, as the audio arm is.
    midiArmButton.onClick = [this, armFromStrip]
    {
        if (updatingFromModel || ! hasTrackControls())
            return;
        armFromStrip (midiArmButton.getToggleState());
    };
    armButton.onToggle = [this, armFromStrip] (bool on)
    {
        if (updatingFromModel || ! hasTrackControls())
            return;
        armFromStrip (on);
    };
    auditionButton.onToggle = [this] (bool on)
    {
        if (updatingFromModel || ! hasTrackControls())
            return;
        // The audition is not saved with the song: the song stays as it was and no step is recorded.
        track->setAuditioned (on);
        if (project != nullptr)
            project->sendTrackSettingsChangeMessage ({ track->getId() });
    };
    monitorButton.onToggle = [this] (bool on)
    {
        if (updatingFromModel || ! hasTrackControls())
            return;
        const auto mode = on ? model::Track::MonitorMode::on : model::Track::MonitorMode::off;
        if (actionExecutor != nullptr && project != nullptr)
            (void) actionExecutor->perform (std::make_unique<model::SetMonitorModeAction> (*project, track->getId(), mode));
        else
        {
            track->setMonitorMode (mode);
            markDirtyAndNotifySettings();
        }
    };
    // The filters are saved with the song: each drag of a knob is one step, press to release.
    const auto moveFilter = [this] (model::MoveTrackFilterAction::Filter filter, const StripSlider& knob)
    {
        if (updatingFromModel || ! hasTrackControls())
            return;
        const auto hz = (float) knob.getValue();
        if (actionExecutor != nullptr && project != nullptr)
            (void) actionExecutor->perform (std::make_unique<model::MoveTrackFilterAction> (*project, track->getId(), filter, hz, dragGesture));
        else
        {
            if (filter == model::MoveTrackFilterAction::Filter::highPass)
                track->setFilterHPCutoff (hz);
            else
                track->setFilterLPCutoff (hz);
            markDirtyOnly();
        }
        repaint();
    };
    highPassKnob.onValueChange = [this, moveFilter] { moveFilter (model::MoveTrackFilterAction::Filter::highPass, highPassKnob); };
    lowPassKnob.onValueChange = [this, moveFilter] { moveFilter (model::MoveTrackFilterAction::Filter::lowPass, lowPassKnob); };
    for (auto* knob : { &highPassKnob, &lowPassKnob })
    {
        knob->onDragStart = [this]
        {
            endDrag();
            dragGesture = model::FaderMoveAction::newGesture();
        };
        knob->onDragEnd = [this] { endDrag(); };
    }

    levelMeter.onClick = [this]
    {
        if (onClearClip)
            onClearClip();
        else if (processor != nullptr)
            processor->clearClip();

        if (onResetPeak)
            onResetPeak();
        else if (processor != nullptr)
            processor->resetMaxPeak();
    };
    levelMeter.onContextMenu = [this] (juce::Point<int>)
    {
        juce::Component::SafePointer<ChannelStripComponent> safe (this);
        buildMeterMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&levelMeter), [safe] (int result)
        {
            if (auto* s = safe.getComponent())
                s->handleMeterMenuResult (result);
        });
    };
}

ChannelStripComponent::~ChannelStripComponent()
{
    endDrag();
    setLookAndFeel (nullptr);
    nameLabel.removeListener (this);
}

void ChannelStripComponent::setLabelFonts()
{
    // The labels' type follows the theme's scale.
    const auto& theme = getTheme();
    const auto s = theme.uiScale;
    const auto sans = theme.typography.tiny.withHeight (10.0f * s);
    nameLabel.setFont (sans);
    panValueLabel.setFont (sans);
    volumeValueLabel.setFont (theme.typography.mono);
    // The faces the strip draws its own small texts in.
    fontBold7 = juce::Font ("Space Grotesk", 7.0f * s, juce::Font::bold);
    fontBold75 = juce::Font ("Space Grotesk", 7.5f * s, juce::Font::bold);
    font6 = juce::Font ("Space Grotesk", 6.0f * s, juce::Font::plain);
    font65 = juce::Font ("Space Grotesk", 6.5f * s, juce::Font::plain);
    font8 = juce::Font ("Space Grotesk", 8.0f * s, juce::Font::plain);
    font85 = juce::Font ("Space Grotesk", 8.5f * s, juce::Font::plain);
    fontMono8 = juce::Font ("Space Mono", 8.0f * s, juce::Font::plain);
}

void ChannelStripComponent::lookAndFeelChanged()
{
    // A new UI scale comes with the look: the type and the layout follow it.
    setLabelFonts();
    resized();
    repaint();
}

//==============================================================================
void ChannelStripComponent::setProcessor (std::shared_ptr<TrackProcessor> p) { processor = std::move (p); }

void ChannelStripComponent::setPluginManager (plugins::PluginManager* manager)
{
    pluginManager = manager;
    // The first strip of the process that gets a manager reads the recent-effects file.
    if (manager != nullptr)
        loadRecentEffects();
}

bool ChannelStripComponent::isBoundProjectTrackStale() const
{
    if (! boundTrackId.has_value())
        return false;
    if (project == nullptr)
        return true;
    const auto* t = project->getTrack (*boundTrackId);
    return t == nullptr || t != track;
}

juce::String ChannelStripComponent::formatPan (float value)
{
    if (std::abs (value) < 0.01f)
        return "C";
    return juce::String (value < 0.0f ? "L" : "R") + juce::String ((int) (std::abs (value) * 100.0f));
}

juce::String ChannelStripComponent::formatVolume (double db)
{
    if (db <= -60.0)
        return juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));
    return juce::String (db, 1);
}

void ChannelStripComponent::markDirtyAndNotify()
{
    if (project != nullptr)
    {
        project->markDirty();
        project->sendChangeMessage();
    }
}

void ChannelStripComponent::markDirtyAndNotifyInserts()
{
    if (project != nullptr)
    {
        project->markDirty();
        project->sendInsertChangeMessage();
    }
}

void ChannelStripComponent::markDirtyAndNotifySettings()
{
    if (project != nullptr && track != nullptr)
    {
        project->markDirty();
        project->sendTrackSettingsChangeMessage ({ track->getId() });
    }
}

void ChannelStripComponent::markDirtyOnly()
{
    if (project != nullptr)
        project->markDirty();
}

void ChannelStripComponent::beginDrag (int property)
{
    endDrag();
    dragGesture = model::FaderMoveAction::newGesture();
    // The level or pan held now, exact: what a drag back to where it was pressed gives.
    dragStartValue = heldValue (property);
}

double ChannelStripComponent::heldValue (int property) const
{
    using Property = model::SetTrackPropertyAction::Property;
    if (standsForBus())
        return bus == nullptr ? 0.0
                              : (double) model::SetBusMixAction::read (*bus, property == Property::pan ? model::SetBusMixAction::Control::pan
                                                                                                       : model::SetBusMixAction::Control::volume);
    return property == Property::pan ? (double) track->getPan() : (double) track->getVolumeDb();
}

void ChannelStripComponent::giveBackPressValue (StripSlider& control, int property)
{
    // Back at the pressed pixel through a neighbour of the same rounded value the slider tells
    // no change, yet the neighbour's exact level may still be held.
    if (! updatingFromModel && dragGesture != 0 && control.onValueChange && heldValue (property) != dragStartValue)
        control.onValueChange();
}

void ChannelStripComponent::endDrag()
{
    if (dragGesture == 0)
        return;
    if (auto* history = standsForBus() ? getRackHistory() : actionExecutor)
        history->endGesture (dragGesture);
    dragGesture = 0;
}

double ChannelStripComponent::draggedValue (const StripSlider& control) const
{
    return dragGesture != 0 && control.isAtPressPosition() ? dragStartValue : control.getValue();
}

void ChannelStripComponent::setBusControl (int property, double value)
{
    using Control = model::SetBusMixAction::Control;
    using Property = model::SetTrackPropertyAction::Property;
    const auto control = property == Property::volume ? std::optional<Control> (Control::volume)
                         : property == Property::pan  ? std::optional<Control> (Control::pan)
                         : property == Property::mute ? std::optional<Control> (Control::mute)
                                                      : std::nullopt;
    // No master bus while the project's content is being replaced: nothing to set. Nor is a
    // bus removed a moment ago, whose strip goes at the panel's next look at the project.
    if (! control.has_value() || bus == nullptr)
        return;
    if (project != nullptr && ! standsForMaster
        && std::none_of (project->getBuses().begin(), project->getBuses().end(), [this] (const auto& b) { return b.get() == bus; }))
        return;
    if (auto* history = getRackHistory(); history != nullptr && project != nullptr)
    {
        (void) history->perform (std::make_unique<model::SetBusMixAction> (*project, bus->getId(), *control, (float) value,
                                                                           property == Property::mute ? 0 : dragGesture));
        return;
    }
    model::SetBusMixAction::write (*bus, *control, (float) value);
    markDirtyAndNotify();
}

void ChannelStripComponent::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel)
        return;

    // A device input is named by the device.
    if (standsForInput)
    {
        nameLabel.setText (track->getName(), juce::dontSendNotification);
        return;
    }

    // A rename is an undo step saved with the project; the bus strip renames the bus, not
    // its proxy. A blank name is refused and a name another bus has is numbered, as an agent's
    // new bus is: every road finds a bus by one name. The master bus keeps its name: agents
    // and templates know it by that name.
    if (bus != nullptr && bus->isMaster())
    {
        nameLabel.setText (track->getName(), juce::dontSendNotification);
        return;
    }
    if (bus != nullptr)
    {
        if (bus->getName() == nameLabel.getText())
        {
            nameLabel.setText (track->getName(), juce::dontSendNotification);
            return;
        }
        // A name the rule refuses ("Master", a blank one) is said so; the bus keeps its name.
        if (project != nullptr)
            if (const auto chosen = model::NameRule::choose (*project, model::NameRule::Kind::bus, nameLabel.getText(),
                                                             model::NameRule::WhenTaken::number, { bus->getId() });
                chosen.isRefused())
            {
                nameLabel.setText (bus->getName(), juce::dontSendNotification);
                if (showLoadFailure)
                    showLoadFailure ("Bus Not Renamed", "The bus \"" + bus->getName() + "\" keeps its name: " + chosen.refusal + ".");
                return;
            }
        if (auto* history = getRackHistory(); history != nullptr && project != nullptr)
            (void) history->perform (std::make_unique<model::RenameBusAction> (*project, bus->getId(), nameLabel.getText()));
        else if (const auto name = project != nullptr ? model::RenameBusAction::availableName (*project, bus->getId(), nameLabel.getText())
                                                      : nameLabel.getText().trim();
                 name.isNotEmpty())
        {
            bus->setName (name);
            markDirtyOnly();
        }
        nameLabel.setText (bus->getName(), juce::dontSendNotification);
        return;
    }
    if (track == nullptr || track->getName() == nameLabel.getText())
        return;
    // A track's rename is an undo step, as it is from the track header.
    if (actionExecutor != nullptr && project != nullptr)
        (void) actionExecutor->perform (std::make_unique<model::RenameTrackAction> (*project, track->getId(), nameLabel.getText()));
    else if (const auto chosen = project != nullptr ? model::NameRule::forTrack (*project, nameLabel.getText(), { track->getId() })
                                                    : model::NameRule::capped (nameLabel.getText());
             chosen.name.isNotEmpty())
    {
        // The one name rule as the undoable rename holds it: cleaned, not blank, numbered when taken.
        track->setName (chosen.name);
        markDirtyOnly();
    }
    nameLabel.setText (track->getName(), juce::dontSendNotification);
}

void ChannelStripComponent::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    // A bus strip reads "BUS Drums" or "AUX Verb", but the name edited is the bus's own: the
    // word before it is the strip's, and kept in the editor it would go into the name.
    if (label == &nameLabel && bus != nullptr && ! bus->isMaster() && ! standsForMaster)
    {
        editor.setText (bus->getName(), false);
        editor.selectAll();
    }
}

//==============================================================================
float ChannelStripComponent::vcaOffsetDb() const
{
    return processor != nullptr ? processor->getVcaOffsetDb() : 0.0f;
}

juce::String ChannelStripComponent::volumeTextWithVca (float volumeDb) const
{
    auto text = formatVolume (volumeDb);
    const auto offset = vcaOffsetDb();
    if (std::abs (offset) > 0.05f)
        text << " [" << juce::String (offset, 1) << "]";
    return text;
}

juce::uint64 ChannelStripComponent::drawnStamp() const
{
    // FNV-1a over the values the paint reads.
    juce::uint64 stamp = 14695981039346656037ull;
    const auto mix = [&stamp] (juce::uint64 value)
    {
        for (int byte = 0; byte < 8; ++byte)
        {
            stamp ^= (value >> (byte * 8)) & 0xffu;
            stamp *= 1099511628211ull;
        }
    };
    mix (track->getColor().getARGB());
    mix (track->isExternalInstrument() ? 1u : 0u);
    if (const auto* instrument = track->getInstrumentPlugin())
    {
        mix ((juce::uint64) (juce::pointer_sized_uint) instrument);
        mix ((juce::uint64) instrument->getPluginName().hashCode64());
        mix (instrument->isBypassed() ? 1u : 0u);
    }
    if (const auto* chain = getActivePluginChain())
    {
        mix ((juce::uint64) (juce::pointer_sized_uint) chain);
        for (int i = 0; i < plugins::PluginSlotChain::numSlots; ++i)
        {
            const auto* host = chain->getPluginHost (i);
            mix ((juce::uint64) (juce::pointer_sized_uint) host);
            if (host != nullptr)
                mix ((host->isLoaded() ? 1u : 0u) | (host->isBypassed() ? 2u : 0u) | (chain->isMonitorOnly (i) ? 4u : 0u));
        }
    }
    // The stored inserts: a slot whose plug-in runs nowhere shows the stored one's name.
    for (const auto& state : bus != nullptr ? bus->getPlugins() : track->getPlugins())
        if (state != nullptr)
        {
            mix ((juce::uint64) (juce::int64) state->getSlotIndex());
            mix ((juce::uint64) state->getPluginName().hashCode64());
        }
    return stamp;
}

void ChannelStripComponent::repaintIfDrawnChanged()
{
    if (isBoundProjectTrackStale())
        return;
    if (const auto stamp = drawnStamp(); stamp != lastDrawnStamp)
    {
        lastDrawnStamp = stamp;
        repaint();
    }
}

void ChannelStripComponent::refreshFromTimer()
{
    if (isBoundProjectTrackStale())
        return;

    // An edit of what the strip paints itself, made elsewhere (a header's colour, an agent's
    // bypass), repaints the strip here: no view lying under the mixer repaints it with itself.
    repaintIfDrawnChanged();

    const juce::ScopedValueSetter<bool> guard (updatingFromModel, true);

    if (nameLabel.getText() != track->getName() && ! nameLabel.isBeingEdited())
    {
        nameLabel.setText (track->getName(), juce::dontSendNotification);
        setName ("ChannelStrip: " + track->getName());
    }

    // A bus or master strip shows its bus's values; between the old content's going and the
    // new one's coming there is no master bus to show.
    if (standsForMaster && bus == nullptr)
        return;
    const auto* shownBus = standsForBus() ? bus : nullptr;

    const auto automatedVolume = processor != nullptr ? processor->getAutomatedVolumeShown() : std::nanf ("");
    if (std::isnan (automatedVolume))
    {
        const auto volume = shownBus != nullptr ? shownBus->getVolumeDb() : track->getVolumeDb();
        if (std::abs (volumeFader.getValue() - volume) > 0.001 || std::abs (vcaOffsetDb()) > 0.05f)
        {
            volumeFader.setValue (volume, juce::dontSendNotification);
            const auto text = volumeTextWithVca (volume);
            if (volumeValueLabel.getText() != text)
                volumeValueLabel.setText (text, juce::dontSendNotification);
        }
    }

    const auto automatedPan = processor != nullptr ? processor->getAutomatedPanShown() : std::nanf ("");
    const auto pan = shownBus != nullptr ? shownBus->getPan() : track->getPan();
    if (std::isnan (automatedPan) && std::abs (panKnob.getValue() - pan) > 0.001)
        panKnob.setValue (pan, juce::dontSendNotification);

    auto syncButton = [] (juce::TextButton& b, bool state)
    {
        if (! b.isDown() && b.getToggleState() != state)
            b.setToggleState (state, juce::dontSendNotification);
    };
    syncButton (muteButton, shownBus != nullptr ? shownBus->isMuted() : track->isMuted());
    syncButton (soloButton, track->isSoloed());
    if (track->isMidiTrack())
        syncButton (midiArmButton, track->isArmed());

    armButton.setToggled (track->isArmed(), false);
    auditionButton.setToggled (track->isAuditioned(), false);
    monitorButton.setToggled (track->getMonitorMode() == model::Track::MonitorMode::on, false);

    if (std::abs (highPassKnob.getValue() - track->getFilterHPCutoff()) > 0.001)
        highPassKnob.setValue (track->getFilterHPCutoff(), juce::dontSendNotification);
    if (std::abs (lowPassKnob.getValue() - track->getFilterLPCutoff()) > 0.001)
        lowPassKnob.setValue (track->getFilterLPCutoff(), juce::dontSendNotification);
}

void ChannelStripComponent::pollMeterAndAutomation()
{
    // Asked of every strip at each tick: isShowing() would ask the display server whether the
    // window is minimised, one round trip per strip (the panel asked it for itself already).
    if (isBoundProjectTrackStale() || ! isShownOnScreen (*this))
        return;

    if (processor == nullptr)
    {
        if (bus == nullptr)
            levelMeter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }

    const auto pre = meterMode == 1;
    auto& p = *processor;
    if (pre)
        levelMeter.setLevels (p.getPrePeakLevel (0), p.getPrePeakLevel (1), p.getPreRMSLevel (0), p.getPreRMSLevel (1));
    else
        levelMeter.setLevels (p.getPeakLevel (0), p.getPeakLevel (1), p.getRMSLevel (0), p.getRMSLevel (1));
    levelMeter.setSticky (p.getMaxPeakLevel (0, pre), p.getMaxPeakLevel (1, pre), p.isClipped (0, pre), p.isClipped (1, pre));

    const auto automatedVolume = p.getAutomatedVolumeShown();
    if (! std::isnan (automatedVolume))
    {
        volumeFader.setValue (automatedVolume, juce::dontSendNotification);
        volumeValueLabel.setText (formatVolume (automatedVolume), juce::dontSendNotification);
    }

    const auto automatedPan = p.getAutomatedPanShown();
    if (! std::isnan (automatedPan))
    {
        panKnob.setValue (automatedPan, juce::dontSendNotification);
        panValueLabel.setText (formatPan (automatedPan), juce::dontSendNotification);
    }
}

void ChannelStripComponent::setMeterLevels (float peakL, float peakR, float rmsL, float rmsR)
{
    levelMeter.setLevels (peakL, peakR, rmsL, rmsR);
}

void ChannelStripComponent::setMeterSticky (float maxPeakL, float maxPeakR, bool clipL, bool clipR)
{
    levelMeter.setSticky (maxPeakL, maxPeakR, clipL, clipR);
}

juce::PopupMenu ChannelStripComponent::buildMeterMenu() const
{
    juce::PopupMenu m;
    m.addItem (1, "Post-fader meter", true, meterMode != 1);
    m.addItem (2, "Pre-fader meter", true, meterMode == 1);
    m.addSeparator();
    m.addItem (3, "Reset peak hold");
    m.addItem (4, "Clear clip indicator");
    return m;
}

void ChannelStripComponent::handleMeterMenuResult (int result)
{
    switch (result)
    {
        case 1: meterMode = 0; break;
        case 2: meterMode = 1; break;
        case 3:
            if (onResetPeak)
                onResetPeak();
            else if (processor != nullptr)
                processor->resetMaxPeak();
            levelMeter.clearVisualPeakHold();
            break;
        case 4:
            if (onClearClip)
                onClearClip();
            else if (processor != nullptr)
                processor->clearClip();
            break;
        default: break;
    }
}

//==============================================================================
int ChannelStripComponent::px (int length) const noexcept { return Theme::scaleMetric (length, layoutScale); }

int ChannelStripComponent::leastFaderLengthAt (float scale) noexcept
{
    return juce::jmin (Theme::scaleMetric (leastFaderLength, scale), leastFaderLength);
}

int ChannelStripComponent::leastHeightWithAnInsertRow (float scale) noexcept
{
    // The buttons' rows, the pan knob and the room below it, the gap above it, the header, one
    // insert row and the fader, as resized() stacks them.
    const auto s = [scale] (int length) { return Theme::scaleMetric (length, scale); };
    return s (49) + s (42) + s (6) + s (4) + s (53) + s (20) + leastFaderLengthAt (scale);
}

void ChannelStripComponent::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    if (W < 10 || H < 50)
        return;

    // Every length below is given at 100 % and grows with the UI scale.
    layoutScale = getTheme().uiScale;
    const auto edge = px (4), gap = px (2);
    const auto innerW = juce::jmax (0, W - 2 * edge);
    const auto colW = (innerW - gap) / 2;
    const auto rightW = innerW - colW - gap;

    if (standsForInput)
    {
        layOutAsInput (innerW);
        return;
    }

    // A bus (the master too) has no solo: its mute takes the whole row.
    const auto standsForBus = this->standsForBus();
    muteButton.setBounds (edge, H - px (24), standsForBus ? innerW : colW, px (20));
    soloButton.setBounds (edge + colW + gap, H - px (24), rightW, px (20));
    soloButton.setVisible (! standsForBus);

    int y = H - px (27);
    const auto isInstrument = track->isInstrumentTrack(), isMidi = track->isMidiTrack(), isAudio = track->isAudioTrack();
    // A bus (the master too) records nothing and has no input to monitor: its proxy track's
    // arm and monitor would light and do nothing.
    if (! standsForBus && (isInstrument || isMidi || isAudio))
    {
        y = H - px (49);
        armButton.setBounds (edge, y, colW, px (22));
        armButton.setVisible (true);
        if (isAudio)
        {
            monitorButton.setBounds (edge + colW + gap, y, rightW, px (22));
            monitorButton.setVisible (true);
            auditionButton.setVisible (false);
        }
        else
        {
            auditionButton.setBounds (edge + colW + gap, y, rightW, px (22));
            auditionButton.setVisible (true);
            monitorButton.setVisible (false);
        }
    }
    else
    {
        armButton.setVisible (false);
        auditionButton.setVisible (false);
        monitorButton.setVisible (false);
    }

    // From the top: the name, the instrument slot (or the rack's head), the insert rows, the
    // meter beside the fader, the pan knob, the send rows, the filter knobs, the buttons. A bus
    // has neither sends nor filters, so its pan sits just above its buttons. The fader keeps its
    // least length while the rows, the sends and the filters give way, in that order.
    const auto p = juce::jmin (innerW, px (42));
    const auto rowPitch = px (20), headTop = px (53);
    sendsShown = filtersShown = ! standsForBus;
    const auto belowPan = [&] { return px (6) + (filtersShown ? px (28) : 0) + (sendsShown ? px (34) : 0); };
    const auto faderRoom = [&] (int rows) { return y - p - belowPan() - px (4) - headTop - rowPitch * rows; };
    const auto least = leastFaderLengthAt (layoutScale);
    if (sendsShown && faderRoom (1) < least)
        sendsShown = false;
    if (filtersShown && faderRoom (1) < least)
        filtersShown = false;

    const auto below = belowPan();
    filterRowY = y - px (28);
    const auto k = juce::jmin (colW, px (24)) - px (4);
    const auto knobTop = y + (px (30) - juce::jmin (colW, px (24))) / 2 - px (28);
    highPassKnob.setBounds (edge + (innerW - gap) / 4 - k / 2, knobTop, k, k);
    lowPassKnob.setBounds (edge + colW + gap + rightW / 2 - k / 2, knobTop, k, k);
    // Nor does a bus filter what it carries.
    highPassKnob.setVisible (filtersShown);
    lowPassKnob.setVisible (filtersShown);

    sendRowsTop = y - px (74);

    if (isMidi && sendsShown)
    {
        midiArmButton.setBounds (edge, y - px (62), innerW, px (20));
        midiArmButton.setVisible (true);
    }
    else
    {
        midiArmButton.setVisible (false);
    }

    panKnob.setBounds (edge + (innerW - (p - px (8))) / 2, y - p - below, p - px (8), p - px (8));
    panValueLabel.setBounds (edge, y - below - px (6), innerW, px (12));
    nameLabel.setBounds (px (9), px (6), innerW - px (6), px (18));

    pluginSlotsTop = px (51);
    instrumentSlotY = px (26);

    // As many insert rows (8 at most) as leave the fader its least length.
    const auto n = juce::jlimit (0, 8, (faderRoom (0) - least) / rowPitch);
    visiblePluginSlots = pluginRackEnabled ? n : 0;

    const auto top = headTop + rowPitch * n;
    const auto height = juce::jmax (0, faderRoom (n));
    const auto m = juce::jmin (innerW / 3, px (20));
    const auto f = juce::jmin (innerW / 3, px (22));
    const auto meterX = edge + (innerW - m - f - px (4)) / 2;
    levelMeter.setBounds (meterX, top, m, height);
    volumeFader.setBounds (meterX + m + px (4), top, f, height);
}

void ChannelStripComponent::layOutAsInput (int innerW)
{
    // A device input has only its level here: what would set its level, pan, mute, solo, record
    // arm, monitoring or filters would move a proxy track that nothing plays.
    for (auto* c : std::initializer_list<juce::Component*> { &panKnob, &panValueLabel, &volumeFader, &volumeValueLabel, &muteButton,
                                                             &soloButton, &midiArmButton, &armButton, &auditionButton, &monitorButton,
                                                             &highPassKnob, &lowPassKnob })
        c->setVisible (false);
    if (nameLabel.isEditableOnDoubleClick())
        nameLabel.setEditable (false, false, false);

    nameLabel.setBounds (px (9), px (6), innerW - px (6), px (18));
    visiblePluginSlots = 0;
    // The meter takes the strip's height below the header.
    const auto top = nameLabel.getBottom() + px (10);
    const auto m = juce::jmin (innerW / 3, px (20));
    levelMeter.setBounds (px (4) + (innerW - m) / 2, top, m, juce::jmax (0, getHeight() - px (8) - top));
}

//==============================================================================
void ChannelStripComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto slot = getPluginSlotAtPosition (e.getPosition());
    const auto onInstrument = track->isInstrumentTrack() && isInstrumentSlotAtPosition (e.getPosition());
    const auto row = getSendRowAtPosition (e.getPosition());
    if (slot != hoveredPluginSlot || onInstrument != instrumentSlotHovered || row != hoveredSendRow)
    {
        hoveredPluginSlot = slot;
        instrumentSlotHovered = onInstrument;
        hoveredSendRow = row;
        repaint();
    }
}

void ChannelStripComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredPluginSlot >= 0 || instrumentSlotHovered || hoveredSendRow >= 0)
    {
        hoveredPluginSlot = -1;
        instrumentSlotHovered = false;
        hoveredSendRow = -1;
        repaint();
    }
}

void ChannelStripComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();

    if (e.mods.isPopupMenu())
    {
        if (getPluginSlotAtPosition (pos) >= 0)
            return;
        if (track->isInstrumentTrack() && isInstrumentSlotAtPosition (pos))
            return;
        showContextMenu (e.getScreenPosition());
        return;
    }

    const auto row = getSendRowAtPosition (pos);
    if (row >= 0)
    {
        auto& sends = track->getRouting();
        if (row >= sends.getNumSends())
            return;
        auto* send = sends.getSend (row);
        sendGestureStart = sends;
        if (pos.x < getSendRowBounds (row).getX() + px (14))
        {
            send->enabled = ! send->enabled;
            recordRoutingSince (sendGestureStart);
        }
        else
        {
            sendDragRow = row;
            sendDragStartGainDb = send->gainDb;
            sendDragStartY = pos.y;
        }
        return;
    }

    if (getMoreInsertsBounds().contains (pos))
        return; // the tag answers on release

    const auto slot = getPluginSlotAtPosition (pos);
    if (slot >= 0)
    {
        // While the song is made in steps a track's inserts are made at the press, which then
        // takes hold of its insert to drag as it does once the song is whole.
        (void) trackMadeForGesture();
        auto* chain = getActivePluginChain();
        if (chain != nullptr && chain->isSlotOccupied (slot))
        {
            pressedPluginSlot = slot;
            fxDragStarted = false;
        }
        return;
    }

    if (track->isInstrumentTrack() && isInstrumentSlotAtPosition (pos))
        return;

    if (onStripSelected && boundTrackId.has_value())
        onStripSelected (*boundTrackId, e.mods.isShiftDown() || e.mods.isCommandDown());
}

void ChannelStripComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedPluginSlot >= 0)
    {
        beginFxDragIfNeeded (e);
        return;
    }

    if (sendDragRow < 0)
        return;

    auto* send = track->getRouting().getSend (sendDragRow);
    if (send == nullptr)
        return;

    const auto gain = juce::jlimit (-24.0f, 6.0f, sendDragStartGainDb + (float) (sendDragStartY - e.getPosition().y) * 0.22f / layoutScale);
    send->setGainDb (gain);
    markDirtyAndNotify();
    repaint();
}

void ChannelStripComponent::mouseUp (const juce::MouseEvent& e)
{
    if (sendDragRow >= 0)
        recordRoutingSince (sendGestureStart);
    sendDragRow = -1;
    pressedPluginSlot = -1;
    if (fxDragStarted)
    {
        fxDragStarted = false;
        return;
    }

    const auto pos = e.getPosition();
    if (getMoreInsertsBounds().contains (pos))
    {
        showMoreInsertsMenu();
        return;
    }

    const auto slot = getPluginSlotAtPosition (pos);
    if (slot >= 0)
    {
        if (e.mods.isPopupMenu())
            showPluginContextMenu (slot, pos);
        else
            handlePluginSlotClick (slot, e);
        return;
    }

    if (track->isInstrumentTrack() && isInstrumentSlotAtPosition (pos))
    {
        if (e.mods.isPopupMenu())
            showInstrumentContextMenu (pos);
        else
            handleInstrumentSlotClick (e);
    }
}

void ChannelStripComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto row = getSendRowAtPosition (e.getPosition());
    if (row < 0)
        return;
    if (auto* send = track->getRouting().getSend (row))
    {
        const auto before = track->getRouting();
        send->setGainDb (0.0f);
        recordRoutingSince (before);
    }
}

void ChannelStripComponent::recordRoutingSince (const model::RoutingConfig& before)
{
    auto& routing = track->getRouting();
    if (routing == before)
        return;
    if (actionExecutor != nullptr && project != nullptr)
    {
        auto after = routing;
        routing = before;
        (void) actionExecutor->perform (std::make_unique<model::SetTrackRoutingAction> (*project, track->getId(), before, std::move (after), "Edit send"));
        repaint();
        return;
    }
    markDirtyAndNotify();
    repaint();
}

//==============================================================================
juce::Rectangle<int> ChannelStripComponent::getSendRowBounds (int row) const
{
    return { px (4), sendRowsTop + px (18) * row + px (2), juce::jmax (0, getWidth() - px (8)), px (16) };
}

int ChannelStripComponent::getSendRowAtPosition (const juce::Point<int>& p) const
{
    if (! hasTrackControls() || track->isMidiTrack() || ! sendsShown)
        return -1;
    for (int row = 0; row < 2; ++row)
        if (getSendRowBounds (row).contains (p))
            return row;
    return -1;
}
} // namespace kavrodaw::ui
