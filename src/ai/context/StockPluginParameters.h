#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::ai
{
/** Adds "parameters" (the stock plug-in's parameter records: id, label, kind,
    range or choices, default, unit, hint) and "parameters_note" to the
    catalogue entry of a described stock plug-in (compressor, EQ, delay, reverb,
    pad sampler, gate, synthesizer); any other key leaves the entry unchanged.
    Any thread.
*/
void appendKavroStockPluginParameters (const juce::String& pluginKey, juce::DynamicObject& entry);
} // namespace kavrodaw::ai
