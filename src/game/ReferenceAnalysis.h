#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kavrodaw::game
{
/** One section of a reference song, as the language model describes it. */
struct SongSection
{
    juce::String name;
    int bars = 8;
    juce::StringArray instruments;
    juce::String energy;
    juce::String description;
};

/** What the language model knows of a reference song. */
struct ReferenceAnalysis
{
    juce::String song;
    juce::String artist;
    juce::String genre;
    juce::String mood;
    juce::String key;            // as the model wrote it ("A minor", "F#m")
    juce::String timeSignature;
    float tempo = 120.0f;
    juce::StringArray instruments;
    std::vector<SongSection> structure;
    juce::StringArray productionNotes;
};

/** Asks the language model about a reference song and reads its JSON answer.
    Holds no state; every call is one request of its own.
*/
class ReferenceAnalyzer final
{
public:
    using Callback = std::function<void (bool success, ReferenceAnalysis analysis, juce::String error)>;

    /** Largest answer read as JSON. */
    static constexpr juce::int64 maxAnswerBytes = 4 * 1024 * 1024;

    /** Starts the request and returns at once; the callback comes once, on the message thread. Message thread. */
    void analyze (const juce::String& title, const juce::String& artist, Callback callback) const;

    /** Turns the model's answer (the request's text and success flag) into the callback's arguments. */
    static void handleAnswer (bool requestSucceeded, const juce::String& text, const juce::String& title,
                              const juce::String& artist, bool& success, ReferenceAnalysis& analysis, juce::String& error);

    static juce::String buildSystemPrompt();
    static juce::String buildUserMessage (const juce::String& title, const juce::String& artist);

    /** Reads an answer; text that is not a JSON object gives the default analysis (tempo 120). */
    static ReferenceAnalysis parseAnalysis (const juce::String& jsonText);

    /** A usable analysis: a tempo above 0 and at least one section. */
    static bool isValid (const ReferenceAnalysis& analysis);
};
} // namespace kavrodaw::game
