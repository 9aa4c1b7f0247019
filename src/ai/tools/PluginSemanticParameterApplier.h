#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::ai
{
/** Sets parameters of a plug-in instance from a JSON object of names and values
    as a language model writes them: exact ids ("threshold_db"), aliases
    ("threshold", "attack", "mix"), values with units ("120 ms", "-12 dB"), words
    ("fast"), ratios as texts ("4:1"), and names of outside plug-ins' parameters,
    which are set through their own text conversion.

    A key that is a parameter's identifier or its name (in any case) names it
    directly; other keys go through the aliases. Each entry sets at most one
    parameter (setValueNotifyingHost); entries that find no parameter, carry a value of another kind or a number that is not
    finite, or convert outside 0..1, are skipped, as is a text that is neither a
    number nor one of the parameter's own value texts, each taken whole: a number
    alone or in the parameter's unit ("-6 dB"), a number to one ("4:1") for a ratio,
    a word the parameter shows; never the number a longer text starts with. The
    plug-in name only serves to
    recognise FabFilter plug-ins. Returns the number of entries that set a
    parameter; anything but an object gives 0. Message thread, on an instance no
    other thread uses.
*/
/** What a call set and what it could not: the entries that named no parameter of
    the plug-in, those whose value did not convert (a text as "<key> (\"<text>\" is
    neither a number nor one of the values of <parameter>)"), those set to the nearest end of
    their parameter's range because the number asked for lay outside it (each as
    "<key>: <asked> is outside <low> to <high>, set to <value>"), and those whose number
    lay inside the range but which hold another value (a step, a rounding conversion),
    each as "<key>: <asked> is not a value it takes, set to <value>". */
struct SemanticParameterReport
{
    juce::StringArray unknownNames;
    juce::StringArray refusedValues;
    juce::StringArray clampedValues;
    juce::StringArray takenValues;
};

int applySemanticPluginParameters (juce::AudioPluginInstance& instance, const juce::String& pluginName,
                                   const juce::var& parameters, SemanticParameterReport* report = nullptr);

/** The keys of the object that name no parameter of the instance, as the report of
    applySemanticPluginParameters lists them, found without setting anything. */
juce::StringArray unknownParameterNames (juce::AudioPluginInstance& instance, const juce::String& pluginName,
                                         const juce::var& parameters);

/** The unit a parameter's values are in: its label, or for an LV2 port the unit its
    plug-in's data declares (the hosting framework shows none); empty when neither says. */
juce::String parameterUnit (juce::AudioPluginInstance& instance, juce::AudioProcessorParameter& parameter);

/** The identifier a caller may name a parameter by: a hosted parameter's own id, an
    LV2 port's symbol without its "sym:" prefix; empty when it has none. */
juce::String parameterIdentifier (juce::AudioProcessorParameter& parameter);

/** Appends the text unless it is empty or already listed (case counts). */
void addUniqueCandidate (juce::StringArray& list, const juce::String& text);
} // namespace kavrodaw::ai
