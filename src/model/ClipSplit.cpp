#include "model/ClipSplit.h"

#include <algorithm>

namespace kavrodaw::model
{
double fileSecondsBetween (const model::AudioClipData& audio, double fromBeat, double toBeat, const model::TempoMap& tempoMap)
{
    // Measured at the clip, so a tempo change earlier in the song does not shift the audio.
    return (tempoMap.beatsToSeconds (toBeat) - tempoMap.beatsToSeconds (fromBeat)) * audio.getSourceSecondsPerSecond();
}

double sourceOffsetForEdges (const model::AudioClipData& audio, double fromStart, double fromEnd,
                             double toStart, double toEnd, const model::TempoMap& tempoMap)
{
    const auto moved = audio.reversed ? fileSecondsBetween (audio, toEnd, fromEnd, tempoMap)
                                      : fileSecondsBetween (audio, fromStart, toStart, tempoMap);
    return std::max (0.0, audio.sourceOffset + moved);
}

std::unique_ptr<model::Clip> buildRightSplitClip (const model::Clip& clip, double splitBeat, const model::TempoMap& tempoMap)
{
    const auto& range = clip.getRange();
    const auto r = splitBeat - range.startBeat;
    if (r <= 0.0001 || range.endBeat - splitBeat <= 0.0001)
        return nullptr;

    model::TimeRange rightRange;
    rightRange.startBeat = splitBeat;
    rightRange.endBeat = range.endBeat;

    auto right = std::make_unique<model::Clip> (clip.getName() + " (R)", clip.getClipType(), rightRange);
    right->setColor (clip.getColor());
    right->setMuted (clip.isMuted());

    if (const auto* audio = clip.getAudioData(); audio != nullptr && clip.isAudio())
    {
        auto copy = *audio;
        copy.sourceOffset = sourceOffsetForEdges (*audio, range.startBeat, range.endBeat, splitBeat, range.endBeat, tempoMap);
        right->setAudioData (copy);
    }
    else if (const auto* midi = clip.getMidiData(); midi != nullptr && clip.isMidi())
    {
        auto copy = *midi;
        copy.notes.clear();
        for (const auto& note : midi->notes)
        {
            const auto end = note.startBeat + note.lengthBeats;
            if (end <= r)
                continue;

            auto moved = note;
            if (note.startBeat >= r)
            {
                moved.startBeat = note.startBeat - r;
            }
            else
            {
                if (end - r <= 0.0001)
                    continue;
                moved.startBeat = 0.0;
                moved.lengthBeats = end - r;
            }
            copy.notes.push_back (moved);
        }
        copy.bumpChangeCounter();
        right->setMidiData (copy);
    }

    return right;
}

model::Clip buildLeftSplitClip (const model::Clip& clip, double splitBeat, const model::TempoMap& tempoMap)
{
    auto left = model::Clip::fromValueTree (clip.toValueTree().createCopy());
    auto leftRange = left.getRange();
    leftRange.endBeat = splitBeat;
    leftRange.startSample = leftRange.endSample = 0;
    left.setRange (leftRange);

    if (left.isAudio())
        if (const auto* audio = left.getAudioData())
        {
            auto data = *audio;
            const auto& range = clip.getRange();
            data.sourceOffset = sourceOffsetForEdges (*audio, range.startBeat, range.endBeat, range.startBeat, splitBeat, tempoMap);
            left.setAudioData (data);
        }

    if (left.isMidi())
        if (const auto* midi = left.getMidiData())
        {
            auto data = *midi;
            const auto r = splitBeat - clip.getRange().startBeat;
            data.notes.erase (std::remove_if (data.notes.begin(), data.notes.end(),
                                              [r] (const model::MidiNote& n) { return n.startBeat >= r; }),
                              data.notes.end());
            for (auto& note : data.notes)
                if (note.startBeat + note.lengthBeats > r)
                    note.lengthBeats = juce::jmax (r - note.startBeat, 0.0001);
            data.bumpChangeCounter();
            left.setMidiData (data);
        }
    return left;
}
} // namespace kavrodaw::model
