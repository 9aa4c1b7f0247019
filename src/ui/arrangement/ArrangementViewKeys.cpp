#include "ui/arrangement/ArrangementView.h"

#include "app/HotkeyManager.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/BarGrid.h"
#include "model/ClipActions.h"
#include "model/ClipSplit.h"
#include "model/TrackActions.h"
#include "ui/Theme.h"

#include <algorithm>
#include <optional>

namespace kavrodaw::ui
{
namespace
{
bool matches (int command, const juce::KeyPress& key)
{
    return HotkeyManager::getInstance().matchesCommand (command, key);
}

/** A split at this beat leaves both parts of the clip longer than the smallest step. */
bool splitsInside (const model::Clip& clip, double beat)
{
    const auto& range = clip.getRange();
    return range.startBeat + 0.0001 < beat && beat < range.endBeat - 0.0001;
}
} // namespace

bool ArrangementView::keyPressed (const juce::KeyPress& key)
{
    if (matches (HotkeyCommand::toggleAIPanel, key))
    {
        if (onToggleAIPanel)
            onToggleAIPanel();
        return true;
    }

    const auto toSelectTool = [this]
    {
        setToolMode (ToolMode::Select);
        selectToolButton.setToggleState (true, juce::dontSendNotification);
        cutToolButton.setToggleState (false, juce::dontSendNotification);
        return true;
    };

    if (matches (HotkeyCommand::selectTool, key))
        return toSelectTool();

    if (matches (HotkeyCommand::cutTool, key) && ! key.getModifiers().isCommandDown())
    {
        setToolMode (ToolMode::Cut);
        cutToolButton.setToggleState (true, juce::dontSendNotification);
        selectToolButton.setToggleState (false, juce::dontSendNotification);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey && toolMode != ToolMode::Select)
        return toSelectTool();

    if (matches (HotkeyCommand::toggleMarkerLane, key))
    {
        toggleMarkerLane();
        return true;
    }

    if (handleNavigationKey (key))
        return true;
    if (handleClipEditKey (key))
        return true;
    return handleGridAndTrackKey (key);
}

bool ArrangementView::handleNavigationKey (const juce::KeyPress& key)
{
    const auto finish = [this]
    {
        layoutTimelineScrollbars();
        repaint();
        return true;
    };
    auto* transport = audioEngine.getTransportController();

    const auto prev = matches (HotkeyCommand::jumpToPrevSection, key);
    if (prev || matches (HotkeyCommand::jumpToNextSection, key))
    {
        if (transport == nullptr)
            return false;

        const auto p = transport->getPositionBeats();
        std::vector<std::pair<double, double>> sections; // start, end
        if (const auto* markers = project.getMarkerTrack())
            for (const auto* m : markers->getSections())
                if (m->getLengthInBeats() > 0.0)
                    sections.emplace_back (m->getPositionInBeats(), m->getEndInBeats());
        std::sort (sections.begin(), sections.end());

        double target = p;
        if (prev)
        {
            target = 0.0;
            for (const auto& s : sections)
                if (s.first < p - 0.1)
                    target = s.first;
        }
        else
        {
            const auto q = p + 0.1;
            for (const auto& s : sections)
                if (s.second > q)
                {
                    target = q < s.first ? s.first : s.second;
                    break;
                }
        }
        transport->setPosition (target);
        repaint();
        return true;
    }

    const auto command = key.getModifiers().isCommandDown();
    if (matches (HotkeyCommand::zoomIn, key) && ! command)
    {
        pushZoomHistory();
        setPixelsPerBeatKeepingReference (pixelsPerBeat * 1.2, viewportWidth / 2);
        return finish();
    }
    if (matches (HotkeyCommand::zoomOut, key) && ! command)
    {
        pushZoomHistory();
        setPixelsPerBeatKeepingReference (pixelsPerBeat / 1.2, viewportWidth / 2);
        return finish();
    }

    const auto fitAll = [this, &finish]
    {
        pushZoomHistory();
        const auto length = contentLengthBeats();
        if (length > 0.0 && viewportWidth > 0)
        {
            pixelsPerBeat = juce::jlimit (4.0, 400.0, viewportWidth / (length * 1.05));
            horizontalOffsetBeats = 0.0;
        }
        updateZoomControlsFromState();
        return finish();
    };

    if (matches (HotkeyCommand::zoomToFitAll, key))
        return fitAll();

    if (matches (HotkeyCommand::zoomToSelection, key) && ! selectedClipIds.empty())
    {
        pushZoomHistory();
        const auto selected = getSelectedClips();
        if (! selected.empty())
        {
            auto s = selected.front().second->getRange().startBeat;
            auto e = selected.front().second->getRange().endBeat;
            for (const auto& [index, clip] : selected)
            {
                s = juce::jmin (s, clip->getRange().startBeat);
                e = juce::jmax (e, clip->getRange().endBeat);
            }
            if (e > s && viewportWidth > 0)
            {
                const auto span = e - s;
                const auto pad = juce::jmax (0.5, 0.15 * span);
                pixelsPerBeat = juce::jlimit (4.0, 400.0, viewportWidth / (span + 2.0 * pad));
                horizontalOffsetBeats = juce::jmax (0.0, s - pad);
                updateZoomControlsFromState();
            }
        }
        return finish();
    }

    if (matches (HotkeyCommand::zoomBack, key))
    {
        popZoomHistory();
        return finish();
    }

    if (matches (HotkeyCommand::scrollToPlayhead, key))
    {
        if (transport != nullptr)
            horizontalOffsetBeats = juce::jmax (0.0, transport->getPositionBeats() - 0.5 * visibleBeats());
        return finish();
    }

    if (matches (HotkeyCommand::optimizeTrackHeight, key))
    {
        const auto n = project.getNumTracks();
        if (n > 0 && viewportHeight > 0)
        {
            auto h = juce::roundToInt ((float) (viewportHeight / n) / getTheme().uiScale);
            h = juce::jmin (200, h <= 40 ? 40 : h);
            for (const auto& track : project.getTracks())
                track->setHeight (h);
            verticalOffset = 0;
        }
        return finish();
    }

    if (matches (HotkeyCommand::optimizeWidth, key))
        return fitAll();

    if (matches (HotkeyCommand::jumpToStart, key))
    {
        if (transport != nullptr)
            transport->setPosition (0.0);
        horizontalOffsetBeats = 0.0;
        return finish();
    }

    if (matches (HotkeyCommand::jumpToEnd, key))
    {
        const auto e = project.getProjectLengthInBeats();
        if (transport != nullptr)
            transport->setPosition (e);
        horizontalOffsetBeats = juce::jmax (0.0, e - 0.5 * visibleBeats());
        return finish();
    }

    return false;
}

bool ArrangementView::splitClipAtBeat (model::Track& track, model::Clip& clip, double b)
{
    if (! splitsInside (clip, b))
        return false;

    auto right = model::buildRightSplitClip (clip, b, project.getTempoMap());
    if (right == nullptr)
        return false;

    auto left = model::buildLeftSplitClip (clip, b, project.getTempoMap());

    const auto clipId = clip.getId();
    const auto before = clip.toValueTree().createCopy();
    const auto leftTree = left.toValueTree().createCopy();
    const auto rightTree = right->toValueTree().createCopy();

    if (actionExecutor != nullptr)
    {
        // Both halves are one step (the caller's, when it splits several clips at once).
        model::ActionExecutor::ScopedTransaction step (*actionExecutor, "Split clip");
        if (! actionExecutor->perform (std::make_unique<model::EditClipAction> (project, clipId, before, leftTree)))
            return false;
        (void) actionExecutor->perform (std::make_unique<model::AddClipAction> (project, track.getId(), rightTree));
    }
    else
    {
        clip = model::Clip::fromValueTree (leftTree);
        track.addClip (std::move (right));
    }
    return true;
}

bool ArrangementView::handleClipEditKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto hasSelection = ! selectedClipIds.empty();
    const auto refresh = [this]
    {
        project.markDirty();
        rebuildClipThumbnails();
        repaint();
    };
    const auto resetSelection = [this]
    {
        draggedClip = nullptr;
        draggedClipTrack = -1;
        activeClip = nullptr;
        activeTrack = -1;
        selectedClipIds.clear();
    };
    const auto deleteSelected = [this]
    {
        for (const auto& [index, clip] : getSelectedClips())
        {
            const auto id = clip->getId();
            if (actionExecutor != nullptr)
                (void) actionExecutor->perform (std::make_unique<model::DeleteClipAction> (project, id));
            else if (auto* owner = project.findTrackOwningClip (id))
                owner->removeClip (id);
        }
    };

