#pragma once

#include "model/AutomationTarget.h"
#include "app/EpochReclaimer.h"

#include <juce_core/juce_core.h>

#include <array>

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

    buildLookup() copies every playable lane and every VCA group into an immutable
    lookup on the message thread; the engine publishes it inside the graph
    snapshot whose track order its indices refer to, so lanes can never apply to
    the tracks of another graph. process() evaluates the lookup on the audio
    thread once per block, before the tracks run. The lookup holds copies only
    (points, group levels), never live model objects, so removing a lane or a
    group can never be seen half-way.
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
        /** The value as the playhead nears the beat from before it (a point on the beat not yet reached). */
        float getValueBeforeBeat (double beat) const noexcept;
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
        float getRealValueBeforeBeat (double beat) const noexcept;
    };

    struct Lookup
    {
        std::vector<LaneEntry> lanes;
        std::vector<VCAEntry> vcas;
    };

    static constexpr int maxVcaGroups = 64;

    /** Message thread: the lookup for a graph whose tracks are the processors, in that order. */
    static std::shared_ptr<const Lookup> buildLookup (const model::Project& project,
                                                      const std::vector<std::shared_ptr<TrackProcessor>>& processors);

    /** Message thread: builds the lookup and keeps it as the latest (for views and tests). */
    std::shared_ptr<const Lookup> prepare (const model::Project& project, const std::vector<std::shared_ptr<TrackProcessor>>& processors);

    /** Audio thread, inside a read scope: applies the lookup that was published
        with the processors (null clears every override). endsOnWrap says that the
        playhead jumps to the loop start after endBeat: what lies on the loop end
        is then not played, and values are read as they stand just before it.
    */
    void process (double startBeat, double endBeat, const std::vector<std::shared_ptr<TrackProcessor>>& processors,
                  bool playing, const Lookup* lookup, bool endsOnWrap = false) noexcept;

    /** Audio thread: applies one track's lanes and VCA level again over a part of the
        block (a pass of the loop after a wrap), so that every value follows the
        beats that part plays.
    */
    static void applyLanesToTrack (const Lookup* lookup, int trackIndex, TrackProcessor& processor, double startBeat,
                                   double endBeat, bool endsOnWrap = false) noexcept;

    /** The VCA offset in dB that the groups give one track at a beat (read just before
        it with before set), playing or not, as process() sums it.
    */
    static float vcaOffsetForTrack (const Lookup& lookup, int trackIndex, double beat, bool before, bool playing) noexcept;

    static void buildEntries (const model::Project&, const std::vector<std::shared_ptr<TrackProcessor>>&, std::vector<LaneEntry>&);
    static void buildVCAEntries (const model::Project&, const std::vector<std::shared_ptr<TrackProcessor>>&, std::vector<VCAEntry>&);

    /** The value of sorted points at a beat, shaped by the curve of the point before it. */
    static float valueAt (const std::vector<model::AutomationPoint>& points, float defaultValue, double beat) noexcept;

    /** The value of sorted points as the beat is neared from before it: points on the
        beat itself (within 1e-9) are not yet reached, so a jump there is not heard.
    */
    static float valueBefore (const std::vector<model::AutomationPoint>& points, float defaultValue, double beat) noexcept;

    const std::shared_ptr<const Lookup>& getLookup() const noexcept { return latest; }

private:
    static void applyLane (const LaneEntry& lane, TrackProcessor& processor, double startBeat, double endBeat,
                           bool endsOnWrap) noexcept;
    /** The VCA groups' levels at a beat (the first maxVcaGroups), each with its parent's added. */
    static int vcaLevels (const Lookup& lookup, double beat, bool before, bool playing,
                          std::array<float, maxVcaGroups>& levels) noexcept;

    std::shared_ptr<const Lookup> latest;
};
} // namespace kavrodaw
