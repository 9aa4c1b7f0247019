#pragma once

#include <juce_core/juce_core.h>

/** The text functions that turn one sample model's control values into the prompt
    that model was trained on, from a plain comma list to labelled fields between
    pipes. They keep no state, read only their arguments and never fail: empty
    inputs give a text too. Every text argument is trimmed before use.
*/
namespace kavrodaw::ui::samplegen_prompt
{
juce::String trimExtraNotes (const juce::String& notes);

/** Instrument, timbres, notation, effects, notes (notation before effects), comma separated. */
juce::String buildFoundationPrompt (const juce::String& instrument, const juce::StringArray& timbres,
                                    const juce::StringArray& effects, const juce::StringArray& notation,
                                    const juce::String& extraNotes);

/** "<voice>, chord progression"; empty for an empty voice. */
juce::String buildVocalPrompt (const juce::String& voiceType);

/** The tag text kept whole, then behaviours, reverb, sweep, gate, speed and notes. */
juce::String buildEdmPrompt (const juce::String& tagText, const juce::String& reverb, const juce::String& sweep,
                             const juce::String& gate, const juce::String& speed, const juce::StringArray& behaviours,
                             const juce::String& extraNotes);

/** Mode 0 chords only, 1 chords with melody, anything else melody only; the tremolo
    only when allowed and not "No Tremolo". */
juce::String buildPianoPrompt (const juce::String& pianoType, int modeIndex, const juce::String& chordModifier,
                               const juce::String& melody, const juce::String& reverb, const juce::String& tremolo,
                               bool tremoloAllowed, const juce::String& extraNotes);

juce::String buildStableBeatPrompt (const juce::String& subgenre, const juce::String& energy, const juce::String& extraNotes);

/** The pipe-separated form; "A minor" is written "Am" and "F# major" "F#". */
juce::String buildGlutenPrompt (const juce::String& format, const juce::String& genre, const juce::String& subgenre,
                                const juce::StringArray& instruments, const juce::StringArray& moods,
                                const juce::StringArray& styles, const juce::String& tempoCue, int bpm,
                                const juce::String& key);

juce::String buildSaoInstrumentalPrompt (const juce::String& genre, const juce::StringArray& instruments,
                                         const juce::String& energy, int bpm, const juce::String& key,
                                         const juce::String& extraNotes);
} // namespace kavrodaw::ui::samplegen_prompt
