#include "engine/processors/AutomationPlayback.h"

#include "engine/processors/TrackProcessor.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/VCAGroup.h"

#include <algorithm>
#include <array>

namespace kavrodaw
{
namespace
{
    /** The value between two points a and b (a before b), shaped by a's curve. */
    float segmentValue (const model::AutomationPoint& a, const model::AutomationPoint& b, double beat) noexcept
    {
        if (b.time <= a.time)
            return a.value;

        if (a.curveType == model::AutomationCurveType::step)
            return a.value;

        const float t = (float) juce::jlimit (0.0, 1.0, (beat - a.time) / (b.time - a.time));
        const float va = a.value, vb = b.value;

        switch (a.curveType)
        {
            case model::AutomationCurveType::bezier:
            {
                const float m = (va + vb) * 0.5f + (vb - va) * a.curveTension * 0.25f;
                return (1.0f - t) * (1.0f - t) * va + 2.0f * (1.0f - t) * t * m + t * t * vb;
            }
            case model::AutomationCurveType::smoothstep:
                return va + (vb - va) * t * t * (3.0f - 2.0f * t);
            case model::AutomationCurveType::linear:
            case model::AutomationCurveType::step:
                break;
        }

        return va + (vb - va) * t;
    }

    /** The chain slot in which the insert with this id plays: the first insert stored for a
        slot is the one the chain runs there. -1 when it is not stored or runs nowhere. */
    int currentSlotOfInsert (const model::Track& track, const juce::Uuid& insertId)
    {
        if (insertId.isNull())
            return -1;
        int slot = -1;
        for (const auto& state : track.getPlugins())
            if (state != nullptr && state->getId() == insertId)
                slot = model::InsertChain::slotOf (*state);
        if (slot < 0)
            return -1;
        for (const auto& state : track.getPlugins())
            if (state != nullptr && model::InsertChain::slotOf (*state) == slot)
                return state->getId() == insertId ? slot : -1;
        return -1;
    }
} // namespace

float AutomationPlayback::valueAt (const std::vector<model::AutomationPoint>& points, float defaultValue, double beat) noexcept
{
    if (points.empty())
        return defaultValue;

    if (beat <= points.front().time)
        return points.front().value;
    if (beat >= points.back().time)
        return points.back().value;

    const auto it = std::lower_bound (points.begin(), points.end(), beat,
                                      [] (const model::AutomationPoint& p, double b) { return p.time < b; });
    if (std::abs (it->time - beat) <= 1.0e-9)
        return it->value;

    return segmentValue (*(it - 1), *it, beat);
}

float AutomationPlayback::valueBefore (const std::vector<model::AutomationPoint>& points, float defaultValue, double beat) noexcept
{
    if (points.empty())
        return defaultValue;

    if (beat <= points.front().time + 1.0e-9)
        return points.front().value;
    if (beat > points.back().time + 1.0e-9)
        return points.back().value;

    // The first point on or after the beat (within the tolerance) ends the segment that leads up to it.
    const auto it = std::lower_bound (points.begin(), points.end(), beat - 1.0e-9,
                                      [] (const model::AutomationPoint& p, double b) { return p.time < b; });
    return segmentValue (*(it - 1), *it, beat);
}

float AutomationPlayback::LaneEntry::getValueAtBeat (double beat) const noexcept
{
    return valueAt (points, defaultValue, beat);
}

float AutomationPlayback::LaneEntry::getValueBeforeBeat (double beat) const noexcept
{
    return valueBefore (points, defaultValue, beat);
}

float AutomationPlayback::VCAEntry::getRealValueAtBeat (double beat) const noexcept
{
    if (points.empty())
        return defaultLevelDb;
    return minimum + (maximum - minimum) * valueAt (points, 0.0f, beat);
}

float AutomationPlayback::VCAEntry::getRealValueBeforeBeat (double beat) const noexcept
{
    if (points.empty())
        return defaultLevelDb;
    return minimum + (maximum - minimum) * valueBefore (points, 0.0f, beat);
}

void AutomationPlayback::buildEntries (const model::Project& project, const std::vector<std::shared_ptr<TrackProcessor>>& processors,
                                       std::vector<LaneEntry>& entries)
{
    entries.clear();
    const auto& tracks = project.getTracks();

    for (size_t i = 0; i < tracks.size() && i < processors.size(); ++i)
    {
        const auto* track = tracks[i].get();
        if (track == nullptr || track->getAutomationMode() == model::AutomationMode::off)
            continue;

        for (const auto* lane : track->getAllLanes())
        {
            if (lane == nullptr || ! lane->isEnabled() || lane->getPointCount() < 1)
                continue;

            const auto& target = lane->getTarget();
            int slot = target.pluginSlotIndex;
            if (target.targetType == model::AutomationTargetType::pluginParameter)
            {
                // The lane drives its insert in the slot it holds now; a lane whose insert is
                // gone, or that never named one, drives nothing rather than a neighbour.
                slot = currentSlotOfInsert (*track, target.pluginInsertId);
                if (slot < 0)
                    continue;
            }
            entries.push_back ({ (int) i, (int) target.targetType, slot, target.parameterIndex,
                                 target.minValue, target.maxValue, target.defaultValue, lane->getPoints() });
        }
    }
}

void AutomationPlayback::buildVCAEntries (const model::Project& project, const std::vector<std::shared_ptr<TrackProcessor>>& processors,
                                          std::vector<VCAEntry>& entries)
{
    entries.clear();
    const auto& groups = project.getVCAGroups();
    const auto& tracks = project.getTracks();
    const size_t searchable = juce::jmin (tracks.size(), processors.size());

    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto* group = groups[g].get();
        if (group == nullptr)
            continue;

        VCAEntry entry;
        entry.groupIndex = (int) g;

        for (const auto& id : group->getLinkedTrackIds())
            for (size_t t = 0; t < searchable; ++t)
                if (tracks[t] != nullptr && tracks[t]->getId() == id)
                {
                    entry.trackIndices.push_back ((int) t);
                    break;
                }

        if (! group->getParentVcaId().isNull())
            for (size_t p = 0; p < groups.size(); ++p)
                if (groups[p] != nullptr && groups[p]->getId() == group->getParentVcaId())
                {
                    entry.parentIndex = (int) p;
                    break;
                }

        if (const auto* lane = group->getVolumeLane(); lane != nullptr && lane->isEnabled() && lane->getPointCount() > 0)
            entry.points = lane->getPoints();

        entry.defaultLevelDb = group->getFaderDb();
        entries.push_back (std::move (entry));
    }
}

