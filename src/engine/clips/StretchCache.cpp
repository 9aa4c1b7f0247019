#include "engine/clips/StretchCache.h"

#include "engine/clips/AudioClipPlayer.h"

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

StretchCache::StretchCache (int numThreads)
    : pool (juce::jmax (1, numThreads))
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

std::shared_ptr<const StretchCache::Entry> StretchCache::request (std::shared_ptr<const AudioFileManager::CachedFile> source, double ratio)
{
    if (source == nullptr || source->buffer.getNumSamples() <= 0 || source->sampleRate <= 0.0)
        return {};

    if (ratio <= 1.0e-9)
        ratio = 1.0;

    const auto key = makeKey (*source, ratio);
    const std::lock_guard<std::mutex> guard (lock);

    if (auto it = entries.find (key); it != entries.end())
        return it->second;

    auto entry = std::make_shared<Entry>();
    entry->ratio = ratio;
    entry->sourceSampleRate = source->sampleRate;
    entry->sourceLength = source->buffer.getNumSamples();
    entry->buffer.setSize (source->buffer.getNumChannels(), stretchedLength (entry->sourceLength, ratio));
    entries.emplace (key, entry);

    pool.addJob (new Job (entry, std::move (source)), true); // the pool owns and deletes the job
    return entry;
}

bool StretchCache::waitUntilIdle (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (pool.getNumJobs() > 0)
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
