#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "cloud/FreesoundClient.h"
#include "cloud/ServiceAddresses.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace kavrodaw::ai
{
namespace freesound
{
namespace
{
std::atomic<int> waitMs { 30000 };

/** The largest preview the tool fetches. */
constexpr size_t maxPreviewToolBytes = 20 * 1024 * 1024;

/** The one answer of a call: filled by whichever callback comes first; one
    that comes after the factory stopped waiting finds the slot abandoned. */
struct ResultSlot
{
    std::mutex lock;
    std::condition_variable filled;
    std::optional<juce::String> text;
    bool abandoned = false;

    void fill (const juce::String& answer)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            if (abandoned || text.has_value())
                return;
            text = answer;
        }
        filled.notify_all();
    }

    /** The answer, or none when the deadline passed first (the slot is then abandoned). */
    std::optional<juce::String> waitUntil (std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard (lock);
        filled.wait_until (guard, deadline, [this] { return text.has_value(); });
        if (! text.has_value())
            abandoned = true;
        return text;
    }
};

juce::String errorJson (const juce::String& message)
{
    auto* object = new juce::DynamicObject();
    const juce::var answer (object);
    object->setProperty ("error", message);
    return JsonWriter::toString (answer, true);
}

juce::var soundsToJson (const std::vector<cloud::FreesoundClient::SoundResult>& sounds, int maxCount)
{
    juce::Array<juce::var> list;
    const int count = std::min (maxCount, (int) sounds.size());
    for (int i = 0; i < count; ++i)
    {
        const auto& sound = sounds[(size_t) i];
        auto* object = new juce::DynamicObject();
        list.add (juce::var (object));
        object->setProperty ("id", sound.id);
        object->setProperty ("name", sound.name);
        object->setProperty ("description", sound.description.substring (0, 200));
        object->setProperty ("duration", sound.duration);
        object->setProperty ("tags", sound.tags.joinIntoString (", "));
        object->setProperty ("license", sound.license);
        object->setProperty ("preview_url", sound.previewHqUrl.isNotEmpty() ? sound.previewHqUrl : sound.previewLqUrl);
    }
    return juce::var (list);
}

juce::String searchAnswer (const cloud::FreesoundClient::SearchResult& page, int maxCount)
{
    auto* object = new juce::DynamicObject();
    const juce::var answer (object);
    object->setProperty ("total_count", page.count);
    object->setProperty ("sounds", soundsToJson (page.results, maxCount));
    return JsonWriter::toString (answer, true);
}

std::unique_ptr<juce::UndoableAction> makeError (const juce::String& tool, const juce::String& message)
{
    return ResultOnlyAction::error (tool, message);
}

/** Starts the client's operation with callbacks into a fresh slot and waits for
    its answer until the deadline; the client goes with this call, so a search
    still running delivers nothing more. */
std::unique_ptr<juce::UndoableAction> waitForClient (
    const juce::String& tool, cloud::FreesoundClient& client, const juce::String& logLine,
    const std::function<void (std::function<void (const juce::String&)> answer, std::function<void (const juce::String&)> fail)>& start)
{
    auto slot = std::make_shared<ResultSlot>();
    start ([slot] (const juce::String& text) { slot->fill (text); },
           [slot] (const juce::String& message) { slot->fill (errorJson (message)); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs.load());
    const auto text = slot->waitUntil (deadline);
    if (! text.has_value())
        return makeError (tool, "Request timed out after 30 seconds");

    juce::ignoreUnused (client);
    Logger::info (logLine);
    // A failure the client reported is answered as one, never as a result.
    juce::var parsed;
    (void) OutsideText::parseJson (*text, OutsideText::JsonType::object, parsed); // an answer that is no object is no error
    const bool failed = parsed.getDynamicObject() != nullptr && parsed.hasProperty ("error");
    return std::make_unique<ResultOnlyAction> (tool, *text, failed ? model::DAWAction::ToolResultKind::error
                                                                  : model::DAWAction::ToolResultKind::normal);
}

/** The guard every Freesound factory starts with: its callbacks would be queued
    behind the very wait that blocks the message thread. */
std::unique_ptr<juce::UndoableAction> refuseOnMessageThread (const juce::String& tool)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        return makeError (tool, "Freesound tools must not run on the message thread");
    return nullptr;
}

/** A preview link the tool may fetch: https on the configured Freesound host or
    one of its subdomains, or a link the loopback rule allows (a local test
    service); never a file or another site. */
bool isFreesoundPreviewLink (const juce::String& url)
{
    const auto parts = kavrodaw::splitUrl (url);
    if (! parts.valid || parts.hasUserInfo)
        return false;
    if (kavrodaw::isLoopbackHost (parts.host))
        return kavrodaw::mayCarryCredentials (url);
    if (parts.scheme != "https")
        return false;

    for (const auto& base : { cloud::serviceBaseUrl (cloud::OutsideService::freesound),
                              cloud::defaultServiceBaseUrl (cloud::OutsideService::freesound) })
    {
        auto host = kavrodaw::splitUrl (base).host;
        if (host.startsWith ("www."))
            host = host.substring (4);
        if (host.isNotEmpty() && ! kavrodaw::isLoopbackHost (host) && (parts.host == host || parts.host.endsWith ("." + host)))
            return true;
    }
    return false;
}

int maxResults (const juce::var& args, int fallback)
{
    return tools::has (args, "max_results") ? tools::integer (args, "max_results").value_or (fallback) : fallback;
}

std::unique_ptr<juce::UndoableAction> searchFreesound (const juce::var& args)
{
    const juce::String tool ("search_freesound");
    if (! tools::isObject (args))
        return nullptr;
    const auto query = tools::text (args, "query");
    if (query.isEmpty())
        return nullptr;
    if (auto refused = refuseOnMessageThread (tool))
        return refused;

    const auto filter = tools::text (args, "filter");
    const auto sort = tools::has (args, "sort") ? tools::text (args, "sort") : juce::String ("score");
    const int count = maxResults (args, 15);

    cloud::FreesoundClient client;
    if (client.getApiKey().isEmpty())
        return makeError (tool, "No Freesound API key configured");
    return waitForClient (tool, client, "search_freesound: query='" + query + "'", [&] (auto answer, auto fail)
    {
        client.textSearch (query, 1, filter, sort, [answer, count] (const cloud::FreesoundClient::SearchResult& page)
                           { answer (searchAnswer (page, count)); }, fail);
    });
}

std::unique_ptr<juce::UndoableAction> loadFreesoundSample (const juce::var& args)
{
    const juce::String tool ("load_freesound_sample");
    if (! tools::isObject (args))
        return nullptr;
    const int soundId = tools::integer (args, "sound_id").value_or (0);
    const auto previewUrl = tools::text (args, "preview_url");
    const auto soundName = tools::text (args, "sound_name");
    if (soundId <= 0 || previewUrl.isEmpty())
        return nullptr;
    if (auto refused = refuseOnMessageThread (tool))
        return refused;
    if (! isFreesoundPreviewLink (previewUrl))
    {
        Logger::warning ("load_freesound_sample: refusing a preview link at " + kavrodaw::originOf (previewUrl));
        return makeError (tool, "Preview URL is not a Freesound address");
    }

    cloud::FreesoundClient::SoundResult sound;
    sound.id = soundId;
    sound.name = soundName;
    sound.previewHqUrl = previewUrl;

    cloud::FreesoundClient client;
    return waitForClient (tool, client, "load_freesound_sample: #" + juce::String (soundId) + " '" + soundName + "'",
                          [&] (auto answer, auto fail)
    {
        client.downloadPreview (sound, [answer, soundName] (const juce::File& file)
        {
            auto* object = new juce::DynamicObject();
            const juce::var result (object);
            object->setProperty ("status", "downloaded");
            object->setProperty ("cached_path", file.getFullPathName());
            object->setProperty ("name", soundName);
            answer (JsonWriter::toString (result, true));
        }, fail, maxPreviewToolBytes);
    });
}

std::unique_ptr<juce::UndoableAction> findSimilarOnline (const juce::var& args)
{
    const juce::String tool ("find_similar_online");
    if (! tools::isObject (args))
        return nullptr;
    const int soundId = tools::integer (args, "sound_id").value_or (0);
    if (soundId < 1)
        return nullptr;
    if (auto refused = refuseOnMessageThread (tool))
        return refused;

    const int count = maxResults (args, 10);
    cloud::FreesoundClient client;
    if (client.getApiKey().isEmpty())
        return makeError (tool, "No Freesound API key configured");
    return waitForClient (tool, client, "find_similar_online: sound #" + juce::String (soundId), [&] (auto answer, auto fail)
    {
        client.similarSearch (soundId, count, [answer, count] (const cloud::FreesoundClient::SearchResult& page)
                              { answer (searchAnswer (page, count)); }, fail);
    });
}

std::unique_ptr<juce::UndoableAction> describeAndSearchStem (const juce::var& args)
{
    const juce::String tool ("describe_and_search_stem");
    if (! tools::isObject (args))
        return nullptr;
    const auto stemPath = tools::text (args, "stem_path");
    if (stemPath.isEmpty())
        return nullptr;
    if (auto refused = refuseOnMessageThread (tool))
        return refused;

    const auto stemType = tools::text (args, "stem_type");
    const int count = maxResults (args, 10);
    auto query = stemType.isNotEmpty() ? stemType : juce::String ("sound");
    const auto name = juce::File::createFileWithoutCheckingPath (stemPath).getFileNameWithoutExtension();
    if (name.isNotEmpty())
        query << " " << name.replaceCharacter ('_', ' ').replaceCharacter ('-', ' ');

    cloud::FreesoundClient client;
    if (client.getApiKey().isEmpty())
        return makeError (tool, "No Freesound API key configured");
    return waitForClient (tool, client, "describe_and_search_stem: query='" + query + "'", [&] (auto answer, auto fail)
    {
        client.textSearch (query, 1, {}, "score", [answer, count] (const cloud::FreesoundClient::SearchResult& page)
                           { answer (searchAnswer (page, count)); }, fail);
    });
}

void add (ActionRegistry& registry, const char* name, const char* description, const char* schema,
          std::unique_ptr<juce::UndoableAction> (*factory) (const juce::var&))
{
    registry.registerAction (name, ToolLevel::full, makeToolDef (name, description, tools::schemaFromText (juce::String (schema))),
                             [factory] (model::Project&, plugins::PluginManager*, const juce::var& args) { return factory (args); },
                             ActionRegistry::FactoryThread::caller);
}
} // namespace
} // namespace freesound

