#include "model/TempoMap.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::model
{
namespace
{

TempoEvent sanitised (TempoEvent e) noexcept
{
    e.positionInBeats = ranges::timelineBeat (e.positionInBeats);
    e.bpm = ranges::bpm (e.bpm);
    e.numerator = ranges::numerator (e.numerator);
    e.denominator = ranges::denominator (e.denominator);
    return e;
}

juce::int64 roundHalfAway (double x) noexcept
{
    return TempoMapSnapshot::roundToSamples (x);
}
} // namespace

TempoMap::TempoMap (EpochReclaimer& r)
    : events { TempoEvent {} }, reclaimer (&r)
{
    republishSnapshot();
}

TempoMap::~TempoMap()
{
    currentSnapshotRaw.store (nullptr);
    // A reader may still hold the last snapshot for the rest of its block.
    if (currentSnapshot != nullptr)
        reclaimer->retire (std::move (currentSnapshot));
    reclaimer->collect();
}

TempoMap::TempoMap (TempoMap&& other)
    : events (std::move (other.events)), reclaimer (other.reclaimer)
{
    other.events = { TempoEvent {} };
    other.republishSnapshot();
    republishSnapshot();
}

TempoMap& TempoMap::operator= (TempoMap&& other)
{
    if (this != &other)
    {
        events = std::move (other.events);
        other.events = { TempoEvent {} };
        other.republishSnapshot();
        republishSnapshot();
    }
    return *this;
}

//==============================================================================
void TempoMap::setTempo (double bpm)
{
    if (events.empty())
        events.push_back ({ 0.0, ranges::bpm (bpm), 4, 4 });
    else
        events.front().bpm = ranges::bpm (bpm);
    republishSnapshot();
}

void TempoMap::setTimeSignature (int numerator, int denominator)
{
    if (events.empty())
        events.push_back ({ 0.0, 120.0, 4, 4 });
    events.front().numerator = ranges::numerator (numerator);
    events.front().denominator = ranges::denominator (denominator);
    republishSnapshot();
}

void TempoMap::setTimeSignatureAtBeat (double beat, int numerator, int denominator)
{
    if (events.empty())
        events.push_back ({ 0.0, 120.0, 4, 4 });
    const auto [first, last] = getMeterRunAtBeat (beat);
    for (auto k = first; k <= last; ++k)
    {
        events[k].numerator = ranges::numerator (numerator);
        events[k].denominator = ranges::denominator (denominator);
    }
    republishSnapshot();
}

bool TempoMap::setEventTimeSignature (size_t index, int numerator, int denominator)
{
    if (index >= events.size())
        return false;
    events[index].numerator = ranges::numerator (numerator);
    events[index].denominator = ranges::denominator (denominator);
    republishSnapshot();
    return true;
}

void TempoMap::addTempoChange (const TempoEvent& event)
{
    const auto e = sanitised (event);
    auto it = std::lower_bound (events.begin(), events.end(), e.positionInBeats,
                                [] (const TempoEvent& a, double pos) { return a.positionInBeats < pos; });

    // Only the lower-bound event is compared: an event lying just before the new
    // position is kept and the new one goes after it.
    if (it != events.end() && std::abs (it->positionInBeats - e.positionInBeats) < tempoEpsilonBeats)
        *it = e;
    else
        events.insert (it, e);

    republishSnapshot();
}

bool TempoMap::removeTempoChange (size_t index)
{
    if (index == 0 || index >= events.size())
        return false;
    events.erase (events.begin() + (std::ptrdiff_t) index);
    republishSnapshot();
    return true;
}

void TempoMap::clearTempoEvents()
{
    if (events.size() > 1)
        events.resize (1);
    republishSnapshot();
}

void TempoMap::republishSnapshot()
{
    auto next = std::make_shared<const TempoMapSnapshot> (events);
    currentSnapshotRaw.store (next.get());
    auto previous = std::exchange (currentSnapshot, std::move (next));
    if (previous != nullptr)
        reclaimer->retire (std::move (previous));
    reclaimer->collect();
}

//==============================================================================
double TempoMap::getTempo() const
{
    return events.empty() ? 120.0 : events.front().bpm;
}

std::pair<int, int> TempoMap::getTimeSignature() const
{
    return { getNumerator(), getDenominator() };
}

int TempoMap::getNumerator() const
{
    return events.empty() ? 4 : events.front().numerator;
}

int TempoMap::getDenominator() const
{
    return events.empty() ? 4 : events.front().denominator;
}

const TempoEvent* TempoMap::getEventAtBeat (double beat) const
{
    if (events.empty())
        return nullptr;
    return &events[findEventIndexForBeat (beat)];
}

size_t TempoMap::findEventIndexForBeat (double beat) const
{
    for (size_t k = events.size(); k-- > 1;)
        if (beat >= events[k].positionInBeats - tempoEpsilonBeats)
            return k;
    return 0;
}

std::pair<size_t, size_t> TempoMap::getMeterRunAtBeat (double beat) const
{
    if (events.empty())
        return { 0, 0 };
    const auto sameMeter = [this] (size_t a, size_t b)
    {
        return events[a].numerator == events[b].numerator && events[a].denominator == events[b].denominator;
    };
    auto first = findEventIndexForBeat (beat);
    while (first > 0 && sameMeter (first, first - 1))
        --first;
    auto last = first;
    while (last + 1 < events.size() && sameMeter (last + 1, first))
        ++last;
    return { first, last };
}

//==============================================================================
double TempoMap::getTempoAtBeat (double beat) const
{
    const auto* s = snapshotForReading();
    return s != nullptr ? s->getTempoAtBeat (beat) : 120.0;
}

std::pair<int, int> TempoMap::getTimeSignatureAtBeat (double beat) const
{
    const auto* s = snapshotForReading();
    return s != nullptr ? s->getTimeSignatureAtBeat (beat) : std::pair<int, int> { 4, 4 };
}

double TempoMap::beatsToSeconds (double beats) const
{
    const auto* s = snapshotForReading();
    return s != nullptr ? s->beatsToSeconds (beats) : TempoMapSnapshot::defaultBeatsToSeconds (beats);
}

double TempoMap::secondsToBeats (double seconds) const
{
    const auto* s = snapshotForReading();
    return s != nullptr ? s->secondsToBeats (seconds) : TempoMapSnapshot::defaultSecondsToBeats (seconds);
}

juce::int64 TempoMap::beatsToSamples (double beats, double sampleRate) const
{
    return roundHalfAway (beatsToSeconds (beats) * sampleRate);
}

double TempoMap::samplesToBeats (juce::int64 samples, double sampleRate) const
{
    return secondsToBeats ((double) samples / sampleRate);
}

juce::String TempoMap::formatPosition (double beat) const
{
    return formatPosition (beat, false);
}

TempoMapSnapshot::BarPosition TempoMap::barAt (double beat) const
{
    const auto* s = snapshotForReading();
    return s != nullptr ? s->barAt (beat) : TempoMapSnapshot().barAt (beat);
}

double TempoMap::barStartBeat (juce::int64 bar) const
{
    const auto* s = snapshotForReading();
    return s != nullptr ? s->barStartBeat (bar) : TempoMapSnapshot().barStartBeat (bar);
}

TempoMapSnapshot::BeatLine TempoMap::beatLineAtOrAfter (double beat) const
{
    const auto* s = snapshotForReading();
    return s != nullptr ? s->beatLineAtOrAfter (beat) : TempoMapSnapshot().beatLineAtOrAfter (beat);
}

juce::String TempoMap::formatPosition (double beat, bool withTicks) const
{
    // A beat is always one timeline beat: the denominator plays no part, and a
    // 6/8 bar counts six of them. Bars follow the meter's changes.
    const auto position = barAt (beat);
    const auto bar = position.bar;
    const auto whole = std::floor (position.beatInBar);
    const auto beatNumber = (juce::int64) whole + 1;
    const auto fraction = position.beatInBar - whole;

    const auto prefix = juce::String (bar) + ":" + juce::String (beatNumber) + ":";
    if (! withTicks)
    {
        const auto thousandths = std::min<juce::int64> (roundHalfAway (fraction * 1000.0), 999);
        return prefix + juce::String (thousandths).paddedLeft ('0', 3);
    }

    // Hundredths of a tick come from the same rounding as the ticks, at 960 ticks per beat.
    const auto hundredthsOfTicks = std::min<juce::int64> (roundHalfAway (fraction * 96000.0), 95999);
    const auto ticks = hundredthsOfTicks / 100;
    const auto hundredths = hundredthsOfTicks % 100;
    return prefix + juce::String (ticks).paddedLeft ('0', 3) + "." + juce::String (hundredths).paddedLeft ('0', 2);
}

//==============================================================================
juce::ValueTree TempoMap::toValueTree() const
{
    juce::ValueTree tree (ids::TempoMap);
    juce::ValueTree list (ids::TempoEvents);
    for (const auto& e : events)
        list.appendChild (e.toValueTree(), nullptr);
    tree.appendChild (list, nullptr);
    return tree;
}

void TempoMap::repairEvents (std::vector<TempoEvent>& list)
{
    if (list.empty())
        return;

    // The searches and conversions need ascending positions; events closer than
    // epsilon are one event, and the later one in the document wins, as an
    // insertion at the same position would.
    std::stable_sort (list.begin(), list.end(),
                      [] (const TempoEvent& a, const TempoEvent& b) { return a.positionInBeats < b.positionInBeats; });

    std::vector<TempoEvent> merged;
    merged.reserve (list.size());
    for (const auto& e : list)
    {
        if (! merged.empty() && std::abs (e.positionInBeats - merged.back().positionInBeats) < tempoEpsilonBeats)
            merged.back() = e;
        else
            merged.push_back (e);
    }

    // The first event is the project's tempo and counts as beat 0 in every conversion.
    merged.front().positionInBeats = 0.0;
    list = std::move (merged);
}

TempoMap TempoMap::fromValueTree (const juce::ValueTree& tree, EpochReclaimer& r)
{
    TempoMap map (r);
    const auto list = tree.getChildWithName (ids::TempoEvents);
    if (list.isValid())
    {
        std::vector<TempoEvent> read;
        read.reserve ((size_t) list.getNumChildren());
        for (const auto& child : list)
            read.push_back (TempoEvent::fromValueTree (child));
        repairEvents (read);
        map.events = std::move (read);
        map.republishSnapshot();
    }
    return map;
}
} // namespace kavrodaw::model
