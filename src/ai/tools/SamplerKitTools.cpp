#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SampleLibraryAnswers.h"
#include "ai/tools/ToolGroups.h"
#include "app/Logger.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"

#include <optional>

namespace kavrodaw::ai
{
namespace samplerkit
{
namespace
{
constexpr const char* clapToolName = "clap_search_samples";

/** One result row: identity, what is known of the analysis (no loudness), the
    source and, for an embedding match, its distance from the words. */
juce::var clapResult (const library::SampleRecord& row, std::optional<float> distance)
{
    auto* object = new juce::DynamicObject(); // owned by the var
    const juce::var result (object);
    libraryanswers::addIdentity (*object, row);
    libraryanswers::addKnownAnalysis (*object, row, false);
    object->setProperty ("source", row.source);
    if (distance.has_value())
        object->setProperty ("distance", (double) *distance);
    return result;
}

/** Samples for a description of a sound: ranked by the text-audio embedding
    when one is installed and finds something, by the keyword search otherwise. */
std::unique_ptr<juce::UndoableAction> clapSearch (const ActionRegistry& registry, const juce::var& args)
{
    if (! tools::isObject (args))
        return ResultOnlyAction::error (clapToolName, "missing arguments");
    const auto* database = registry.getSampleLibraryDatabase();
    if (database == nullptr || ! database->isOpen())
        return ResultOnlyAction::error (clapToolName, "Sample library database not available");

    const auto query = tools::text (args, "query").trim();
    if (query.isEmpty())
        return ResultOnlyAction::error (clapToolName, "query must not be empty");

    int limit = 10;
    if (const auto value = tools::get (args, "max_results"); ! (value.isVoid() || value.isUndefined()))
        limit = tools::clampedInt (tools::number (args, "max_results"), 1, 25).value_or (10);

    juce::String method = "fts";
    juce::var results;

    // The index is asked first and the catalogue afterwards: the two locks are never held together.
    if (const auto* index = registry.getEmbeddingIndex(); index != nullptr && index->isClapAvailable())
    {
        for (const auto& hit : index->queryByText (query, limit))
        {
            if (results.size() >= limit)
                break;
            if (const auto row = database->getById (hit.sampleId))
                results.append (clapResult (*row, hit.distance));
        }
        if (results.size() > 0)
            method = "clap";
    }

    if (results.size() == 0)
    {
        library::LibraryQuery keywords;
        keywords.searchText = query;
        keywords.limit = limit;
        for (const auto& row : database->query (keywords))
        {
            if (results.size() >= limit)
                break;
            results.append (clapResult (row, std::nullopt));
        }
    }

    auto* answer = new juce::DynamicObject(); // owned by the var
    const juce::var answerVar (answer);
    answer->setProperty ("query", query);
    answer->setProperty ("method", method);
    answer->setProperty ("count", results.size());
    answer->setProperty ("results", results);

    Logger::info ("clap_search_samples: '" + query + "' method=" + method + " count=" + juce::String (results.size()));
    return std::make_unique<ResultOnlyAction> (clapToolName, libraryanswers::oneLine (answerVar));
}
} // namespace
} // namespace samplerkit

void registerSamplerKitActions (ActionRegistry& registry)
{
    tools::addTool (registry, samplerkit::clapToolName, ToolLevel::edit,
                    "Semantic search over the local sample library using CLAP audio-text embeddings. Returns samples ranked "
                    "by similarity to the natural-language query. Falls back to keyword search when CLAP is not installed. "
                    "Use this (rather than search_sample_library) for genre/style/vibe queries like 'trap kick' or 'lush "
                    "ambient pad'. Call multiple times -- once per drum role -- when assembling a kit, then pass the chosen "
                    "paths to load_samples_into_sampler.",
                    R"j({"type":"object","properties":{
"query":{"type":"string","description":"Free-form description of the sound to find. Examples: 'trap kick 808', 'lo-fi snare', 'deep house bass loop', 'dark ambient pad'. Genre + role works best (e.g. 'trap hihat')."},
"max_results":{"type":"integer","minimum":1,"maximum":25,"default":10}},"required":["query"]})j",
                    [&registry] (model::Project&, plugins::PluginManager*, const juce::var& args)
                    { return samplerkit::clapSearch (registry, args); },
                    // Off the message thread: the first search may load the embedding model.
                    ActionRegistry::FactoryThread::caller);

    registerLoadSamplesIntoSamplerAction (registry);
    registerDescribeSamplerTrackAction (registry);
}
} // namespace kavrodaw::ai
