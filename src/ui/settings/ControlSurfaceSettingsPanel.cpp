#include "ui/settings/ControlSurfaceSettingsPanel.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::ui
{
namespace
{
using control::ControlSurfaceAction;

const juce::Colour pageBackground { 0xff1c1c20 };
const juce::Colour bindingText { 0xffd3d3d3 };
const juce::Colour noticeText { 0xffe6e6e6 };
const juce::Colour problemText { 0xfff0b45a };

int px (int length)
{
    return Theme::scaleMetric (length, getTheme().uiScale);
}

/** The width a label needs to show its whole text in its own font. */
int wholeTextWidth (const juce::Label& label)
{
    return (int) std::ceil (label.getFont().getStringWidthFloat (label.getText())) + label.getBorderSize().getLeftAndRight() + 1;
}

using MappingKey = std::pair<ControlSurfaceAction, int>;

bool hasKey (const std::vector<MappingKey>& keys, ControlSurfaceAction action, int trackIndex)
{
    return std::find (keys.begin(), keys.end(), MappingKey { action, trackIndex }) != keys.end();
}

/** The track numbers as runs: "#1-8", "#1, #3-4". */
juce::String trackRuns (const std::vector<int>& tracks)
{
    juce::StringArray runs;
    for (size_t i = 0; i < tracks.size();)
    {
        size_t j = i;
        while (j + 1 < tracks.size() && tracks[j + 1] == tracks[j] + 1)
            ++j;
        runs.add ("#" + juce::String (tracks[i] + 1) + (j > i ? "-" + juce::String (tracks[j] + 1) : juce::String()));
        i = j + 1;
    }
    return runs.joinIntoString (", ");
}

/** The rows' names of the given mappings in the rows' order, a per-track action once with its
    tracks ("Track Mute #1-8"), and a "Group: " prefix said once for the names after it that share it. */
juce::String describeMappings (const std::vector<MappingKey>& keys)
{
    juce::StringArray names;
    const auto specs = ControlSurfaceSettingsPanel::buildUiRows();
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto action = specs[i].action;
        if (specs[i].trackIndex < 0)
        {
            if (hasKey (keys, action, -1))
                names.add (control::displayNameFor (action));
            continue;
        }
        std::vector<int> tracks;
        for (; i < specs.size() && specs[i].action == action; ++i)
            if (hasKey (keys, action, specs[i].trackIndex))
                tracks.push_back (specs[i].trackIndex);
        --i;
        if (! tracks.empty())
            names.add (control::displayNameFor (action) + " " + trackRuns (tracks));
    }

    juce::String text, previousGroup;
    for (const auto& name : names)
    {
        const auto group = name.contains (": ") ? name.upToFirstOccurrenceOf (": ", true, false) : juce::String();
        if (text.isNotEmpty())
            text << ", ";
        text << (group.isNotEmpty() && group == previousGroup ? name.fromFirstOccurrenceOf (": ", false, false) : name);
        previousGroup = group;
    }
    return text;
}

juce::String mappingCount (size_t n)
{
    return juce::String ((int) n) + (n == 1 ? " mapping" : " mappings");
}

const char* const noInputToLearnFrom = "Cannot learn: no MIDI input is connected. Connect a MIDI device, enable it in MIDI Devices, then press Learn again.";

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
    const auto& t = getTheme();
    titleLabel.setText ("Control Surface Mappings", juce::dontSendNotification);
    titleLabel.setFont (t.typography.heading);
    deviceLabel.setFont (t.typography.body);
    profileLabel.setFont (t.typography.body);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (deviceLabel);
    addAndMakeVisible (deviceBox);
    deviceBox.onChange = [this]
    {
        rebuildProfileDropdown();
        rebuildRows();
        if (learningRow < 0)
            showStatus ({}, false); // what was said was about the device chosen before
    };
    addAndMakeVisible (profileLabel);
    addAndMakeVisible (profileBox);
    addAndMakeVisible (applyProfileButton);
    applyProfileButton.onClick = [this] { applyCurrentProfile(); };
    addAndMakeVisible (clearAllButton);
    clearAllButton.onClick = [this] { resetAllBindings(); };
    addChildComponent (cancelLearnButton);
    cancelLearnButton.onClick = [this]
    {
        cancelLearn();
        showStatus ({}, false);
    };

    // The status line: wrapped at its width, clipped to its own room and scrolled when longer.
    statusView.setViewedComponent (&statusLine, false);
    statusView.setScrollBarsShown (true, false);
    addAndMakeVisible (statusView);

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);

    // The store may post this to the message thread after the registration is gone.
    juce::Component::SafePointer<ControlSurfaceSettingsPanel> safe (this);
    storeListenerId = store.addListener ([safe] (const juce::String&)
    {
        if (auto* panel = safe.getComponent())
            panel->refreshAllRows();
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

juce::String ControlSurfaceSettingsPanel::currentDeviceName() const
{
    const auto inputs = manager.getAvailableInputDevices();
    const int k = deviceBox.getSelectedId();
    if (k >= 1 && k <= (int) inputs.size())
        return inputs[(size_t) (k - 1)].name;
    return {};
}

bool ControlSurfaceSettingsPanel::isInputOpen (const juce::String& identifier) const
{
    for (const auto& input : manager.getActiveInputs())
        if (input.identifier == identifier)
            return true;
    return false;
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
        row.actionLabel->setFont (getTheme().typography.body);
        row.bindingLabel = std::make_unique<juce::Label>();
        row.bindingLabel->setFont (getTheme().typography.body);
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

    refreshAllRows();
}

void ControlSurfaceSettingsPanel::refreshAllRows()
{
    for (int i = 0; i < (int) rows.size(); ++i)
        refreshRow (i);
    layoutRows(); // a binding's text may have grown past its column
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

    // Learn hears only inputs that are open: without one it would wait for ever.
    const auto device = currentDeviceId();
    if (device.isEmpty())
    {
        showStatus (noInputToLearnFrom, true);
        return;
    }
    if (! isInputOpen (device))
    {
        showStatus ("Cannot learn: the MIDI input \"" + currentDeviceName() + "\" is not enabled. Enable it in MIDI Devices, then press Learn again.",
                    true);
        return;
    }

    learningRow = rowIndex;
    rows[(size_t) rowIndex].learnButton->setButtonText ("...");
    cancelLearnButton.setVisible (true);
    showStatus ("Move a control on \"" + currentDeviceName() + "\" to map it to " + rows[(size_t) rowIndex].actionLabel->getText()
                    + ", or press Cancel Learn.",
                false);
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
        showStatus (noInputToLearnFrom, true);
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
    layoutRows();
    showStatus (row.actionLabel->getText() + " is mapped to " + row.bindingLabel->getText() + ".", false);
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
    {
        showStatus ("Nothing to clear: no MIDI input is connected.", true);
        return;
    }

    const auto& row = rows[(size_t) rowIndex];
    store.clearAssignment (device, row.action, row.trackIndex);
    refreshRow (rowIndex);
}

void ControlSurfaceSettingsPanel::applyCurrentProfile()
{
    const auto device = currentDeviceId();
    if (device.isEmpty())
    {
        showStatus ("Cannot apply a profile: no MIDI input is connected. Connect a MIDI device and choose it under Device.", true);
        return;
    }

    const auto before = store.getAssignments (device);
    const int id = profileBox.getSelectedId();
    const auto profiles = control::ProfileRegistry::instance().getProfiles();
    const bool hasProfile = id >= 2 && id - 2 < (int) profiles.size();
    if (hasProfile)
    {
        store.applyProfile (device, profiles[(size_t) (id - 2)]);
        refreshAllRows();
    }
    else
    {
        store.setAssignments (device, {});
    }

    // Said from what the store holds now, so the line names what really changed.
    const auto after = store.getAssignments (device);
    const auto same = [] (const control::Assignment& a, const control::Assignment& b) { return a.action == b.action && a.trackIndex == b.trackIndex; };
    std::vector<MappingKey> set, removed;
    for (const auto& a : after)
    {
        const auto old = std::find_if (before.begin(), before.end(), [&] (const auto& b) { return same (a, b); });
        if (old == before.end() || old->binding != a.binding)
            set.push_back ({ a.action, a.trackIndex });
    }
    for (const auto& b : before)
        if (std::none_of (after.begin(), after.end(), [&] (const auto& a) { return same (a, b); }))
            removed.push_back ({ b.action, b.trackIndex });

    const auto deviceName = "\"" + currentDeviceName() + "\"";
    juce::String text;
    if (! hasProfile)
        text = removed.empty() ? "No profile is chosen and " + deviceName + " has no mappings: nothing changed. Choose a profile to apply it."
                               : "No profile is chosen: removed all " + mappingCount (removed.size()) + " of " + deviceName + " (" + describeMappings (removed) + ").";
    else if (set.empty() && removed.empty())
        text = "\"" + profiles[(size_t) (id - 2)].name + "\" is already applied to " + deviceName + ": nothing changed.";
    else
    {
        text = "Applied \"" + profiles[(size_t) (id - 2)].name + "\" to " + deviceName + ": ";
        if (! set.empty())
            text << "set " << mappingCount (set.size()) << " (" << describeMappings (set) << ")";
        if (! removed.empty())
            text << (set.empty() ? "" : "; ") << "removed " << mappingCount (removed.size()) << " (" << describeMappings (removed) << ")";
        text << ".";
    }
    showStatus (text, false);
}

void ControlSurfaceSettingsPanel::resetAllBindings()
{
    const auto device = currentDeviceId();
    if (device.isEmpty())
    {
        showStatus ("Nothing to clear: no MIDI input is connected.", true);
        return;
    }

    store.setAssignments (device, {});
    refreshAllRows();
}

void ControlSurfaceSettingsPanel::timerCallback()
{
    // Compared with the inputs the box was built from, not its items: without inputs
    // it holds one placeholder, which would hide the first input plugged in.
    juce::StringArray ids;
    for (const auto& input : manager.getAvailableInputDevices())
        ids.add (input.identifier);
    if (ids != deviceBoxIds)
    {
        rebuildDeviceDropdown();
        layoutPage(); // the boxes share their line by their longest choices
    }

    // An input disabled or unplugged while learning sends nothing more: the learn ends here.
    if (learningRow < 0)
        return;
    const auto device = currentDeviceId();
    if (device.isEmpty())
    {
        cancelLearn();
        showStatus ("Learn stopped: no MIDI input is connected any more. Connect one, enable it in MIDI Devices, then press Learn again.", true);
    }
    else if (! isInputOpen (device))
    {
        cancelLearn();
        showStatus ("Learn stopped: the MIDI input \"" + currentDeviceName() + "\" is not enabled. Enable it in MIDI Devices, then press Learn again.",
                    true);
    }
}

void ControlSurfaceSettingsPanel::showStatus (const juce::String& text, bool isProblem)
{
    if (text == statusText && isProblem == statusIsProblem)
        return;
    statusText = text;
    statusIsProblem = isProblem;
    layoutPage();
    statusView.setViewPosition (0, 0);
    statusLine.repaint();
}

void ControlSurfaceSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (pageBackground);
}

int ControlSurfaceSettingsPanel::widestChoiceWidth (juce::ComboBox& box)
{
    // The room the box's arrow and its text's insets take, as the look and feel lays them out.
    juce::ComboBox sizer;
    sizer.setSize (px (200), px (28));
    juce::Label textArea;
    getLookAndFeel().positionComboBoxText (sizer, textArea);
    int border = 10;
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            border = label->getBorderSize().getLeftAndRight();
    const int overhead = sizer.getWidth() - textArea.getWidth() + border + 2;

    const auto font = getLookAndFeel().getComboBoxFont (box);
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));
    return (int) std::ceil (widest) + overhead;
}

