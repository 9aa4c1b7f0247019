#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <vector>

namespace kavrodaw::model
{
/** Where two audio clips of one track overlap. */
struct CrossfadeRegion
{
    juce::Uuid firstClipId;   // the clip that starts first (it fades out)
    juce::Uuid secondClipId;
    double overlapStart = 0.0;
    double overlapEnd = 0.0;
};

/** Finds overlaps of audio clips and writes the crossfade links into both clips'
    audio data. Stateless; message thread only.
*/
class CrossfadeManager final
{
public:
    static std::vector<CrossfadeRegion> findOverlaps (const Track& track);
    /** The overlaps where a crossfade plays: both clips heard (a clip linked to a muted one
        plays on at its own level) and at least one of them linked to the other with a length,
        so that its fade is applied there. Two clips that overlap without such a link both
        play at full level: no crossfade plays there. */
    static std::vector<CrossfadeRegion> findPlayingCrossfades (const Track& track);
    static void applyAutoCrossfade (Track& track, const CrossfadeRegion& region, ClipFadeType curve);
    static void removeAutoCrossfade (Track& track, const CrossfadeRegion& region);
    static void updateCrossfadesForTrack (Track& track);

private:
    CrossfadeManager() = delete;
};

/** Stores changed crossfade data into two clips ("Set crossfade"). Marks the
    project dirty and sends its change message.
*/
class SetCrossfadeAction final : public DAWAction
{
public:
    SetCrossfadeAction (Project& project, juce::Uuid clipA, const AudioClipData& aBefore, const AudioClipData& aAfter,
                        juce::Uuid clipB, const AudioClipData& bBefore, const AudioClipData& bAfter);
    bool perform() override;
    bool undo() override;
    /** The clips of the tracks holding the two clips. */
    EditTargets getTargets() const override;

private:
    bool apply (const AudioClipData& a, const AudioClipData& b);

    Project& project;
    juce::Uuid clipA, clipB;
    AudioClipData aBefore, aAfter, bBefore, bAfter;
};

/** Recomputes a track's crossfades ("Update crossfades"), undoably. */
class UpdateTrackCrossfadesAction final : public DAWAction
{
public:
    struct ClipSnapshot
    {
        juce::Uuid clipId;
        AudioClipData data;
    };

    UpdateTrackCrossfadesAction (Project& project, juce::Uuid trackId);
    bool perform() override;
    bool undo() override;
    /** The track's clips, where the crossfades are. */
    EditTargets getTargets() const override { return EditTargets::parts().trackClips (trackId); }

private:
    std::vector<ClipSnapshot> snapshot (const Track& track) const;
    void restore (const std::vector<ClipSnapshot>& list);

    Project& project;
    juce::Uuid trackId;
    std::vector<ClipSnapshot> before, after;
    bool performedOnce = false;
};
} // namespace kavrodaw::model
