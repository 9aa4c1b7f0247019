#pragma once

#include "model/Clip.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class TempoMap;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw
{
/** The rule by which a new recording is the one heard over its own beats: every take heard
    there before waits muted under it, and is heard only outside those beats.

    A take the recording covers whole waits muted. A take it covers in part is cut where the
    recording's heard clips begin and end: its parts outside them stay heard, the parts under
    them wait muted (takes of the stack that Take Heard chooses from, each reading the same
    stretch of its file as before). Where a part that stays heard meets the recording, both
    sides fade over seamFadeSeconds, so that the cut does not click, and playback overlaps
    the two there, each reaching into its file past the cut (AudioClipPlayer), so that the
    cut does not dip either; no crossfade link is made, since the clips' ranges never
    overlap. A recording's edges within slackSeconds of a
    take's (the round trip through the device moves takes by that much) count as covering it.

    Stateless; message thread. The commit of a recording plans it before its clips go onto
    the track and performs the plan in the recording's own undo step.
*/
class TakeLayering final
{
public:
    /** How long each side of a cut fades, in seconds. */
    static constexpr double seamFadeSeconds = 0.005;

    /** A stretch of beats the new recording is heard over (its heard clips, joined where they touch). */
    struct Span
    {
        double startBeat = 0.0, endBeat = 0.0;
    };

    /** What becomes of one take heard before: its parts, each heard or muted. The first
        replaces the take and keeps its id (it is the part that meets the take's crossfade
        partner, if the take fades out into one; else the earliest); the others are new clips. */
    struct Parts
    {
        juce::Uuid takeId;
        std::vector<model::Clip> parts;
    };

    struct Plan
    {
        std::vector<Parts> earlier;
        /** Per span, in the order given: whether a part of an earlier take stays heard up to
            the span's start, and from its end (the new clips fade in and out there). */
        std::vector<std::pair<bool, bool>> seams;
    };

    /** The plan for a recording heard over the spans, against the takes of the track heard
        before it (by id; those no longer on the track or no longer heard are passed by). */
    [[nodiscard]] static Plan plan (const model::Track& track, const model::TempoMap& tempo, const std::vector<juce::Uuid>& heardBefore,
                                    std::vector<Span> spans, double slackSeconds);

    /** The spans of the clips, joined where they touch (or overlap). */
    [[nodiscard]] static std::vector<Span> spansOf (const std::vector<const model::Clip*>& heardClips);

    /** Gives a new clip of the recording the short fade of each seam it meets: in at its start
        when a span starts there with a seam, out at its end likewise. */
    static void fadeAtSeams (model::Clip& clip, const model::TempoMap& tempo, const std::vector<Span>& spans, const Plan& plan);

    /** What choosing one clip of a stack as the take heard (Take Heard) changes on its track. */
    struct Choice
    {
        std::vector<model::Clip> changed; // clips of the track as they are to be (by id)
        std::vector<model::Clip> added;   // parts cut from them, new clips
    };

    /** The chosen clip is heard over its own beats as a recording's take is, by the same rule:
        the takes heard there before wait muted under it, or are cut where it begins and ends
        and stay heard outside it, so that no beat heard before goes silent and no two takes
        sound together. At each of its edges the clips heard on either side fade over
        seamFadeSeconds where two takes meet; where they are parts of one take that play its
        file on without a break (a take cut by a recording and chosen whole again), the seam's
        short fades go and the file plays straight through. Fades longer than a seam's are
        the user's own and stay. A clip without audio is chosen as before: every other clip
        heard over its beats is muted. Nothing changes for a clip not on the track. */
    [[nodiscard]] static Choice choose (const model::Track& track, const model::TempoMap& tempo, const juce::Uuid& chosenId);

private:
    TakeLayering() = delete;
};
} // namespace kavrodaw
