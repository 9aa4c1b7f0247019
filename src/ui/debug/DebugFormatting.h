#pragma once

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

/** A stored token for display: "(none)" when empty, otherwise only that it is set
    and its last 4 characters, as every secret is shown. */
juce::String maskToken (const juce::String& token);

/** The text as the diagnostics export it: every line end as CR LF. */
juce::String toCrLf (const juce::String& text);

/** Writes the text (UTF-8, no byte-order mark, CR LF) through the checked writer. */
juce::Result writeExport (const juce::File& target, const juce::String& text);

/** Where the diagnostics tabs reach outside themselves: the system clipboard and a
    save dialog. Tests replace them; system() gives the real ones. */
struct Seams
{
    std::function<void (const juce::String& text)> copyToClipboard;
    /** Offers `suggested` (none: no initial file) under `title`; calls back with the
        chosen file, or with none when cancelled. */
    std::function<void (const juce::String& title, const juce::File& suggested,
                        std::function<void (const juce::File&)> chosen)> chooseExportFile;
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
