#pragma once

#include "app/NameText.h"

#include "model/Marker.h"
#include "model/TimeRange.h"

#include <memory>
#include <vector>

namespace kavrodaw::model
{
class IdRegistry;

/** The project's marker lane: markers and sections sorted by position.

    Message thread only. Every add and move re-sorts (not stably). Reading keeps
    the document order and gives every marker whose id is missing, null or
    repeated a fresh id.
*/
class MarkerTrack final
{
public:
    MarkerTrack();
    explicit MarkerTrack (const juce::String& name);

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = NameText::clean (n); }
    [[nodiscard]] bool isVisible() const noexcept { return visible; }
    void setVisible (bool v) noexcept { visible = v; }

    Marker* addMarker (const juce::String& name, double position, juce::Colour colour);
    Marker* addSection (const juce::String& name, double start, double length, juce::Colour colour);
    /** Adds the element's marker with the element's id; one without an id, or with an id
        the lane already holds, gets a fresh one. Null for an invalid element. */
    Marker* addMarkerFromTree (const juce::ValueTree& tree);
    bool removeMarker (juce::Uuid id);
    bool removeMarker (int index);
    [[nodiscard]] int findMarkerIndex (juce::Uuid id) const;
    [[nodiscard]] Marker* getMarker (juce::Uuid id) const;
    [[nodiscard]] Marker* getMarker (int index) const;
    [[nodiscard]] Marker* getMarkerAt (double position, double tolerance) const;
    [[nodiscard]] int findMarkerIndexAt (double position, double tolerance) const;
    [[nodiscard]] Marker* getSectionAt (double beat) const;
    [[nodiscard]] std::vector<Marker*> getMarkersInRange (const TimeRange& range) const;
    [[nodiscard]] std::vector<Marker*> getSectionsInRange (double start, double end) const;
    [[nodiscard]] std::vector<Marker*> getSections() const;
    [[nodiscard]] const std::vector<std::unique_ptr<Marker>>& getMarkers() const noexcept { return markers; }
    [[nodiscard]] int getNumMarkers() const noexcept { return (int) markers.size(); }
    bool moveMarker (juce::Uuid id, double newPosition);
    bool moveMarker (int index, double newPosition);
    bool resizeMarker (juce::Uuid id, double newLength);
    bool renameMarker (juce::Uuid id, const juce::String& newName);
    bool renameMarker (int index, const juce::String& newName);
    bool setMarkerColor (juce::Uuid id, juce::Colour colour);
    bool setMarkerColor (int index, juce::Colour colour);
    bool reorderMarkers (const std::vector<juce::Uuid>& ids);
    void sortMarkers();

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static std::unique_ptr<MarkerTrack> fromValueTree (const juce::ValueTree& tree, IdRegistry& ids);
    [[nodiscard]] static std::unique_ptr<MarkerTrack> fromValueTree (const juce::ValueTree& tree);

private:
    juce::Uuid id;
    juce::String name { "Markers" };
    bool visible = true;
    std::vector<std::unique_ptr<Marker>> markers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerTrack)
};
} // namespace kavrodaw::model
