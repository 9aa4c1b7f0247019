#pragma once

#include "app/OnDemandThreadPool.h"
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

    Memory is bounded: the stretched copies the cache holds never exceed its limit
    in bytes. To make room for a new copy, copies that nothing else holds are
    dropped, least recently requested first. A copy that published render data
    (or a running worker) still holds is never dropped; it becomes droppable once
    that data has been retired. When the copies in use leave no room, the request
    is refused and the clip plays varispeed.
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

        juce::int64 getSizeInBytes() const noexcept
        {
            return (juce::int64) buffer.getNumChannels() * buffer.getNumSamples() * (juce::int64) sizeof (float);
        }
    };

    /** The limit used when neither the constructor nor the environment sets one: 1 GiB. */
    static constexpr juce::int64 defaultLimitBytes = (juce::int64) 1 << 30;

    /** The environment variable that sets the limit, in MiB. */
    static constexpr const char* limitVariable = "KAVRO_STRETCH_CACHE_MB";

    /** limitBytes of 0 or less: the limit from KAVRO_STRETCH_CACHE_MB, else the default. */
    explicit StretchCache (int numThreads = 2, juce::int64 limitBytes = 0);
    ~StretchCache();

    /** Message thread: the entry for this source and ratio, started when new; null
        when the source is unusable or the copy cannot fit under the limit. The ratio
        is the copy's own time ratio: a clip that is also transposed asks for its
        stretch ratio ÷ its pitch rate and reads the copy at the pitch rate.
    */
    std::shared_ptr<const Entry> request (std::shared_ptr<const AudioFileManager::CachedFile> source, double ratio);

    /** Blocks until no job is waiting or running (for tests and shutdown). */
    bool waitUntilIdle (int timeoutMs);

    int getNumEntries() const;

    /** Bytes of stretched samples the cache holds (every entry, in use or not). */
    juce::int64 getBytesHeld() const;

    juce::int64 getLimitBytes() const;

    /** Changes the limit; copies nothing holds are dropped at once until the rest fits. */
    void setLimitBytes (juce::int64 newLimit);

    /** Drops every copy that nothing else holds (least recently requested first) until
        the cache is within its limit; returns the bytes still held.
    */
    juce::int64 trim();

    /** The output length for a source length and ratio: max(1, round(length ÷ ratio)). */
    static int stretchedLength (int sourceLength, double ratio) noexcept;

    /** The limit KAVRO_STRETCH_CACHE_MB asks for (a whole number of MiB above 0), else the default. */
    static juce::int64 limitFromEnvironment();

private:
    using Key = std::tuple<juce::String, juce::int64, int, juce::int64>;

    struct Slot
    {
        std::shared_ptr<Entry> entry;
        juce::uint64 lastUse = 0;
    };

    class Job;

    static Key makeKey (const AudioFileManager::CachedFile& source, double ratio);
    void dropUnusedUntil (juce::int64 target);

    OnDemandThreadPool pool; // its threads start with the first clip to stretch
    mutable std::mutex lock;
    std::map<Key, Slot> entries;
    juce::int64 limit = defaultLimitBytes;
    juce::int64 held = 0;
    juce::uint64 useClock = 0;
    bool refusing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchCache)
};
} // namespace kavrodaw
