#include "game/ReferenceAnalysis.h"

#include "cloud/LLMClient.h"
#include "game/GameText.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::game
{
namespace
{
    juce::StringArray answerList (const juce::var& value)
    {
        juce::StringArray list;
        if (const auto* array = value.getArray())
            for (const auto& element : *array)
                list.add (element.toString());
        return list;
    }

} // namespace

juce::String ReferenceAnalyzer::buildSystemPrompt()
{
    return juce::String (juce::CharPointer_UTF8 (
        "You are a music analysis engine. Given a song title and artist, return a JSON object with your best knowledge "
        "of the song's musical properties. Be accurate about tempo, key, and song structure.\n\n"
        "Return ONLY valid JSON with this exact schema \xe2\x80\x94 no markdown, no explanation, no code fences:\n\n"
        "{\n"
        "  \"song\": \"...\",\n"
        "  \"artist\": \"...\",\n"
        "  \"tempo\": <number>,\n"
        "  \"key\": \"...\",\n"
        "  \"timeSignature\": \"4/4\",\n"
        "  \"genre\": \"...\",\n"
        "  \"mood\": \"...\",\n"
        "  \"instruments\": [\"instrument1\", \"instrument2\", ...],\n"
        "  \"structure\": [\n"
        "    {\n"
        "      \"name\": \"Intro\",\n"
        "      \"bars\": <number>,\n"
        "      \"instruments\": [\"...\"],\n"
        "      \"energy\": \"low|building|medium|high|peak\",\n"
        "      \"description\": \"Brief description of what happens in this section\"\n"
        "    }\n"
        "  ],\n"
        "  \"productionNotes\": [\n"
        "    \"Notable production technique 1\",\n"
        "    \"Notable production technique 2\"\n"
        "  ]\n"
        "}\n\n"
        "Rules:\n"
        "- structure should cover the FULL song (intro through outro)\n"
        "- Common section names: Intro, Verse 1, Pre-Chorus, Chorus, Verse 2, Bridge, Breakdown, Drop, Outro\n"
        "- instruments array should list every distinct instrument/sound used in the song\n"
        "- productionNotes should highlight 3-5 notable mixing/production techniques used\n"
        "- energy values: \"low\", \"building\", \"medium\", \"high\", \"peak\"\n"
        "- If you don't know the exact song, make your best educated guess based on the artist's style and genre"));
}

juce::String ReferenceAnalyzer::buildUserMessage (const juce::String& title, const juce::String& artist)
{
    return "Analyze: \"" + title + "\" by " + artist;
}

ReferenceAnalysis ReferenceAnalyzer::parseAnalysis (const juce::String& jsonText)
{
    ReferenceAnalysis analysis;
    const auto root = text::parseObject (jsonText, maxAnswerBytes);
    if (! text::isJsonObject (root))
        return analysis;

    analysis.song = text::plainText (root, "song");
    analysis.artist = text::plainText (root, "artist");
    analysis.key = text::plainText (root, "key");
    analysis.timeSignature = text::plainText (root, "timeSignature");
    analysis.genre = text::plainText (root, "genre");
    analysis.mood = text::plainText (root, "mood");
    analysis.tempo = text::floatValue (root["tempo"]);
    analysis.instruments = answerList (root["instruments"]);

    if (const auto* sections = root["structure"].getArray())
    {
        analysis.structure.reserve ((size_t) sections->size());
        for (const auto& element : *sections)
        {
            if (! text::isJsonObject (element))
                continue;
            SongSection section;
            section.name = text::plainText (element, "name");
            section.energy = text::plainText (element, "energy");
            section.description = text::plainText (element, "description");
            section.bars = (int) text::wholeNumber (element["bars"], 1000000).value_or (0);
            section.instruments = answerList (element["instruments"]);
            analysis.structure.push_back (std::move (section));
        }
    }

    analysis.productionNotes = answerList (root["productionNotes"]);
    return analysis;
}

bool ReferenceAnalyzer::isValid (const ReferenceAnalysis& analysis)
{
    return analysis.tempo > 0.0f && ! analysis.structure.empty();
}

void ReferenceAnalyzer::handleAnswer (bool requestSucceeded, const juce::String& answer, const juce::String& title,
                                      const juce::String& artist, bool& success, ReferenceAnalysis& analysis,
                                      juce::String& error)
{
    if (! requestSucceeded || answer.isEmpty())
    {
        success = false;
        analysis = {};
        error = answer.isNotEmpty() ? answer : juce::String ("LLM request failed");
        return;
    }

    analysis = parseAnalysis (text::extractJsonFromMarkdown (answer));
    if (analysis.song.isEmpty())
        analysis.song = title;
    if (analysis.artist.isEmpty())
        analysis.artist = artist;

    success = isValid (analysis);
    error = success ? juce::String() : juce::String ("Failed to parse song analysis from AI response");
}

void ReferenceAnalyzer::analyze (const juce::String& title, const juce::String& artist, Callback callback) const
{
    cloud::LLMClient().sendCommand (buildUserMessage (title, artist), buildSystemPrompt(), juce::var(), juce::var(),
                                 [title, artist, callback = std::move (callback)] (const cloud::LLMClient::Response& response)
    {
        auto success = false;
        ReferenceAnalysis analysis;
        juce::String error;
        handleAnswer (response.success, response.text, title, artist, success, analysis, error);
        juce::MessageManager::callAsync ([callback, success, analysis = std::move (analysis), error]
        {
            if (callback)
                callback (success, analysis, error);
        });
    });
}
} // namespace kavrodaw::game
