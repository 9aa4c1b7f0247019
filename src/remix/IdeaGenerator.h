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

/** What came of one request: the suggestions, or (none and) why there are none. */
struct IdeasOutcome
{
    std::vector<IdeaSuggestion> ideas;
    /** Empty when the ideas came from the model; otherwise the reason, for the user. */
    juce::String error;
};

/** Asks the language model for five creative suggestions for a track (its key, tempo,
    stems and a context) and reads them from its JSON answer. A failed request or an
    answer without a readable suggestion gives no suggestion and the reason: nothing
    made up stands in for an answer that did not come. */
class IdeaGenerator
{
public:
    explicit IdeaGenerator (cloud::LLMClient& client) : client (client) {}

    static juce::String buildPrompt (const music::KeyResult& key, const BeatInfo& beat, const std::vector<juce::String>& stems,
                                     const juce::String& gameContext);

    /** The suggestions of an answer that is a bare JSON array; empty when none can be read. */
    static std::vector<IdeaSuggestion> parseResponse (const juce::String& responseText);

    /** The outcome of a response: its suggestions, or the reason there are none (the
        service's own words for a failed request, at most one line of 200 characters). */
    static IdeasOutcome outcomeOf (const cloud::LLMClient::Response& response);

    /** Message thread. Starts one request and returns; onIdeas is later called once, on the
        message thread, with at least one suggestion or a reason. */
    void generateIdeas (const music::KeyResult& key, const BeatInfo& beat, const std::vector<juce::String>& stems,
                        const juce::String& gameContext, std::function<void (IdeasOutcome)> onIdeas);

    static constexpr const char* systemPrompt = "You are a music production AI that outputs only valid JSON.";

    /** Answers longer than this are not read. */
    static constexpr juce::int64 maxAnswerBytes = 1024 * 1024;

private:
    cloud::LLMClient& client;
};
} // namespace kavrodaw::remix
