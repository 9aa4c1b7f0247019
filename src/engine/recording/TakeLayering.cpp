#include "engine/recording/TakeLayering.h"

#include "model/ClipSplit.h"
#include "model/ModelIds.h"
#include "model/TempoMap.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kavrodaw
{
namespace
{
    constexpr double tolerance = 1.0e-9;
    // A cut this close to a take's edge is at the edge: a split nearer than this makes no part.
    constexpr double edgeBeats = 0.0001;

    /** A stretch of a take between two cuts, heard or waiting muted. */
    struct Piece
    {
        double from = 0.0, to = 0.0;
        bool heard = true;
    };

    /** The beats a fade of seamFadeSeconds takes, ending at the beat (backwards) or starting there. */
    double seamFadeBeats (const model::TempoMap& tempo, double beat, bool backwards)
    {
        const double seconds = tempo.beatsToSeconds (beat);
        return backwards ? beat - tempo.secondsToBeats (juce::jmax (0.0, seconds - TakeLayering::seamFadeSeconds))
                         : tempo.secondsToBeats (seconds + TakeLayering::seamFadeSeconds) - beat;
    }

    /** The take's clip cut to [from, to), reading what the take read there; a new id. */
    model::Clip cutOf (const model::Clip& take, double from, double to, const model::TempoMap& tempo)
    {
        const auto& range = take.getRange();
        std::unique_ptr<model::Clip> right;
        if (from > range.startBeat + edgeBeats)
            right = model::buildRightSplitClip (take, from, tempo);
        const auto& whole = right != nullptr ? *right : take;
        auto part = to < range.endBeat - edgeBeats ? model::buildLeftSplitClip (whole, to, tempo)
                                                    : model::Clip::fromValueTree (whole.toValueTree().createCopy());
        if (right == nullptr)
        {
            // A copy of the take itself: the same id, which only the part that replaces it keeps.
            auto tree = part.toValueTree().createCopy();
            tree.setProperty (model::ids::id, juce::Uuid().toString(), nullptr);
            part = model::Clip::fromValueTree (tree);
        }
        return part;
    }

    // Two edges this close are one seam.
    constexpr double seamBeats = 1.0e-6;

    bool isHeardAudio (const model::Clip& clip)
    {
        return ! clip.isMuted() && clip.isAudio() && clip.getAudioData() != nullptr;
    }

    bool overlap (const model::TimeRange& a, const model::TimeRange& b)
    {
        return a.startBeat < b.endBeat - seamBeats && b.startBeat < a.endBeat - seamBeats;
    }

    /** True when the right clip plays on in the left one's file where the left one stops,
        the rest of the two alike: one take cut in two at the beat. */
    bool continuesFile (const model::Clip& left, const model::Clip& right, double beat, const model::TempoMap& tempo)
    {
        const auto& a = *left.getAudioData();
        const auto& b = *right.getAudioData();
        if (a.reversed || b.reversed || a.sourceFilePath != b.sourceFilePath)
            return false;
        const auto& range = left.getRange();
        const double onward = model::sourceOffsetForEdges (a, range.startBeat, range.endBeat, beat, right.getRange().endBeat, tempo);
        if (std::abs (onward - b.sourceOffset) > 1.0e-5) // within a sample
            return false;
        auto x = a, y = b;
        for (auto* data : { &x, &y })
        {
            data->sourceOffset = 0.0;
            data->fadeInLength = data->fadeOutLength = 0.0;
            data->fadeInType = data->fadeOutType = model::ClipFadeType::none;
            data->crossfadeLinkedClipId = juce::Uuid::null();
            data->crossfadeLength = 0.0;
            data->crossfadeCurveType = model::ClipFadeType::equalPower;
            data->crossfadeIsOutgoing = false;
        }
        return x == y;
    }

    /** The seam at the beat between the clips heard on either side of it: both fade where two
        takes meet; one take's file plays straight through. A crossfade there is left to play. */
    void fadeSeam (const std::vector<model::Clip*>& clips, double beat, const model::TempoMap& tempo)
    {
        model::Clip *left = nullptr, *right = nullptr;
        for (auto* clip : clips)
        {
            if (! isHeardAudio (*clip))
                continue;
            if (left == nullptr && std::abs (clip->getRange().endBeat - beat) < seamBeats)
                left = clip;
            if (right == nullptr && std::abs (clip->getRange().startBeat - beat) < seamBeats)
                right = clip;
        }
        if (left == nullptr || right == nullptr || left == right)
            return;
        auto& out = *left->getAudioData();
        auto& in = *right->getAudioData();
        if (out.crossfadeLinkedClipId == right->getId() || in.crossfadeLinkedClipId == left->getId())
            return;

        const double outBeats = seamFadeBeats (tempo, beat, true), inBeats = seamFadeBeats (tempo, beat, false);
        if (continuesFile (*left, *right, beat, tempo))
        {
            if (out.fadeOutLength <= outBeats + tolerance)
            {
                out.fadeOutLength = 0.0;
                out.fadeOutType = model::ClipFadeType::none;
            }
            if (in.fadeInLength <= inBeats + tolerance)
            {
                in.fadeInLength = 0.0;
                in.fadeInType = model::ClipFadeType::none;
            }
            return;
        }
        const auto lengthOf = [] (const model::Clip& clip) { return clip.getRange().endBeat - clip.getRange().startBeat; };
        if (out.fadeOutLength <= model::ClipFades::minFadeLengthBeats)
        {
            out.fadeOutLength = juce::jmin (outBeats, lengthOf (*left) * 0.5);
            out.fadeOutType = model::ClipFadeType::equalPower;
        }
        if (in.fadeInLength <= model::ClipFades::minFadeLengthBeats)
        {
            in.fadeInLength = juce::jmin (inBeats, lengthOf (*right) * 0.5);
            in.fadeInType = model::ClipFadeType::equalPower;
        }
    }
} // namespace

std::vector<TakeLayering::Span> TakeLayering::spansOf (const std::vector<const model::Clip*>& heardClips)
{
    std::vector<Span> spans;
    for (const auto* clip : heardClips)
        if (clip != nullptr && clip->getRange().endBeat > clip->getRange().startBeat)
            spans.push_back ({ clip->getRange().startBeat, clip->getRange().endBeat });
    std::sort (spans.begin(), spans.end(), [] (const Span& a, const Span& b) { return a.startBeat < b.startBeat; });

    std::vector<Span> joined;
    for (const auto& span : spans)
    {
        if (! joined.empty() && span.startBeat <= joined.back().endBeat + tolerance)
            joined.back().endBeat = juce::jmax (joined.back().endBeat, span.endBeat);
        else
            joined.push_back (span);
    }
    return joined;
}

TakeLayering::Plan TakeLayering::plan (const model::Track& track, const model::TempoMap& tempo, const std::vector<juce::Uuid>& heardBefore,
                                       std::vector<Span> spans, double slackSeconds)
{
    Plan result;
    result.seams.assign (spans.size(), { false, false });
    slackSeconds = juce::jmax (0.0, slackSeconds);

    /** A take the spans reach into, and its stretches between the cuts. */
    struct Cut
    {
        juce::Uuid id;
        const model::Clip* take = nullptr;
        std::vector<Piece> pieces;
        std::vector<std::pair<size_t, size_t>> spanOfPiece; // (piece, span) of the parts under a span
    };
    std::vector<Cut> cuts;

    for (const auto& id : heardBefore)
    {
        const auto* take = track.getClip (id);
        if (take == nullptr || take->isMuted() || ! take->isAudio() || take->getAudioData() == nullptr)
            continue;
        const double start = take->getRange().startBeat, end = take->getRange().endBeat;

        // Walk the take through the spans that reach into it: each cuts it where the span
        // begins and ends, unless the take's own edge lies within the slack of the span's.
        Cut cut { id, take, {}, {} };
        auto& pieces = cut.pieces;
        double cursor = start;
        for (size_t k = 0; k < spans.size(); ++k)
        {
            const auto& span = spans[k];
            if (span.endBeat <= cursor + tolerance || span.startBeat >= end - tolerance)
                continue;
            const double from = tempo.secondsToBeats (juce::jmax (0.0, tempo.beatsToSeconds (span.startBeat) - slackSeconds)) - tolerance;
            const double to = tempo.secondsToBeats (tempo.beatsToSeconds (span.endBeat) + slackSeconds) + tolerance;
            double cutIn = cursor >= from ? cursor : span.startBeat;
            double cutOut = end <= to ? end : span.endBeat;
            if (cutIn - start < edgeBeats)
                cutIn = start;
            if (end - cutOut < edgeBeats)
                cutOut = end;
            if (cutOut <= cutIn + tolerance)
                continue;
            if (cutIn > cursor)
                pieces.push_back ({ cursor, cutIn, true });
            cut.spanOfPiece.push_back ({ pieces.size(), k });
            pieces.push_back ({ cutIn, cutOut, false });
            cursor = cutOut;
        }
        if (pieces.empty())
            continue;
        if (cursor < end)
            pieces.push_back ({ cursor, end, true });
        cuts.push_back (std::move (cut));
    }

    // Where a clip is still heard once every take is cut: its heard stretches, or the whole
    // clip when the spans do not reach it.
    const auto heardStretchesOf = [&] (const juce::Uuid& id)
    {
        std::vector<std::pair<double, double>> stretches;
        for (const auto& cut : cuts)
        {
            if (cut.id != id)
                continue;
            if (cut.pieces.size() > 1)
                for (const auto& piece : cut.pieces)
                    if (piece.heard)
                        stretches.push_back ({ piece.from, piece.to });
            return stretches;
        }
        if (const auto* clip = track.getClip (id); clip != nullptr && ! clip->isMuted() && clip->isAudio())
            stretches.push_back ({ clip->getRange().startBeat, clip->getRange().endBeat });
        return stretches;
    };

    for (const auto& cut : cuts)
    {
        const auto& id = cut.id;
        const auto* take = cut.take;
        const auto& pieces = cut.pieces;
        Parts parts;
        parts.takeId = id;
        if (pieces.size() == 1)
        {
            // Covered whole: it waits muted under the recording.
            auto muted = *take;
            muted.setMuted (true);
            parts.parts.push_back (std::move (muted));
            result.earlier.push_back (std::move (parts));
            continue;
        }

        for (const auto& [piece, span] : cut.spanOfPiece)
        {
            auto& seam = result.seams[span];
            seam.first = seam.first || (piece > 0 && pieces[piece - 1].heard);
            seam.second = seam.second || (piece + 1 < pieces.size() && pieces[piece + 1].heard);
        }

        // A crossfade with a neighbour plays on where a heard part of the take still overlaps
        // a heard part of the neighbour: that part keeps the link, over what is left of the
        // overlap, and the take's id, which the neighbour's link names. Where no such part is
        // left, no crossfade plays. Without a crossfade, the first part keeps the id.
        const auto& original = *take->getAudioData();
        const bool linked = original.hasActiveCrossfade();
        const bool outgoing = linked && original.crossfadeIsOutgoing;
        std::optional<size_t> meets;
        double overlapBeats = 0.0;
        if (linked)
        {
            const auto partner = heardStretchesOf (original.crossfadeLinkedClipId);
            for (size_t n = 0; n < pieces.size() && ! meets.has_value(); ++n)
            {
                const size_t i = outgoing ? pieces.size() - 1 - n : n; // from the side the neighbour lies on
                if (! pieces[i].heard)
                    continue;
                for (const auto& [from, to] : partner)
                {
                    const double low = juce::jmax (pieces[i].from, from), high = juce::jmin (pieces[i].to, to);
                    if (high > low + tolerance)
                    {
                        meets = i;
                        overlapBeats = high - low;
                        break;
                    }
                }
            }
        }
        const size_t keeper = meets.value_or (outgoing ? pieces.size() - 1 : 0);
        std::vector<model::Clip> made;
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const auto& piece = pieces[i];
            auto part = cutOf (*take, piece.from, piece.to, tempo);
            part.setName (take->getName());
            part.setMuted (! piece.heard);

            auto data = *part.getAudioData();
            const bool atStart = i == 0, atEnd = i + 1 == pieces.size();
            const double length = piece.to - piece.from;
            data.fadeInLength = atStart ? original.fadeInLength : 0.0;
            data.fadeInType = atStart ? original.fadeInType : model::ClipFadeType::none;
            data.fadeOutLength = atEnd ? original.fadeOutLength : 0.0;
            data.fadeOutType = atEnd ? original.fadeOutType : model::ClipFadeType::none;
            if (piece.heard && ! atStart)
            {
                data.fadeInLength = juce::jmin (seamFadeBeats (tempo, piece.from, false), length * 0.5);
                data.fadeInType = model::ClipFadeType::equalPower;
            }
            if (piece.heard && ! atEnd)
            {
                data.fadeOutLength = juce::jmin (seamFadeBeats (tempo, piece.to, true), length * 0.5);
                data.fadeOutType = model::ClipFadeType::equalPower;
            }
            if (meets.has_value() && i == *meets)
            {
                data.crossfadeLength = juce::jmin (original.crossfadeLength, overlapBeats);
            }
            else
            {
                data.crossfadeLinkedClipId = juce::Uuid::null();
                data.crossfadeLength = 0.0;
                data.crossfadeCurveType = model::ClipFadeType::equalPower;
                data.crossfadeIsOutgoing = false;
            }
            part.setAudioData (data);

            if (i == keeper)
            {
                auto tree = part.toValueTree().createCopy();
                tree.setProperty (model::ids::id, id.toString(), nullptr);
                part = model::Clip::fromValueTree (tree);
            }
            made.push_back (std::move (part));
        }
        parts.parts.push_back (std::move (made[keeper]));
        for (size_t i = 0; i < made.size(); ++i)
            if (i != keeper)
                parts.parts.push_back (std::move (made[i]));
        result.earlier.push_back (std::move (parts));
    }
    return result;
}

