#include "ui/pianoroll/PianoRollView.h"

#include "app/HotkeyManager.h"
#include "ui/Theme.h"
#include "ui/TypingAlertWindow.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
void PianoRollView::setupToolbarButtons()
{
    const auto colour = [] (juce::TextButton& b)
    {
        setThemeColour (b, juce::TextButton::buttonColourId, &Theme::controlBackground);
        setThemeColour (b, juce::TextButton::textColourOffId, &Theme::textPrimary);
        setThemeColour (b, juce::TextButton::buttonOnColourId, &Theme::accent);
        setThemeColour (b, juce::TextButton::textColourOnId, &Theme::insetBackground);
        b.setTitle (b.getButtonText());
    };

    for (auto* b : { &selectToolButton_, &drawToolButton_, &eraseToolButton_, &velocityToolButton_ })
    {
        b->setClickingTogglesState (true);
        colour (*b);
    }
    for (auto* b : { &snapButton_, &quantizeButton_, &scaleConstrainButton_, &fullscreenButton_, &closeButton_ })
        colour (*b);

    for (int i = 0; i < (int) gridLabels_.size(); ++i)
        noteLengthCombo_.addItem (gridLabels_[(size_t) i], i + 1);
    noteLengthCombo_.setSelectedItemIndex (noteLengthIndex_, juce::sendNotificationAsync);
    noteLengthCombo_.setTextWhenNothingSelected ("1/4");
    noteLengthCombo_.setTooltip ("Default note length for new notes (W / E to adjust)");
    noteLengthCombo_.setTitle ("Note length");

    // The tooltips that name a command's key name the key the user chose for it.
    const auto keyed = [this] (juce::SettableTooltipClient& client, HotkeyCommand command, const char* text, const char* defaultKey = "")
    {
        commandTooltips_.push_back (std::make_unique<CommandTooltip> (client, command, text, juce::String(), defaultKey));
    };
    keyed (selectToolButton_, HotkeyCommand::pianoRollSelectTool, "Select tool");
    keyed (drawToolButton_, HotkeyCommand::drawTool, "Draw tool");
    keyed (eraseToolButton_, HotkeyCommand::eraseTool, "Erase tool");
    keyed (velocityToolButton_, HotkeyCommand::velocityTool, "Velocity tool");
    selectToolButton_.onClick = [this] { setTool (Select); };
    drawToolButton_.onClick = [this] { setTool (Draw); };
    eraseToolButton_.onClick = [this] { setTool (Erase); };
    velocityToolButton_.onClick = [this] { setTool (Velocity); };

    snapButton_.setTooltip ("Snap grid -- click to cycle, Shift+click or S to toggle ON/OFF");
    snapButton_.onClick = [this]
    {
        if (juce::ModifierKeys::getCurrentModifiers().isShiftDown())
        {
            snapEnabled_ = ! snapEnabled_;
            updateSnapButtonText();
            repaint();
        }
        else
        {
            cycleSnapGrid();
        }
    };
    keyed (quantizeButton_, HotkeyCommand::quantizeNotes, "Quantize selected notes to grid");
    quantizeButton_.onClick = [this] { quantizeSelectionToGrid(); };
    scaleConstrainButton_.setClickingTogglesState (true);
    scaleConstrainButton_.setTooltip ("Constrain drawing to notes in current scale");
    scaleConstrainButton_.onClick = [this]
    {
        scaleConstrain_ = scaleConstrainButton_.getToggleState();
        repaint();
    };
    noteLengthCombo_.onChange = [this] { setNoteLengthIndex (noteLengthCombo_.getSelectedItemIndex()); };
    fullscreenButton_.setTooltip ("Toggle fullscreen");
    fullscreenButton_.onClick = [this]
    {
        if (onToggleFullscreen)
            onToggleFullscreen();
    };
    keyed (closeButton_, HotkeyCommand::closePianoRoll, "Close piano roll", "Esc");
    closeButton_.onClick = [this]
    {
        // The owner destroys the view here; nothing of it is touched afterwards.
        if (onClose)
            onClose();
    };

    zoomSlider_.setSliderStyle (juce::Slider::LinearHorizontal);
    zoomSlider_.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    zoomSlider_.setRange (20.0, 400.0, 1.0);
    zoomSlider_.setValue (pixelsPerBeat_, juce::dontSendNotification);
    zoomSlider_.setTooltip ("Zoom");
    zoomSlider_.setTitle ("Zoom");
    zoomSlider_.onValueChange = [this]
    {
        if (suppressZoomSliderCallback_)
            return;
        pixelsPerBeat_ = zoomSlider_.getValue();
        velocityStalksDirty_ = true;
        layoutPianoRollScrollbars();
        repaint();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &selectToolButton_, &drawToolButton_, &eraseToolButton_,
                                                                        &velocityToolButton_, &snapButton_, &quantizeButton_,
                                                                        &scaleConstrainButton_, &noteLengthCombo_ })
        addAndMakeVisible (c);

    // Chord controls
    colour (chordModeButton_);
    chordModeButton_.setClickingTogglesState (true);
    chordModeButton_.setTooltip ("Chord stamp: insert full chords with Draw tool (C)");
    chordModeButton_.onClick = [this] { setChordMode (chordModeButton_.getToggleState()); };
    chordTypeCombo_.addItem ("Major", 1);
    chordTypeCombo_.addItem ("Minor", 2);
    chordTypeCombo_.addItem ("7th", 3);
    chordTypeCombo_.addItem ("m7", 4);
    chordTypeCombo_.addItem ("Maj7", 5);
    chordTypeCombo_.addItem ("dim", 6);
    chordTypeCombo_.addItem ("aug", 7);
    chordTypeCombo_.addItem ("sus2", 8);
    chordTypeCombo_.addItem ("sus4", 9);
    chordTypeCombo_.addSeparator();
    chordTypeCombo_.addItem ("Diatonic", 10);
    chordTypeCombo_.setSelectedId (1, juce::sendNotificationAsync);
    chordTypeCombo_.setTooltip ("Chord quality for stamp mode (Diatonic = auto from key)");
    chordTypeCombo_.setTitle ("Chord type");
    chordTypeCombo_.onChange = [this] { setChordTypeId (chordTypeCombo_.getSelectedId()); };
    rebuildVoicingCombo();
    voicingCombo_.setSelectedId (1, juce::dontSendNotification);
    voicingCombo_.setTooltip ("Chord voicing spread ([ / ] to cycle, right-click or V for custom editor)");
    voicingCombo_.setTitle ("Voicing");
    voicingCombo_.onChange = [this] { setVoicingComboId (voicingCombo_.getSelectedId()); };
    voicingCombo_.addMouseListener (&voicingComboGate_, false);
    addAndMakeVisible (chordModeButton_);
    addChildComponent (chordTypeCombo_);
    addChildComponent (voicingCombo_);

    // Fold, lanes, ghosts
    for (auto* b : { &foldButton_, &addCCLaneButton_, &removeCCLaneButton_, &ghostButton_ })
        colour (*b);
    foldButton_.setClickingTogglesState (true);
    ghostButton_.setClickingTogglesState (true);
    keyed (foldButton_, HotkeyCommand::foldCollapse, "Fold to used pitches");
    addCCLaneButton_.setTooltip ("Add CC / Pitch Bend / Aftertouch lane");
    removeCCLaneButton_.setTooltip ("Remove last CC lane");
    ghostButton_.setTooltip ("Show ghost notes from other clips");
    foldButton_.onClick = [this] { setFoldMode (foldButton_.getToggleState()); };
    addCCLaneButton_.onClick = [this] { showCCLaneSelector(); };
    removeCCLaneButton_.onClick = [this]
    {
        if (! ccLanes_.empty())
            removeCCLane ((int) ccLanes_.size() - 1);
    };
    ghostButton_.onClick = [this] { setGhostClipsVisible (ghostButton_.getToggleState()); };
    addAndMakeVisible (foldButton_);
    addAndMakeVisible (addCCLaneButton_);
    addChildComponent (removeCCLaneButton_);
    addAndMakeVisible (ghostButton_);

    // Follow, step input, recording, help
    for (auto* b : std::initializer_list<juce::TextButton*> { &followButton_, &stepInputButton_, &stepVelocityModeButton_,
                                                              &liveRecordButton_, &overdubButton_, &hotkeyHelpButton_ })
        colour (*b);
    for (auto* b : { &followButton_, &stepInputButton_, &liveRecordButton_, &overdubButton_, &hotkeyHelpButton_ })
        b->setClickingTogglesState (true);
    liveRecordButton_.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffcc2233));
    overdubButton_.setToggleState (true, juce::dontSendNotification);

    followButton_.setTooltip ("Auto-scroll to keep playhead visible during playback (Follow)");
    stepInputButton_.setTooltip ("Step input: play notes on MIDI keyboard to insert one at a time");
    stepVelocityModeButton_.setTooltip ("Step input velocity source -- click to cycle (Keyboard/Fixed/Full), right-click for menu");
    liveRecordButton_.setTooltip ("Record incoming MIDI into this clip during playback");
    overdubButton_.setTooltip ("Overdub: add notes over existing (on). Replace: erase range first (off).");
    hotkeyHelpButton_.setTooltip ("Show keyboard shortcuts (?)");

    followButton_.onClick = [this] { followPlayhead_ = followButton_.getToggleState(); };
    stepInputButton_.onClick = [this] { setStepInputEnabled (stepInputButton_.getToggleState()); };
    liveRecordButton_.onClick = [this] { setLiveRecordEnabled (liveRecordButton_.getToggleState()); };
    overdubButton_.onClick = [this] { liveRecordOverdub_ = overdubButton_.getToggleState(); };
    hotkeyHelpButton_.onClick = [this] { toggleHotkeyOverlay(); };
    stepVelocityModeButton_.onClickWithModifiers = [this] (const juce::ModifierKeys& modifiers)
    {
        if (modifiers.isPopupMenu())
            showStepVelocityModeMenu();
        else
            cycleStepVelocityMode();
    };

    for (auto* b : std::initializer_list<juce::TextButton*> { &followButton_, &stepInputButton_, &stepVelocityModeButton_,
                                                              &liveRecordButton_, &overdubButton_, &hotkeyHelpButton_ })
        addAndMakeVisible (*b);
    updateStepVelocityModeButton();

    addAndMakeVisible (zoomSlider_);
    addAndMakeVisible (fullscreenButton_);
    addAndMakeVisible (closeButton_);

    currentTool_ = Select;
    updateToolButtons();
    updateSnapButtonText();
}

