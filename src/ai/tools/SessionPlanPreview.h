#pragma once

#include "ai/generators/SessionTemplateBuilder.h"

#include <atomic>

namespace kavrodaw::plugins
{
class PluginManager;
}

namespace kavrodaw::ai
{
/** Whether created sessions only preview their plug-in plan (process-wide, not saved). */
extern std::atomic<bool> gSessionPluginPlanPreviewMode;

/** Reads a create_session_from_prompt call's arguments into the plan; false (the plan untouched) when they are not an object. */
bool parseSessionConceptArgsForPreview (const juce::var& args, SessionConcept& plan);

/** Fills a missing genre, tempo and instrument list from the request text (lower-cased). */
void applyConceptDefaultsForPreview (const juce::String& requestText, SessionConcept& plan);

/** The plug-in plan of a template: instruments installed or missing, alternatives, effect chains and starting settings. */
juce::String buildSessionPluginPlanReport (const model::SessionTemplate& sessionTemplate, plugins::PluginManager& pluginManager);
} // namespace kavrodaw::ai
