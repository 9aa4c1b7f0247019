#include "generation/PromptEnhancer.h"

#include "app/Logger.h"

#include <initializer_list>

namespace kavrodaw::generation
{
namespace
{
    juce::String lines (std::initializer_list<const char*> body)
    {
        juce::String text;
        for (const auto* line : body)
            text << line << "\n";
        return text;
    }

    juce::String stableBeatBody()
    {
        return lines ({ "stablebeat: Trap/R&B drum loops. Descriptive prose for rhythm: mention kicks, snares, hi-hats, 808s, "
                        "swing, energy. Subgenre and BPM come from UI; reinforce groove in text.",
                        "Example: dark trap 808 beat, heavy kicks, rolling hi-hats, 140 BPM" });
    }

    juce::String glutenBody()
    {
        return lines ({ "gluten-v1: Pipe-separated labeled fields. Use exact keys and pipe separators.",
                        "Format: Solo | Full | Loop",
                        "Genre: Trap | Hip-Hop | Pop",
                        "Sub-Genre: Melodic Trap | Wavy Trap | Dark Trap | Boom Bap | Ambient | Electropop",
                        "Instruments: comma list (Piano, Synth Pad, 808, ...)",
                        "Moods: comma list",
                        "Styles: comma list",
                        "Tempo: Slow | Medium | Fast",
                        "BPM: integer",
                        "Key: like Dm, F# major",
                        "Example:",
                        "Format: Solo | Genre: Trap | Sub-Genre: Melodic Trap | Instruments: Piano, Synth Pad | Moods: "
                        "Melancholic | Styles: Catchy | Tempo: Medium | BPM: 135 | Key: Dm" });
    }

    juce::String saoInstrBody()
    {
        return lines ({ "sao-instrumental: Indie/rock/lofi/jazz/classical instrumental prose. Describe genre, band-style "
                        "arrangement, featured instruments, energy, space, and motion. Natural sentences; no pipe or comma "
                        "tag schema.",
                        "Example: Indie rock band with bright electric rhythm guitars, live drums, analog bass, wide room "
                        "reverb, mid-tempo driving groove in D major" });
    }

