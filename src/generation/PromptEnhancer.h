#pragma once

#include "cloud/LLMClient.h"

namespace kavrodaw::generation
{
/** The system prompts that teach a language model each sample model's prompt
    grammar. Keys are the models' wire keys, compared exactly.
*/
struct SampleGenGrammars final
{
    /** The key's grammar and the closing instruction; empty for an unknown key. */
    static juce::String buildSystemPrompt (const juce::String& modelKey);
};

/** Rewrites a loose description into the grammar of one sample model with one
    language-model call. Never fails outward: without a grammar, an answer or a
    sign-in the trimmed prompt comes back (with a warning in the log).
*/
class PromptEnhancer final
{
public:
    /** Answers longer than this are taken as failures. */
    static constexpr int maxAnswerLength = 4000;

    PromptEnhancer() = default;

    /** Blocks for the language-model call: never on the message thread. */
    juce::String enhance (const juce::String& prompt, const juce::String& modelKey) const;

    /** Appended after ", " for a model without a grammar. */
    void setDefaultSuffix (const juce::String& suffix) { defaultSuffix = suffix; }

private:
    cloud::LLMClient llm;
    juce::String defaultSuffix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptEnhancer)
};
} // namespace kavrodaw::generation
