#include "ui/debug/DebugFormatting.h"

#include "app/AtomicFileWriter.h"
#include "app/MarkdownStripper.h"

namespace kavrodaw::ui::DebugFormatting
{
namespace
{
constexpr int longestInlinePayload = 120;
constexpr int maskedEnds = 8;
// The store keeps a payload whole; the console shows at most this much of it, so one
// huge payload cannot stall a replay of the whole store.
constexpr int longestShownPayload = 16384;

juce::String cleanPayload (const juce::String& payload)
{
    if (payload.length() <= longestShownPayload)
        return MarkdownStripper::sanitizeForDisplay (payload);
    return MarkdownStripper::sanitizeForDisplay (payload.substring (0, longestShownPayload))
         + "\n... (" + juce::String (payload.length() - longestShownPayload) + " more characters)";
}
} // namespace

juce::String tagFor (int type)
{
    switch (type)
    {
        case engine::ai::AITraceEvent::userPrompt:     return "[USR]";
        case engine::ai::AITraceEvent::sessionContext: return "[CTX]";
        case engine::ai::AITraceEvent::llmRequest:     return "[REQ]";
        case engine::ai::AITraceEvent::llmResponse:    return "[RSP]";
        case engine::ai::AITraceEvent::toolCall:       return "[TUL]";
        case engine::ai::AITraceEvent::toolResult:     return "[RES]";
        case engine::ai::AITraceEvent::finalResponse:  return "[END]";
        default:                                       return "[LOG]";
    }
}

juce::String formatTime (juce::Time time)
{
    return time.toString (false, true, true, true);
}

juce::String formatFull (const engine::ai::AITraceEvent& event)
{
    auto header = "[" + formatTime (event.timestamp) + "] " + tagFor (event.type);
    const auto label = MarkdownStripper::sanitizeForDisplay (event.label);
    if (label.isNotEmpty())
        header << " " << label;
    if (event.round > 0)
        header << " (round " << event.round << ")";

    if (event.payload.isEmpty())
        return header + "\n";

    const auto payload = cleanPayload (event.payload);
    if (! payload.containsChar ('\n') && ! payload.containsChar ('\r') && payload.length() <= longestInlinePayload)
        return header + ": " + payload + "\n";

    juce::String text;
    text.preallocateBytes ((size_t) payload.getNumBytesAsUTF8() + (size_t) header.length() + 64);
    text << header << "\n";
    juce::StringArray lines;
    lines.addLines (payload);
    for (const auto& line : lines)
        text << "  " << line << "\n";
    text << "\n";
    return text;
}

juce::String maskToken (const juce::String& token)
{
    if (token.isEmpty())
        return "(none)";
    if (token.length() <= 2 * maskedEnds)
        return "(hidden, " + juce::String (token.length()) + " chars)";
    return token.substring (0, maskedEnds) + "..." + token.substring (token.length() - maskedEnds);
}

juce::String toCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
}

juce::Result writeExport (const juce::File& target, const juce::String& text)
{
    return AtomicFileWriter::writeText (target, toCrLf (text));
}
} // namespace kavrodaw::ui::DebugFormatting
