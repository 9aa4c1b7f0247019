#include "ui/debug/DebugEventStores.h"

namespace kavrodaw::ui
{
ai::AITraceEvent makeLogLineEvent (const juce::String& line)
{
    // The store keeps its newest 2000 lines: one whole request body logged in a line
    // would otherwise be kept, and walked by every view, for as long as it stays.
    const auto kept = line.length() <= longestStoredLogLine
                          ? line
                          : line.substring (0, longestStoredLogLine) + " ... (" + juce::String (line.length()) + " chars)";
    ai::AITraceEvent event;
    event.type = ai::AITraceEvent::logLine;
    event.label = kept;
    event.payload = kept;
    event.isError = false;
    event.round = 0;
    event.timestamp = juce::Time::getCurrentTime();
    return event;
}
} // namespace kavrodaw::ui