void PianoRollView::VoicingComboMouseGate::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        view.showVoicingEditor();
}

//==============================================================================
void PianoRollView::setTool (Tool tool)
{
    refreshClipPointer();
    stopAllNotePreviews();
    currentTool_ = tool;
    updateToolButtons();
    repaint();
}

void PianoRollView::updateToolButtons()
{
    selectToolButton_.setToggleState (currentTool_ == Select, juce::dontSendNotification);
    drawToolButton_.setToggleState (currentTool_ == Draw, juce::dontSendNotification);
    eraseToolButton_.setToggleState (currentTool_ == Erase, juce::dontSendNotification);
    velocityToolButton_.setToggleState (currentTool_ == Velocity, juce::dontSendNotification);
}

void PianoRollView::updateSnapButtonText()
{
    snapButton_.setButtonText (snapEnabled_ ? "Snap: " + gridLabels_[(size_t) snapIndex_] : juce::String ("Snap: OFF"));
}

void PianoRollView::cycleSnapGrid()
{
    setSnapGridIndex ((snapIndex_ + 1) % (int) gridValues_.size());
}

void PianoRollView::setSnapGridIndex (int index)
{
    if (index < 0 || index >= (int) gridValues_.size())
        return;
    snapIndex_ = index;
    snapBeats_ = gridValues_[(size_t) index];
    updateSnapButtonText();
    repaint();
}

