#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <set>

/** Reading helpers for the model's elements.

    Properties are XML attributes read back as text and converted. A missing
    property gives the caller's default; a number that does not parse or is not
    finite also gives the default, so no NaN or infinity from a file ever
    reaches the model.
*/
namespace kavrodaw::model::values
{
[[nodiscard]] double readDouble (const juce::ValueTree& tree, const juce::Identifier& name, double fallback);
[[nodiscard]] float readFloat (const juce::ValueTree& tree, const juce::Identifier& name, float fallback);
[[nodiscard]] int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int fallback);
[[nodiscard]] juce::int64 readInt64 (const juce::ValueTree& tree, const juce::Identifier& name, juce::int64 fallback);
[[nodiscard]] bool readBool (const juce::ValueTree& tree, const juce::Identifier& name, bool fallback);
[[nodiscard]] juce::String readString (const juce::ValueTree& tree, const juce::Identifier& name, const juce::String& fallback = {});

/** The id text parsed by juce::Uuid; missing gives the null id. */
[[nodiscard]] juce::Uuid readUuid (const juce::ValueTree& tree, const juce::Identifier& name);

/** A colour written by juce::Colour::toString; missing gives fallback. */
[[nodiscard]] juce::Colour readColour (const juce::ValueTree& tree, const juce::Identifier& name, juce::Colour fallback);

/** The id as 32 lower-case hexadecimal digits (the null id as 32 zeros). */
[[nodiscard]] inline juce::String idToString (const juce::Uuid& id) { return id.toString(); }
} // namespace kavrodaw::model::values

namespace kavrodaw::model
{
/** Hands out ids that are unique within one reading pass.

    A reader asks for each id it finds; a missing, null or already seen id is
    replaced by a fresh random one. One registry spans a whole project load, so
    clips, tracks and markers stay unique across their owners.
*/
class IdRegistry final
{
public:
    /** Returns the candidate when it is neither null nor taken, else a fresh id; the result is taken. */
    [[nodiscard]] juce::Uuid claim (const juce::Uuid& candidate);

    [[nodiscard]] bool isTaken (const juce::Uuid& id) const { return taken.count (id) > 0; }

    /** How many ids were replaced so far. */
    [[nodiscard]] int getNumReplaced() const noexcept { return numReplaced; }

private:
    std::set<juce::Uuid> taken;
    int numReplaced = 0;
};
} // namespace kavrodaw::model
