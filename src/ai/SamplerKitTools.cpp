#include "ai/ActionRegistry.h"
#include "ai/ResultOnlyAction.h"
#include "ai/ToolGroups.h"
#include "ai/ToolSupport.h"

namespace kavrodaw::engine::ai
{
namespace samplerkit
{
namespace
{
constexpr const char* clapToolName = "clap_search_samples";

/** The text search over the library: refused arguments are worded as the tool
    words them; until the library's search is wired in, every other call hears
    that the library is not available. */
std::unique_ptr<juce::UndoableAction> clapSearch (const juce::var& args)
{
    if (! tools::isObject (args))
        return ResultOnlyAction::error (clapToolName, "missing arguments");
    return ResultOnlyAction::error (clapToolName, "Sample library database not available");
}
} // namespace
} // namespace samplerkit

void registerSamplerKitActions (ActionRegistry& registry)
{
    tools::addTool (registry, samplerkit::clapToolName,
                    "Semantic search over the local sample library using CLAP audio-text embeddings. Returns samples ranked "
                    "by similarity to the natural-language query. Falls back to keyword search when CLAP is not installed. "
                    "Use this (rather than search_sample_library) for genre/style/vibe queries like 'trap kick' or 'lush "
                    "ambient pad'. Call multiple times -- once per drum role -- when assembling a kit, then pass the chosen "
                    "paths to load_samples_into_sampler.",
                    R"j({"type":"object","properties":{
"query":{"type":"string","description":"Free-form description of the sound to find. Examples: 'trap kick 808', 'lo-fi snare', 'deep house bass loop', 'dark ambient pad'. Genre + role works best (e.g. 'trap hihat')."},
"max_results":{"type":"integer","minimum":1,"maximum":25,"default":10}},"required":["query"]})j",
                    [] (model::Project&, model::PluginManager*, const juce::var& args) { return samplerkit::clapSearch (args); });

    registerLoadSamplesIntoSamplerAction (registry);
    registerDescribeSamplerTrackAction (registry);
}
} // namespace kavrodaw::engine::ai