std::shared_ptr<const AutomationPlayback::Lookup> AutomationPlayback::buildLookup (const model::Project& project,
                                                                                   const std::vector<std::shared_ptr<TrackProcessor>>& processors)
{
    auto next = std::make_shared<Lookup>();
    buildEntries (project, processors, next->lanes);
    buildVCAEntries (project, processors, next->vcas);
    return next;
}

std::shared_ptr<const AutomationPlayback::Lookup> AutomationPlayback::prepare (const model::Project& project,
                                                                               const std::vector<std::shared_ptr<TrackProcessor>>& processors)
{
    latest = buildLookup (project, processors);
    return latest;
}

int AutomationPlayback::vcaLevels (const Lookup& lookup, double beat, bool before, bool playing,
                                   std::array<float, maxVcaGroups>& levels) noexcept
{
    const int count = juce::jmin (maxVcaGroups, (int) lookup.vcas.size());

    for (int i = 0; i < count; ++i)
    {
        const auto& e = lookup.vcas[(size_t) i];
        levels[(size_t) i] = playing && ! e.points.empty() ? (before ? e.getRealValueBeforeBeat (beat) : e.getRealValueAtBeat (beat))
                                                            : e.defaultLevelDb;
    }

    for (int i = 0; i < count; ++i)
    {
        const int parent = lookup.vcas[(size_t) i].parentIndex;
        if (parent >= 0 && parent < count && parent != i)
            levels[(size_t) i] += levels[(size_t) parent];
    }

    return count;
}

float AutomationPlayback::vcaOffsetForTrack (const Lookup& lookup, int trackIndex, double beat, bool before, bool playing) noexcept
{
    std::array<float, maxVcaGroups> levels {};
    const int count = vcaLevels (lookup, beat, before, playing, levels);

    float offset = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        if (std::abs (levels[(size_t) i]) < 0.001f)
            continue;

        for (int t : lookup.vcas[(size_t) i].trackIndices)
            if (t == trackIndex)
                offset += levels[(size_t) i];
    }
    return offset;
}

