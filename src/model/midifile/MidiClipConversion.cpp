#include "model/midifile/MidiClipConversion.h"

#include <algorithm>
#include <limits>

namespace kavrodaw::model
{
namespace
{
    /** Calls visit with the tick of every entry of the nine lists besides the notes. */
    template <typename Visit>
    void forEachNonNoteTick (const MidiTrackData& track, Visit&& visit)
    {
        const auto each = [&visit] (const auto& list)
        {
            for (const auto& entry : list)
                visit (entry.tick);
        };
        each (track.controllers);
        each (track.pitchBends);
        each (track.channelPressure);
        each (track.polyPressure);
        each (track.programChanges);
        each (track.sysEx);
        each (track.metaTexts);
        each (track.sequenceNumbers);
        each (track.smpteOffsets);
    }

    int clampChannel (int channel) noexcept { return juce::jlimit (1, 16, channel); }
    int clamp7Bit (int value) noexcept { return juce::jlimit (0, 127, value); }
} // namespace

double minTick (const MidiTrackData& track)
{
    auto lowest = std::numeric_limits<double>::infinity();
    for (const auto& note : track.notes)
        lowest = juce::jmin (lowest, note.startTick, note.endTick);
    forEachNonNoteTick (track, [&lowest] (double tick) { lowest = juce::jmin (lowest, tick); });
    return std::isfinite (lowest) ? lowest : 0.0;
}

MidiClipData midiClipDataFromTrackData (const MidiTrackData& track, int ppq, const MidiImportSourceContext* source)
{
    MidiClipData clip;
    if (ppq < 1)
        return clip;

    const auto origin = minTick (track);
    const auto toBeat = [origin, ppq] (double tick) { return (tick - origin) / ppq; };

    clip.notes.reserve (track.notes.size());
    for (const auto& parsed : track.notes)
    {
        MidiNote note;
        note.noteNumber = clamp7Bit (parsed.noteNumber);
        note.velocity = juce::jlimit (0.0f, 1.0f, (float) parsed.velocity / 127.0f);
        note.startBeat = toBeat (parsed.startTick);
        const auto length = toBeat (parsed.endTick) - note.startBeat;
        note.lengthBeats = length > 0.01 ? length : 0.01;
        note.channel = clampChannel (parsed.channel);
        clip.notes.push_back (note);
    }
    std::stable_sort (clip.notes.begin(), clip.notes.end());

    for (const auto& cc : track.controllers)
        clip.controlChanges.push_back ({ toBeat (cc.tick), clamp7Bit (cc.controller),
                                         juce::jlimit (0.0f, 1.0f, (float) cc.value / 127.0f), clampChannel (cc.channel) });
    std::stable_sort (clip.controlChanges.begin(), clip.controlChanges.end());

    for (const auto& bend : track.pitchBends)
        clip.pitchBends.push_back ({ toBeat (bend.tick),
                                     (float) juce::jlimit (-1.0, 1.0, (bend.value - 8192) / 8192.0) });
    std::stable_sort (clip.pitchBends.begin(), clip.pitchBends.end());

    for (const auto& change : track.programChanges)
        clip.programChanges.push_back ({ toBeat (change.tick), clampChannel (change.channel), clamp7Bit (change.program) });
    for (const auto& pressure : track.channelPressure)
        clip.channelPressure.push_back ({ toBeat (pressure.tick), clampChannel (pressure.channel), clamp7Bit (pressure.pressure) });
    for (const auto& pressure : track.polyPressure)
        clip.polyPressure.push_back ({ toBeat (pressure.tick), clampChannel (pressure.channel),
                                       clamp7Bit (pressure.noteNumber), clamp7Bit (pressure.pressure) });
    for (const auto& sysEx : track.sysEx)
        clip.sysExEvents.push_back ({ toBeat (sysEx.tick), sysEx.data });

    if (source != nullptr)
    {
        clip.importSource.originalFilename = source->originalFilename;
        clip.importSource.originalBpm = source->originalBpm;
        clip.importSource.originalPpq = source->originalPpq;
        clip.importSource.importTimestampIso8601 = source->importTimestampIso8601;
        clip.importSource.fileSha256 = source->fileSha256;
    }
    return clip;
}

double midiClipLengthBeatsFromTrackData (const MidiTrackData& track, int ppq)
{
    if (ppq < 1)
        return 4.0;

    const auto origin = minTick (track);
    auto last = 0.0;
    for (const auto& note : track.notes)
        last = juce::jmax (last, note.startTick, note.endTick);
    forEachNonNoteTick (track, [&last] (double tick) { last = juce::jmax (last, tick); });
    last = juce::jmax (last, track.lengthTicks);

    const auto length = (last - origin) / ppq;
    if (track.notes.empty() && length <= 0.0)
        return 4.0;
    return juce::jmax (length, 0.25);
}
} // namespace kavrodaw::model
