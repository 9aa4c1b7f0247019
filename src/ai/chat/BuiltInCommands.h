#pragma once

#include "ai/tools/SessionPlanPreview.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::model
{
class Project;
class ActionExecutor;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ai
{
class ActionRegistry;

using Reply = std::function<void (bool, juce::String)>;

/** What a request asks the sample generation panel to show. */
struct SampleGenPrefill
{
    juce::String model;
    juce::String prompt;
    /** "C minor"; empty when the request names no key. */
    juce::String keyScale;
    /** BPM; 0 when the request names none. */
    int tempo = 0;
    /** 4 or 8. */
    int bars = 4;
};

/** What every built-in text command receives; built fresh for each request. */
struct BuiltInCommandContext
{
    model::Project* project = nullptr;
    model::ActionExecutor* executor = nullptr;
    plugins::PluginManager* pluginManager = nullptr;
    AudioEngine* audioEngine = nullptr;
    ActionRegistry* registry = nullptr;
    std::function<void (const juce::String&, Reply)> onYouTubeImport;
    std::function<void (const juce::String&, Reply)> onCoverGeneration;
    std::function<void (const juce::String&, Reply)> onStemSeparation;
    std::function<void (const SampleGenPrefill&, Reply)> onSampleGenPrefill;
};

/** Offers a request to the chain of built-in commands in their fixed order; true
    when one took it (it has then replied, or will reply once on the message
    thread). A blank request is always taken and refused. */
bool handleBuiltInCommand (const juce::String& text, BuiltInCommandContext& context, Reply& reply);

/** The links of the chain. lower is the request trimmed and lower-cased,
    trimmed the request trimmed in its own case. Each returns true when it took
    the request. */
bool handleYouTubeCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply);
bool handleCoverCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply);
bool handleStemSeparationCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply);
bool handleSampleGenCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply);
bool handleHelpCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply);
bool handleMappingCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply);
bool handleSamplePatternCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply);
bool handleProjectCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply);
bool handleMixerCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply);
bool handleGenerateCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply);
bool handleHardwareCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply);

/** The help texts. */
juce::String buildHelpMainOverview();
juce::String buildHelpTopicsList();
juce::String buildHelpSessionMixerSection();
juce::String buildHelpSamplesSection();
juce::String buildHelpMidiSection();
juce::String buildHelpActionsSection (const ActionRegistry& registry);

/** The parsers of the generate commands. */
juce::String parseStyleFromText (const juce::String& text);
int parseBarsFromText (const juce::String& text, int defaultBars);
int parseSeedFromText (const juce::String& text);
juce::String parseRoleFromText (const juce::String& text);
} // namespace kavrodaw::ai
