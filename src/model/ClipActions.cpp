#include "model/ClipActions.h"
#include "model/ModelRanges.h"

namespace kavrodaw::model
{
namespace
{
constexpr double minimumClipLengthBeats = 0.001;

void notifyClipChange (Project& project)
{
    project.markDirty();
    project.sendChangeMessage();
}

TimeRange makeRange (double start, double length)
{
    TimeRange r;
    r.startBeat = start;
    r.endBeat = start + length;
    r.startSample = 0;
    r.endSample = 0;
    return r;
}

/** Takes the clip object itself out of its track: views, gestures and the
    engine's render data hold pointers to it, so a move must never copy it.
*/
std::unique_ptr<Clip> detachClip (Track& track, const juce::Uuid& clipId)
{
    return track.releaseClip (clipId);
}
} // namespace

//==============================================================================
MoveClipAction::MoveClipAction (Project& p, juce::Uuid clip, juce::Uuid destination, double start)
    : DAWAction ("Move clip"), project (p), clipId (clip), destinationTrackId (destination), newStart (start)
{
}

MoveClipAction::MoveClipAction (Project& p, juce::Uuid clip, juce::Uuid source, double oldS, juce::Uuid destination,
                                double start)
    : DAWAction ("Move clip"), project (p), clipId (clip), sourceTrackId (source), destinationTrackId (destination),
      oldStart (oldS), newStart (start), captured (true)
{
}

bool MoveClipAction::perform()
{
    if (! captured)
    {
        auto* owner = project.findTrackOwningClip (clipId);
        if (owner == nullptr)
            return false;

        const auto* clip = owner->getClip (clipId);
        sourceTrackId = owner->getId();
        sourceIndexHint = owner->getIndex();
        oldStart = clip->getRange().startBeat;
        length = clip->getRange().endBeat - clip->getRange().startBeat;
        captured = true;
    }

    return moveTo (destinationTrackId, newStart);
}

bool MoveClipAction::undo()
{
    return moveTo (sourceTrackId, oldStart);
}

Track* MoveClipAction::findTrack (const juce::Uuid& trackId, int& indexHint) const
{
    if (auto* atHint = project.getTrackByIndex (indexHint); atHint != nullptr && atHint->getId() == trackId)
        return atHint;

    auto* track = project.getTrack (trackId);
    indexHint = track != nullptr ? track->getIndex() : -1;
    return track;
}

Clip* MoveClipAction::findClip (Track*& owner)
{
    // The clip is normally on one of the two tracks this action moves it between.
    for (auto* candidate : { findTrack (sourceTrackId, sourceIndexHint), findTrack (destinationTrackId, destinationIndexHint) })
        if (candidate != nullptr)
            if (auto* clip = candidate->getClip (clipId))
            {
                owner = candidate;
                return clip;
            }

    owner = project.findTrackOwningClip (clipId);
    return owner != nullptr ? owner->getClip (clipId) : nullptr;
}

bool MoveClipAction::moveTo (const juce::Uuid& trackId, double start)
{
    auto* target = trackId == destinationTrackId ? findTrack (destinationTrackId, destinationIndexHint)
                                                 : findTrack (trackId, sourceIndexHint);
    Track* owner = nullptr;
    auto* clip = findClip (owner);
    if (clip == nullptr || target == nullptr)
        return false;

    const double len = length > 0.0 ? length : clip->getRange().endBeat - clip->getRange().startBeat;
    if (! ranges::isTimelineSpan (start, start + len))
        return false;

    if (owner == target)
    {
        clip->setRange (makeRange (start, len));
    }
    else
    {
        auto moved = detachClip (*owner, clipId);
        if (moved == nullptr)
            return false;

        moved->setRange (makeRange (start, len));
        target->addClip (std::move (moved));
    }

    notifyClipChange (project);
    return true;
}

//==============================================================================
ResizeClipAction::ResizeClipAction (Project& p, juce::Uuid clip, double start, double len)
    : DAWAction ("Resize clip"), project (p), clipId (clip), newStart (start), newLength (len)
{
}

ResizeClipAction::ResizeClipAction (Project& p, juce::Uuid clip, double oldS, double oldL, double start, double len)
    : DAWAction ("Resize clip"), project (p), clipId (clip), oldStart (oldS), oldLength (oldL), newStart (start),
      newLength (len), captured (true)
{
}

void ResizeClipAction::setSourceOffsetChange (double oldOffset, double newOffset)
{
    oldSourceOffset = oldOffset;
    newSourceOffset = newOffset;
    changesOffset = true;
}

bool ResizeClipAction::perform()
{
    auto* clip = project.findClip (clipId);
    if (clip == nullptr)
        return false;

    if (! captured)
    {
        oldStart = clip->getRange().startBeat;
        oldLength = clip->getRange().endBeat - clip->getRange().startBeat;
        captured = true;
    }

    return apply (newStart, newLength, newSourceOffset);
}

bool ResizeClipAction::undo()
{
    return apply (oldStart, oldLength, oldSourceOffset);
}

bool ResizeClipAction::apply (double start, double length, double offset)
{
    auto* clip = project.findClip (clipId);
    if (clip == nullptr)
        return false;

    const auto range = makeRange (start, std::max (length, minimumClipLengthBeats));
    if (! ranges::isTimelineSpan (range.startBeat, range.endBeat))
        return false;

    clip->setRange (range);

    if (changesOffset && clip->isAudio() && clip->getAudioData() != nullptr)
        clip->getAudioData()->sourceOffset = offset;

    notifyClipChange (project);
    return true;
}

//==============================================================================
EditMidiNotesAction::EditMidiNotesAction (Project& p, juce::Uuid clip, const MidiClipData& b, const MidiClipData& a)
    : DAWAction ("Edit MIDI notes"), project (p), clipId (clip), before (b), after (a)
{
}

bool EditMidiNotesAction::perform() { return apply (after); }
bool EditMidiNotesAction::undo() { return apply (before); }

bool EditMidiNotesAction::apply (const MidiClipData& data)
{
    auto* clip = project.findClip (clipId);
    if (clip == nullptr || ! clip->isMidi())
        return false;

    clip->setMidiData (data);
    notifyClipChange (project);
    return true;
}

//==============================================================================
DeleteClipAction::DeleteClipAction (Project& p, juce::Uuid clip) : DAWAction ("Delete clip"), project (p), clipId (clip) {}

bool DeleteClipAction::perform()
{
    auto* owner = project.findTrackOwningClip (clipId);
    if (owner == nullptr)
        return false;

    if (! savedClip.isValid())
    {
        savedClip = owner->getClip (clipId)->toValueTree().createCopy();
        trackId = owner->getId();
    }

    if (! owner->removeClip (clipId))
        return false;

    notifyClipChange (project);
    return true;
}

bool DeleteClipAction::undo()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! savedClip.isValid())
        return false;

    track->addClip (std::make_unique<Clip> (Clip::fromValueTree (savedClip)));
    notifyClipChange (project);
    return true;
}