void setFreesoundToolTimeoutMsForTesting (int milliseconds)
{
    freesound::waitMs.store (milliseconds > 0 ? milliseconds : 30000);
}

void registerFreesoundActions (ActionRegistry& registry)
{
    freesound::add (registry, "search_freesound",
                    "Search freesound.org for CC-licensed sounds by text. Returns results with name, duration, tags, "
                    "license, and preview URLs. Use for finding royalty-free samples online.",
                    R"j({"type":"object","properties":{
"query":{"type":"string","description":"Text search query for sounds on freesound.org"},
"filter":{"type":"string","description":"Freesound filter string, e.g. duration:[0 TO 5] or tag:kick"},
"sort":{"type":"string","enum":["score","duration_desc","duration_asc","created_desc","created_asc","downloads_desc","rating_desc"],"default":"score"},
"max_results":{"type":"integer","minimum":1,"maximum":30,"default":15}},"required":["query"]})j",
                    freesound::searchFreesound);
    freesound::add (registry, "load_freesound_sample",
                    "Download a Freesound preview by ID and cache it locally for playback. Returns the cached file path.",
                    R"j({"type":"object","properties":{
"sound_id":{"type":"integer","description":"Freesound sound ID to download"},
"sound_name":{"type":"string","description":"Sound name for display"},
"preview_url":{"type":"string","description":"Preview URL to download"}},"required":["sound_id","preview_url"]})j",
                    freesound::loadFreesoundSample);
    freesound::add (registry, "find_similar_online",
                    "Find sounds on Freesound that are similar to a given Freesound sound ID. Uses Freesound's "
                    "content-based similarity API.",
                    R"j({"type":"object","properties":{
"sound_id":{"type":"integer","description":"Freesound sound ID to find similar sounds for"},
"max_results":{"type":"integer","minimum":1,"maximum":30,"default":10}},"required":["sound_id"]})j",
                    freesound::findSimilarOnline);
    freesound::add (registry, "describe_and_search_stem",
                    "Search Freesound for sounds matching a stem's characteristics. Constructs a query from the stem type "
                    "and path. No audio upload.",
                    R"j({"type":"object","properties":{
"stem_path":{"type":"string","description":"Path to a separated stem file"},
"stem_type":{"type":"string","enum":["vocals","drums","bass","other"],"description":"Type of stem for context-aware search"},
"max_results":{"type":"integer","minimum":1,"maximum":20,"default":10}},"required":["stem_path"]})j",
                    freesound::describeAndSearchStem);
}
} // namespace kavrodaw::ai
