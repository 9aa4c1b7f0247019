#include "game/DeezerSongCache.h"
#include "app/JsonWriter.h"
#include "game/GameText.h"

#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::game
{
DeezerSongCache::DeezerSongCache() : cacheDir (defaultCacheDir()) {}

DeezerSongCache::~DeezerSongCache()
{
    *aliveToken = false;
}

juce::File DeezerSongCache::defaultCacheDir()
{
    return kavroConfigFolder().getChildFile ("cache").getChildFile ("deezer").getChildFile ("charts");
}

juce::File DeezerSongCache::cacheFileFor (int chartId) const
{
    return cacheDir.getChildFile (juce::String (chartId) + ".json");
}

bool DeezerSongCache::isCacheFresh (int chartId) const
{
    const auto file = cacheFileFor (chartId);
    if (! file.existsAsFile())
        return false;
    const auto age = juce::Time::currentTimeMillis() - file.getLastModificationTime().toMilliseconds();
    return age >= 0 && age < maxAgeMs;
}

juce::var DeezerSongCache::entriesToJson (const std::vector<SongEntry>& entries)
{
    juce::Array<juce::var> list;
    for (const auto& e : entries)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("title", e.title);
        o->setProperty ("artist", e.artist);
        o->setProperty ("genre", e.genre);
        o->setProperty ("decade", e.decade);
        o->setProperty ("mood", e.mood);
        o->setProperty ("coverUrl", e.coverUrl);
        o->setProperty ("previewUrl", e.previewUrl);
        list.add (juce::var (o));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("entries", list);
    root->setProperty ("savedAt", juce::Time::currentTimeMillis());
    return juce::var (root);
}

std::vector<SongEntry> DeezerSongCache::jsonToEntries (const juce::var& root)
{
    std::vector<SongEntry> entries;
    if (! text::isJsonObject (root))
        return entries;
    const auto* list = root["entries"].getArray();
    if (list == nullptr)
        return entries;

    for (const auto& element : *list)
    {
        if (! text::isJsonObject (element))
            continue;
        SongEntry e { text::plainText (element, "title"), text::plainText (element, "artist"), text::plainText (element, "genre"),
                      text::plainText (element, "decade"), text::plainText (element, "mood"), text::plainText (element, "coverUrl"),
                      text::plainText (element, "previewUrl") };
        if (e.title.isNotEmpty() && e.artist.isNotEmpty())
            entries.push_back (std::move (e));
    }
    return entries;
}

std::vector<SongEntry> DeezerSongCache::readCache (int chartId) const
{
    if (! isCacheFresh (chartId))
        return {};
    juce::var root;
    const auto read = OutsideText::readJsonFile (cacheFileFor (chartId), OutsideText::JsonType::object, root, maxCacheFileBytes);
    if (read.failed())
    {
        Logger::warning ("DeezerSongCache: ignoring the cached chart " + juce::String (chartId) + ": " + read.getErrorMessage());
        return {};
    }
    return jsonToEntries (root);
}

juce::Result DeezerSongCache::writeCache (int chartId, const std::vector<SongEntry>& entries) const
{
    if (! cacheDir.createDirectory())
        return juce::Result::fail ("Could not create " + cacheDir.getFullPathName());
    auto text = JsonWriter::toString (entriesToJson (entries), false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto written = AtomicFileWriter::writeText (cacheFileFor (chartId), text);
    if (written.failed())
        Logger::warning ("DeezerSongCache: could not store chart " + juce::String (chartId) + ": " + written.getErrorMessage());
    return written;
}

void DeezerSongCache::clear()
{
    if (cacheDir.isDirectory())
        cacheDir.deleteRecursively();
}

std::vector<SongEntry> DeezerSongCache::sample (std::vector<SongEntry> pool, int count)
{
    std::vector<SongEntry> result;
    if (count <= 0 || pool.empty())
        return result;
    const auto n = juce::jmin ((size_t) count, pool.size());
    result.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto pick = (size_t) random.nextInt ((int) pool.size());
        result.push_back (std::move (pool[pick]));
        pool.erase (pool.begin() + (std::ptrdiff_t) pick);
    }
    return result;
}

std::vector<SongEntry> DeezerSongCache::bundledFallback (int chartId, const juce::String& decade, const juce::String& mood)
{
    juce::String genre;
    switch (chartId)
    {
        case 113: genre = "Electronic"; break;
        case 116: genre = "Hip-Hop"; break;
        case 129: genre = "Jazz"; break;
        case 132: genre = "Pop"; break;
        case 152: genre = "Rock"; break;
        case 165: genre = "R&B"; break;
        case 464: genre = "Metal"; break;
        default: break;
    }
    return getFilteredSongs (genre, decade, mood);
}

void DeezerSongCache::getOrFetch (int chartId, const juce::String& decade, const juce::String& mood, int count,
                                  Callback callback)
{
    if (! callback)
        return getOrFetch (chartId, decade, mood, count, SourcedCallback());
    getOrFetch (chartId, decade, mood, count,
                SourcedCallback ([callback] (std::vector<SongEntry> songs, Source) { callback (std::move (songs)); }));
}

void DeezerSongCache::getOrFetch (int chartId, const juce::String& decade, const juce::String& mood, int count,
                                  SourcedCallback callback)
{
    const auto deliver = [callback] (std::vector<SongEntry> songs, Source source)
    {
        if (! callback)
            return;
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && juce::MessageManager::getInstance()->isThisTheMessageThread())
            callback (std::move (songs), std::move (source));
        else
            juce::MessageManager::callAsync ([callback, songs = std::move (songs), source]() mutable
                                             { callback (std::move (songs), std::move (source)); });
    };

    const auto cached = readCache (chartId);
    if (! cached.empty())
    {
        Logger::info ("DeezerSongCache: cache hit for genre " + juce::String (chartId) + " (" + juce::String ((int) cached.size())
                      + " entries)");
        deliver (sample (cached, count), {});
        return;
    }

    const std::weak_ptr<bool> alive = aliveToken;
    chartClient.fetchChart (chartId, 100,
        [this, alive, chartId, decade, mood, count, deliver] (std::vector<SongEntry> fetched)
        {
            if (alive.expired())
                return;
            if (fetched.empty())
            {
                Logger::warning ("DeezerSongCache: empty response, falling back to bundled");
                deliver (sample (bundledFallback (chartId, decade, mood), count), { true, "the chart came back empty" });
                return;
            }
            (void) writeCache (chartId, fetched);
            deliver (sample (std::move (fetched), count), {});
        },
        [this, alive, chartId, decade, mood, count, deliver] (juce::String error)
        {
            if (alive.expired())
                return;
            Logger::warning ("DeezerSongCache: fetch failed (" + error + "); using bundled fallback");
            deliver (sample (bundledFallback (chartId, decade, mood), count), { true, error });
        });
}
} // namespace kavrodaw::game
