#include "cloud/FreesoundClient.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "cloud/BackgroundWorkers.h"
#include "cloud/HttpStream.h"
#include "cloud/ServiceAddresses.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::cloud
{
namespace
{
    const char* const freesoundSearchFields =
        "id,name,description,username,license,duration,samplerate,channels,previews,tags,avg_rating,num_downloads,download,analysis";
    const char* const freesoundSimilarFields =
        "id,name,description,username,license,duration,samplerate,channels,previews,tags,avg_rating,num_downloads";

    juce::String soundText (const juce::var& value)
    {
        return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
    }

    template <typename Callback, typename Value>
    void postToMessageThread (Callback callback, Value value)
    {
        if (! callback)
            return;
        juce::MessageManager::callAsync ([callback = std::move (callback), value = std::move (value)] { callback (value); });
    }

    /** ".mp3" or ".ogg": by the first bytes when they tell, else by the address. */
    juce::String previewExtension (const juce::MemoryBlock& bytes, const juce::String& url)
    {
        const auto* data = static_cast<const unsigned char*> (bytes.getData());
        const auto size = bytes.getSize();
        if (size >= 4 && std::memcmp (data, "OggS", 4) == 0)
            return ".ogg";
        if ((size >= 3 && std::memcmp (data, "ID3", 3) == 0) || (size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0))
            return ".mp3";

        const auto path = url.upToFirstOccurrenceOf ("?", false, false).toLowerCase();
        return path.endsWith (".mp3") ? ".mp3" : ".ogg";
    }
} // namespace

FreesoundClient::FreesoundClient()
    : apiKey (AppSettings::getFreesoundApiKey()),
      cancelToken (std::make_shared<std::atomic<bool>> (false))
{
}

FreesoundClient::~FreesoundClient()
{
    cancelAll();
}

void FreesoundClient::setApiKey (const juce::String& key)
{
    apiKey = key;
    AppSettings::setFreesoundApiKey (key);
}

void FreesoundClient::cancelAll()
{
    auto fresh = std::make_shared<std::atomic<bool>> (false);
    std::atomic_exchange (&cancelToken, fresh)->store (true);
}

juce::File FreesoundClient::getCacheDir()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".kavrodaw").getChildFile ("freesound_cache");
}

std::optional<juce::File> FreesoundClient::findCachedPreview (int soundId)
{
    for (const auto* extension : { ".ogg", ".mp3" })
    {
        const auto file = getCacheDir().getChildFile (juce::String (soundId) + "_preview" + extension);
        if (OutsideText::isRegularFile (file))
            return file;
    }
    return std::nullopt;
}

juce::String FreesoundClient::percentEncode (const juce::String& text)
{
    juce::String encoded;
    const char* hex = "0123456789ABCDEF";
    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            encoded << (char) c;
        else if (c == '_' || c == '-' || c == '.' || c == '~' || c == '(' || c == ')')
            encoded << (char) c;
        else
            encoded << '%' << hex[c >> 4] << hex[c & 15];
    }
    return encoded;
}

juce::String FreesoundClient::buildUrl (const juce::String& path, const juce::StringPairArray& params) const
{
    auto url = cloud::serviceBaseUrl (cloud::OutsideService::freesound) + "/apiv2" + path + "?token=" + percentEncode (apiKey);
    const auto& keys = params.getAllKeys();
    const auto& values = params.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
        url << "&" << keys[i] << "=" << percentEncode (values[i]);
    return url;
}

FreesoundClient::SoundResult FreesoundClient::parseSoundObject (const juce::var& json)
{
    SoundResult sound;
    if (json.getDynamicObject() == nullptr)
        return sound;

    sound.id = (int) json["id"];
    sound.name = soundText (json["name"]);
    sound.description = soundText (json["description"]);
    sound.username = soundText (json["username"]);
    sound.license = soundText (json["license"]);
    sound.duration = (double) json["duration"];
    sound.sampleRate = (int) json["samplerate"];
    sound.channels = (int) json["channels"];

    const auto previews = json["previews"];
    sound.previewLqUrl = soundText (previews["preview-lq-ogg"]);
    sound.previewHqUrl = soundText (previews["preview-hq-ogg"]);
    if (sound.previewHqUrl.isEmpty())
        sound.previewHqUrl = soundText (previews["preview-hq-mp3"]);

    sound.downloadUrl = soundText (json["download"]);
    if (const auto* tags = json["tags"].getArray())
        for (const auto& tag : *tags)
            sound.tags.add (soundText (tag));
    sound.avgRating = (double) json["avg_rating"];
    sound.numDownloads = (int) json["num_downloads"];

    if (! std::isfinite (sound.duration))
        sound.duration = 0.0;
    if (! std::isfinite (sound.avgRating))
        sound.avgRating = 0.0;
    return sound;
}

FreesoundClient::SearchResult FreesoundClient::parseSearchResponse (const juce::var& json)
{
    SearchResult page;
    if (json.getDynamicObject() == nullptr)
        return page;

    page.count = (int) json["count"];
    page.next = soundText (json["next"]);
    page.previous = soundText (json["previous"]);
    if (const auto* results = json["results"].getArray())
        for (const auto& element : *results)
            page.results.push_back (parseSoundObject (element));

    Logger::info ("FreesoundClient: found " + juce::String (page.count) + " results, "
                  + juce::String ((int) page.results.size()) + " on this page");
    return page;
}

