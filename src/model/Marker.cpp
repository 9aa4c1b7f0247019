#include "model/Marker.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

namespace kavrodaw::model
{
Marker::Marker (const juce::String& markerName, double position, juce::Colour c)
    : name (NameText::clean (markerName)), positionInBeats (position), colour (c)
{
}

Marker::Marker (const juce::String& markerName, double position, double length, juce::Colour c)
    : name (NameText::clean (markerName)), positionInBeats (position), lengthInBeats (length), colour (c)
{
}

juce::ValueTree Marker::toValueTree() const
{
    juce::ValueTree t (ids::Marker);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::name, name, nullptr);
    t.setProperty (ids::positionInBeats, positionInBeats, nullptr);
    t.setProperty (ids::color, colour.toString(), nullptr);
    if (lengthInBeats > 0.0)
        t.setProperty (ids::lengthInBeats, lengthInBeats, nullptr);
    return t;
}

Marker Marker::fromValueTree (const juce::ValueTree& t)
{
    Marker m (values::readString (t, ids::name, "Untitled Marker"),
              ranges::beats (values::readDouble (t, ids::positionInBeats, 0.0)),
              std::max (0.0, ranges::beats (values::readDouble (t, ids::lengthInBeats, 0.0))),
              values::readColour (t, ids::color, juce::Colour (0xffffff00)));
    m.id = values::readUuid (t, ids::id);
    return m;
}

const std::vector<SectionPreset>& Marker::getDefaultSectionPresets()
{
    static const std::vector<SectionPreset> presets {
        { "Intro", juce::Colour (0xFFFF9F43) },
        { "Verse", juce::Colour (0xFF54A0FF) },
        { "Pre-Chorus", juce::Colour (0xFF5F27CD) },
        { "Chorus", juce::Colour (0xFFEE5A24) },
        { "Bridge", juce::Colour (0xFF10AC84) },
        { "Outro", juce::Colour (0xFFC44569) },
        { "Drop", juce::Colour (0xFFE55039) },
        { "Breakdown", juce::Colour (0xFF0ABDE3) },
        { "Build-Up", juce::Colour (0xFFF368E0) },
        { "Hook", juce::Colour (0xFFFF6B6B) },
        { "Interlude", juce::Colour (0xFF48DBFB) },
        { "Solo", juce::Colour (0xFFFECA57) },
        { "Coda", juce::Colour (0xFF6C5CE7) }
    };
    return presets;
}
} // namespace kavrodaw::model
