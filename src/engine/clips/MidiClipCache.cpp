#include "engine/clips/MidiClipCache.h"

#include "model/MidiClipData.h"

#include <algorithm>

namespace kavrodaw
{
namespace
{
    template <typename Event>
    void sortByBeat (std::vector<Event>& events)
    {
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.beat < b.beat; });
    }
} // namespace

int MidiClipCache::controllerValue (float normalised) noexcept
{
    return juce::jlimit (0, 127, (int) (normalised * 127.0f));
}

int MidiClipCache::pitchBendValue (float bend) noexcept
{
    return juce::jlimit (0, 16383, (int) ((bend + 1.0f) * 0.5f * 16383.0f));
}

bool MidiClipCache::rebuildIfNeeded (const model::MidiClipData& data, double clipLengthBeats)
{
    const int notes = (int) data.notes.size();
    const int events = notes + (int) data.controlChanges.size() + (int) data.pitchBends.size()
                       + (int) data.programChanges.size() + (int) data.channelPressure.size() + (int) data.polyPressure.size();

    if (notes == noteCount && events == eventCount && data.changeCounter == changeCounter)
        return false;

    noteCount = notes;
    eventCount = events;
    changeCounter = data.changeCounter;

    noteOns.clear();
    noteOffs.clear();
    controllers.clear();
    pitchBends.clear();
    programChanges.clear();
    pressure.clear();

    const double length = juce::jmax (0.0, clipLengthBeats);

    for (const auto& n : data.notes)
    {
        // A note that begins at or after the clip's end would never be turned off.
        if (n.startBeat >= length)
            continue;

        noteOns.push_back ({ n.startBeat, n.channel, n.noteNumber, n.velocity });
        noteOffs.push_back ({ juce::jmin (n.startBeat + juce::jmax (0.0, n.lengthBeats), length), n.channel, n.noteNumber, 0.0f });
    }

    for (const auto& cc : data.controlChanges)
        controllers.push_back ({ cc.beat, cc.channel, cc.controller, controllerValue (cc.value) });

    for (const auto& bend : data.pitchBends)
        pitchBends.push_back ({ bend.beat, 1, pitchBendValue (bend.value) });

    for (const auto& pc : data.programChanges)
        programChanges.push_back ({ pc.beat, pc.channel, pc.program });

    for (const auto& p : data.channelPressure)
        pressure.push_back ({ p.beat, p.channel, p.pressure, -1 });

    for (const auto& p : data.polyPressure)
        pressure.push_back ({ p.beat, p.channel, p.pressure, p.note });

    sortByBeat (noteOns);
    sortByBeat (noteOffs);
    sortByBeat (controllers);
    sortByBeat (pitchBends);
    sortByBeat (programChanges);
    sortByBeat (pressure);
    return true;
}
} // namespace kavrodaw
