#include "model/midifile/MidiImportPlan.h"

#include "model/midifile/MidiClipConversion.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::model
{
bool holdsChannelEvents (const MidiTrackData& track)
{
    return ! track.notes.empty() || ! track.controllers.empty() || ! track.pitchBends.empty() || ! track.channelPressure.empty()
        || ! track.polyPressure.empty() || ! track.programChanges.empty();
}

bool holdsChannelEvents (const MidiImportTrackPlan& plan)
{
    return std::any_of (plan.segments.begin(), plan.segments.end(),
                        [] (const MidiImportClipSegment& segment) { return holdsChannelEvents (segment.data); });
}

std::vector<MidiImportTrackPlan> planMidiImport (const MidiFileData& file, const MidiTrackSplitOptions& options,
                                                 const juce::String& fileNameWithoutExtension)
{
    auto plans = MidiTrackSplitter::buildPlan (file, options);
    plans.erase (std::remove_if (plans.begin(), plans.end(), [] (const MidiImportTrackPlan& plan) { return ! holdsChannelEvents (plan); }),
                 plans.end());
    // Named after the plans that stay, so that a file's one unnamed instrument track takes
    // the file's name alone, not a number beside a conductor track that made no track.
    MidiTrackSplitter::nameUnnamedTracksAfterFile (plans, file, fileNameWithoutExtension);
    return plans;
}

double midiFileBarLengthBeats (const MidiFileData& file)
{
    const auto first = std::min_element (file.timeSignatureChanges.begin(), file.timeSignatureChanges.end(),
                                         [] (const auto& a, const auto& b) { return a.tick < b.tick; });
    if (first == file.timeSignatureChanges.end())
        return 4.0;

    const int numerator = first->numerator, denominator = first->denominator;
    const bool isMeter = numerator >= 1 && numerator <= 255 && denominator >= 1 && denominator <= 64
                      && (denominator & (denominator - 1)) == 0;
    return isMeter ? numerator * 4.0 / denominator : 4.0;
}

TimeRange importedClipRange (const MidiImportClipSegment& segment, int ppq, double offsetBeats, double barLengthBeats)
{
    const int resolution = juce::jmax (1, ppq);
    const double bar = barLengthBeats > 0.0 && std::isfinite (barLengthBeats) ? barLengthBeats : 4.0;
    const double length = midiClipLengthBeatsFromTrackData (segment.data, resolution);
    // A length a rounding error past a bar line is that bar line.
    const double bars = juce::jmax (1.0, std::ceil (length / bar - 1.0e-6));

    TimeRange range;
    range.startBeat = offsetBeats + segment.startBeat + minTick (segment.data) / resolution;
    range.endBeat = range.startBeat + bars * bar;
    return range;
}
} // namespace kavrodaw::model
