#include "ui/settings/ControlSurfaceSettingsPanel.h"

namespace kavrodaw::ui
{
namespace
{
using control::ControlSurfaceAction;

const juce::Colour pageBackground { 0xff1c1c20 };
const juce::Colour bindingText { 0xffd3d3d3 };

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (juce::jmin (width, area.getWidth()));
}

juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}
} // namespace

std::vector<ControlSurfaceSettingsPanel::UiRowSpec> ControlSurfaceSettingsPanel::buildUiRows()
{
    std::vector<UiRowSpec> specs;
    specs.reserve (72);
    for (int v = (int) ControlSurfaceAction::transportPlay; v <= (int) ControlSurfaceAction::transportReturnToZero; ++v)
        specs.push_back ({ (ControlSurfaceAction) v, -1, "transport" });

    // Select Prev comes before Select Next although its value is higher.
    for (auto a : { ControlSurfaceAction::metronome, ControlSurfaceAction::undo, ControlSurfaceAction::redo, ControlSurfaceAction::markerPrevious,
                    ControlSurfaceAction::markerNext, ControlSurfaceAction::tempoTap, ControlSurfaceAction::trackSelectPrevious,
                    ControlSurfaceAction::trackSelectNext, ControlSurfaceAction::playheadScrub, ControlSurfaceAction::masterVolume })
        specs.push_back ({ a, -1, "global" });

    for (int v = (int) ControlSurfaceAction::selectedMute; v <= (int) ControlSurfaceAction::selectedPan; ++v)
        specs.push_back ({ (ControlSurfaceAction) v, -1, "selected track" });

    for (int v = (int) ControlSurfaceAction::trackMute; v <= (int) ControlSurfaceAction::trackPan; ++v)
        for (int track = 0; track < 8; ++track)
            specs.push_back ({ (ControlSurfaceAction) v, track, "tracks" });

    return specs;
}

juce::String ControlSurfaceSettingsPanel::rowLabelFor (const UiRowSpec& spec)
{
    auto text = control::displayNameFor (spec.action);
    if (spec.trackIndex >= 0)
        text << " #" << (spec.trackIndex + 1);
    return text;
}

ControlSurfaceSettingsPanel::ControlSurfaceSettingsPanel (MidiDeviceManager& m, control::MidiMappingStore& s) : manager (m), store (s)
{
    titleLabel.setText ("Control Surface Mappings", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (deviceLabel);
    addAndMakeVisible (deviceBox);
    deviceBox.onChange = [this]
    {
        rebuildProfileDropdown();
        rebuildRows();
    };
    addAndMakeVisible (profileLabel);
    addAndMakeVisible (profileBox);
    addAndMakeVisible (applyProfileButton);
    applyProfileButton.onClick = [this] { applyCurrentProfile(); };
    addAndMakeVisible (clearAllButton);
    clearAllButton.onClick = [this] { resetAllBindings(); };
    addChildComponent (cancelLearnButton);
    cancelLearnButton.onClick = [this] { cancelLearn(); };

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);

    // The store may post this to the message thread after the registration is gone.
    juce::Component::SafePointer<ControlSurfaceSettingsPanel> safe (this);
    storeListenerId = store.addListener ([safe] (const juce::String&)
    {
        if (auto* panel = safe.getComponent())
            for (int i = 0; i < (int) panel->rows.size(); ++i)
                panel->refreshRow (i);
    });

    rebuildDeviceDropdown();
    rebuildProfileDropdown();
    rebuildRows();
    startTimer (500);
}

ControlSurfaceSettingsPanel::~ControlSurfaceSettingsPanel()
{
    stopTimer();
    store.removeListener (storeListenerId);
    cancelLearn();
    viewport.setViewedComponent (nullptr, false);
    content.removeAllChildren();
    rows.clear();
}

juce::String ControlSurfaceSettingsPanel::currentDeviceId() const
{
    const auto inputs = manager.getAvailableInputDevices();
    const int k = deviceBox.getSelectedId();
    if (k >= 1 && k <= (int) inputs.size())
        return inputs[(size_t) (k - 1)].identifier;
    return {};
}

void ControlSurfaceSettingsPanel::rebuildDeviceDropdown()
{
    // The choice is remembered by the identifier the box was built with: the
    // inputs may have moved since, so their current k-th entry can be another device.
    const int selectedId = deviceBox.getSelectedId();
    const auto remembered = juce::isPositiveAndNotGreaterThan (selectedId, deviceBoxIds.size()) ? deviceBoxIds[selectedId - 1] : juce::String();
    const auto inputs = manager.getAvailableInputDevices();
    deviceBox.clear (juce::dontSendNotification);
    deviceBoxIds.clear();

    int selected = 1;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        deviceBox.addItem (inputs[i].name, (int) i + 1);
        deviceBoxIds.add (inputs[i].identifier);
        if (remembered.isNotEmpty() && inputs[i].identifier == remembered)
            selected = (int) i + 1;
    }
    if (inputs.empty())
    {
        deviceBox.addItem ("(no MIDI inputs available)", 1);
        deviceBox.setItemEnabled (1, false);
    }
    deviceBox.setSelectedId (selected, juce::dontSendNotification);
}

