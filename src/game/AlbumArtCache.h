#pragma once

#include "game/JobThreads.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavrodaw::game
{
/** Cover images for the roulette: the last 64 decoded images in memory (least
    recently used first out), every cover that decoded kept on disk, each address
    downloaded at most once at a time on a worker however many callers ask, and the
    result handed to all waiting callers on the message thread.

    Covers come only from https addresses or from this machine, at most maxDownloadBytes,
    without redirects; bytes are stored on disk only once they decode. The state the
    workers touch is shared with them, and the destructor cancels and waits for them.
*/
class AlbumArtCache final
{
public:
    using Callback = std::function<void (juce::Image)>;

    static constexpr int defaultCapacity = 64;
    static constexpr int connectTimeoutMs = 8000;
    static constexpr int totalTimeoutMs = 30000;
    static constexpr size_t maxDownloadBytes = 5 * 1024 * 1024;

    AlbumArtCache();
    ~AlbumArtCache();

    /** The "cache/deezer/art" folder under the per-user Kavro folder. */
    static juce::File defaultCacheDir();

    void setCacheDir (const juce::File& folder);
    /** The address's disk file: its MD5 digest in hexadecimal with ".bin", in the current folder. */
    juce::File diskFileFor (const juce::String& address) const;

    static juce::Image decode (const juce::MemoryBlock& bytes);

    /** The image in memory, or a null image; a hit counts as a use. Never touches the network or disk. */
    juce::Image getCached (const juce::String& address);

    /** A memory hit calls back at once; otherwise the callback waits for the download (message thread). */
    void getAsync (const juce::String& address, Callback callback);

    /** Drops every waiting callback and cuts the downloads in flight; images in memory stay. */
    void cancelAll();

    int getNumInMemory() const;
    int getNumRunning() const { return jobs.getNumRunning(); }

private:
    struct State
    {
        std::mutex lock;
        juce::File folder;
        int capacity = defaultCapacity;
        std::unordered_map<std::string, juce::Image> images;
        std::list<std::string> recency;
        std::unordered_map<std::string, std::vector<Callback>> pending;

        void touchLru (const std::string& key);
        void insertLru (const std::string& key, const juce::Image& image);
        void evictIfNeeded();
    };

    static void download (std::shared_ptr<State> state, juce::String address, std::string key,
                          game::CancelFlag flag, juce::File folder, cloud::RequestCanceller& canceller);

    std::shared_ptr<State> state = std::make_shared<State>();
    game::CancellableJobs jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlbumArtCache)
};
} // namespace kavrodaw::game
