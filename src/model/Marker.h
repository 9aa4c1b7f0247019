#pragma once

#include "app/NameText.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kavrodaw::model
{
/** A name and colour offered when creating a section. */
struct SectionPreset
{
    juce::String name;
    juce::Colour colour;
};

/** A named, coloured timeline position in beats; with a length above 0 it is a section. */
class Marker final
{
public:
    Marker (const juce::String& name, double positionInBeats, juce::Colour colour);
    Marker (const juce::String& name, double positionInBeats, double lengthInBeats, juce::Colour colour);

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    void setId (const juce::Uuid& newId) noexcept { id = newId; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = NameText::clean (n); }
    [[nodiscard]] double getPositionInBeats() const noexcept { return positionInBeats; }
    void setPositionInBeats (double p) noexcept { positionInBeats = p; }
    [[nodiscard]] double getLengthInBeats() const noexcept { return lengthInBeats; }
    void setLengthInBeats (double l) noexcept { lengthInBeats = l; }
    [[nodiscard]] juce::Colour getColour() const noexcept { return colour; }
    void setColour (juce::Colour c) noexcept { colour = c; }

    [[nodiscard]] bool isSection() const noexcept { return lengthInBeats > 0.0; }
    [[nodiscard]] double getEndInBeats() const noexcept { return positionInBeats + lengthInBeats; }

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "Marker" element; a non-finite position becomes 0 and a negative or
        non-finite length 0. The id is taken as found (the lane repairs ids). */
    [[nodiscard]] static Marker fromValueTree (const juce::ValueTree& tree);

    /** The section presets, built once and kept for the life of the program. */
    [[nodiscard]] static const std::vector<SectionPreset>& getDefaultSectionPresets();

    bool operator== (const Marker&) const = default;

private:
    juce::Uuid id = juce::Uuid::null();
    juce::String name;
    double positionInBeats = 0.0;
    double lengthInBeats = 0.0;
    juce::Colour colour;
};
} // namespace kavrodaw::model
