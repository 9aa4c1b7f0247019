#include "remix/IdeaGenerator.h"

#include "app/OutsideText.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace kavrodaw::remix
{
namespace
{
    constexpr const char* typeNames[] { "chord_progression", "melody_idea", "arrangement_tip", "production_tip",
                                        "instrument_suggestion" };

    IdeaType typeFromName (const juce::String& name)
    {
        for (int i = 0; i < (int) std::size (typeNames); ++i)
            if (name == typeNames[i])
                return (IdeaType) i;
        return IdeaType::ChordProgression;
    }

    /** A member as text; objects and arrays (which a model may send by mistake) give nothing. */
    juce::String textOf (const juce::var& value)
    {
        if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray())
            return {};
        return value.toString();
    }
} // namespace

juce::String IdeaGenerator::buildPrompt (const music::KeyResult& key, const BeatInfo& beat, const std::vector<juce::String>& stems,
                                         const juce::String& gameContext)
{
    juce::String prompt;
    prompt << "You are a professional music production assistant. "
           << "Suggest creative ideas for a track with the following characteristics:\n\n"
           << "Key: " << key.getKeyName() << "\n";
    if (beat.bpm > 0.0f && std::isfinite (beat.bpm))
        prompt << "BPM: " << (juce::int64) std::trunc ((double) beat.bpm) << "\n";
    if (! stems.empty())
    {
        juce::StringArray names;
        for (const auto& s : stems)
            names.add (s);
        prompt << "Available stems: " << names.joinIntoString (", ") << "\n";
    }
    if (gameContext.isNotEmpty())
        prompt << "\nGame context: " << gameContext << "\n";
    prompt << "\nProvide 5 creative suggestions as a JSON array. Each item should have: "
           << "\"type\" (chord_progression, melody_idea, arrangement_tip, production_tip, instrument_suggestion), "
           << "\"title\" (short title), \"description\" (1-2 sentences), \"tags\" (array of genre/mood tags).\n"
           << "Return only the JSON array, no other text.";
    return prompt;
}

std::vector<IdeaSuggestion> IdeaGenerator::parseResponse (const juce::String& responseText)
{
    std::vector<IdeaSuggestion> ideas;
    juce::var parsed;
    if (OutsideText::parseJson (responseText, OutsideText::JsonType::array, parsed, maxAnswerBytes).failed())
        return ideas;
    const auto* items = parsed.getArray();
    if (items == nullptr)
        return ideas;

    for (const auto& item : *items)
    {
        if (! item.isObject())
            continue;
        IdeaSuggestion idea;
        idea.type = typeFromName (textOf (item["type"]));
        idea.title = textOf (item["title"]);
        idea.description = textOf (item["description"]);
        if (const auto* tags = item["tags"].getArray())
            for (const auto& tag : *tags)
                idea.tags.push_back (textOf (tag));
        if (idea.title.isNotEmpty())
            ideas.push_back (std::move (idea));
    }
    return ideas;
}

IdeasOutcome IdeaGenerator::outcomeOf (const cloud::LLMClient::Response& response)
{
    IdeasOutcome outcome;
    if (! response.success)
    {
        // The service's words, kept to one short line: they go into a status label.
        auto reason = response.text.replaceCharacters ("\r\n\t", "   ").trim();
        if (reason.length() > 200)
            reason = reason.substring (0, 199) + juce::String::charToString ((juce::juce_wchar) 0x2026);
        outcome.error = reason.isNotEmpty() ? reason : juce::String ("the language model gave no answer");
        return outcome;
    }
    outcome.ideas = parseResponse (response.text);
    if (outcome.ideas.empty())
        outcome.error = "the language model's answer held no suggestion that could be read";
    return outcome;
}

void IdeaGenerator::generateIdeas (const music::KeyResult& key, const BeatInfo& beat, const std::vector<juce::String>& stems,
                                   const juce::String& gameContext, std::function<void (IdeasOutcome)> onIdeas)
{
    client.sendCommand (buildPrompt (key, beat, stems, gameContext), systemPrompt, juce::var(), juce::var(),
                        [onIdeas = std::move (onIdeas)] (const cloud::LLMClient::Response& response)
                        {
                            if (onIdeas)
                                juce::MessageManager::callAsync ([onIdeas, outcome = outcomeOf (response)] { onIdeas (outcome); });
                        });
}
} // namespace kavrodaw::remix
