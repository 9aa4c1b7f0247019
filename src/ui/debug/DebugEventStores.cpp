#include "ui/debug/DebugEventStores.h"

namespace kavrodaw::ui
{
ai::AITraceEvent makeLogLineEvent (const juce::String& line)
{
    ai::AITraceEvent event;
    event.type = ai::AITraceEvent::logLine;
    event.label = line;
    event.payload = line;
    event.isError = false;
    event.round = 0;
    event.timestamp = juce::Time::getCurrentTime();
    return event;
}
} // namespace kavrodaw::ui