//==============================================================================
void FreesoundClient::textSearch (const juce::String& query, int page, const juce::String& filter,
                                  const juce::String& sort, ResultCallback onResult, ErrorCallback onError)
{
    if (apiKey.isEmpty())
    {
        if (onError)
            onError ("No Freesound API key configured. Set it under Advanced in Developer > AI Settings...");
        return;
    }

    juce::StringPairArray params (false);
    params.set ("query", query);
    params.set ("page", juce::String (page));
    params.set ("page_size", "15");
    params.set ("sort", sort);
    params.set ("fields", freesoundSearchFields);
    if (filter.isNotEmpty())
        params.set ("filter", filter);

    Logger::info ("FreesoundClient: searching '" + query + "'");
    startSearch (buildUrl ("/search/text/", params), std::move (onResult), std::move (onError));
}

void FreesoundClient::similarSearch (int soundId, int pageSize, ResultCallback onResult, ErrorCallback onError)
{
    if (apiKey.isEmpty())
    {
        if (onError)
            onError ("No Freesound API key configured.");
        return;
    }

    juce::StringPairArray params (false);
    params.set ("page_size", juce::String (pageSize));
    params.set ("fields", freesoundSimilarFields);

    Logger::info ("FreesoundClient: finding similar to sound #" + juce::String (soundId));
    startSearch (buildUrl ("/sounds/" + juce::String (soundId) + "/similar/", params), std::move (onResult),
                 std::move (onError));
}

void FreesoundClient::startSearch (const juce::String& url, ResultCallback onResult, ErrorCallback onError)
{
    const auto networkError = juce::String ("Network error: could not connect to Freesound");
    if (! cloud::mayCarryKeyTo (url, "FreesoundClient"))
    {
        postToMessageThread (std::move (onError), networkError);
        return;
    }

    auto mark = std::atomic_load (&cancelToken);
    const bool started = cloud::BackgroundWorkers::getInstance().start (
        "kavrodaw.FreesoundSearch",
        [url, mark, onResult, onError, networkError] (cloud::RequestCanceller& canceller)
        {
            cloud::HttpStream::Options options;
            options.connectTimeoutMs = searchTimeoutMs;
            options.idleTimeoutMs = searchTimeoutMs;
            options.canceller = &canceller;

            const auto reply = cloud::fetch (url, options, maxSearchReplyBytes);
            if (! reply.connected)
            {
                postToMessageThread (onError, networkError);
                return;
            }

            juce::var json;
            juce::String text;
            if (const auto readable = reply.readBodyText (text); reply.complete && readable.failed())
            {
                postToMessageThread (onError, "Invalid response from Freesound: " + readable.getErrorMessage());
                return;
            }
            if (! reply.complete
                || OutsideText::parseJson (text, OutsideText::JsonType::any, json,
                                           (juce::int64) maxSearchReplyBytes).failed())
            {
                postToMessageThread (onError, juce::String ("Invalid JSON response from Freesound"));
                return;
            }

            if (mark->load())
                return;
            postToMessageThread (onResult, parseSearchResponse (json));
        });

    if (! started)
        postToMessageThread (std::move (onError), networkError);
}

//==============================================================================
void FreesoundClient::downloadPreview (const SoundResult& sound, FileCallback onDone, ErrorCallback onError, size_t maxBytes)
{
    const auto url = sound.getPreviewUrl();
    if (url.isEmpty())
    {
        if (onError)
            onError ("No preview URL available");
        return;
    }

    const auto cacheDir = getCacheDir();
    (void) cacheDir.createDirectory();
    if (const auto cached = findCachedPreview (sound.id))
    {
        if (onDone)
            onDone (*cached);
        return;
    }

    const auto failed = juce::String ("Failed to download preview");
    if (! kavrodaw::mayCarryCredentials (url))
    {
        Logger::warning ("FreesoundClient: refusing a preview address at " + kavrodaw::originOf (url));
        if (onError)
            onError (failed);
        return;
    }

    Logger::info ("FreesoundClient: downloading preview for '" + sound.name + "'");
    const auto stem = juce::String (sound.id) + "_preview";
    const bool started = cloud::BackgroundWorkers::getInstance().start (
        "kavrodaw.FreesoundPreview",
        [url, cacheDir, stem, onDone, onError, failed, maxBytes] (cloud::RequestCanceller& canceller)
        {
            cloud::HttpStream::Options options;
            options.connectTimeoutMs = previewTimeoutMs;
            options.idleTimeoutMs = previewTimeoutMs;
            options.canceller = &canceller;

            const auto reply = cloud::fetch (url, options, std::min (maxBytes, maxPreviewBytes));
            if (! reply.connected || reply.status < 200 || reply.status > 299 || ! reply.complete || reply.tooLarge
                || reply.body.getSize() == 0)
            {
                Logger::warning ("FreesoundClient: preview download failed (HTTP " + juce::String (reply.status)
                                 + (reply.connected && ! reply.complete ? ", cut" : "") + ")");
                if (onError)
                    onError (failed);
                return;
            }

            const auto target = cacheDir.getChildFile (stem + previewExtension (reply.body, url));
            const auto written = AtomicFileWriter::write (target, [&reply] (juce::OutputStream& stream)
            {
                return stream.write (reply.body.getData(), reply.body.getSize());
            });
            if (written.failed())
            {
                Logger::warning ("FreesoundClient: " + written.getErrorMessage());
                if (onError)
                    onError ("Failed to write preview to cache");
                return;
            }
            if (onDone)
                onDone (target);
        });

    if (! started && onError)
        onError (failed);
}

void FreesoundClient::downloadFull (const SoundResult& sound, FileCallback onDone, ErrorCallback onError)
{
    juce::ignoreUnused (onDone);
    if (sound.downloadUrl.isEmpty())
    {
        if (onError)
            onError ("No download URL available (requires OAuth authentication)");
        return;
    }

    Logger::info ("FreesoundClient: full download for '" + sound.name + "' (requires OAuth)");
    if (onError)
        onError ("Full download requires OAuth token -- not yet implemented");
}
} // namespace kavrodaw::cloud