void AutomationPlayback::process (double startBeat, double endBeat, const std::vector<std::shared_ptr<TrackProcessor>>& processors,
                                  bool playing, const Lookup* current, bool endsOnWrap) noexcept
{
    // Overrides and VCA offsets are cleared every block, so a lane or group that
    // disappears leaves nothing behind on its tracks.
    for (const auto& p : processors)
        if (p != nullptr)
        {
            p->clearAutomationOverrides();
            p->setVcaOffsetDb (0.0f);
        }

    if (current == nullptr)
        return;

    const int numProcessors = (int) processors.size();

    if (! current->vcas.empty())
    {
        std::array<float, maxVcaGroups> levels {};
        const int count = vcaLevels (*current, endBeat, endsOnWrap, playing, levels);

        for (int i = 0; i < count; ++i)
        {
            if (std::abs (levels[(size_t) i]) < 0.001f)
                continue;

            for (int t : current->vcas[(size_t) i].trackIndices)
                if (t >= 0 && t < numProcessors && processors[(size_t) t] != nullptr)
                    processors[(size_t) t]->setVcaOffsetDb (processors[(size_t) t]->getVcaOffsetDb() + levels[(size_t) i]);
        }
    }

    if (! playing)
        return;

    for (const auto& e : current->lanes)
        if (e.trackIndex >= 0 && e.trackIndex < numProcessors && processors[(size_t) e.trackIndex] != nullptr)
            applyLane (e, *processors[(size_t) e.trackIndex], startBeat, endBeat, endsOnWrap);
}

void AutomationPlayback::applyLanesToTrack (const Lookup* lookup, int trackIndex, TrackProcessor& processor, double startBeat,
                                            double endBeat, bool endsOnWrap) noexcept
{
    if (lookup == nullptr)
        return;

    if (! lookup->vcas.empty())
        processor.setVcaOffsetDb (vcaOffsetForTrack (*lookup, trackIndex, endBeat, endsOnWrap, true));

    for (const auto& e : lookup->lanes)
        if (e.trackIndex == trackIndex)
            applyLane (e, processor, startBeat, endBeat, endsOnWrap);
}

void AutomationPlayback::applyLane (const LaneEntry& e, TrackProcessor& p, double startBeat, double endBeat, bool endsOnWrap) noexcept
{
    auto& a = p.getAutomationState();
    const auto scaled = [&e] (float v) { return e.minimum + (e.maximum - e.minimum) * v; };
    const auto atEnd = [&] { return endsOnWrap ? e.getValueBeforeBeat (endBeat) : e.getValueAtBeat (endBeat); };

    switch (e.targetType)
    {
        case (int) model::AutomationTargetType::volume:
            a.volumeStartDb = scaled (e.getValueAtBeat (startBeat));
            a.volumeEndDb = scaled (atEnd());
            a.volumeAutomated = true;
            break;
        case (int) model::AutomationTargetType::pan:
            a.panStart = scaled (e.getValueAtBeat (startBeat));
            a.panEnd = scaled (atEnd());
            a.panAutomated = true;
            break;
        case (int) model::AutomationTargetType::mute:
            a.mute = e.getValueAtBeat (startBeat) >= 0.5f;
            a.muteAutomated = true;
            break;
        case (int) model::AutomationTargetType::pluginParameter:
            p.setPluginParameterRealtime (e.slot, e.parameter, e.getValueAtBeat (startBeat));
            break;
        case (int) model::AutomationTargetType::instrumentParameter:
            p.setInstrumentParameterRealtime (e.parameter, e.getValueAtBeat (startBeat));
            break;
        case (int) model::AutomationTargetType::highPassCutoff:
            a.highPassHz = scaled (e.getValueAtBeat (startBeat));
            a.highPassAutomated = true;
            break;
        case (int) model::AutomationTargetType::lowPassCutoff:
            a.lowPassHz = scaled (e.getValueAtBeat (startBeat));
            a.lowPassAutomated = true;
            break;
        case (int) model::AutomationTargetType::midiController:
            p.injectAutomationCC (juce::jlimit (1, 16, e.slot), e.parameter,
                                  juce::jlimit (0, 127, (int) (e.getValueAtBeat (startBeat) * 127.0f)), 0);
            break;
        default:
            break;
    }
}
} // namespace kavrodaw
