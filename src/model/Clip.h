#pragma once

#include "app/NameText.h"

#include "model/AudioClipData.h"
#include "model/MidiClipData.h"
#include "model/TimeRange.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <variant>

namespace kavrodaw::model
{
class IdRegistry;

/** Which content a clip holds; stored as its number. */
enum class ClipType : int
{
    audio = 0,
    midi = 1
};

/** One region of a track's timeline holding either audio or MIDI content.

    Message thread only. Copying a clip copies its id. Written as a "Clip" element
    with a "Range" child and one data child; a clip read back from its own element
    is equal to it. Reading gives a clip whose id is missing, null or already
    taken a fresh id.
*/
class Clip final
{
public:
    Clip();
    Clip (const juce::String& name, ClipType type, const TimeRange& range);

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = NameText::clean (n); }
    [[nodiscard]] const TimeRange& getRange() const noexcept { return range; }
    void setRange (const TimeRange& r) noexcept { range = r; }
    [[nodiscard]] bool isMuted() const noexcept { return muted; }
    void setMuted (bool m) noexcept { muted = m; }
    [[nodiscard]] juce::Colour getColor() const noexcept { return color; }
    void setColor (juce::Colour c) noexcept { color = c; }

    [[nodiscard]] ClipType getClipType() const noexcept;
    [[nodiscard]] bool isAudio() const noexcept { return getClipType() == ClipType::audio; }
    [[nodiscard]] bool isMidi() const noexcept { return getClipType() == ClipType::midi; }

    [[nodiscard]] AudioClipData* getAudioData() noexcept { return std::get_if<AudioClipData> (&data); }
    [[nodiscard]] const AudioClipData* getAudioData() const noexcept { return std::get_if<AudioClipData> (&data); }
    [[nodiscard]] MidiClipData* getMidiData() noexcept { return std::get_if<MidiClipData> (&data); }
    [[nodiscard]] const MidiClipData* getMidiData() const noexcept { return std::get_if<MidiClipData> (&data); }

    void setAudioData (const AudioClipData& audio);
    void setMidiData (const MidiClipData& midi);
    AudioClipData& getOrCreateAudioData();
    MidiClipData& getOrCreateMidiData();

    [[nodiscard]] const std::optional<juce::Uuid>& getTakeRegionId() const noexcept { return takeRegionId; }
    void setTakeRegionId (const std::optional<juce::Uuid>& regionId) { takeRegionId = regionId; }
    [[nodiscard]] int getTakeIndex() const noexcept { return takeIndex; }
    void setTakeIndex (int index) noexcept { takeIndex = index; }

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "Clip" element; ids missing, null or already in the registry are replaced. */
    [[nodiscard]] static Clip fromValueTree (const juce::ValueTree& tree, IdRegistry& ids);
    [[nodiscard]] static Clip fromValueTree (const juce::ValueTree& tree);

    bool operator== (const Clip&) const = default;

private:
    juce::Uuid id;
    juce::String name { "Untitled Clip" };
    TimeRange range;
    bool muted = false;
    juce::Colour color { juce::Colours::cornflowerblue };
    std::variant<AudioClipData, MidiClipData> data;
    std::optional<juce::Uuid> takeRegionId;
    int takeIndex = -1;
};
} // namespace kavrodaw::model