    if (matches (HotkeyCommand::selectAllClips, key))
    {
        selectedClipIds.clear();
        for (const auto& track : project.getTracks())
            for (const auto& clip : track->getClips())
                selectedClipIds.insert (clip->getId().toString());
        repaint();
        return true;
    }

    const auto code = key.getKeyCode();
    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        && ! mods.isAnyModifierKeyDown() && hasSelection)
    {
        deleteSelected();
        resetSelection();
        refresh();
        return true;
    }

    if (matches (HotkeyCommand::duplicateSelection, key) && hasSelection)
    {
        duplicateClips (getSelectedClips());
        return true;
    }

    if (matches (HotkeyCommand::copySelection, key) && hasSelection)
    {
        copySelectionToClipboard();
        return true;
    }

    if (matches (HotkeyCommand::cutSelection, key) && hasSelection)
    {
        copySelectionToClipboard();
        // Cut removes the clips also without an executor, as Delete does.
        deleteSelected();
        resetSelection();
        refresh();
        return true;
    }

    if (matches (HotkeyCommand::pasteSelection, key))
    {
        // The keys paste at the playhead; the menu's Paste pastes where it was opened.
        pasteClipsAtPlayhead();
        return true;
    }

    if (matches (HotkeyCommand::splitAtPlayhead, key))
    {
        auto* transport = audioEngine.getTransportController();
        if (transport == nullptr)
            return false;

        // The key is the split's alone: with nothing it can split, the user hears why.
        const auto tell = [this] (const juce::String& text)
        {
            if (onStatusMessage)
                onStatusMessage (text);
            else
                Logger::info (text);
        };
        if (! hasSelection)
        {
            tell ("Nothing to split: select a clip under the playhead to split it.");
            return true;
        }

        const auto p = transport->getPositionBeats();
        const auto selected = getSelectedClips();
        if (std::none_of (selected.begin(), selected.end(), [p] (const auto& entry) { return splitsInside (*entry.second, p); }))
        {
            tell ("Nothing to split: the playhead is outside the selected clips. Select a clip under the playhead to split it.");
            return true;
        }

        // One "Split clip" step holds every clip's left edit and right part.
        std::optional<model::ActionExecutor::ScopedTransaction> step;
        if (actionExecutor != nullptr)
            step.emplace (*actionExecutor, "Split clip");
        bool splitAny = false;
        for (const auto& [index, clip] : selected)
            if (auto* track = project.getTrackByIndex (index))
                splitAny = splitClipAtBeat (*track, *clip, p) || splitAny;
        step.reset();
        if (splitAny && actionExecutor == nullptr)
            project.sendChangeMessage();
        refresh();
        return true;
    }

    // Mute, reverse and nudge: one "Edit clip" per changed clip, all in one step.
    const auto editSelected = [this, &refresh] (const juce::String& name, const std::function<bool (model::Clip&)>& edit)
    {
        std::optional<model::ActionExecutor::ScopedTransaction> step;
        if (actionExecutor != nullptr)
            step.emplace (*actionExecutor, name);
        for (const auto& [index, clip] : getSelectedClips())
        {
            auto working = model::Clip::fromValueTree (clip->toValueTree().createCopy());
            if (! edit (working))
                continue;
            const auto before = clip->toValueTree().createCopy();
            const auto after = working.toValueTree().createCopy();
            if (actionExecutor != nullptr)
                (void) actionExecutor->perform (std::make_unique<model::EditClipAction> (project, clip->getId(), before, after));
            else
                *clip = model::Clip::fromValueTree (after);
        }
        if (actionExecutor == nullptr)
            project.sendChangeMessage();
        refresh();
        return true;
    };

    if (matches (HotkeyCommand::toggleMuteClip, key) && hasSelection)
        return editSelected ("Mute clip", [] (model::Clip& c)
                             {
                                 c.setMuted (! c.isMuted());
                                 return true;
                             });

    if (matches (HotkeyCommand::reverseAudioClip, key) && hasSelection)
        return editSelected ("Reverse clip", [] (model::Clip& c)
                             {
                                 if (! c.isAudio())
                                     return false;
                                 auto& audio = c.getOrCreateAudioData();
                                 audio.reversed = ! audio.reversed;
                                 return true;
                             });

    if (! mods.isCommandDown() && hasSelection)
    {
        double delta = 0.0;
        // On the bar grid each clip moves one bar of the meter map: to the same place in the
        // bar before or after its own, however long that bar is.
        juce::int64 bars = 0;
        const bool barGrid = snapGridIndex == 0;
        if (matches (HotkeyCommand::nudgeClipLeft, key) || matches (HotkeyCommand::nudgeClipRight, key))
        {
            const bool right = matches (HotkeyCommand::nudgeClipRight, key);
            if (barGrid)
                bars = right ? 1 : -1;
            else
                delta = right ? snapGridBeats : -snapGridBeats;
        }
        else if (matches (HotkeyCommand::nudgeClipLeftBeat, key))
            delta = -1.0;
        else if (matches (HotkeyCommand::nudgeClipRightBeat, key))
            delta = 1.0;

        if (delta != 0.0 || bars != 0)
            return editSelected ("Nudge clip", [delta, bars, &tempo = project.getTempoMap()] (model::Clip& c)
                                 {
                                     auto r = c.getRange();
                                     const auto length = r.getLengthBeats();
                                     const auto moved = bars != 0 ? model::beatBarsLater (tempo, r.startBeat, bars) : r.startBeat + delta;
                                     const auto start = juce::jmax (0.0, moved);
                                     if (start == r.startBeat)
                                         return false;
                                     r.startBeat = start;
                                     r.endBeat = start + length;
                                     c.setRange (r);
                                     return true;
                                 });
    }

    if (matches (HotkeyCommand::toggleRecordQuantize, key) && onToggleRecordQuantize)
    {
        onToggleRecordQuantize();
        return true;
    }

    return false;
}

