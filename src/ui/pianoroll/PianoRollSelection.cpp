#include "ui/pianoroll/PianoRollView.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/Project.h"
#include "model/TempoMap.h"
#include "model/BarGrid.h"

#include <cmath>
#include <limits>
#include <optional>

namespace kavrodaw::ui
{
//==============================================================================
void PianoRollView::pushSelectionUndo()
{
    if (! selectionUndoStack_.empty() && selectionUndoStack_.back() == selectedNotes_)
        return;

    selectionUndoStack_.push_back (selectedNotes_);
    selectionRedoStack_.clear();
    if (selectionUndoStack_.size() > 32)
        selectionUndoStack_.erase (selectionUndoStack_.begin());
}

bool PianoRollView::undoSelection()
{
    if (selectionUndoStack_.empty())
        return false;

    selectionRedoStack_.push_back (selectedNotes_);
    selectedNotes_ = selectionUndoStack_.back();
    selectionUndoStack_.pop_back();
    repaint();
    return true;
}

bool PianoRollView::redoSelection()
{
    if (selectionRedoStack_.empty())
        return false;

    selectionUndoStack_.push_back (selectedNotes_);
    selectedNotes_ = selectionRedoStack_.back();
    selectionRedoStack_.pop_back();
    repaint();
    return true;
}

void PianoRollView::selectNote (int index, bool addToSelection)
{
    if (! addToSelection)
        selectedNotes_.clear();
    selectedNotes_.insert (index);
    repaint();
}

void PianoRollView::clearSelection()
{
    selectedNotes_.clear();
    repaint();
}

void PianoRollView::selectAllNotes()
{
    selectedNotes_.clear();
    if (auto* data = getActiveMidiData())
        for (int i = 0; i < (int) data->notes.size(); ++i)
            selectedNotes_.insert (i);
    repaint();
}

//==============================================================================
void PianoRollView::deleteSelectedNotes()
{
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    const auto before = *data;
    const auto targets = validSelection();
    for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    {
        data->notes.erase (data->notes.begin() + *it);
        data->bumpChangeCounter();
    }

    clearSelection();
    afterNotesRemovedOrAdded();
    commitEditAndRefresh (before);
}

void PianoRollView::copySelectedNotes()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    clipboard_.clear();
    auto origin = std::numeric_limits<double>::max();
    for (auto i : validSelection())
    {
        clipboard_.push_back (data->notes[(size_t) i]);
        origin = juce::jmin (origin, data->notes[(size_t) i].startBeat);
    }
    clipboardOriginBeat_ = std::isfinite (origin) && ! clipboard_.empty() ? origin : 0.0;
}

void PianoRollView::cutSelectedNotes()
{
    copySelectedNotes();
    deleteSelectedNotes();
}

