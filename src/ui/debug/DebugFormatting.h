#pragma once

#include "ai/registry/AITrace.h"

#include <functional>

#include <juce_core/juce_core.h>

namespace kavrodaw::ui::DebugFormatting
{
/** The trace kind's tag: "[USR]" ... "[END]", "[LOG]" for any other type. */
juce::String tagFor (int type);

/** The local time of day as "H:MM:SS" (24-hour clock, hours without a leading zero). */
juce::String formatTime (juce::Time time);

/** The console's text of one event: a header line with tag, label and round, then
    the payload after ": " when it is one line of at most 120 characters, else as an
    indented block followed by an empty line. Text is cleaned for display first. */
juce::String formatFull (const engine::ai::AITraceEvent& event);

/** A stored token for display: "(none)" when empty; never the whole token: a short
    one only by its length, a longer one by its first and last 8 characters. */
juce::String maskToken (const juce::String& token);

/** The text as the diagnostics export it: every line end as CR LF. */
juce::String toCrLf (const juce::String& text);

/** Writes the text (UTF-8, no byte-order mark, CR LF) through the checked writer. */
juce::Result writeExport (const juce::File& target, const juce::String& text);
} // namespace kavrodaw::ui::DebugFormatting