//==============================================================================
AddClipAction::AddClipAction (Project& p, juce::Uuid track, const juce::ValueTree& clipElement)
    : DAWAction ("Add clip"), project (p), trackId (track), element (clipElement.createCopy())
{
    if (element.isValid())
        clipId = Clip::fromValueTree (element).getId();
}

bool AddClipAction::perform()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! element.isValid())
        return false;

    if (track->getClip (clipId) != nullptr)
        return true;

    auto clip = std::make_unique<Clip> (Clip::fromValueTree (element));
    // A clip of no length (a placeholder) may be added; one that ends before it starts or
    // past the timeline may not.
    const auto& range = clip->getRange();
    if (! ranges::isTimelineSpan (range.startBeat, range.endBeat)
        && ! (range.startBeat == range.endBeat && ranges::timelineBeat (range.startBeat, -1.0) == range.startBeat))
        return false;
    clipId = clip->getId();
    track->addClip (std::move (clip));
    notifyClipChange (project);
    return true;
}

bool AddClipAction::undo()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! track->removeClip (clipId))
        return false;

    notifyClipChange (project);
    return true;
}

//==============================================================================
EditClipAction::EditClipAction (Project& p, juce::Uuid clip, const juce::ValueTree& b, const juce::ValueTree& a)
    : DAWAction ("Edit clip"), project (p), clipId (clip), before (b.createCopy()), after (a.createCopy())
{
}

