#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::cloud
{
/** The member's text form when it is present (neither void nor undefined) and
    not empty; otherwise false and out unchanged.
*/
bool fieldStr (const juce::var& object, const juce::Identifier& name, juce::String& out);

/** Accepts or refuses a loop plan and logs why: version 1, 8 or 16 bars, a
    key, scale and genre, and at least one track, each with a known role and the
    plan's key (exactly) and scale (ignoring case). An unknown register or
    rhythm role only warns. Stateless; any thread.
*/
class LoopPlanParser final
{
public:
    /** Largest plan text read. */
    static constexpr juce::int64 maxPlanBytes = 4 * 1024 * 1024;

    static bool isKnownRole (const juce::String& role);

    static bool validateTrack (const juce::var& track, const juce::String& planKey, const juce::String& planScale, int index);

    /** The plan object, unchanged, when every rule holds. */
    static std::optional<juce::var> parse (const juce::String& text);

private:
    LoopPlanParser() = delete;
};
} // namespace kavrodaw::cloud