void ControlSurfaceSettingsPanel::resized()
{
    statusHeight = 0; // a new size measures the status line again
    layoutPage();
}

void ControlSurfaceSettingsPanel::layoutPage()
{
    auto area = getLocalBounds().reduced (px (12));

    titleLabel.setBounds (takeTop (area, px (24)));
    takeTop (area, px (8));

    // The two boxes share the line so that each shows its longest choice in one line; where
    // both cannot, the profile takes a line of its own. Measured on every choice, not the chosen
    // one, so that picking another moves nothing.
    auto strip = takeTop (area, px (28));
    for (auto* box : { &deviceBox, &profileBox })
        box->setSize (box->getWidth(), strip.getHeight()); // a look and feel may size the font by the box's height
    const int labelWidth = px (60), gap = px (12);
    const int r = strip.getWidth();
    const int deviceNeed = widestChoiceWidth (deviceBox), profileNeed = widestChoiceWidth (profileBox);
    const int boxesRoom = r - 2 * labelWidth - gap;
    deviceLabel.setBounds (takeLeft (strip, labelWidth));
    if (boxesRoom >= deviceNeed + profileNeed)
    {
        deviceBox.setBounds (takeLeft (strip, juce::jlimit (deviceNeed, boxesRoom - profileNeed, juce::jmin ((r - px (72)) / 2, px (360)))));
        takeLeft (strip, gap);
    }
    else
    {
        deviceBox.setBounds (strip);
        takeTop (area, px (6));
        strip = takeTop (area, px (28));
    }
    profileLabel.setBounds (takeLeft (strip, labelWidth));
    profileBox.setBounds (strip);

    // Each button is as wide as at 100 %, or as its caption needs in the font it is drawn in.
    takeTop (area, px (6));
    auto buttons = takeTop (area, px (28));
    const auto buttonWidth = [this, height = buttons.getHeight()] (juce::TextButton& button, int least)
    {
        return juce::jmax (least, getLookAndFeel().getTextButtonFont (button, height).getStringWidth (button.getButtonText()) + height);
    };
    applyProfileButton.setBounds (takeLeft (buttons, buttonWidth (applyProfileButton, 120)));
    takeLeft (buttons, px (8));
    clearAllButton.setBounds (takeLeft (buttons, buttonWidth (clearAllButton, 100)));
    takeLeft (buttons, px (8));
    cancelLearnButton.setBounds (takeLeft (buttons, buttonWidth (cancelLearnButton, 120)));

    // The status line's room is kept from the start, three lines, so that its first words move
    // no row under the pointer. A longer text grows it up to a third of what is left and scrolls
    // beyond; it does not shrink back until the page is resized, so the rows move at most once.
    takeTop (area, px (6));
    const auto font = getTheme().typography.body;
    const int lineHeight = (int) std::ceil (font.getHeight());
    const int limit = juce::jmax (lineHeight, area.getHeight() / 3);
    const int reserve = juce::jmin (3 * lineHeight + px (2), limit);
    // Wrapped short of the scroll bar, so that the lines stay as they are when it shows.
    const int textWidth = juce::jmax (1, area.getWidth() - statusView.getScrollBarThickness());
    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (statusText, font, statusIsProblem ? problemText : noticeText);
    statusLine.layout.createLayout (attributed, (float) textWidth);
    const int needed = statusText.isEmpty() ? 0 : (int) std::ceil (statusLine.layout.getHeight()) + px (2);
    statusHeight = juce::jlimit (reserve, juce::jmax (reserve, limit), juce::jmax (statusHeight, needed));
    statusView.setBounds (takeTop (area, statusHeight));
    statusLine.setSize (textWidth, needed);

    takeTop (area, px (8));
    viewport.setBounds (area);
    layoutRows();
}

