#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** What a name (of a track, bus, marker, clip or group) may hold.

    A name is one line of visible text: a tab, line feed, vertical tab, form
    feed or carriage return becomes a space, and every other control
    character (C0, DEL, C1) is dropped. A surrogate half, U+FFFE, U+FFFF or
    anything past U+10FFFF, which no project file can carry, becomes U+FFFD.
    Everything else is kept as it is, so a clean name reads back from a saved
    project exactly as it was stored.
*/
class NameText final
{
public:
    /** The name as it is stored; the same string when it was clean already. */
    [[nodiscard]] static juce::String clean (const juce::String& name);

    /** True when clean() would change nothing. */
    [[nodiscard]] static bool isClean (const juce::String& name) noexcept;

private:
    NameText() = delete;
};
} // namespace kavrodaw
