#include "model/CrossfadeManager.h"
#include "model/ProjectNotify.h"

#include <algorithm>
#include <set>

namespace kavrodaw::model
{
namespace
{
void setLink (Clip& clip, const juce::Uuid& partner, double length, ClipFadeType curve, bool outgoing)
{
    auto data = *clip.getAudioData();
    data.crossfadeLinkedClipId = partner;
    data.crossfadeLength = length;
    data.crossfadeCurveType = curve;
    data.crossfadeIsOutgoing = outgoing;
    clip.setAudioData (data);
}
} // namespace

std::vector<CrossfadeRegion> CrossfadeManager::findOverlaps (const Track& track)
{
    std::vector<CrossfadeRegion> regions;
    const auto& clips = track.getClips();

    for (size_t i = 0; i < clips.size(); ++i)
    {
        for (size_t j = i + 1; j < clips.size(); ++j)
        {
            const auto* a = clips[i].get();
            const auto* b = clips[j].get();
            if (a == nullptr || b == nullptr || ! a->isAudio() || ! b->isAudio())
                continue;

            const auto ra = a->getRange();
            const auto rb = b->getRange();
            if (! (ra.endBeat > rb.startBeat && rb.endBeat > ra.startBeat))
                continue;

            const double start = std::max (ra.startBeat, rb.startBeat);
            const double end = std::min (ra.endBeat, rb.endBeat);
            if (end - start <= 0.0)
                continue;

            const bool aFirst = ra.startBeat <= rb.startBeat;
            regions.push_back ({ aFirst ? a->getId() : b->getId(), aFirst ? b->getId() : a->getId(), start, end });
        }
    }

    std::sort (regions.begin(), regions.end(), [] (const auto& x, const auto& y) { return x.overlapStart < y.overlapStart; });
    return regions;
}

std::vector<CrossfadeRegion> CrossfadeManager::findPlayingCrossfades (const Track& track)
{
    const auto fadesInto = [] (const Clip& clip, const juce::Uuid& partner)
    {
        const auto* data = clip.getAudioData();
        return data != nullptr && data->crossfadeLinkedClipId == partner && data->crossfadeLength > 1.0e-9;
    };
    std::vector<CrossfadeRegion> playing;
    for (const auto& region : findOverlaps (track))
    {
        const auto* first = track.getClip (region.firstClipId);
        const auto* second = track.getClip (region.secondClipId);
        if (first != nullptr && second != nullptr && ! first->isMuted() && ! second->isMuted()
            && (fadesInto (*first, second->getId()) || fadesInto (*second, first->getId())))
            playing.push_back (region);
    }
    return playing;
}

void CrossfadeManager::applyAutoCrossfade (Track& track, const CrossfadeRegion& region, ClipFadeType curve)
{
    auto* first = track.getClip (region.firstClipId);
    auto* second = track.getClip (region.secondClipId);
    if (first == nullptr || second == nullptr || first->getAudioData() == nullptr || second->getAudioData() == nullptr)
        return;

    const double length = region.overlapEnd - region.overlapStart;
    if (length <= 0.0)
        return;

    setLink (*first, region.secondClipId, length, curve, true);
    setLink (*second, region.firstClipId, length, curve, false);
}

void CrossfadeManager::removeAutoCrossfade (Track& track, const CrossfadeRegion& region)
{
    for (const auto& id : { region.firstClipId, region.secondClipId })
        if (auto* clip = track.getClip (id); clip != nullptr && clip->getAudioData() != nullptr)
            setLink (*clip, juce::Uuid::null(), 0.0, ClipFadeType::equalPower, false);
}

void CrossfadeManager::updateCrossfadesForTrack (Track& track)
{
    const auto regions = findOverlaps (track);

    std::set<juce::Uuid> involved;
    for (const auto& r : regions)
    {
        involved.insert (r.firstClipId);
        involved.insert (r.secondClipId);
    }

    for (const auto& clip : track.getClips())
        if (clip->isAudio() && clip->getAudioData() != nullptr && ! clip->getAudioData()->crossfadeLinkedClipId.isNull()
            && involved.count (clip->getId()) == 0)
            setLink (*clip, juce::Uuid::null(), 0.0, ClipFadeType::equalPower, false);

    for (const auto& r : regions)
    {
        auto curve = ClipFadeType::equalPower;
        if (const auto* first = track.getClip (r.firstClipId); first != nullptr && first->getAudioData() != nullptr)
            curve = first->getAudioData()->crossfadeCurveType;

        applyAutoCrossfade (track, r, curve);
    }
}

//==============================================================================
SetCrossfadeAction::SetCrossfadeAction (Project& p, juce::Uuid a, const AudioClipData& ab, const AudioClipData& aa,
                                        juce::Uuid b, const AudioClipData& bb, const AudioClipData& ba)
    : DAWAction ("Set crossfade"), project (p), clipA (a), clipB (b), aBefore (ab), aAfter (aa), bBefore (bb), bAfter (ba)
{
}

EditTargets SetCrossfadeAction::getTargets() const
{
    auto targets = EditTargets::parts();
    for (const auto& id : { clipA, clipB })
        if (const auto* owner = project.findTrackOwningClip (id))
            targets.trackClips (owner->getId());
    return targets;
}

bool SetCrossfadeAction::perform() { return apply (aAfter, bAfter); }
bool SetCrossfadeAction::undo() { return apply (aBefore, bBefore); }

bool SetCrossfadeAction::apply (const AudioClipData& a, const AudioClipData& b)
{
    auto* first = project.findClip (clipA);
    auto* second = project.findClip (clipB);
    if (first == nullptr || second == nullptr)
        return false;

    first->setAudioData (a);
    second->setAudioData (b);
    markDirtyAndNotify (project);
    return true;
}

//==============================================================================
UpdateTrackCrossfadesAction::UpdateTrackCrossfadesAction (Project& p, juce::Uuid track)
    : DAWAction ("Update crossfades"), project (p), trackId (track)
{
}

std::vector<UpdateTrackCrossfadesAction::ClipSnapshot> UpdateTrackCrossfadesAction::snapshot (const Track& track) const
{
    std::vector<ClipSnapshot> list;
    for (const auto& clip : track.getClips())
        if (clip->isAudio() && clip->getAudioData() != nullptr)
            list.push_back ({ clip->getId(), *clip->getAudioData() });

    return list;
}

void UpdateTrackCrossfadesAction::restore (const std::vector<ClipSnapshot>& list)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return;

    for (const auto& s : list)
        if (auto* clip = track->getClip (s.clipId); clip != nullptr && clip->isAudio())
            clip->setAudioData (s.data);

    markDirtyAndNotify (project);
}

bool UpdateTrackCrossfadesAction::perform()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;

    if (! performedOnce)
    {
        before = snapshot (*track);
        CrossfadeManager::updateCrossfadesForTrack (*track);
        after = snapshot (*track);
        performedOnce = true;
        markDirtyAndNotify (project);
    }
    else
    {
        restore (after);
    }
    return true;
}

bool UpdateTrackCrossfadesAction::undo()
{
    restore (before);
    return true;
}
} // namespace kavrodaw::model