void PianoRollView::setSnapEnabled (bool on)
{
    snapEnabled_ = on;
    updateSnapButtonText();
    repaint();
}

void PianoRollView::setNoteLengthIndex (int index)
{
    if (index < 0 || index >= (int) gridValues_.size())
        return;
    noteLengthIndex_ = index;
    noteLengthBeats_ = gridValues_[(size_t) index];
    noteLengthCombo_.setSelectedItemIndex (index, juce::dontSendNotification);
    repaint();
}

void PianoRollView::cycleStepVelocityMode()
{
    stepVelocityMode_ = (stepVelocityMode_ + 1) % 3;
    updateStepVelocityModeButton();
}

void PianoRollView::updateStepVelocityModeButton()
{
    juce::String label = "Vel:";
    if (stepVelocityMode_ == 1)
        label << juce::roundToInt (stepFixedVelocity_ * 127.0f);
    else if (stepVelocityMode_ == 2)
        label << "127";
    else
        label << "Kb";
    stepVelocityModeButton_.setButtonText (label);
}

void PianoRollView::showStepVelocityModeMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "From Keyboard (use played velocity)", true, stepVelocityMode_ == 0);
    menu.addItem (2, "Fixed: " + juce::String (juce::roundToInt (stepFixedVelocity_ * 127.0f)), true, stepVelocityMode_ == 1);
    menu.addItem (3, "Full (127)", true, stepVelocityMode_ == 2);
    menu.addSeparator();
    menu.addItem (10, "Set Fixed Value...");

    juce::WeakReference<PianoRollView> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&stepVelocityModeButton_),
                        [weak] (int result)
                        {
                            if (auto* view = weak.get())
                                view->handleStepVelocityMenuResult (result);
                        });
}

void PianoRollView::handleStepVelocityMenuResult (int itemId)
{
    if (itemId >= 1 && itemId <= 3)
    {
        stepVelocityMode_ = itemId - 1;
        updateStepVelocityModeButton();
        return;
    }
    if (itemId != 10)
    {
        updateStepVelocityModeButton();
        return;
    }

    askForText ("Step Fixed Velocity", "Enter velocity (1-127):", juce::String (juce::roundToInt (stepFixedVelocity_ * 127.0f)), {},
                "OK", [] (PianoRollView& view, const juce::String& text) { view.applyStepFixedVelocityText (text); });
}

