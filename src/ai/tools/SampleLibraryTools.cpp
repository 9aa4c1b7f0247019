#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SampleLibraryAnswers.h"
#include "ai/tools/ToolGroups.h"
#include "app/CallCancellation.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/Project.h"

#include <cmath>
#include <limits>

namespace kavrodaw::ai
{
namespace libraryanswers
{
void addIdentity (juce::DynamicObject& object, const library::SampleRecord& row)
{
    object.setProperty ("id", row.id);
    object.setProperty ("name", row.name);
    object.setProperty ("path", row.path);
    object.setProperty ("duration_ms", row.durationMs);
}

void addKnownAnalysis (juce::DynamicObject& object, const library::SampleRecord& row, bool withLoudness)
{
    if (row.bpm.has_value() && std::isfinite (*row.bpm))
        object.setProperty ("bpm", *row.bpm);
    if (row.key.has_value() && row.key->isNotEmpty())
        object.setProperty ("key", *row.key);
    if (row.tags.has_value() && row.tags->isNotEmpty())
        object.setProperty ("tags", *row.tags);
    if (withLoudness && row.loudnessLufs.has_value() && std::isfinite (*row.loudnessLufs))
        object.setProperty ("loudness_lufs", (double) *row.loudnessLufs);
}

juce::var sampleObject (const library::SampleRecord& row)
{
    auto* object = new juce::DynamicObject(); // owned by the var
    const juce::var result (object);
    addIdentity (*object, row);
    addKnownAnalysis (*object, row, true);
    object->setProperty ("source", row.source);
    return result;
}

juce::String oneLine (const juce::var& answer)
{
    return JsonWriter::toString (answer, true, 15);
}

std::optional<juce::int64> rowId (const juce::var& args, const char* name)
{
    const auto value = tools::get (args, name);
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;
    const double number = tools::number (args, name);
    if (! std::isfinite (number))
        return std::nullopt;
    constexpr double limit = 9.2e18; // inside the 64-bit range
    return (juce::int64) juce::jlimit (-limit, limit, std::trunc (number));
}

int count (const juce::var& args, const char* name, int fallback)
{
    const auto value = tools::get (args, name);
    if (value.isVoid() || value.isUndefined())
        return fallback;
    return tools::integer (args, name).value_or (fallback);
}
} // namespace libraryanswers

namespace samplelibrary
{
namespace
{
using library::LibraryQuery;
using library::SampleLibraryDatabase;
using library::SampleRecord;

constexpr const char* databaseMissing = "Sample library database not available";

/** The roles a kit may fill, as the tool's description offers them. */
constexpr int maxKitRoles = 5;
constexpr const char* kitRoleNames = "kick, snare, hat, clap, perc";

/** Present and not a JSON null. */
bool given (const juce::var& args, const char* name)
{
    const auto value = tools::get (args, name);
    return ! (value.isVoid() || value.isUndefined());
}

/** The catalogue when it is there and open; the tools answer "not available" otherwise. */
SampleLibraryDatabase* openCatalogue (const ActionRegistry& registry)
{
    auto* database = registry.getSampleLibraryDatabase();
    return database != nullptr && database->isOpen() ? database : nullptr;
}

std::unique_ptr<juce::UndoableAction> answer (const char* toolName, const juce::var& result)
{
    return std::make_unique<ResultOnlyAction> (toolName, libraryanswers::oneLine (result));
}

/** The first rows as sample objects; the JSON value null when none is written. */
juce::var sampleArray (const std::vector<SampleRecord>& rows, int maxRows)
{
    juce::var list;
    for (const auto& row : rows)
    {
        if (list.size() >= maxRows)
            break;
        list.append (libraryanswers::sampleObject (row));
    }
    return list;
}

/** n x factor as an int, without overflowing for any n. */
int scaled (int n, int factor)
{
    const auto product = (juce::int64) n * factor;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               product);
}

/** A tempo as plain number text: "128", "128.5". */
juce::String plainNumber (double value)
{
    if (! std::isfinite (value))
        return juce::String (value);
    if (value == std::trunc (value) && std::abs (value) < 1.0e15)
        return juce::String ((juce::int64) value);
    auto text = juce::String (value, 6);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text.trimCharactersAtEnd (".");
}

/** The project's tempo and key root, read on the message thread; none when the
    message loop is gone. */
std::optional<std::pair<double, juce::String>> readTempoAndKey (model::Project& project)
{
    std::pair<double, juce::String> values { 0.0, {} };
    if (! runOnMessageThread ([&] { values = { project.getTempo(), project.getKeyRoot() }; }))
        return std::nullopt;
    return values;
}

//==============================================================================
std::unique_ptr<juce::UndoableAction> search (const ActionRegistry& registry, const juce::var& args)
{
    constexpr const char* toolName = "search_sample_library";
    const auto* database = openCatalogue (registry);
    if (database == nullptr)
        return ResultOnlyAction::error (toolName, databaseMissing);

    LibraryQuery query;
    query.searchText = tools::text (args, "query");
    if (given (args, "bpm_min"))
        query.bpmMin = tools::number (args, "bpm_min");
    if (given (args, "bpm_max"))
        query.bpmMax = tools::number (args, "bpm_max");
    // A blank key would match no row at all; it is taken as no key filter.
    if (given (args, "key") && tools::text (args, "key").trim().isNotEmpty())
        query.keyFilter = tools::text (args, "key").trim();
    if (given (args, "tag"))
        query.tagFilter = tools::text (args, "tag");
    const int maxResults = libraryanswers::count (args, "max_results", 20);
    query.limit = maxResults;

    const auto rows = database->query (query);
    Logger::info ("search_sample_library: " + juce::String ((int) rows.size()) + " results for '" + query.searchText + "'");
    return answer (toolName, sampleArray (rows, maxResults));
}

std::unique_ptr<juce::UndoableAction> findSimilar (const ActionRegistry& registry, const juce::var& args)
{
    constexpr const char* toolName = "find_similar_samples";
    const auto* database = openCatalogue (registry);
    const auto* index = registry.getEmbeddingIndex();
    if (database == nullptr || index == nullptr)
        return ResultOnlyAction::error (toolName, "Sample library or embedding index not available");

    const int wanted = libraryanswers::count (args, "count", 10);

    juce::int64 referenceId = 0;
    juce::String reference;
    if (given (args, "sample_id"))
    {
        referenceId = libraryanswers::rowId (args, "sample_id").value_or (0);
        reference = "with id " + tools::text (args, "sample_id");
    }
    else if (given (args, "sample_path"))
    {
        const auto path = tools::text (args, "sample_path");
        if (const auto row = database->getByPath (path))
            referenceId = row->id;
        reference = "at \"" + path.substring (0, 256) + "\"";
    }
    else
    {
        return ResultOnlyAction::error (toolName, "Name the reference sample by sample_id or sample_path");
    }

    if (referenceId <= 0 || ! database->getById (referenceId).has_value())
        return ResultOnlyAction::error (toolName, "No sample " + reference + " is in the sample library");

    // The index is asked first and the catalogue afterwards: the two locks are never held together.
    const auto hits = index->findSimilar (referenceId, wanted);
    juce::var list;
    for (const auto& hit : hits)
    {
        if (list.size() >= wanted)
            break;
        const auto row = database->getById (hit.sampleId);
        if (! row.has_value())
            continue; // removed since the index was built
        auto* object = new juce::DynamicObject(); // owned by the var
        const juce::var item (object);
        libraryanswers::addIdentity (*object, *row);
        object->setProperty ("distance", (double) hit.distance);
        libraryanswers::addKnownAnalysis (*object, *row, true);
        object->setProperty ("source", row->source);
        list.append (item);
    }

    Logger::info ("find_similar_samples: " + juce::String ((int) hits.size()) + " results for sample ID "
                  + juce::String (referenceId));
    if (list.size() == 0)
        return ResultOnlyAction::error (toolName, "Nothing in the sample library matched the sample " + reference
                                                      + " (it may not have been analysed yet)");
    return answer (toolName, list);
}

std::unique_ptr<juce::UndoableAction> recommend (const ActionRegistry& registry, model::Project& project, const juce::var& args)
{
    constexpr const char* toolName = "recommend_samples_for_track";
    const auto* database = openCatalogue (registry);
    if (database == nullptr)
        return ResultOnlyAction::error (toolName, databaseMissing);

    // "track_name" is not read: the pick depends on the role and the project alone.
    const auto role = tools::text (args, "role");
    const int wanted = libraryanswers::count (args, "count", 5);
    const auto projectValues = readTempoAndKey (project);
    if (! projectValues.has_value())
        return nullptr;
    const auto [tempo, keyRoot] = *projectValues;

    LibraryQuery query;
    query.tagFilter = role;
    query.limit = scaled (wanted, 3);
    if (tempo > 0.0)
    {
        query.bpmMin = tempo - 10.0;
        query.bpmMax = tempo + 10.0;
    }
    if (keyRoot.isNotEmpty())
        query.keyFilter = keyRoot;

    auto rows = database->query (query);
    // Loosened while nothing fits: first the key goes, then the tempo range.
    if (rows.empty() && query.keyFilter.has_value())
    {
        query.keyFilter.reset();
        rows = database->query (query);
    }
    if (rows.empty() && (query.bpmMin.has_value() || query.bpmMax.has_value()))
    {
        query.bpmMin.reset();
        query.bpmMax.reset();
        rows = database->query (query);
    }

    Logger::info ("recommend_samples_for_track: " + juce::String ((int) rows.size()) + " " + role + " samples at "
                  + juce::String (tempo, 1) + " BPM");
    return answer (toolName, sampleArray (rows, wanted));
}

/** The kit's entry for one role: the first row, and up to two alternatives. */
juce::var kitEntry (const std::vector<SampleRecord>& rows)
{
    const auto& first = rows.front();
    auto* object = new juce::DynamicObject(); // owned by the var
    const juce::var entry (object);
    object->setProperty ("id", first.id);
    object->setProperty ("name", first.name);
    object->setProperty ("path", first.path);
    if (first.bpm.has_value() && std::isfinite (*first.bpm))
        object->setProperty ("bpm", *first.bpm);
    if (first.tags.has_value() && first.tags->isNotEmpty())
        object->setProperty ("tags", *first.tags);
    object->setProperty ("source", first.source);

    if (rows.size() > 1)
    {
        juce::var alternatives;
        for (size_t i = 1; i < rows.size() && i < 3; ++i)
        {
            auto* alternative = new juce::DynamicObject(); // owned by the var
            const juce::var item (alternative);
            alternative->setProperty ("id", rows[i].id);
            alternative->setProperty ("name", rows[i].name);
            alternative->setProperty ("path", rows[i].path);
            alternatives.append (item);
        }
        object->setProperty ("alternatives", alternatives);
    }
    return entry;
}

std::unique_ptr<juce::UndoableAction> drumKit (const ActionRegistry& registry, model::Project& project, const juce::var& args)
{
    constexpr const char* toolName = "create_drum_kit_from_library";
    const auto* database = openCatalogue (registry);
    if (database == nullptr)
        return ResultOnlyAction::error (toolName, databaseMissing);

    const auto style = tools::text (args, "style");
    double bpm = 0.0;
    if (given (args, "bpm"))
    {
        bpm = tools::number (args, "bpm");
    }
    else
    {
        const auto projectValues = readTempoAndKey (project);
        if (! projectValues.has_value())
            return nullptr;
        bpm = projectValues->first;
    }

    juce::StringArray roles { "kick", "snare", "hat", "clap" };
    if (const auto requested = tools::get (args, "roles"); requested.isArray())
    {
        // A kit has the roles the tool offers, each once: a longer list is no kit but a
        // flood of queries, and is refused before any of them runs.
        if (requested.size() > maxKitRoles)
            return ResultOnlyAction::error (toolName, "A drum kit has at most " + juce::String (maxKitRoles) + " roles ("
                                                          + kitRoleNames + "); " + juce::String (requested.size())
                                                          + " were asked for. Ask for at most " + juce::String (maxKitRoles) + ".");
        roles.clear();
        for (const auto& role : *requested.getArray())
            roles.add (role.toString());
    }

    auto* kit = new juce::DynamicObject(); // owned by the var
    const juce::var kitVar (kit);
    for (const auto& role : roles)
    {
        if (ScopedCallCancellation::isCurrentCallCancelled())
            return nullptr; // the caller has gone: the rest of the kit would reach nobody

        // A blank role has no name to file it under (and as a tag filter it would take any sample).
        if (role.trim().isEmpty())
            continue;

        LibraryQuery query;
        query.searchText = style;
        query.tagFilter = role;
        query.limit = 5;
        if (bpm > 0.0)
        {
            query.bpmMin = bpm - 15.0;
            query.bpmMax = bpm + 15.0;
        }
        auto rows = database->query (query);
        if (rows.empty())
        {
            query.searchText = {};
            rows = database->query (query);
        }
        if (rows.empty() && (query.bpmMin.has_value() || query.bpmMax.has_value()))
        {
            query.bpmMin.reset();
            query.bpmMax.reset();
            rows = database->query (query);
        }
        if (! rows.empty())
            kit->setProperty (juce::Identifier (role), kitEntry (rows));
    }

    Logger::info ("create_drum_kit_from_library: assembled kit with " + juce::String (roles.size()) + " roles at "
                  + plainNumber (bpm) + " BPM, style: " + style);
    if (kit->getProperties().isEmpty())
    {
        auto named = roles;
        named.trim();
        named.removeEmptyStrings();
        return ResultOnlyAction::error (toolName, named.isEmpty() ? juce::String ("roles names no drum role; no kit was made")
                                                                  : "No sample in the library matched any of the roles "
                                                                        + named.joinIntoString (", ") + "; no kit was made");
    }
    return answer (toolName, kitVar);
}

/** The factory of a library tool: arguments that are not an object make no action. */
template <typename Tool>
ActionRegistry::Factory readOnly (const ActionRegistry& registry, Tool tool)
{
    return [&registry, tool] (model::Project& project, plugins::PluginManager*,
                              const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        return tool (registry, project, args);
    };
}
} // namespace
} // namespace samplelibrary