bool ArrangementView::handleGridAndTrackKey (const juce::KeyPress& key)
{
    const auto setGrid = [this] (int index)
    {
        snapGridIndex = index;
        snapGridBeats = snapGridValues[(size_t) index];
        gridComboBox.setSelectedItemIndex (index, juce::dontSendNotification);
    };

    if (matches (HotkeyCommand::narrowGrid, key))
    {
        if (snapGridIndex < (int) snapGridValues.size() - 1)
            setGrid (snapGridIndex + 1);
        return true;
    }
    if (matches (HotkeyCommand::widenGrid, key))
    {
        if (snapGridIndex > 0)
            setGrid (snapGridIndex - 1);
        return true;
    }
    if (matches (HotkeyCommand::addMIDITrack, key))
    {
        if (actionExecutor != nullptr)
            (void) actionExecutor->perform (std::make_unique<model::AddTrackAction> (
                project, "MIDI " + juce::String (project.getNumTracks() + 1), model::TrackType::midi));
        return true;
    }
    if (matches (HotkeyCommand::toggleSnap, key))
    {
        toggleSnapEnabled();
        snapButton.setButtonText (snapEnabled ? "Snap: ON" : "Snap: OFF");
        return true;
    }
    if (matches (HotkeyCommand::newMIDIClip, key))
    {
        const auto mods = key.getModifiers();
        if (mods.isShiftDown() || mods.isCommandDown())
            return false;
        if (audioEngine.getTransportController() != nullptr)
            createMidiClipAt (juce::jmax (0, contextTrack), contextBeat > 0.0 ? snapToGrid (contextBeat) : 0.0);
        return true;
    }
    return false;
}
} // namespace kavrodaw::ui
