#include "ui/generation/SampleGenPrompt.h"

namespace kavrodaw::ui::samplegen_prompt
{
namespace
{
    void appendPart (juce::String& prompt, const juce::String& part)
    {
        const auto trimmed = part.trim();
        if (trimmed.isEmpty())
            return;
        if (prompt.isNotEmpty())
            prompt << ", ";
        prompt << trimmed;
    }

    void appendAll (juce::String& prompt, const juce::StringArray& parts)
    {
        for (const auto& part : parts)
            appendPart (prompt, part);
    }

    juce::String joinCommaCsv (const juce::StringArray& list)
    {
        juce::String joined;
        appendAll (joined, list);
        return joined;
    }

    juce::String orDefault (const juce::String& text, const char* fallback)
    {
        return text.isNotEmpty() ? text : juce::String (fallback);
    }

    /** "A minor" -> "Am", "F# major" -> "F#"; anything else as it is. */
    juce::String glutenKey (const juce::String& key)
    {
        const auto trimmed = key.trim();
        if (trimmed.endsWithIgnoreCase (" minor"))
            return trimmed.dropLastCharacters (6).trim() + "m";
        if (trimmed.endsWithIgnoreCase (" major"))
            return trimmed.dropLastCharacters (6).trim();
        return trimmed;
    }
} // namespace

juce::String trimExtraNotes (const juce::String& notes)
{
    return notes.trim();
}

juce::String buildFoundationPrompt (const juce::String& instrument, const juce::StringArray& timbres,
                                    const juce::StringArray& effects, const juce::StringArray& notation,
                                    const juce::String& extraNotes)
{
    juce::String prompt;
    appendPart (prompt, instrument);
    appendAll (prompt, timbres);
    appendAll (prompt, notation);
    appendAll (prompt, effects);
    appendPart (prompt, extraNotes);
    return prompt.trim();
}

juce::String buildVocalPrompt (const juce::String& voiceType)
{
    const auto voice = voiceType.trim();
    return voice.isEmpty() ? juce::String() : voice + ", chord progression";
}

juce::String buildEdmPrompt (const juce::String& tagText, const juce::String& reverb, const juce::String& sweep,
                             const juce::String& gate, const juce::String& speed, const juce::StringArray& behaviours,
                             const juce::String& extraNotes)
{
    auto prompt = tagText.trim();
    appendAll (prompt, behaviours);
    for (const auto* part : { &reverb, &sweep, &gate, &speed, &extraNotes })
        appendPart (prompt, *part);
    return prompt.trim();
}

juce::String buildPianoPrompt (const juce::String& pianoType, int modeIndex, const juce::String& chordModifier,
                               const juce::String& melody, const juce::String& reverb, const juce::String& tremolo,
                               bool tremoloAllowed, const juce::String& extraNotes)
{
    const auto type = pianoType.trim(), chord = chordModifier.trim(), tune = melody.trim(), room = reverb.trim();
    const auto wobble = tremolo.trim(), notes = extraNotes.trim();

    juce::String prompt;
    if (modeIndex == 0)
        prompt << type << ", " << chord << " chord progression, " << room;
    else if (modeIndex == 1)
        prompt << type << ", " << chord << " chord progression with " << tune << ", " << room;
    else
        prompt << type << ", " << tune << ", " << room;

    if (tremoloAllowed && wobble.isNotEmpty() && wobble != "No Tremolo")
        prompt << ", " << wobble;
    if (notes.isNotEmpty())
        prompt << ", " << notes;
    return prompt.trim();
}

juce::String buildStableBeatPrompt (const juce::String& subgenre, const juce::String& energy, const juce::String& extraNotes)
{
    auto prompt = subgenre.trim() + ", " + energy.trim() + " energy drums";
    const auto notes = extraNotes.trim();
    if (notes.isNotEmpty())
        prompt << ". " << notes;
    return prompt.trim();
}

juce::String buildGlutenPrompt (const juce::String& format, const juce::String& genre, const juce::String& subgenre,
                                const juce::StringArray& instruments, const juce::StringArray& moods,
                                const juce::StringArray& styles, const juce::String& tempoCue, int bpm,
                                const juce::String& key)
{
    juce::String prompt;
    prompt << "Format: " << format.trim() << " | Genre: " << genre.trim() << " | Sub-Genre: " << subgenre.trim()
           << " | Instruments: " << orDefault (joinCommaCsv (instruments), "Piano")
           << " | Moods: " << orDefault (joinCommaCsv (moods), "Melancholic")
           << " | Styles: " << orDefault (joinCommaCsv (styles), "Catchy") << " | Tempo: " << tempoCue.trim()
           << " | BPM: " << juce::String (bpm) << " | Key: " << glutenKey (key);
    return prompt;
}

juce::String buildSaoInstrumentalPrompt (const juce::String& genre, const juce::StringArray& instruments,
                                         const juce::String& energy, int bpm, const juce::String& key,
                                         const juce::String& extraNotes)
{
    juce::String prompt;
    prompt << genre.trim() << " instrumental featuring " << orDefault (joinCommaCsv (instruments), "mixed instrumentation")
           << ". " << energy.trim() << " energy. " << juce::String (bpm) << " BPM, " << key.trim() << ".";
    const auto notes = extraNotes.trim();
    if (notes.isNotEmpty())
        prompt << " " << notes;
    return prompt.trim();
}
} // namespace kavrodaw::ui::samplegen_prompt