bool EditClipAction::perform() { return apply (after); }
bool EditClipAction::undo() { return apply (before); }

bool EditClipAction::apply (const juce::ValueTree& element)
{
    if (! element.isValid())
        return false;

    auto* owner = project.findTrackOwningClip (clipId);
    if (owner == nullptr)
        return false;

    auto replacement = std::make_unique<Clip> (Clip::fromValueTree (element));
    if (replacement->getId() != clipId)
        return false;

    // The clip keeps its slot in the track's list.
    *owner->getClip (clipId) = std::move (*replacement);

    notifyClipChange (project);
    return true;
}
//==============================================================================
RelinkAudioFileAction::RelinkAudioFileAction (Project& p, const juce::String& from, const juce::String& to)
    : DAWAction ("Locate audio file"), project (p), oldPath (from), newPath (to)
{
}

EditTargets RelinkAudioFileAction::getTargets() const
{
    auto targets = EditTargets::parts();
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            for (const auto& clip : track->getClips())
                if (const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr; audio != nullptr && audio->sourceFilePath == oldPath)
                {
                    targets.trackClips (track->getId());
                    break;
                }
    return targets;
}

bool RelinkAudioFileAction::perform()
{
    changed.clear();
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            for (const auto& clip : track->getClips())
                if (auto* audio = clip != nullptr ? clip->getAudioData() : nullptr; audio != nullptr && audio->sourceFilePath == oldPath)
                {
                    changed.push_back ({ clip->getId(), audio->sourceFileMissing });
                    audio->sourceFilePath = newPath;
                    audio->sourceFileMissing = false;
                }
    if (changed.empty())
        return false;
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

bool RelinkAudioFileAction::undo()
{
    for (const auto& before : changed)
        if (auto* clip = project.findClip (before.clipId))
            if (auto* audio = clip->getAudioData())
            {
                audio->sourceFilePath = oldPath;
                audio->sourceFileMissing = before.wasMissing;
            }
    project.markDirty();
    project.sendChangeMessage();
    return true;
}
//==============================================================================
namespace
{
/** The clips of the track that holds the clip now (none when no track does), and of the tracks named. */
EditTargets clipsAround (Project& project, const juce::Uuid& clipId, std::initializer_list<juce::Uuid> tracks = {})
{
    auto targets = EditTargets::parts();
    if (const auto* owner = project.findTrackOwningClip (clipId))
        targets.trackClips (owner->getId());
    for (const auto& id : tracks)
        if (! id.isNull())
            targets.trackClips (id);
    return targets;
}
} // namespace

EditTargets MoveClipAction::getTargets() const { return clipsAround (project, clipId, { sourceTrackId, destinationTrackId }); }
EditTargets ResizeClipAction::getTargets() const { return clipsAround (project, clipId); }
EditTargets EditMidiNotesAction::getTargets() const { return clipsAround (project, clipId); }
EditTargets DeleteClipAction::getTargets() const { return clipsAround (project, clipId, { trackId }); }
EditTargets AddClipAction::getTargets() const { return clipsAround (project, clipId, { trackId }); }
EditTargets EditClipAction::getTargets() const { return clipsAround (project, clipId); }

} // namespace kavrodaw::model
