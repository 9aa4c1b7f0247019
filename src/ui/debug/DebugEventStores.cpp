#include "ui/debug/DebugEventStores.h"

namespace kavrodaw::ui
{
engine::ai::AITraceEvent makeLogLineEvent (const juce::String& line)
{
    engine::ai::AITraceEvent event;
    event.type = engine::ai::AITraceEvent::logLine;
    event.label = line;
    event.payload = line;
    event.isError = false;
    event.round = 0;
    event.timestamp = juce::Time::getCurrentTime();
    return event;
}
} // namespace kavrodaw::ui
