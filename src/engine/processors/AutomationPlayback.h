#pragma once

#include "model/AutomationTarget.h"
#include "model/EpochReclaimer.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw
{
class TrackProcessor;

/** Turns the project's automation lanes and VCA groups into per-block values on
    the track processors.

    prepare() copies every playable lane and every VCA group into an immutable
    lookup on the message thread and publishes it through the epoch reclaimer;
    process() evaluates the lookup on the audio thread once per block, before the
    tracks run. The lookup holds copies only (points, group levels), never live
    model objects, so removing a lane or a group can never be seen half-way.
*/
class AutomationPlayback final
{
public:
    struct LaneEntry
    {
        int trackIndex = 0;
        int targetType = 0;
        int slot = -1;
        int parameter = -1;
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
        std::vector<model::AutomationPoint> points;

        float getValueAtBeat (double beat) const noexcept;
    };

    struct VCAEntry
    {
        int groupIndex = 0;
        std::vector<int> trackIndices;
        int parentIndex = -1;
        std::vector<model::AutomationPoint> points;
        float minimum = -60.0f, maximum = 12.0f;
        float defaultLevelDb = 0.0f;

        float getRealValueAtBeat (double beat) const noexcept;
    };

    struct Lookup
    {
        std::vector<LaneEntry> lanes;
        std::vector<VCAEntry> vcas;
    };

    static constexpr int maxVcaGroups = 64;

    void prepare (const model::Project& project, const std::vector<std::shared_ptr<TrackProcessor>>& processors);
    void rebuildLookup (const model::Project& project, const std::vector<std::shared_ptr<TrackProcessor>>& processors)
    {
        prepare (project, processors);
    }

    /** Audio thread, inside a read scope. */
    void process (double startBeat, double endBeat, const std::vector<std::shared_ptr<TrackProcessor>>& processors,
                  bool playing) noexcept;

    static void buildEntries (const model::Project&, const std::vector<std::shared_ptr<TrackProcessor>>&, std::vector<LaneEntry>&);
    static void buildVCAEntries (const model::Project&, const std::vector<std::shared_ptr<TrackProcessor>>&, std::vector<VCAEntry>&);

    /** The value of sorted points at a beat, shaped by the curve of the point before it. */
    static float valueAt (const std::vector<model::AutomationPoint>& points, float defaultValue, double beat) noexcept;

    const std::shared_ptr<const Lookup>& getLookup() const noexcept { return lookup.getShared(); }

private:
    model::PublishedPointer<Lookup> lookup;
};
} // namespace kavrodaw