void PianoRollView::askForText (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                const juce::String& label, const juce::String& confirmText,
                                std::function<void (PianoRollView&, const juce::String&)> apply)
{
    auto* window = new TypingAlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon);
    window->addTextEditor ("text", initialText, label);
    window->addButton (confirmText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::WeakReference<PianoRollView> weak (this);
    // The window deletes itself when it finishes (the last argument hands it over).
    window->enterModalState (true, juce::ModalCallbackFunction::create ([weak, window, apply = std::move (apply)] (int result)
                                                                        {
                                                                            if (result == 1)
                                                                                if (auto* view = weak.get())
                                                                                    apply (*view, window->getTextEditorContents ("text"));
                                                                        }),
                             true);
}

void PianoRollView::applyStepFixedVelocityText (const juce::String& text)
{
    // Text that is not a number reads as 0 and is clamped into 1 to 127.
    stepFixedVelocity_ = (float) juce::jlimit (1, 127, text.trim().getIntValue()) / 127.0f;
    stepVelocityMode_ = 1;
    updateStepVelocityModeButton();
}

void PianoRollView::showCCLaneSelector()
{
    const auto has = [this] (CCLaneConfig::Type type, int number)
    {
        return std::any_of (ccLanes_.begin(), ccLanes_.end(), [&] (const CCLaneConfig& l)
                            { return l.type == type && (type != CCLaneConfig::Type::Controller || l.ccNumber == number); });
    };
    using T = CCLaneConfig::Type;

    juce::PopupMenu menu;
    menu.addItem (1, "CC #1 (Mod Wheel)", true, has (T::Controller, 1));
    menu.addItem (2, "CC #7 (Volume)", true, has (T::Controller, 7));
    menu.addItem (3, "CC #10 (Pan)", true, has (T::Controller, 10));
    menu.addItem (4, "CC #11 (Expression)", true, has (T::Controller, 11));
    menu.addItem (5, "CC #64 (Sustain)", true, has (T::Controller, 64));
    menu.addItem (6, "CC #74 (Brightness)", true, has (T::Controller, 74));
    menu.addSeparator();
    menu.addItem (10, "Pitch Bend", true, has (T::PitchBend, 1));
    menu.addItem (11, "Channel Pressure (Aftertouch)", true, has (T::Aftertouch, 1));
    menu.addSeparator();
    menu.addItem (20, "Custom CC...");

    juce::WeakReference<PianoRollView> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addCCLaneButton_),
                        [weak] (int result)
                        {
                            if (auto* view = weak.get())
                                view->handleCCLaneSelectorResult (result);
                        });
}

void PianoRollView::handleCCLaneSelectorResult (int itemId)
{
    using T = CCLaneConfig::Type;
    static const int controllers[] { 1, 7, 10, 11, 64, 74 };

    if (itemId >= 1 && itemId <= 6)
        addCCLane (T::Controller, controllers[itemId - 1]);
    else if (itemId == 10)
        addCCLane (T::PitchBend, 1);
    else if (itemId == 11)
        addCCLane (T::Aftertouch, 1);
    else if (itemId == 20)
        askForText ("Custom CC", "Enter CC number (0-127):", "1", "CC #", "OK",
                    [] (PianoRollView& view, const juce::String& text) { view.applyCustomCCText (text); });
}

void PianoRollView::applyCustomCCText (const juce::String& text)
{
    addCCLane (CCLaneConfig::Type::Controller, juce::jlimit (0, 127, text.trim().getIntValue()));
}

void PianoRollView::setFoldMode (bool on)
{
    foldMode_ = on;
    foldButton_.setToggleState (on, juce::dontSendNotification);
    if (on)
        rebuildFoldMap();
    layoutPianoRollScrollbars();
    repaint();
}

void PianoRollView::setFollowPlayhead (bool on)
{
    followPlayhead_ = on;
    followButton_.setToggleState (on, juce::dontSendNotification);
}

void PianoRollView::setGhostClipsVisible (bool on)
{
    ghostClipsVisible_ = on;
    ghostButton_.setToggleState (on, juce::dontSendNotification);
    repaint();
}

void PianoRollView::toggleHotkeyOverlay()
{
    hotkeyOverlayVisible_ = ! hotkeyOverlayVisible_;
    hotkeyHelpButton_.setToggleState (hotkeyOverlayVisible_, juce::dontSendNotification);
    repaint();
}

juce::Component* PianoRollView::findToolbarControl (const juce::String& buttonText) const
{
    for (auto* child : getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == buttonText)
            return b;
    return nullptr;
}
} // namespace kavrodaw::ui
