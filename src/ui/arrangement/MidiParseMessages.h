#pragma once

#include "model/midifile/MidiFileParser.h"

namespace kavrodaw::ui::detail
{
/** A parse report as text: one "Error at byte N: ..." line per error, then one
    "Warning at byte N: ..." line per warning, joined by line feeds.
*/
juce::String formatMidiParseMessages (const model::MidiParseReport& report);
} // namespace kavrodaw::ui::detail