void registerSampleLibraryActions (ActionRegistry& registry)
{
    using samplelibrary::readOnly;
    // The queries run on the caller's thread (the chat's tool worker, an agent's
    // connection): the catalogue and the index lock for themselves, and the two
    // tools that need the project's tempo read it on the message thread.
    constexpr auto callerThread = ActionRegistry::FactoryThread::caller;

    tools::addTool (registry, "search_sample_library", ToolLevel::read,
                    "Search the local sample library by name, BPM, key, or tag. Returns matching samples with metadata.",
                    R"j({"type":"object","properties":{
"query":{"type":"string","description":"Text search query for sample name, tag, or style"},
"bpm_min":{"type":"number","minimum":0,"maximum":999},
"bpm_max":{"type":"number","minimum":0,"maximum":999},
"key":{"type":"string","description":"Key filter, e.g. Am or C#"},
"tag":{"type":"string","description":"Tag filter, e.g. kick, bass, pad"},
"max_results":{"type":"integer","minimum":1,"maximum":50,"default":20}},"required":["query"]})j",
                    readOnly (registry, [] (const ActionRegistry& r, model::Project&, const juce::var& args)
                              { return samplelibrary::search (r, args); }),
                    callerThread);

    tools::addTool (registry, "find_similar_samples", ToolLevel::read,
                    "Find samples similar to a reference sample using spectral embedding cosine similarity.",
                    R"j({"type":"object","properties":{
"sample_id":{"type":"integer","minimum":-9223372036854775808,"maximum":9223372036854775807,"description":"Database ID of the reference sample"},
"sample_path":{"type":"string","description":"File path of the reference sample (alternative to sample_id)"},
"count":{"type":"integer","minimum":1,"maximum":50,"default":10}},"required":[]})j",
                    readOnly (registry, [] (const ActionRegistry& r, model::Project&, const juce::var& args)
                              { return samplelibrary::findSimilar (r, args); }),
                    callerThread);

    tools::addTool (registry, "recommend_samples_for_track", ToolLevel::read,
                    "Recommend samples from the library that match the session's BPM, key, and the specified role. Uses "
                    "session context (project tempo, key) to filter compatible samples.",
                    R"j({"type":"object","properties":{
"track_name":{"type":"string","description":"Name of the track to recommend samples for"},
"role":{"type":"string","description":"Desired role: kick, snare, hat, bass, lead, pad, fx, loop"},
"count":{"type":"integer","minimum":1,"maximum":20,"default":5}},"required":["role"]})j",
                    readOnly (registry, samplelibrary::recommend), callerThread);

    tools::addTool (registry, "create_drum_kit_from_library", ToolLevel::edit,
                    "Build a drum kit from the sample library by searching for samples that match the given style, BPM, "
                    "and roles. Returns matched samples per role.",
                    R"j({"type":"object","properties":{
"style":{"type":"string","description":"Style of drum kit, e.g. hard techno, lo-fi hip hop, DnB"},
"bpm":{"type":"number","description":"Target BPM, defaults to project tempo"},
"roles":{"type":"array","items":{"type":"string"},"default":["kick","snare","hat","clap"],"description":"Roles to fill: kick, snare, hat, clap, perc. Defaults to all."}},"required":["style"]})j",
                    readOnly (registry, samplelibrary::drumKit), callerThread);
}
} // namespace kavrodaw::ai
