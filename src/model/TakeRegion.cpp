#include "model/TakeRegion.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelLists.h"
#include "model/ModelValues.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::model
{
juce::ValueTree Take::toValueTree() const
{
    juce::ValueTree t (ids::Take);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::recordedAt, recordedAt.toMilliseconds(), nullptr);
    t.setProperty (ids::rating, rating, nullptr);
    t.setProperty (ids::color, color.toString(), nullptr);
    t.setProperty (ids::muted, muted, nullptr);
    t.setProperty (ids::clipType, (int) getClipType(), nullptr);
    if (const auto* midi = std::get_if<MidiClipData> (&data))
        t.appendChild (midi->toValueTree(), nullptr);
    else
        t.appendChild (std::get<AudioClipData> (data).toValueTree(), nullptr);
    return t;
}

Take Take::fromValueTree (const juce::ValueTree& t)
{
    Take take;
    take.id = values::readUuid (t, ids::id);
    take.recordedAt = juce::Time ((juce::int64) std::trunc (values::readDouble (t, ids::recordedAt, 0.0)));
    take.rating = std::clamp (values::readInt (t, ids::rating, 0), 0, 5);
    take.color = values::readColour (t, ids::color, juce::Colours::transparentBlack);
    take.muted = values::readBool (t, ids::muted, false);

    const auto type = values::readInt (t, ids::clipType, 0);
    const auto midiTree = t.getChildWithName (ids::MidiClipData);
    const auto audioTree = t.getChildWithName (ids::AudioClipData);
    if (midiTree.isValid() && (type == 1 || ! audioTree.isValid()))
        take.data = MidiClipData::fromValueTree (midiTree);
    else if (audioTree.isValid())
        take.data = AudioClipData::fromValueTree (audioTree);
    return take;
}

juce::ValueTree CompSegment::toValueTree() const
{
    juce::ValueTree t (ids::CompSegment);
    t.setProperty (ids::takeIndex, takeIndex, nullptr);
    t.setProperty (ids::startBeat, startBeat, nullptr);
    t.setProperty (ids::endBeat, endBeat, nullptr);
    return t;
}

CompSegment CompSegment::fromValueTree (const juce::ValueTree& t)
{
    return { values::readInt (t, ids::takeIndex, 0),
             ranges::beats (values::readDouble (t, ids::startBeat, 0.0)),
             ranges::beats (values::readDouble (t, ids::endBeat, 0.0)) };
}

//==============================================================================
TakeRegion::TakeRegion() = default;

TakeRegion::TakeRegion (double position, double length, ClipType)
    : positionBeat (position), lengthBeats (length)
{
}

Take* TakeRegion::getTake (int index) noexcept
{
    return index >= 0 && index < getNumTakes() ? &takes[(size_t) index] : nullptr;
}

const Take* TakeRegion::getTake (int index) const noexcept
{
    return index >= 0 && index < getNumTakes() ? &takes[(size_t) index] : nullptr;
}

int TakeRegion::addTake (Take take)
{
    takes.push_back (std::move (take));
    if (takes.size() == 1)
        initDefaultComp();
    else
        selectWholeTake (getNumTakes() - 1);
    return getNumTakes() - 1;
}

bool TakeRegion::removeTake (int index)
{
    if (index < 0 || index >= getNumTakes() || getNumTakes() <= 1)
        return false;
    takes.erase (takes.begin() + index);
    reassignSegmentsAfterRemoval (index);
    mergeAdjacentSegments();
    return true;
}

void TakeRegion::initDefaultComp()
{
    compSegments.clear();
    if (! takes.empty())
        compSegments.push_back ({ getNumTakes() - 1, positionBeat, positionBeat + lengthBeats });
}

void TakeRegion::selectWholeTake (int index)
{
    if (index < 0 || index >= getNumTakes())
        return;
    compSegments = { { index, positionBeat, positionBeat + lengthBeats } };
}

void TakeRegion::splitComp (double start, double end, int takeIndex)
{
    if (start >= end || takeIndex < 0 || takeIndex >= getNumTakes())
        return;

    const auto s = std::max (start, positionBeat);
    const auto e = std::min (end, positionBeat + lengthBeats);
    if (s >= e)
        return;

    std::vector<CompSegment> result;
    for (const auto& seg : compSegments)
    {
        if (seg.endBeat <= s || seg.startBeat >= e)
        {
            result.push_back (seg);
            continue;
        }
        if (seg.startBeat < s)
            result.push_back ({ seg.takeIndex, seg.startBeat, s });
        if (seg.endBeat > e)
            result.push_back ({ seg.takeIndex, e, seg.endBeat });
    }
    result.push_back ({ takeIndex, s, e });
    std::sort (result.begin(), result.end(),
               [] (const CompSegment& a, const CompSegment& b) { return a.startBeat < b.startBeat; });
    compSegments = std::move (result);
    mergeAdjacentSegments();
}

int TakeRegion::getActiveTakeIndexAt (double beat) const noexcept
{
    if (compSegments.empty())
        return -1;
    for (const auto& seg : compSegments)
        if (seg.startBeat <= beat && beat < seg.endBeat)
            return seg.takeIndex;
    return compSegments.back().takeIndex;
}

void TakeRegion::mergeAdjacentSegments()
{
    if (compSegments.size() <= 1)
        return;

    std::vector<CompSegment> merged;
    merged.push_back (compSegments.front());
    for (size_t i = 1; i < compSegments.size(); ++i)
    {
        const auto& seg = compSegments[i];
        auto& kept = merged.back();
        if (seg.takeIndex == kept.takeIndex && std::abs (seg.startBeat - kept.endBeat) < 1.0e-9)
            kept.endBeat = seg.endBeat;
        else
            merged.push_back (seg);
    }
    compSegments = std::move (merged);
}

void TakeRegion::reassignSegmentsAfterRemoval (int removedIndex)
{
    const auto lastIndex = std::max (0, getNumTakes() - 1);
    for (auto& seg : compSegments)
    {
        if (seg.takeIndex == removedIndex)
            seg.takeIndex = lastIndex;
        else if (seg.takeIndex > removedIndex)
            --seg.takeIndex;
    }
}

juce::ValueTree TakeRegion::toValueTree() const
{
    juce::ValueTree t (ids::TakeRegion);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::positionBeat, positionBeat, nullptr);
    t.setProperty (ids::lengthBeats, lengthBeats, nullptr);
    t.appendChild (lists::write (ids::Takes, takes), nullptr);
    t.appendChild (lists::write (ids::CompSegments, compSegments), nullptr);
    return t;
}

TakeRegion TakeRegion::fromValueTree (const juce::ValueTree& t)
{
    TakeRegion r;
    r.id = values::readUuid (t, ids::id);
    r.positionBeat = ranges::beats (values::readDouble (t, ids::positionBeat, 0.0));
    r.lengthBeats = std::max (0.0, ranges::beats (values::readDouble (t, ids::lengthBeats, 4.0)));
    lists::read (t, ids::Takes, r.takes);
    lists::read (t, ids::CompSegments, r.compSegments);
    return r;
}
} // namespace kavrodaw::model