void ControlSurfaceSettingsPanel::rebuildProfileDropdown()
{
    profileBox.clear (juce::dontSendNotification);
    profileBox.addItem ("(none)", 1);
    const auto profiles = control::ProfileRegistry::instance().getProfiles();
    for (size_t i = 0; i < profiles.size(); ++i)
        profileBox.addItem (profiles[i].name, (int) i + 2);

    const auto profileId = store.getProfileId (currentDeviceId());
    if (profileId.isEmpty())
    {
        profileBox.setSelectedId (1, juce::dontSendNotification);
        return;
    }
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].id == profileId)
        {
            profileBox.setSelectedId ((int) i + 2, juce::dontSendNotification);
            return;
        }
    // A recorded profile that no longer exists: nothing is selected.
}

void ControlSurfaceSettingsPanel::rebuildRows()
{
    content.removeAllChildren();
    rows.clear();

    const auto specs = buildUiRows();
    rows.reserve (specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const int index = (int) i;
        RowEntry row;
        row.action = specs[i].action;
        row.trackIndex = specs[i].trackIndex;
        row.actionLabel = std::make_unique<juce::Label> (juce::String(), rowLabelFor (specs[i]));
        row.bindingLabel = std::make_unique<juce::Label>();
        row.bindingLabel->setColour (juce::Label::textColourId, bindingText);
        row.learnButton = std::make_unique<juce::TextButton> ("Learn");
        row.learnButton->onClick = [this, index] { startLearnFor (index); };
        row.clearButton = std::make_unique<juce::TextButton> ("Clear");
        row.clearButton->onClick = [this, index] { clearBinding (index); };
        content.addAndMakeVisible (*row.actionLabel);
        content.addAndMakeVisible (*row.bindingLabel);
        content.addAndMakeVisible (*row.learnButton);
        content.addAndMakeVisible (*row.clearButton);
        rows.push_back (std::move (row));
    }

    for (int i = 0; i < (int) rows.size(); ++i)
        refreshRow (i);
    layoutRows();
}

void ControlSurfaceSettingsPanel::refreshRow (int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return;

    auto& row = rows[(size_t) rowIndex];
    juce::String text ("(unassigned)");
    for (const auto& a : store.getAssignments (currentDeviceId()))
        if (a.action == row.action && a.trackIndex == row.trackIndex)
        {
            text = a.binding.describe();
            break;
        }
    row.bindingLabel->setText (text, juce::dontSendNotification);
}

void ControlSurfaceSettingsPanel::startLearnFor (int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return;

    cancelLearn();
    learningRow = rowIndex;
    rows[(size_t) rowIndex].learnButton->setButtonText ("...");
    cancelLearnButton.setVisible (true);
    listenForLearnResult();
}

void ControlSurfaceSettingsPanel::listenForLearnResult()
{
    juce::Component::SafePointer<ControlSurfaceSettingsPanel> safe (this);
    // Called once on a MIDI input thread: the result is copied and handled on the message thread.
    manager.startMidiLearn ([safe] (const MidiLearnResult& result)
    {
        juce::MessageManager::callAsync ([safe, result]
        {
            if (auto* panel = safe.getComponent())
                panel->handleLearnResult (result);
        });
    });
}

void ControlSurfaceSettingsPanel::handleLearnResult (const MidiLearnResult& result)
{
    if (learningRow < 0 || learningRow >= (int) rows.size())
        return;

    const auto device = currentDeviceId();
    if (device.isEmpty())
    {
        cancelLearn();
        return;
    }
    // A control from another input is not stored: the manager has ended its learn with
    // it, so the page starts another and keeps waiting for the chosen device.
    if (result.deviceId != device)
    {
        listenForLearnResult();
        return;
    }

    const int index = learningRow;
    auto& row = rows[(size_t) index];
    control::Assignment assignment;
    assignment.action = row.action;
    assignment.trackIndex = row.trackIndex;
    assignment.binding = control::bindingFromLearnResult (result);
    store.upsertAssignment (device, assignment);

    learningRow = -1;
    manager.stopMidiLearn();
    row.learnButton->setButtonText ("Learn");
    cancelLearnButton.setVisible (false);
    refreshRow (index);
}

