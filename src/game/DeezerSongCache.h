#pragma once

#include "game/DeezerChartClient.h"

#include <memory>

namespace kavrodaw::game
{
/** The built-in song list: 204 rows in blocks by genre, built anew on every call. */
std::vector<SongEntry> getAllSongs();

/** The built-in rows whose genre, decade and mood each equal the given text exactly; an empty text matches every row. */
std::vector<SongEntry> getFilteredSongs (const juce::String& genre, const juce::String& decade, const juce::String& mood);

/** Songs for one spin of the roulette: from a chart list cached on disk for a day,
    else from the chart fetched through the chart client, else from the built-in list
    narrowed by genre, decade and mood. The answer always arrives through one
    callback on the message thread. Cache files are "<chart id>.json" in the cache
    folder; their freshness is their modification time. Message thread.
*/
class DeezerSongCache final
{
public:
    using Callback = std::function<void (std::vector<SongEntry>)>;

    /** Where the songs of one answer came from: the chart (fetched or cached), or the
        built-in list, with the reason the chart could not be had. */
    struct Source
    {
        bool builtIn = false;
        juce::String reason;
    };
    using SourcedCallback = std::function<void (std::vector<SongEntry>, Source)>;

    static constexpr juce::int64 defaultMaxAgeMs = 86400000;
    /** Largest cache file read. */
    static constexpr juce::int64 maxCacheFileBytes = 4 * 1024 * 1024;

    DeezerSongCache();
    ~DeezerSongCache();

    /** The "cache/deezer/charts" folder under the per-user Kavro folder. */
    static juce::File defaultCacheDir();

    void setCacheDir (const juce::File& folder) { cacheDir = folder; }
    const juce::File& getCacheDir() const noexcept { return cacheDir; }
    void setMaxAgeMs (juce::int64 ms) { maxAgeMs = ms; }

    juce::File cacheFileFor (int chartId) const;
    bool isCacheFresh (int chartId) const;
    static juce::var entriesToJson (const std::vector<SongEntry>& entries);
    static std::vector<SongEntry> jsonToEntries (const juce::var& root);
    std::vector<SongEntry> readCache (int chartId) const;
    /** Writes the chart list through the checked writer; the reason when it failed (also logged). */
    juce::Result writeCache (int chartId, const std::vector<SongEntry>& entries) const;
    void clear();

    /** Up to count distinct positions of the pool, drawn uniformly at random in draw order. */
    std::vector<SongEntry> sample (std::vector<SongEntry> pool, int count);

    static std::vector<SongEntry> bundledFallback (int chartId, const juce::String& decade, const juce::String& mood);

    void getOrFetch (int chartId, const juce::String& decade, const juce::String& mood, int count, Callback callback);
    /** As above, and the answer says whether the songs are the built-in ones and why. */
    void getOrFetch (int chartId, const juce::String& decade, const juce::String& mood, int count, SourcedCallback callback);

    DeezerChartClient& getChartClient() noexcept { return chartClient; }

private:
    DeezerChartClient chartClient;
    juce::File cacheDir;
    juce::int64 maxAgeMs = defaultMaxAgeMs;
    juce::Random random;
    std::shared_ptr<bool> aliveToken = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeezerSongCache)
};
} // namespace kavrodaw::game
