#include "youtube/VideoResult.h"

#include <limits>

namespace kavrodaw::youtube
{
int parseIsoDurationSeconds (const juce::String& isoDuration)
{
    const auto at = isoDuration.indexOfIgnoreCase ("PT");
    auto rest = at < 0 ? juce::String() : isoDuration.substring (at + 2);

    // Each unit takes the number before its letter; what follows goes on to the next unit.
    const auto take = [&rest] (juce::juce_wchar unit)
    {
        const auto index = rest.indexOfChar (unit);
        if (index < 0)
            return (juce::int64) 0;
        // Bounded so that the sum below cannot overflow.
        const auto value = juce::jlimit<juce::int64> (-1000000000000, 1000000000000, rest.substring (0, index).getLargeIntValue());
        rest = rest.substring (index + 1);
        return value;
    };
    const auto hours = take ('H');
    const auto minutes = take ('M');
    const auto seconds = take ('S');
    // Absurd figures must not wrap around into a plausible length.
    return (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), hours * 3600 + minutes * 60 + seconds);
}

juce::String parseIsoDuration (const juce::String& isoDuration)
{
    const auto total = parseIsoDurationSeconds (isoDuration);
    if (total < 3600)
        return juce::String::formatted ("%d:%02d", (total % 3600) / 60, total % 60);
    return juce::String::formatted ("%d:%02d:%02d", total / 3600, (total % 3600) / 60, total % 60);
}
} // namespace kavrodaw::youtube
