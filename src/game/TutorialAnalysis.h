#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kavrodaw::game
{
struct TutorialMeta
{
    juce::String title;
    juce::String channel;
    int estimatedDurationMinutes = 0;
    juce::StringArray softwareTools;
    juce::String skillLevel;
    juce::String productionStyle;
};

struct TutorialInstrument
{
    juce::String name, role, notes;
};

struct TutorialEffect
{
    juce::String name, pluginOrNative, purpose;
};

struct ExternalResource
{
    juce::String name, type, url;
};

struct ToolMapping
{
    std::vector<TutorialInstrument> instruments;
    std::vector<TutorialEffect> effects;
    std::vector<ExternalResource> externalResources;
};

struct PullQuote
{
    juce::String timestamp, quote;
};

struct TutorialStep
{
    juce::String timestamp, whatHappens, whyItMatters, watchFor, confidence;
};

struct TutorialPhase
{
    juce::String name, startTime, endTime, representativeTimestamp;
    std::vector<PullQuote> pullQuotes;
    std::vector<TutorialStep> steps;
};

/** One analysed video tutorial: who made it, what it uses, its phases with timed
    steps, its takeaways, and thumbnails by timestamp (Base64 image text). Valid
    exactly when validationError is empty; an invalid record keeps what was read. */
struct TutorialAnalysis
{
    TutorialMeta meta;
    ToolMapping toolMapping;
    std::vector<TutorialPhase> phases;
    juce::StringArray keyTakeaways, ambiguities, followAlongWarnings;
    juce::String videoId;
    std::map<juce::String, juce::String> frames;
    juce::String validationError;

    bool isValid() const { return validationError.isEmpty(); }
};

/** Largest tutorial JSON text read. */
inline constexpr juce::int64 maxTutorialJsonBytes = 64 * 1024 * 1024;

/** Parses the text through the guarded JSON reader and reads it with parseTutorialAnalysisFromVar. */
TutorialAnalysis parseTutorialAnalysis (const juce::String& json);

/** Reads a record from a parsed value; never fails, validationError says what is unusable. */
TutorialAnalysis parseTutorialAnalysisFromVar (const juce::var& root);
} // namespace kavrodaw::game