void ControlSurfaceSettingsPanel::cancelLearn()
{
    if (learningRow < 0)
        return;

    manager.stopMidiLearn();
    if (learningRow < (int) rows.size())
        rows[(size_t) learningRow].learnButton->setButtonText ("Learn");
    learningRow = -1;
    cancelLearnButton.setVisible (false);
}

void ControlSurfaceSettingsPanel::clearBinding (int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return;
    const auto device = currentDeviceId();
    if (device.isEmpty())
        return;

    const auto& row = rows[(size_t) rowIndex];
    store.clearAssignment (device, row.action, row.trackIndex);
    refreshRow (rowIndex);
}

void ControlSurfaceSettingsPanel::applyCurrentProfile()
{
    const auto device = currentDeviceId();
    if (device.isEmpty())
        return;

    const int id = profileBox.getSelectedId();
    const auto profiles = control::ProfileRegistry::instance().getProfiles();
    if (id >= 2 && id - 2 < (int) profiles.size())
    {
        store.applyProfile (device, profiles[(size_t) (id - 2)]);
        for (int i = 0; i < (int) rows.size(); ++i)
            refreshRow (i);
    }
    else
    {
        store.setAssignments (device, {});
    }
}

void ControlSurfaceSettingsPanel::resetAllBindings()
{
    const auto device = currentDeviceId();
    if (device.isEmpty())
        return;

    store.setAssignments (device, {});
    for (int i = 0; i < (int) rows.size(); ++i)
        refreshRow (i);
}

void ControlSurfaceSettingsPanel::timerCallback()
{
    // Compared with the inputs the box was built from, not its items: without inputs
    // it holds one placeholder, which would hide the first input plugged in.
    juce::StringArray ids;
    for (const auto& input : manager.getAvailableInputDevices())
        ids.add (input.identifier);
    if (ids != deviceBoxIds)
        rebuildDeviceDropdown();
}

void ControlSurfaceSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (pageBackground);
}

void ControlSurfaceSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (12);

    titleLabel.setBounds (takeTop (area, 24));
    takeTop (area, 8);

    auto strip = takeTop (area, 28);
    deviceLabel.setBounds (takeLeft (strip, 60));
    const int r = strip.getWidth();
    deviceBox.setBounds (takeLeft (strip, juce::jmin ((r - 72) / 2, 360)));
    takeLeft (strip, 12);
    profileLabel.setBounds (takeLeft (strip, 60));
    profileBox.setBounds (strip);

    takeTop (area, 6);
    auto buttons = takeTop (area, 28);
    applyProfileButton.setBounds (takeLeft (buttons, 120));
    takeLeft (buttons, 8);
    clearAllButton.setBounds (takeLeft (buttons, 100));
    takeLeft (buttons, 8);
    cancelLearnButton.setBounds (takeLeft (buttons, 120));

    takeTop (area, 8);
    viewport.setBounds (area);
    layoutRows();
}

void ControlSurfaceSettingsPanel::layoutRows()
{
    const int width = juce::jmax (0, viewport.getWidth() - 16);
    content.setSize (width, juce::jmax (viewport.getHeight(), rowPitch * (int) rows.size() + 12));

    if (rows.empty())
        return;

    // The buttons keep room for their captions in the font they are drawn in; the two text
    // columns share what is left, the action's name giving way first, down to half of it.
    constexpr int rowHeight = 24;
    auto& button = *rows.front().clearButton;
    const auto captionWidth = [this, &button] (const juce::String& caption) {
        return getLookAndFeel().getTextButtonFont (button, rowHeight).getStringWidth (caption) + rowHeight;
    };
    const int learnWidth = juce::jmax (70, captionWidth ("Learn"));
    const int clearWidth = juce::jmax (60, captionWidth ("Clear"));
    const int rowWidth = juce::jmax (0, width - 8);
    const int textRoom = juce::jmax (0, rowWidth - (8 + learnWidth + 4 + clearWidth));
    const int actionWidth = juce::jmin (280, juce::jmax (textRoom - 260, textRoom / 2));
    const int bindingWidth = juce::jmin (260, textRoom - actionWidth);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        auto budget = juce::Rectangle<int> (4, 4 + rowPitch * (int) i, rowWidth, rowHeight);
        row.actionLabel->setBounds (takeLeft (budget, actionWidth));
        row.bindingLabel->setBounds (takeLeft (budget, bindingWidth));
        takeLeft (budget, 8);
        row.learnButton->setBounds (takeLeft (budget, learnWidth));
        takeLeft (budget, 4);
        row.clearButton->setBounds (takeLeft (budget, clearWidth));
    }
}
} // namespace kavrodaw::ui
