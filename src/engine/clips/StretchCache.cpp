#include "engine/clips/StretchCache.h"

#include "engine/clips/AudioClipPlayer.h"

#include "app/Logger.h"

#include <cmath>

namespace kavrodaw
{
class StretchCache::Job final : public juce::ThreadPoolJob
{
public:
    Job (std::shared_ptr<Entry> e, std::shared_ptr<const AudioFileManager::CachedFile> s)
        : juce::ThreadPoolJob ("Stretch"), entry (std::move (e)), source (std::move (s))
    {
    }

    JobStatus runJob() override
    {
        const int channels = source->buffer.getNumChannels();
        for (int c = 0; c < channels; ++c)
        {
            if (shouldExit())
                return jobHasFinished;

            AudioClipPlayer::wsolaTimeStretch (source->buffer.getReadPointer (c), entry->sourceLength,
                                               entry->buffer.getWritePointer (c), entry->buffer.getNumSamples(),
                                               entry->sourceSampleRate);
        }

        entry->ready.store (true, std::memory_order_release);
        return jobHasFinished;
    }

private:
    std::shared_ptr<Entry> entry;
    std::shared_ptr<const AudioFileManager::CachedFile> source;
};

StretchCache::StretchCache (int numThreads, juce::int64 limitBytes)
    : pool (juce::jmax (1, numThreads)),
      limit (limitBytes > 0 ? limitBytes : limitFromEnvironment())
{
}

StretchCache::~StretchCache()
{
    pool.removeAllJobs (true, 30000);
}

int StretchCache::stretchedLength (int sourceLength, double ratio) noexcept
{
    if (ratio <= 1.0e-9)
        ratio = 1.0;
    return juce::jmax (1, (int) std::round ((double) sourceLength / ratio));
}

StretchCache::Key StretchCache::makeKey (const AudioFileManager::CachedFile& source, double ratio)
{
    return { source.path, (juce::int64) std::llround (ratio * 1.0e6), source.buffer.getNumSamples(),
             (juce::int64) std::llround (source.sampleRate * 10.0) };
}

juce::int64 StretchCache::limitFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable (limitVariable, {}).trim();
    if (text.isEmpty())
        return defaultLimitBytes;

    const auto megabytes = text.getLargeIntValue();
    if (! text.containsOnly ("0123456789") || megabytes <= 0 || megabytes > ((juce::int64) 1 << 40))
    {
        Logger::warning ("StretchCache: ignoring " + juce::String (limitVariable) + "=\"" + text
                         + "\" (expected a whole number of MiB above 0)");
        return defaultLimitBytes;
    }

    return megabytes << 20;
}

void StretchCache::dropUnusedUntil (juce::int64 target)
{
    // Called with the lock held. An entry only the map holds is in no published
    // render data and no worker: freeing it cannot touch anything the audio thread reads.
    while (held > target)
    {
        auto victim = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second.entry.use_count() == 1 && (victim == entries.end() || it->second.lastUse < victim->second.lastUse))
                victim = it;

        if (victim == entries.end())
            return;

        held -= victim->second.entry->getSizeInBytes();
        entries.erase (victim);
    }
}

std::shared_ptr<const StretchCache::Entry> StretchCache::request (std::shared_ptr<const AudioFileManager::CachedFile> source, double ratio)
{
    if (source == nullptr || source->buffer.getNumSamples() <= 0 || source->buffer.getNumChannels() <= 0 || source->sampleRate <= 0.0)
        return {};

    if (ratio <= 1.0e-9)
        ratio = 1.0;

    const auto key = makeKey (*source, ratio);
    const std::lock_guard<std::mutex> guard (lock);

    if (auto it = entries.find (key); it != entries.end())
    {
        it->second.lastUse = ++useClock;
        return it->second.entry;
    }

    const int length = stretchedLength (source->buffer.getNumSamples(), ratio);
    const auto bytes = (juce::int64) source->buffer.getNumChannels() * length * (juce::int64) sizeof (float);

    dropUnusedUntil (limit - bytes);
    if (held + bytes > limit)
    {
        if (! refusing)
            Logger::warning ("StretchCache: no room for a stretched copy of \"" + source->path + "\" ("
                             + juce::String (bytes >> 20) + " MiB; " + juce::String (held >> 20) + " of "
                             + juce::String (limit >> 20) + " MiB in use); it plays varispeed");
        refusing = true;
        return {};
    }

    refusing = false;

    auto entry = std::make_shared<Entry>();
    entry->ratio = ratio;
    entry->sourceSampleRate = source->sampleRate;
    entry->sourceLength = source->buffer.getNumSamples();
    entry->buffer.setSize (source->buffer.getNumChannels(), length);
    entries.emplace (key, Slot { entry, ++useClock });
    held += bytes;

    pool.get().addJob (new Job (entry, std::move (source)), true); // the pool owns and deletes the job
    return entry;
}

juce::int64 StretchCache::getBytesHeld() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return held;
}

juce::int64 StretchCache::getLimitBytes() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return limit;
}

void StretchCache::setLimitBytes (juce::int64 newLimit)
{
    const std::lock_guard<std::mutex> guard (lock);
    limit = juce::jmax<juce::int64> (0, newLimit);
    dropUnusedUntil (limit);
}

juce::int64 StretchCache::trim()
{
    const std::lock_guard<std::mutex> guard (lock);
    dropUnusedUntil (limit);
    return held;
}

bool StretchCache::waitUntilIdle (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (pool.ifStarted() != nullptr && pool.ifStarted()->getNumJobs() > 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

int StretchCache::getNumEntries() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) entries.size();
}
} // namespace kavrodaw
