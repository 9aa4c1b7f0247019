#pragma once

#include "app/NameText.h"

#include "model/AutomationLane.h"

#include <memory>
#include <vector>

namespace kavrodaw::model
{
/** A fader that offsets the level of a set of tracks without carrying audio.

    Message thread only. Membership is recorded on both sides (here and on each
    track); the callers that link or unlink a track update both.
*/
class VCAGroup final
{
public:
    VCAGroup();
    explicit VCAGroup (const juce::String& name);
    ~VCAGroup();

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = NameText::clean (n); }
    [[nodiscard]] juce::Colour getColor() const noexcept { return colour; }
    void setColor (juce::Colour c) noexcept { colour = c; }
    [[nodiscard]] float getFaderDb() const noexcept { return faderDb; }
    void setFaderDb (float db) noexcept { faderDb = db; }
    [[nodiscard]] juce::Uuid getParentVcaId() const noexcept { return parentVcaId; }
    void setParentVcaId (const juce::Uuid& parent) noexcept { parentVcaId = parent; }
    [[nodiscard]] bool hasParent() const noexcept { return ! parentVcaId.isNull(); }

    [[nodiscard]] const std::vector<juce::Uuid>& getLinkedTrackIds() const noexcept { return linkedTrackIds; }
    bool addLinkedTrack (const juce::Uuid& trackId);
    [[nodiscard]] bool hasLinkedTrack (const juce::Uuid& trackId) const;
    bool removeLinkedTrack (const juce::Uuid& trackId);
    void clearLinkedTracks() { linkedTrackIds.clear(); }

    [[nodiscard]] AutomationLane* getVolumeLane() const;
    AutomationLane* getOrCreateVolumeLane();
    [[nodiscard]] std::vector<AutomationLane*> getAllLanes() const;

    /** The target of the fader lane of this group. */
    [[nodiscard]] AutomationTarget makeVolumeLaneTarget() const;

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "VCAGroup" element; a missing or null "id" gives a fresh id and a
        non-finite fader level 0 dB. */
    [[nodiscard]] static std::unique_ptr<VCAGroup> fromValueTree (const juce::ValueTree& tree);

private:
    juce::Uuid id;
    juce::String name { "VCA Group" };
    juce::Colour colour { juce::Colours::orange };
    float faderDb = 0.0f;
    juce::Uuid parentVcaId = juce::Uuid::null();
    std::vector<juce::Uuid> linkedTrackIds;
    std::vector<std::unique_ptr<AutomationLane>> lanes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VCAGroup)
};
} // namespace kavrodaw::model
