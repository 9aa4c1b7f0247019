#pragma once

#include "cloud/LLMClient.h"
#include "engine/files/BeatInfo.h"
#include "model/music/KeyResult.h"

#include <functional>
#include <vector>

namespace kavrodaw::remix
{
/** The kinds of suggestion, numbered as the answer's type names are listed. */
enum class IdeaType : int
{
    ChordProgression = 0,
    MelodyIdea = 1,
    ArrangementTip = 2,
    ProductionTip = 3,
    InstrumentSuggestion = 4
};

struct IdeaSuggestion
{
    IdeaType type = IdeaType::ChordProgression;
    juce::String title;
    juce::String description;
    std::vector<juce::String> tags;
};

/** Asks the language model for five creative suggestions for a track (its key, tempo,
    stems and a context) and reads them from its JSON answer. Never fails towards its
    caller: a failed request or an answer that cannot be read gives one built-in idea. */
class IdeaGenerator
{
public:
    explicit IdeaGenerator (cloud::LLMClient& client) : client (client) {}

    static juce::String buildPrompt (const music::KeyResult& key, const BeatInfo& beat, const std::vector<juce::String>& stems,
                                     const juce::String& gameContext);

    /** The suggestions of an answer that is a bare JSON array; empty when none can be read. */
    static std::vector<IdeaSuggestion> parseResponse (const juce::String& responseText);

    /** The suggestion given when no answer can be used. */
    static IdeaSuggestion builtInIdea();

    /** Message thread. Starts one request and returns; onIdeas is later called once, on the
        message thread, with at least one suggestion. */
    void generateIdeas (const music::KeyResult& key, const BeatInfo& beat, const std::vector<juce::String>& stems,
                        const juce::String& gameContext, std::function<void (std::vector<IdeaSuggestion>)> onIdeas);

    static constexpr const char* systemPrompt = "You are a music production AI that outputs only valid JSON.";

    /** Answers longer than this are not read. */
    static constexpr juce::int64 maxAnswerBytes = 1024 * 1024;

private:
    cloud::LLMClient& client;
};
} // namespace kavrodaw::remix
