#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::ai
{
/** Sets parameters of a plug-in instance from a JSON object of names and values
    as a language model writes them: exact ids ("threshold_db"), aliases
    ("threshold", "attack", "mix"), values with units ("120 ms", "-12 dB"), words
    ("fast"), ratios as texts ("4:1"), and names of outside plug-ins' parameters,
    which are set through their own text conversion.

    Each entry sets at most one parameter (setValueNotifyingHost); entries that
    find no parameter, carry a value of another kind or a number that is not
    finite, or convert outside 0..1, are skipped. The plug-in name only serves to
    recognise FabFilter plug-ins. Returns the number of entries that set a
    parameter; anything but an object gives 0. Message thread, on an instance no
    other thread uses.
*/
int applySemanticPluginParameters (juce::AudioPluginInstance& instance, const juce::String& pluginName,
                                   const juce::var& parameters);

/** Appends the text unless it is empty or already listed (case counts). */
void addUniqueCandidate (juce::StringArray& list, const juce::String& text);
} // namespace kavrodaw::ai
