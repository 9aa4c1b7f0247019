#pragma once

#include "engine/files/AudioFileManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <tuple>

namespace kavrodaw
{
/** Pitch-preserving copies of decoded files, one per file, stretch ratio and
    sample rate, built by WSOLA on a small worker pool that the engine owns.

    Requests come from the message thread (when clip render data is built), never
    from the audio thread. An entry is published at once and reports itself ready
    once its worker has written every channel; until then playback reads the source
    varispeed. Each job holds a share of the source file, so unloading the file
    cannot free samples a worker is reading. The destructor cancels waiting jobs
    and joins the running ones.
*/
class StretchCache final
{
public:
    struct Entry
    {
        double ratio = 1.0;
        double sourceSampleRate = 0.0;
        int sourceLength = 0;
        juce::AudioBuffer<float> buffer;
        std::atomic<bool> ready { false };

        /** Real-time safe: the stretched samples, or null while building. */
        const juce::AudioBuffer<float>* getIfReady() const noexcept
        {
            return ready.load (std::memory_order_acquire) ? &buffer : nullptr;
        }
    };

    explicit StretchCache (int numThreads = 2);
    ~StretchCache();

    /** Message thread: the entry for this source and ratio, started when new. */
    std::shared_ptr<const Entry> request (std::shared_ptr<const AudioFileManager::CachedFile> source, double ratio);

    /** Blocks until no job is waiting or running (for tests and shutdown). */
    bool waitUntilIdle (int timeoutMs);

    int getNumEntries() const;

    /** The output length for a source length and ratio: max(1, round(length ÷ ratio)). */
    static int stretchedLength (int sourceLength, double ratio) noexcept;

private:
    using Key = std::tuple<juce::String, juce::int64, int, juce::int64>;

    class Job;

    static Key makeKey (const AudioFileManager::CachedFile& source, double ratio);

    juce::ThreadPool pool;
    mutable std::mutex lock;
    std::map<Key, std::shared_ptr<Entry>> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchCache)
};
} // namespace kavrodaw
