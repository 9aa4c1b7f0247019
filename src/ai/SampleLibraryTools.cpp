#include "ai/ActionRegistry.h"
#include "ai/ResultOnlyAction.h"
#include "ai/ToolGroups.h"
#include "ai/ToolSupport.h"

namespace kavrodaw::engine::ai
{
namespace samplelibrary
{
namespace
{
constexpr const char* databaseMissing = "Sample library database not available";

/** Until the library's own queries are wired into these tools, every call
    hears that the library is not available, with or without a database. */
ActionRegistry::Factory libraryQuery (const char* toolName, const char* missingMessage)
{
    return [toolName, missingMessage] (model::Project&, model::PluginManager*,
                                       const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        return ResultOnlyAction::error (toolName, missingMessage);
    };
}
} // namespace
} // namespace samplelibrary

void registerSampleLibraryActions (ActionRegistry& registry)
{
    tools::addTool (registry, "search_sample_library",
                    "Search the local sample library by name, BPM, key, or tag. Returns matching samples with metadata.",
                    R"j({"type":"object","properties":{
"query":{"type":"string","description":"Text search query for sample name, tag, or style"},
"bpm_min":{"type":"number","minimum":0},
"bpm_max":{"type":"number","minimum":0},
"key":{"type":"string","description":"Key filter, e.g. Am or C#"},
"tag":{"type":"string","description":"Tag filter, e.g. kick, bass, pad"},
"max_results":{"type":"integer","minimum":1,"maximum":50,"default":20}},"required":["query"]})j",
                    samplelibrary::libraryQuery ("search_sample_library", samplelibrary::databaseMissing));

    tools::addTool (registry, "find_similar_samples",
                    "Find samples similar to a reference sample using spectral embedding cosine similarity.",
                    R"j({"type":"object","properties":{
"sample_id":{"type":"integer","description":"Database ID of the reference sample"},
"sample_path":{"type":"string","description":"File path of the reference sample (alternative to sample_id)"},
"count":{"type":"integer","minimum":1,"maximum":50,"default":10}},"required":[]})j",
                    samplelibrary::libraryQuery ("find_similar_samples", "Sample library or embedding index not available"));

    tools::addTool (registry, "recommend_samples_for_track",
                    "Recommend samples from the library that match the session's BPM, key, and the specified role. Uses "
                    "session context (project tempo, key) to filter compatible samples.",
                    R"j({"type":"object","properties":{
"track_name":{"type":"string","description":"Name of the track to recommend samples for"},
"role":{"type":"string","description":"Desired role: kick, snare, hat, bass, lead, pad, fx, loop"},
"count":{"type":"integer","minimum":1,"maximum":20,"default":5}},"required":["role"]})j",
                    samplelibrary::libraryQuery ("recommend_samples_for_track", samplelibrary::databaseMissing));

    tools::addTool (registry, "create_drum_kit_from_library",
                    "Build a drum kit from the sample library by searching for samples that match the given style, BPM, "
                    "and roles. Returns matched samples per role.",
                    R"j({"type":"object","properties":{
"style":{"type":"string","description":"Style of drum kit, e.g. hard techno, lo-fi hip hop, DnB"},
"bpm":{"type":"number","description":"Target BPM, defaults to project tempo"},
"roles":{"type":"array","items":{"type":"string"},"default":["kick","snare","hat","clap"],"description":"Roles to fill: kick, snare, hat, clap, perc. Defaults to all."}},"required":["style"]})j",
                    samplelibrary::libraryQuery ("create_drum_kit_from_library", samplelibrary::databaseMissing));
}
} // namespace kavrodaw::engine::ai
