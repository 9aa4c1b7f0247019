#include "generation/PromptEnhancer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kavrodaw::generation
{
namespace
{
    /** Answers every language-model call with one reply and keeps the last request. */
    struct ScriptedModel
    {
        explicit ScriptedModel (cloud::LLMClient::Response reply)
        {
            cloud::LLMClient::setPerformRequestHook ([this, reply] (const juce::String& json)
            {
                ++calls;
                last = juce::JSON::parse (json);
                return reply;
            });
        }
        ~ScriptedModel() { cloud::LLMClient::clearPerformRequestHook(); }

        std::atomic<int> calls { 0 };
        juce::var last;
    };

    cloud::LLMClient::Response answer (bool success, const juce::String& text)
    {
        cloud::LLMClient::Response r;
        r.success = success;
        r.text = text;
        return r;
    }

    constexpr const char* closing = "\nRespond with ONLY the structured prompt text, no quotes or explanation.\n";
} // namespace

TEST (SampleGenGrammars, EachKnownKeyHasItsGrammarAndTheClosingLine)
{
    EXPECT_EQ (SampleGenGrammars::buildSystemPrompt ("stablebeat"),
               juce::String ("stablebeat: Trap/R&B drum loops. Descriptive prose for rhythm: mention kicks, snares, hi-hats, "
                             "808s, swing, energy. Subgenre and BPM come from UI; reinforce groove in text.\n"
                             "Example: dark trap 808 beat, heavy kicks, rolling hi-hats, 140 BPM\n") + closing);
    EXPECT_EQ (SampleGenGrammars::buildSystemPrompt ("vocal-textures"),
               juce::String ("vocal-textures: Trained on three voice-type prefixes plus the literal phrase \"chord progression\". "
                             "Output format EXACTLY:\n"
                             "<Male Vocal Texture|Female Vocal Texture|Ensemble Vocal Texture>, chord progression\n"
                             "Do not add timbre, FX, or extra adjectives. Key/bars/BPM are appended by the worker.\n"
                             "Examples:\nMale Vocal Texture, chord progression\nFemale Vocal Texture, chord progression\n"
                             "Ensemble Vocal Texture, chord progression\n") + closing);

    const char* keys[] = { "foundation-1", "vocal-textures", "edm-elements", "infinite-pianos",
                           "stable-audio-open", "stablebeat", "gluten-v1", "sao-instrumental" };
    for (const auto* key : keys)
    {
        const auto system = SampleGenGrammars::buildSystemPrompt (key);
        EXPECT_TRUE (system.startsWith (juce::String (key) + ": ")) << key;
        EXPECT_TRUE (system.endsWith (closing)) << key;
    }
    EXPECT_TRUE (SampleGenGrammars::buildSystemPrompt ("gluten-v1").contains ("\nKey: like Dm, F# major\nExample:\nFormat: Solo | "));
    for (const auto* unknown : { "Foundation-1", "", "stable audio" })
        EXPECT_EQ (SampleGenGrammars::buildSystemPrompt (unknown), "");
}

TEST (PromptEnhancer, SendsTheNotesWithTheModelsGrammarAndTrimsTheAnswer)
{
    ScriptedModel model (answer (true, "  \n Grand Piano, simple chord progression, No Tremolo, Medium Reverb \n"));
    PromptEnhancer enhancer;
    EXPECT_EQ (enhancer.enhance ("  soft piano chords ", "infinite-pianos"),
               "Grand Piano, simple chord progression, No Tremolo, Medium Reverb");
    EXPECT_EQ (model.calls.load(), 1);
    EXPECT_EQ (model.last["user"].toString(), "soft piano chords");
    EXPECT_EQ (model.last["system"].toString(), SampleGenGrammars::buildSystemPrompt ("infinite-pianos"));
}

TEST (PromptEnhancer, FallsBackToTheTrimmedPrompt)
{
    struct Case
    {
        cloud::LLMClient::Response reply;
        const char* why;
    };
    const Case cases[] = {
        { answer (false, "AI Assistant requires sign-in."), "not signed in" },
        { answer (true, " \n\t "), "blank answer" },
        { answer (true, juce::String::repeatedString ("x", 1024 * 1024)), "1 MB answer" },
    };
    for (const auto& c : cases)
    {
        ScriptedModel model (c.reply);
        EXPECT_EQ (PromptEnhancer().enhance (" dusty drums\t", "stablebeat"), "dusty drums") << c.why;
        EXPECT_EQ (model.calls.load(), 1) << c.why;
    }
}

TEST (PromptEnhancer, WithoutAGrammarNoCallIsMade)
{
    ScriptedModel model (answer (true, "never used"));
    PromptEnhancer enhancer;
    EXPECT_EQ (enhancer.enhance ("   ", "foundation-1"), "");
    EXPECT_EQ (enhancer.enhance (" pad ", "Foundation-1"), "pad");
    EXPECT_EQ (enhancer.enhance (" pad ", ""), "pad");
    enhancer.setDefaultSuffix ("4 bars");
    EXPECT_EQ (enhancer.enhance (" pad ", ""), "pad, 4 bars");
    EXPECT_EQ (enhancer.enhance (" pad ", "unknown"), "pad, 4 bars");
    EXPECT_EQ (model.calls.load(), 0);
}
} // namespace kavrodaw::generation