void TakeLayering::fadeAtSeams (model::Clip& clip, const model::TempoMap& tempo, const std::vector<Span>& spans, const Plan& plan)
{
    auto* data = clip.getAudioData();
    if (data == nullptr)
        return;
    const auto& range = clip.getRange();
    const double length = range.endBeat - range.startBeat;
    for (size_t k = 0; k < spans.size() && k < plan.seams.size(); ++k)
    {
        if (plan.seams[k].first && std::abs (spans[k].startBeat - range.startBeat) < tolerance)
        {
            data->fadeInLength = juce::jmin (seamFadeBeats (tempo, range.startBeat, false), length * 0.5);
            data->fadeInType = model::ClipFadeType::equalPower;
        }
        if (plan.seams[k].second && std::abs (spans[k].endBeat - range.endBeat) < tolerance)
        {
            data->fadeOutLength = juce::jmin (seamFadeBeats (tempo, range.endBeat, true), length * 0.5);
            data->fadeOutType = model::ClipFadeType::equalPower;
        }
    }
}

TakeLayering::Choice TakeLayering::choose (const model::Track& track, const model::TempoMap& tempo, const juce::Uuid& chosenId)
{
    Choice choice;
    const auto* chosen = track.getClip (chosenId);
    if (chosen == nullptr)
        return choice;

    std::vector<model::Clip> clips;
    for (const auto& clip : track.getClips())
        if (clip != nullptr)
            clips.push_back (*clip);
    const auto find = [&clips] (const juce::Uuid& id) -> model::Clip*
    {
        for (auto& clip : clips)
            if (clip.getId() == id)
                return &clip;
        return nullptr;
    };

    const auto range = chosen->getRange();
    const bool audio = chosen->isAudio() && chosen->getAudioData() != nullptr;
    find (chosenId)->setMuted (false);
    if (audio)
    {
        // The rule of a recording's take, with no round trip to allow for.
        std::vector<juce::Uuid> heard;
        for (const auto& clip : clips)
            if (clip.getId() != chosenId && ! clip.isMuted())
                heard.push_back (clip.getId());
        const auto spans = spansOf ({ chosen });
        const auto layered = plan (track, tempo, heard, spans, 0.0);
        fadeAtSeams (*find (chosenId), tempo, spans, layered);
        for (const auto& parts : layered.earlier)
        {
            if (parts.parts.empty())
                continue;
            if (auto* earlier = find (parts.takeId))
                *earlier = parts.parts.front();
            choice.added.insert (choice.added.end(), std::next (parts.parts.begin()), parts.parts.end());
        }
    }
    // Whatever else is still heard over its beats (a clip the cut does not reach) waits muted.
    for (auto& clip : clips)
        if (clip.getId() != chosenId && ! clip.isMuted() && overlap (clip.getRange(), range))
            clip.setMuted (true);

    if (audio)
    {
        std::vector<model::Clip*> all;
        for (auto& clip : clips)
            all.push_back (&clip);
        for (auto& part : choice.added)
            all.push_back (&part);
        fadeSeam (all, range.startBeat, tempo);
        fadeSeam (all, range.endBeat, tempo);
    }

    for (const auto& clip : clips)
        if (const auto* before = track.getClip (clip.getId()); before != nullptr && ! (*before == clip))
            choice.changed.push_back (clip);
    return choice;
}
} // namespace kavrodaw