void PianoRollView::pasteNotesAt (double beat)
{
    auto* data = getActiveMidiData();
    if (data == nullptr || clipboard_.empty())
        return;

    const auto before = *data;
    clearSelection();
    const auto offset = beat - clipboardOriginBeat_;

    // A note already there at the same start, pitch and channel is not stacked a
    // second time: it joins the selection in the copy's place.
    const auto findSame = [data] (const model::MidiNote& note)
    {
        for (size_t i = 0; i < data->notes.size(); ++i)
        {
            const auto& existing = data->notes[i];
            if (existing.noteNumber == note.noteNumber && existing.channel == note.channel
                && std::abs (existing.startBeat - note.startBeat) < 1.0e-6)
                return (int) i;
        }
        return -1;
    };

    int added = 0, alreadyThere = 0;
    auto lastEnd = 0.0;
    for (auto note : clipboard_)
    {
        note.startBeat = juce::jmax (0.0, note.startBeat + offset);
        if (snapEnabled_)
            note.startBeat = snapToGrid (note.startBeat);

        if (const auto same = findSame (note); same >= 0)
        {
            selectedNotes_.insert (same);
            ++alreadyThere;
            continue;
        }

        const auto index = data->addNote (note);
        if (index >= 0)
            selectedNotes_.insert (index);
        lastEnd = juce::jmax (lastEnd, note.getEndBeat());
        ++added;
    }

    if (added == 0)
    {
        repaint();
        if (onStatusMessage)
            onStatusMessage (alreadyThere == 1 ? "Nothing pasted: that note is already there."
                                               : "Nothing pasted: those notes are already there.");
        return;
    }

    afterNotesRemovedOrAdded();
    if (onNotesChanged)
        onNotesChanged();

    // Notes past the clip's end would never play: the clip grows to whole bars that
    // hold them, in the same undo step as the notes.
    const auto grownTo = lengthToHold (lastEnd);
    {
        std::optional<model::ActionExecutor::ScopedTransaction> step;
        if (grownTo > 0.0 && actionExecutor_ != nullptr)
            step.emplace (*actionExecutor_, "Edit MIDI notes");
        commitEdit (before);
        if (grownTo > 0.0)
            growClipTo (grownTo);
    }
    repaint();

    if (onStatusMessage && (grownTo > 0.0 || alreadyThere > 0))
    {
        juce::String text;
        if (grownTo > 0.0)
            text << "The clip grew to " << juce::String (grownTo, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
                 << " beats to hold the new notes.";
        if (alreadyThere > 0)
            text << (text.isEmpty() ? "" : " ") << juce::String (alreadyThere)
                 << (alreadyThere == 1 ? " note was already there and was not pasted again."
                                       : " notes were already there and were not pasted again.");
        onStatusMessage (text);
    }
}

double PianoRollView::lengthToHold (double notesEndBeat) const
{
    if (clip_ == nullptr)
        return 0.0;

    const auto length = clip_->getRange().getLengthBeats();
    if (! (notesEndBeat > length + 1.0e-9))
        return 0.0;

    // Bars as the transport and the rulers count them from the clip's start: each of its
    // own meter's numerator of beats, through every meter change the clip reaches.
    return model::wholeBarsToHold (tempoMap_, clip_->getRange().startBeat, notesEndBeat);
}

void PianoRollView::growClipToHold (double notesEndBeat, const std::function<void()>& commitNotes)
{
    // Notes moved or copied past the clip's end would never play: the clip grows to whole
    // bars that hold them, in the same undo step as the notes.
    const auto grownTo = lengthToHold (notesEndBeat);
    {
        std::optional<model::ActionExecutor::ScopedTransaction> step;
        if (grownTo > 0.0 && actionExecutor_ != nullptr)
            step.emplace (*actionExecutor_, "Edit MIDI notes");
        commitNotes();
        if (grownTo > 0.0)
            growClipTo (grownTo);
    }
    if (grownTo > 0.0 && onStatusMessage)
        onStatusMessage ("The clip grew to " + juce::String (grownTo, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
                         + " beats to hold the notes.");
}

void PianoRollView::growClipTo (double lengthBeats)
{
    refreshClipPointer();
    if (clip_ == nullptr)
        return;

    auto range = clip_->getRange();
    const auto oldLength = range.getLengthBeats();
    if (actionExecutor_ != nullptr)
    {
        (void) actionExecutor_->perform (std::make_unique<model::ResizeClipAction> (project_, clip_->getId(), range.startBeat, oldLength,
                                                                                    range.startBeat, lengthBeats));
    }
    else
    {
        range.endBeat = range.startBeat + lengthBeats;
        clip_->setRange (range);
        if (onNotesChanged)
            onNotesChanged();
    }
}

void PianoRollView::duplicateSelectedNotes()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    auto smallestStart = std::numeric_limits<double>::max();
    auto largestEnd = 0.0;
    for (auto i : validSelection())
    {
        smallestStart = juce::jmin (smallestStart, data->notes[(size_t) i].startBeat);
        largestEnd = juce::jmax (largestEnd, data->notes[(size_t) i].getEndBeat());
    }

    if (! std::isfinite (smallestStart) || smallestStart == std::numeric_limits<double>::max()
        || ! (smallestStart < largestEnd))
        return;

    copySelectedNotes();
    pasteNotesAt (largestEnd);
}

void PianoRollView::quantizeSelectionToGrid()
{
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    const auto before = *data;
    std::vector<int> targets = validSelection();
    if (selectedNotes_.empty())
        for (int i = 0; i < (int) data->notes.size(); ++i)
            targets.push_back (i);

    for (auto i : targets)
    {
        auto& n = data->notes[(size_t) i];
        n.startBeat = snapToGrid (n.startBeat);
        n.lengthBeats = juce::jmax (snapToGrid (n.lengthBeats), 0.125);
        data->bumpChangeCounter();
    }

    if (onNotesChanged)
        onNotesChanged();
    commitEdit (before);
    repaint();

    // The grid follows snap: with snap off the starts stay, and the user hears why.
    if (! snapEnabled_ && ! targets.empty())
    {
        if (onStatusMessage)
            onStatusMessage (quantizeNeedsSnapText);
        else
            Logger::info (quantizeNeedsSnapText);
    }
}

//==============================================================================
void PianoRollView::handleNoteEdgeResizeDrag (const juce::MouseEvent& e, bool leftEdge)
{
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return;

    const auto anchor = leftEdge ? leftEdgeResizeNote_ : rightEdgeResizeNote_;
    if (anchor < 0 || anchor >= (int) data->notes.size())
        return;

    auto pointer = screenXToBeats (e.x);
    if (snapEnabled_)
        pointer = snapToGrid (pointer);

    const auto valid = [data] (int i) { return i >= 0 && i < (int) data->notes.size(); };

    if (! leftEdge)
    {
        const auto& a = data->notes[(size_t) anchor];
        const auto it = resizeOriginalLengths_.find (anchor);
        const auto startLength = it != resizeOriginalLengths_.end() ? it->second : a.lengthBeats;
        const auto newLength = juce::jlimit (0.125, 64.0, pointer - a.startBeat);
        const auto delta = newLength - startLength;

        for (const auto& [index, length] : resizeOriginalLengths_)
        {
            if (! valid (index))
                continue;
            auto& n = data->notes[(size_t) index];
            const auto l = juce::jlimit (0.125, 64.0, length + delta);
            if (std::abs (l - n.lengthBeats) > 0.001)
            {
                n.lengthBeats = l;
                data->bumpChangeCounter();
                gestureChangedNotes_ = true;
            }
        }
    }
    else
    {
        const auto it = resizeOriginalStarts_.find (anchor);
        const auto anchorStart = it != resizeOriginalStarts_.end() ? it->second : data->notes[(size_t) anchor].startBeat;
        const auto delta = juce::jmax (pointer, 0.0) - anchorStart;

        for (const auto& [index, start] : resizeOriginalStarts_)
        {
            if (! valid (index))
                continue;
            auto& n = data->notes[(size_t) index];
            const auto end = n.getEndBeat();
            auto newStart = juce::jmax (0.0, start + delta);
            auto newLength = end - newStart;
            if (newLength < 0.125)
            {
                newStart = end - 0.125;
                newLength = 0.125;
            }
            if (std::abs (newStart - n.startBeat) > 0.001)
            {
                n.startBeat = newStart;
                n.lengthBeats = newLength;
                data->bumpChangeCounter();
                gestureChangedNotes_ = true;
            }
        }
    }

    velocityStalksDirty_ = true;
    repaint();
}

double PianoRollView::getPatternLength() const
{
    refreshClipPointer();
    if (clip_ == nullptr)
        return 4.0;

    const auto length = clip_->getRange().getLengthBeats();
    if (length > 0.0)
        return length;

    const auto* data = clip_->getMidiData();
    if (data == nullptr || data->notes.empty())
        return 4.0;

    auto e = 0.0;
    for (const auto& n : data->notes)
        e = juce::jmax (e, n.getEndBeat());
    return juce::jmax (std::ceil (e / 4.0), 1.0) * 4.0;
}

double PianoRollView::getPlayheadClipBeat() const
{
    auto* transport = engine_.getTransportController();
    refreshClipPointer();
    if (transport == nullptr || clip_ == nullptr)
        return 0.0;
    return juce::jmax (0.0, transport->getPositionBeats() - clip_->getRange().startBeat);
}
} // namespace kavrodaw::ui
