#pragma once

#include "app/UserFileWriter.h"

#include "ai/registry/AITrace.h"

#include <functional>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ui::DebugFormatting
{
/** The trace kind's tag: "[USR]" ... "[END]", "[LOG]" for any other type. */
juce::String tagFor (int type);

/** The five colours of the trace kinds, from the theme's diagnostics colours. */
struct TraceColours
{
    juce::Colour user, context, response, tool, result;
};
TraceColours traceColours();

/** The colour of a trace kind: user, context (requests a shade darker), response,
    tool, result, the final answer in the primary text colour, anything else muted. */
juce::Colour colourFor (int type);

/** The local time of day as "H:MM:SS" (24-hour clock, hours without a leading zero). */
juce::String formatTime (juce::Time time);

/** The console's text of one event: a header line with tag, label and round, then
    the payload after ": " when it is one line of at most 120 characters, else as an
    indented block followed by an empty line. Text is cleaned for display first. */
juce::String formatFull (const ai::AITraceEvent& event);

/** The console's one row for an event: time, tag, label (left out when it repeats
    the payload, as a log line's does) and round, then the payload on the same row with
    its line breaks and runs of blanks folded into single blanks. A label or payload
    longer than `longestConsoleText` characters is cut there and followed by its size,
    so that the row's cost never depends on the event's size. Ends in a line feed. */
juce::String formatConsoleLine (const ai::AITraceEvent& event);

/** The most characters of a label or payload that a console row shows. */
inline constexpr int longestConsoleText = 300;

/** The text folded onto one row and cut to `maxChars` characters; a cut text ends
    in " ... (N chars)" with N its whole length. */
juce::String oneRow (const juce::String& text, int maxChars);

/** A stored token for display: "(none)" when empty, otherwise only that it is set
    and its last 4 characters, as every secret is shown. */
juce::String maskToken (const juce::String& token);

/** The text as the diagnostics export it: every line end as CR LF. */
juce::String toCrLf (const juce::String& text);

/** Writes the text (UTF-8, no byte-order mark, CR LF) into the grant's file (UserFileWriter,
    which asked about a file there); the failure names the file. */
juce::Result writeExport (UserFileWriter::Grant& grant, const juce::String& text);

/** The same into a file never replaced: one there stays, and the failure says so. */
juce::Result writeExport (const juce::File& target, const juce::String& text);

/** The file an export chooser writes for the name chosen: a name typed without a text file's
    extension (".txt", ".log", ".text", ".csv", ".json", in any case) gets ".txt" added, as
    typed ("trace" -> "trace.txt", "trace 1.5" -> "trace 1.5.txt"); one with it is kept. */
juce::File exportedTextFile (const juce::File& chosen);

/** Where the diagnostics tabs reach outside themselves: the system clipboard and a
    save dialog. Tests replace them; system() gives the real ones. */
struct Seams
{
    std::function<void (const juce::String& text)> copyToClipboard;
    /** Offers `suggested` (none: no initial file) under `title`; calls back with the
        grant of the chosen file (UserFileWriter, which asked about a file there), or with
        null when cancelled. */
    std::function<void (const juce::String& title, const juce::File& suggested,
                        std::function<void (UserFileWriter::Grant* grant)> chosen)> chooseExportFile;
    /** Opens an address in the default browser. */
    std::function<void (const juce::String& url)> openUrl;

    static Seams system();
};

/** Takes the text now, asks for a file and writes it there; nothing when cancelled. */
void exportText (const Seams& seams, const juce::String& title, const juce::File& suggested,
                 const juce::String& text, std::function<void (juce::Result)> done = {});

/** "debug-logs.txt" and its kind in the user's desktop folder. */
juce::File desktopFile (const juce::String& name);
} // namespace kavrodaw::ui::DebugFormatting
