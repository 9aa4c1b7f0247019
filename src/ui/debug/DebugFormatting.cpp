#include "ui/debug/DebugFormatting.h"

#include "app/AtomicFileWriter.h"
#include "app/MarkdownStripper.h"
#include "app/SecretStore.h"
#include "ui/Theme.h"
#include "ui/TypedFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

namespace kavrodaw::ui::DebugFormatting
{
namespace
{
constexpr int longestInlinePayload = 120;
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
        case ai::AITraceEvent::userPrompt:     return "[USR]";
        case ai::AITraceEvent::sessionContext: return "[CTX]";
        case ai::AITraceEvent::llmRequest:     return "[REQ]";
        case ai::AITraceEvent::llmResponse:    return "[RSP]";
        case ai::AITraceEvent::toolCall:       return "[TUL]";
        case ai::AITraceEvent::toolResult:     return "[RES]";
        case ai::AITraceEvent::finalResponse:  return "[END]";
        default:                                       return "[LOG]";
    }
}

TraceColours traceColours()
{
    const auto& theme = getTheme();
    return { theme.debugBlue, theme.debugCyan, theme.debugGreen, theme.debugOrange, theme.vividPurple };
}

juce::Colour colourFor (int type)
{
    const auto colours = traceColours();
    switch (type)
    {
        case ai::AITraceEvent::userPrompt:     return colours.user;
        case ai::AITraceEvent::sessionContext: return colours.context;
        case ai::AITraceEvent::llmRequest:     return colours.context.darker (0.1f);
        case ai::AITraceEvent::llmResponse:    return colours.response;
        case ai::AITraceEvent::toolCall:       return colours.tool;
        case ai::AITraceEvent::toolResult:     return colours.result;
        case ai::AITraceEvent::finalResponse:  return getTheme().textPrimary;
        default:                                       return getTheme().textMuted;
    }
}

juce::String formatTime (juce::Time time)
{
    return time.toString (false, true, true, true);
}

juce::String formatFull (const ai::AITraceEvent& event)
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

juce::String oneRow (const juce::String& text, int maxChars)
{
    // Walks at most maxChars characters of the text, then only counts the rest.
    juce::String row;
    row.preallocateBytes ((size_t) juce::jmin (maxChars, 4096) + 32);
    auto p = text.getCharPointer();
    int taken = 0;
    bool blankPending = false;
    while (! p.isEmpty() && taken < maxChars)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isWhitespace (c) || c < 0x20)
        {
            blankPending = row.isNotEmpty();
            ++taken;
            continue;
        }
        if (blankPending)
            row << ' ';
        blankPending = false;
        row += c;
        ++taken;
    }
    if (p.isEmpty())
        return row;
    // A text that was cut before it was stored already names its whole size.
    auto whole = juce::String (taken + (int) p.length());
    if (text.endsWith (" chars)"))
    {
        const auto note = text.fromLastOccurrenceOf (" ... (", false, false).upToFirstOccurrenceOf (" chars)", false, false);
        if (note.isNotEmpty() && note.containsOnly ("0123456789"))
            whole = note;
    }
    return row + " ... (" + whole + " chars)";
}

juce::String formatConsoleLine (const ai::AITraceEvent& event)
{
    juce::String line;
    line.preallocateBytes (2 * (size_t) longestConsoleText + 96);
    line << "[" << formatTime (event.timestamp) << "] " << tagFor (event.type);
    const auto labelRepeatsPayload = event.label == event.payload;
    if (event.label.isNotEmpty() && ! labelRepeatsPayload)
        line << " " << oneRow (event.label, longestConsoleText);
    if (event.round > 0)
        line << " (round " << event.round << ")";
    if (event.payload.isNotEmpty())
        line << (labelRepeatsPayload ? " " : ": ") << oneRow (event.payload, longestConsoleText);
    return line + "\n";
}

juce::String maskToken (const juce::String& token)
{
    return token.isEmpty() ? juce::String ("(none)") : SecretStore::mask (token);
}

juce::String toCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
}

juce::Result writeExport (UserFileWriter::Grant& grant, const juce::String& text)
{
    if (! grant.isGranted())
        return juce::Result::fail (grant.getReason());
    return grant.writeText (grant.getFiles().getFirst(), toCrLf (text));
}

juce::Result writeExport (const juce::File& target, const juce::String& text)
{
    auto grant = UserFileWriter::open ({ { target } }, nullptr);
    return writeExport (grant, text);
}

juce::File exportedTextFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return chosen;
    for (const auto* extension : { ".txt", ".log", ".text", ".csv", ".json" })
        if (chosen.getFileName().endsWithIgnoreCase (extension) && chosen.getFileName().length() > (int) std::strlen (extension))
            return chosen;
    return chosen.getSiblingFile (chosen.getFileName() + ".txt");
}

Seams Seams::system()
{
    Seams seams;
    seams.copyToClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    seams.chooseExportFile = [] (const juce::String& title, const juce::File& suggested,
                                 std::function<void (UserFileWriter::Grant*)> chosen)
    {
        // The program's save chooser, asking about a file that is there, once the click that asked has finished.
        juce::MessageManager::callAsync ([title, suggested, chosen]
        {
            UserFileWriter::Grant grant;
            chosen (chooseFileToWrite (title, suggested, "*.txt", &exportedTextFile, grant) ? &grant : nullptr);
        });
    };
    seams.openUrl = [] (const juce::String& url) { juce::URL (url).launchInDefaultBrowser(); };
    return seams;
}

void exportText (const Seams& seams, const juce::String& title, const juce::File& suggested,
                 const juce::String& text, std::function<void (juce::Result)> done)
{
    if (seams.chooseExportFile == nullptr)
        return;
    seams.chooseExportFile (title, suggested, [text, done] (UserFileWriter::Grant* grant)
    {
        if (grant == nullptr)
            return;
        const auto result = writeExport (*grant, text);
        if (done != nullptr)
            done (result);
    });
}

juce::File desktopFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (name);
}
} // namespace kavrodaw::ui::DebugFormatting