void ControlSurfaceSettingsPanel::layoutRows()
{
    const int width = juce::jmax (0, viewport.getWidth() - juce::jmax (16, viewport.getScrollBarThickness()));

    // The buttons keep room for their captions in the font they are drawn in. The two text
    // columns share what is left, the action's name giving way first, down to what its widest
    // text needs; where the two widest texts cannot stand side by side, each row shows its
    // binding under its action's name.
    const int rowHeight = px (24);
    int actionNeed = 0, bindingNeed = 0;
    for (const auto& row : rows)
    {
        actionNeed = juce::jmax (actionNeed, wholeTextWidth (*row.actionLabel));
        bindingNeed = juce::jmax (bindingNeed, wholeTextWidth (*row.bindingLabel));
    }
    int learnWidth = 70, clearWidth = 60;
    if (! rows.empty())
    {
        auto& button = *rows.front().clearButton;
        const auto captionWidth = [this, &button, rowHeight] (const juce::String& caption) {
            return getLookAndFeel().getTextButtonFont (button, rowHeight).getStringWidth (caption) + rowHeight;
        };
        learnWidth = juce::jmax (learnWidth, captionWidth ("Learn"));
        clearWidth = juce::jmax (clearWidth, captionWidth ("Clear"));
    }
    const int rowWidth = juce::jmax (0, width - px (8));
    const int textRoom = juce::jmax (0, rowWidth - (px (8) + learnWidth + px (4) + clearWidth));
    const bool sideBySide = textRoom >= actionNeed + bindingNeed;
    int actionWidth = textRoom, bindingWidth = textRoom;
    if (sideBySide)
    {
        const int fullBinding = juce::jmax (px (260), bindingNeed);
        actionWidth = juce::jlimit (actionNeed, juce::jmax (actionNeed, px (280)), textRoom - fullBinding);
        bindingWidth = juce::jmin (fullBinding, textRoom - actionWidth);
    }
    // Two lines of text, each as tall as its font and border need, no lower than the buttons.
    int lineHeight = rowHeight;
    if (! sideBySide && ! rows.empty())
    {
        const auto& label = *rows.front().actionLabel;
        lineHeight = juce::jmin (rowHeight, (int) std::ceil (label.getFont().getHeight()) + label.getBorderSize().getTopAndBottom() + px (2));
    }
    const int textHeight = sideBySide ? rowHeight : juce::jmax (rowHeight, 2 * lineHeight);
    rowPitch = textHeight + px (4);

    content.setSize (width, juce::jmax (viewport.getHeight(), rowPitch * (int) rows.size() + px (12)));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        auto budget = juce::Rectangle<int> (px (4), px (4) + rowPitch * (int) i, rowWidth, textHeight);
        if (sideBySide)
        {
            row.actionLabel->setBounds (takeLeft (budget, actionWidth));
            row.bindingLabel->setBounds (takeLeft (budget, bindingWidth));
        }
        else
        {
            auto text = takeLeft (budget, textRoom).withSizeKeepingCentre (textRoom, 2 * lineHeight);
            row.actionLabel->setBounds (text.removeFromTop (lineHeight));
            row.bindingLabel->setBounds (text);
        }
        takeLeft (budget, px (8));
        budget = budget.withSizeKeepingCentre (budget.getWidth(), rowHeight);
        row.learnButton->setBounds (takeLeft (budget, learnWidth));
        takeLeft (budget, px (4));
        row.clearButton->setBounds (takeLeft (budget, clearWidth));
    }
}
} // namespace kavrodaw::ui
