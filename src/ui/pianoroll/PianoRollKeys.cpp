#include "ui/pianoroll/PianoRollView.h"

#include "app/HotkeyManager.h"
#include "model/ActionExecutor.h"

namespace kavrodaw::ui
{
namespace
{
bool matches (HotkeyCommand command, const juce::KeyPress& key)
{
    return HotkeyManager::getInstance().matchesCommand (command, key);
}

bool hasNoModifiers (const juce::KeyPress& key)
{
    return ! key.getModifiers().isAnyModifierKeyDown();
}

bool isLetter (const juce::KeyPress& key, juce::juce_wchar lower)
{
    const auto code = key.getKeyCode();
    return code == lower || code == (int) juce::CharacterFunctions::toUpperCase (lower)
           || juce::CharacterFunctions::toLowerCase (key.getTextCharacter()) == lower;
}
} // namespace

bool PianoRollView::keyPressed (const juce::KeyPress& key)
{
    refreshClipPointer();

    if (key.getTextCharacter() == '?')
    {
        toggleHotkeyOverlay();
        return true;
    }

    if (hotkeyOverlayVisible_)
    {
        hotkeyOverlayVisible_ = false;
        hotkeyHelpButton_.setToggleState (false, juce::dontSendNotification);
        repaint();
        return true;
    }

    const auto mods = key.getModifiers();
    if (isLetter (key, 'k') && mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown())
    {
        // The owner toggles its chat panel; without one the key is simply consumed.
        if (onToggleAICommandPanel)
            onToggleAICommandPanel();
        return true;
    }

    if (matches (closePianoRoll, key))
    {
        if (onClose)
            onClose(); // the view no longer exists after this call
        return true;
    }

    if (matches (deleteNotes, key) || (key.getKeyCode() == juce::KeyPress::backspaceKey && hasNoModifiers (key)))
    {
        if (stepInputEnabled_)
            undoLastStep();
        else
            deleteSelectedNotes();
        return true;
    }

    if (stepInputEnabled_ && key.getKeyCode() == juce::KeyPress::tabKey && hasNoModifiers (key))
    {
        advanceStepCursor();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey && hasNoModifiers (key) && lastMousePosition_.has_value()
        && getVelocityArea().contains (*lastMousePosition_))
    {
        if (selectedNotes_.empty() && hoverStalkIndex_ >= 0)
            selectNote (hoverStalkIndex_, false);
        if (! selectedNotes_.empty())
        {
            showVelocityNumericInput();
            return true;
        }
    }

    if (matches (stepInput, key))
    {
        setStepInputEnabled (! stepInputEnabled_);
        return true;
    }

    if (matches (recordInPlace, key))
    {
        setLiveRecordEnabled (! liveRecordEnabled_);
        return true;
    }

    return handleClipboardShortcuts (key) || handleTransformShortcuts (key) || handleToolShortcuts (key)
           || handleZoomShortcuts (key) || handleTransposeNudgeShortcuts (key) || handleMiscShortcuts (key);
}

bool PianoRollView::handleClipboardShortcuts (const juce::KeyPress& key)
{
    if (matches (HotkeyCommand::selectAllNotes, key))
    {
        pushSelectionUndo();
        selectAllNotes();
        return true;
    }
    if (matches (copyNotes, key))
    {
        copySelectedNotes();
        return true;
    }
    if (isLetter (key, 'x') && key.getModifiers().isCommandDown() && ! key.getModifiers().isShiftDown()
        && ! key.getModifiers().isAltDown())
    {
        cutSelectedNotes();
        return true;
    }
    if (matches (pasteNotes, key))
    {
        pasteNotesAt (getPlayheadClipBeat());
        return true;
    }
    if (matches (duplicateNotes, key))
    {
        duplicateSelectedNotes();
        return true;
    }
    // The history's step, when there is one: a step refused, or passed over, is said.
    const auto historyStep = [this] (bool undoing)
    {
        if (actionExecutor_ == nullptr)
            return false;
        auto& history = actionExecutor_->getUndoManager();
        const auto description = undoing ? history.getUndoDescription() : history.getRedoDescription();
        if (! (undoing ? actionExecutor_->undo() : actionExecutor_->redo()))
            return false;
        if (actionExecutor_->getLastStepFailure().isNotEmpty() && onStatusMessage)
            onStatusMessage (actionExecutor_->describeLastStepFailure (undoing ? "Undo" : "Redo", description));
        return true;
    };
    if (matches (pianoRollRedo, key))
        return historyStep (false) || redoSelection();
    if (matches (pianoRollUndo, key))
        return historyStep (true) || undoSelection();
    return false;
}

bool PianoRollView::handleTransformShortcuts (const juce::KeyPress& key)
{
    if (matches (pianoRollSplitAtPlayhead, key)) { splitSelectedAtPlayhead(); return true; }
    if (matches (glueJoinNotes, key)) { glueSelectedNotes(); return true; }
    if (matches (humanize, key)) { humanizeSelection (0.02, 0.1); return true; }
    if (matches (reverseNotes, key)) { reverseSelection(); return true; }
    if (matches (invertPitch, key)) { invertSelection(); return true; }
    if (matches (scaleQuantize, key)) { scaleQuantizeSelection(); return true; }
    if (matches (doubleSpeed, key)) { doubleSpeedSelection(); return true; }
    if (matches (halfSpeed, key)) { halfSpeedSelection(); return true; }
    if (matches (crescendo, key)) { crescendoSelection(); return true; }
    if (matches (decrescendo, key)) { decrescendoSelection(); return true; }
    return false;
}

bool PianoRollView::handleToolShortcuts (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (chordMode_ && ! mods.isShiftDown() && ! mods.isCommandDown())
    {
        if (isLetter (key, 'v') && ! mods.isAltDown())
        {
            showVoicingEditor();
            return true;
        }
        if (key.getKeyCode() == ']' || key.getTextCharacter() == ']')
        {
            cycleVoicingPreset (1);
            return true;
        }
        if (key.getKeyCode() == '[' || key.getTextCharacter() == '[')
        {
            cycleVoicingPreset (-1);
            return true;
        }
        if (mods.isAltDown() && key.getKeyCode() >= '1' && key.getKeyCode() <= '7')
            return selectDiatonicDegree (key.getKeyCode() - '0');
    }

    if (matches (pianoRollSelectTool, key)) { setTool (Select); return true; }
    if (matches (drawTool, key)) { setTool (Draw); return true; }
    if (matches (eraseTool, key)) { setTool (Erase); return true; }
    if (matches (velocityTool, key)) { setTool (Velocity); return true; }

    if (isLetter (key, 'd') && ! mods.isCommandDown() && ! mods.isAltDown() && ! mods.isShiftDown())
    {
        duplicateSelectedNotes();
        return true;
    }

    if (matches (decreaseNoteLength, key))
    {
        const auto index = juce::jmax (noteLengthIndex_, 1) - 1;
        if (index != noteLengthIndex_)
            setNoteLengthIndex (index);
        return true;
    }
    if (matches (increaseNoteLength, key))
    {
        if (noteLengthIndex_ < (int) gridValues_.size() - 1)
            setNoteLengthIndex (noteLengthIndex_ + 1);
        return true;
    }
    if (matches (pianoRollToggleSnap, key))
    {
        setSnapEnabled (! snapEnabled_);
        return true;
    }
    if (matches (quantizeNotes, key))
    {
        quantizeSelectionToGrid();
        return true;
    }
    if (matches (foldCollapse, key))
    {
        setFoldMode (! foldMode_);
        return true;
    }
    if (matches (followPlayhead, key))
    {
        setFollowPlayhead (! followPlayhead_);
        return true;
    }
    if (isLetter (key, 'c') && ! mods.isCommandDown() && ! mods.isAltDown() && ! mods.isShiftDown())
    {
        setChordMode (! chordMode_);
        return true;
    }
    return false;
}

bool PianoRollView::handleZoomShortcuts (const juce::KeyPress& key)
{
    if (matches (pianoRollZoomToFitAll, key)) { autoZoomToFitClip(); return true; }
    if (matches (birdsEyeView, key)) { zoomBirdsEye(); return true; }
    if (matches (pianoRollZoomToSelection, key)) { zoomToSelection(); return true; }
    return false;
}

bool PianoRollView::handleTransposeNudgeShortcuts (const juce::KeyPress& key)
{
    const auto beatStep = juce::jmax (snapBeats_, 1.0);
    if (matches (transposeUpOctave, key)) { transposeSelection (12); return true; }
    if (matches (transposeDownOctave, key)) { transposeSelection (-12); return true; }
    if (matches (nudgeNoteUp, key)) { transposeSelection (1); return true; }
    if (matches (nudgeNoteDown, key)) { transposeSelection (-1); return true; }
    if (matches (nudgeRightBeat, key)) { moveSelection (beatStep); return true; }
    if (matches (nudgeLeftBeat, key)) { moveSelection (-beatStep); return true; }
    if (matches (nudgeNoteRight, key)) { moveSelection (noteLengthBeats_); return true; }
    if (matches (nudgeNoteLeft, key)) { moveSelection (-noteLengthBeats_); return true; }
    return false;
}

bool PianoRollView::handleMiscShortcuts (const juce::KeyPress& key)
{
    if (matches (muteUnmuteNotes, key)) { muteOrUnmuteSelection(); return true; }
    if (matches (legato, key)) { legatoSelection(); return true; }
    return false;
}
} // namespace kavrodaw::ui