    juce::String bodyFor (const juce::String& key)
    {
        if (key == "foundation-1")
            return lines ({ "foundation-1: Fine-tuned instrument loops. Prompt is comma-separated layers: Instrument (family "
                            "style), Timbral tags, notation behavior, FX. Worker appends key, bars count, BPM. Use exact "
                            "spellings.",
                            "Examples:",
                            "Bass, FM Bass, Medium Delay, Medium Reverb, Triplets, Warm, Wide, 8 bars",
                            "Synth Lead, Bright, Arp, Medium Reverb, Plate Reverb, dance chord progression",
                            "Instrument pool (match UI): Synth Lead, Pluck, Pad, Supersaw, FM Synth, Wavetable Synth, "
                            "Atmosphere, Texture, Grand Piano, Digital Piano, Rhodes Piano, Felt Piano, Wurlitzer Piano, "
                            "Clavinet, Hammond Organ, Church Organ, Harpsichord, FM Bass, Sub Bass, Electric Bass, Violin, "
                            "Cello, Bell, Marimba, Flute, Trumpet, Choir, Harp, Electric Guitar, Acoustic Guitar, Analog "
                            "Bass, Synth Bass, Pad, Ensemble, Saxophone, Piano, Organ, Steel Drums, ... (use SampleGen "
                            "instrument list)",
                            "Timbre pool includes: Warm, Wide, Bright, Thick, Airy, Rich, Gritty, Clean, Crisp, Deep, Retro, "
                            "Metallic, Silky, Air, 303, Dubstep, Acid, Supersaw, Ensemble, ...",
                            "FX pool: Low/Medium/High Reverb, Plate Reverb, Delay tiers, Distortion tiers, Phaser tiers, "
                            "Bitcrush, Ping Pong/Stereo/Cross/Mono Delay.",
                            "Notation pool includes: chord progression, dance chord progression, melody, top melody, arp, "
                            "bassline, triplets, off beat, strummed, simple, complex, catchy, epic, rising, falling, "
                            "bounce, rolling, sustained, choppy, slow/medium/fast speed." });
        if (key == "vocal-textures")
            return lines ({ "vocal-textures: Trained on three voice-type prefixes plus the literal phrase \"chord "
                            "progression\". Output format EXACTLY:",
                            "<Male Vocal Texture|Female Vocal Texture|Ensemble Vocal Texture>, chord progression",
                            "Do not add timbre, FX, or extra adjectives. Key/bars/BPM are appended by the worker.",
                            "Examples:",
                            "Male Vocal Texture, chord progression",
                            "Female Vocal Texture, chord progression",
                            "Ensemble Vocal Texture, chord progression" });
        if (key == "edm-elements")
            return lines ({ "edm-elements: Comma-separated tag soup then behavior, then optional lowercase \"small|medium|high "
                            "reverb\", \"with rising low-pass\", \"with falling high-cut\", gate phrases like \"with "
                            "quarter-beat gate\", speed words Slow/Medium/Fast Speed. Sound presets are fixed tag sets such "
                            "as Pluck, Sine, Bright, Clean, Bell (Bell Plucks) or Lead, Saw, Synth, Warm, Supersaw "
                            "(supersaw leads). Match training lowercase for reverb/sweeps/gates.",
                            "Examples:",
                            "Lead, Saw, Synth, Warm, Supersaw, Epic, medium reverb, with rising low-pass, Medium Speed",
                            "Pluck, Sine, Bright, Clean, Bell, strummed chord progression, small reverb, Fast Speed" });
        if (key == "infinite-pianos")
            return lines ({ "infinite-pianos: Pattern: <Soft E. Piano|Medium E. Piano|Grand Piano>, <mode text with chord "
                            "progression>, optional tremolo tier, reverb tier. Modes include chord progression only, chord "
                            "progression with melody, melody only. Modifiers: simple, complex, dance plucky, jazzy, "
                            "strummed, rising, falling, plucky, smooth, ... Melody types include catchy melody, top melody, "
                            "complex melody, jazzy melody, ... Reverb: No Reverb, Low/Medium/High Reverb, High Spacey "
                            "Reverb. Tremolo: No Tremolo, Low/Medium/High Tremolo (avoid tremolo with Grand Piano when "
                            "possible).",
                            "Examples:",
                            "Grand Piano, simple chord progression, No Tremolo, Medium Reverb",
                            "Soft E. Piano, chord progression with melody, catchy melody, Low Reverb, Low Tremolo" });
        if (key == "stable-audio-open")
            return lines ({ "stable-audio-open: Base Stable Audio model. Free-form descriptive prose. Mention genre, "
                            "instrumentation, energy, motion, production adjectives, optional tempo feel. No comma tag "
                            "schema required. Keep it concise but vivid.",
                            "Examples:",
                            "Dreamy lo-fi hip-hop pad with vinyl noise and soft electric piano chords",
                            "Aggressive industrial percussion loop with metallic hits and wide stereo field" });
        if (key == "stablebeat")
            return stableBeatBody();
        if (key == "gluten-v1")
            return glutenBody();
        if (key == "sao-instrumental")
            return saoInstrBody();
        return {};
    }
} // namespace

juce::String SampleGenGrammars::buildSystemPrompt (const juce::String& modelKey)
{
    const auto body = bodyFor (modelKey);
    if (body.isEmpty())
        return {};
    return body + "\nRespond with ONLY the structured prompt text, no quotes or explanation.\n";
}

juce::String PromptEnhancer::enhance (const juce::String& prompt, const juce::String& modelKey) const
{
    const auto trimmed = prompt.trim();
    if (trimmed.isEmpty())
        return {};

    const auto systemPrompt = SampleGenGrammars::buildSystemPrompt (modelKey);
    if (systemPrompt.isEmpty())
    {
        if (modelKey.isNotEmpty())
            Logger::warning ("PromptEnhancer: unknown modelKey, suffix-only path");
        return defaultSuffix.isNotEmpty() ? trimmed + ", " + defaultSuffix : trimmed;
    }

    const auto response = llm.sendCommandSync (trimmed, systemPrompt);
    const auto answer = response.text.trim();
    if (response.success && answer.isNotEmpty() && answer.length() <= maxAnswerLength)
        return answer;

    // The reply text can be a whole oversized answer: the log gets its start only.
    Logger::warning ("PromptEnhancer: LLM enhance failed: " + response.text.substring (0, 200));
    return trimmed;
}
} // namespace kavrodaw::generation
