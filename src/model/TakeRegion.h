#pragma once

#include "model/AudioClipData.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"

#include <variant>
#include <vector>

namespace kavrodaw::model
{
/** One recorded take: audio or MIDI content with rating, colour and mute. */
struct Take
{
    juce::Uuid id;
    std::variant<AudioClipData, MidiClipData> data;
    juce::Time recordedAt { 0 };
    int rating = 0;
    juce::Colour color { juce::Colours::transparentBlack };
    bool muted = false;

    [[nodiscard]] ClipType getClipType() const noexcept
    {
        return std::holds_alternative<MidiClipData> (data) ? ClipType::midi : ClipType::audio;
    }

    bool operator== (const Take&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "Take" element; the rating is clamped to 0..5. */
    [[nodiscard]] static Take fromValueTree (const juce::ValueTree& tree);
};

/** One interval of the comp: from startBeat up to endBeat the take at takeIndex sounds. */
struct CompSegment
{
    int takeIndex = 0;
    double startBeat = 0.0;
    double endBeat = 0.0;

    bool operator== (const CompSegment&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static CompSegment fromValueTree (const juce::ValueTree& tree);
};

/** A stretch of a track's timeline with several takes and the comp choosing among them.

    Message thread only. addTake, selectWholeTake and initDefaultComp make the comp
    one segment over the whole region; splitComp and removeTake keep it ordered,
    non-overlapping and inside the region.
*/
class TakeRegion final
{
public:
    TakeRegion();
    TakeRegion (double position, double length, ClipType type);

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] double getPositionBeat() const noexcept { return positionBeat; }
    void setPositionBeat (double b) noexcept { positionBeat = b; }
    [[nodiscard]] double getLengthBeats() const noexcept { return lengthBeats; }
    void setLengthBeats (double l) noexcept { lengthBeats = l; }

    [[nodiscard]] int getNumTakes() const noexcept { return (int) takes.size(); }
    [[nodiscard]] Take* getTake (int index) noexcept;
    [[nodiscard]] const Take* getTake (int index) const noexcept;

    int addTake (Take take);
    bool removeTake (int index);
    void initDefaultComp();
    void selectWholeTake (int index);
    void splitComp (double start, double end, int takeIndex);
    [[nodiscard]] int getActiveTakeIndexAt (double beat) const noexcept;
    [[nodiscard]] const std::vector<CompSegment>& getCompSegments() const noexcept { return compSegments; }
    void setCompSegments (const std::vector<CompSegment>& segments) { compSegments = segments; }
    void mergeAdjacentSegments();
    void reassignSegmentsAfterRemoval (int removedIndex);

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static TakeRegion fromValueTree (const juce::ValueTree& tree);

    bool operator== (const TakeRegion&) const = default;

private:
    juce::Uuid id;
    double positionBeat = 0.0;
    double lengthBeats = 4.0;
    std::vector<Take> takes;
    std::vector<CompSegment> compSegments;
};
} // namespace kavrodaw::model
