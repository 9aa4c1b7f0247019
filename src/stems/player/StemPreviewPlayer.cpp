#include "stems/player/StemPreviewPlayer.h"

#include "app/OutsideAudio.h"
#include "stems/player/Resample.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <utility>

namespace kavrodaw::stems
{
namespace
{
    /** The loudest gain a stem may be given. */
    constexpr float maxVolume = 4.0f;

    bool usableRate (double rate) { return std::isfinite (rate) && rate >= 1.0 && rate <= 1.0e6; }
} // namespace

StemPreviewPlayer::StemPreviewPlayer()
    : alive (std::make_shared<std::atomic<bool>> (true))
{
}

StemPreviewPlayer::~StemPreviewPlayer()
{
    // The owner has taken the player out of the audio engine: no block runs any more.
    alive->store (false);
    playing.store (false);
    published.store (nullptr);
    {
        const std::lock_guard<std::mutex> lock (readAheadLock);
        readAheadQuit = true;
    }
    readAheadSignal.notify_one();
    if (readAheadThread.joinable())
        readAheadThread.join();
}

std::shared_ptr<StemPreviewPlayer::Snapshot> StemPreviewPlayer::build (const std::vector<StemFile>& stems, double targetRate, std::vector<int>& indices) const
{
    auto next = std::make_shared<Snapshot>();
    indices.assign (stems.size(), -1);
    double longestRate = 0.0;

    for (size_t i = 0; i < stems.size(); ++i)
    {
        const auto& stem = stems[i];
        if (! stem.file.existsAsFile())
            continue;

        try
        {
            juce::String error;
            const auto fileReader = OutsideAudio::open (stem.file, error);
            if (fileReader == nullptr || ! usableRate (fileReader->sampleRate) || fileReader->numChannels < 1
                || fileReader->numChannels > 64 || fileReader->lengthInSamples < 0
                || fileReader->lengthInSamples > std::numeric_limits<int>::max() / 2)
                continue;

            const int channels = (int) fileReader->numChannels;
            const int frames = (int) fileReader->lengthInSamples;
            juce::AudioBuffer<float> decoded (channels, frames);
            decoded.clear();
            if (frames > 0 && ! fileReader->read (&decoded, 0, frames, 0, true, true))
                continue;

            auto source = std::make_unique<Source>();
            source->type = stem.type;
            const double fileRate = fileReader->sampleRate;
            const double rate = targetRate > 0.0 ? targetRate : fileRate;

            if (targetRate > 0.0 && std::abs (fileRate - targetRate) > 1.0e-6 && frames > 0)
            {
                const double ratio = fileRate / targetRate;
                const auto outFrames = (juce::int64) std::llround ((double) frames / ratio);
                if (outFrames > std::numeric_limits<int>::max() / 2)
                    continue;
                source->audio.setSize (channels, (int) outFrames);
                for (int c = 0; c < channels; ++c)
                    resampleChannel (decoded.getReadPointer (c), frames, source->audio.getWritePointer (c), (int) outFrames, ratio);
            }
            else
            {
                source->audio = std::move (decoded);
            }

            for (int c = 0; c < source->audio.getNumChannels(); ++c)
            {
                auto* data = source->audio.getWritePointer (c);
                for (int s = 0; s < source->audio.getNumSamples(); ++s)
                    if (! std::isfinite (data[s]))
                        data[s] = 0.0f;
            }

            const auto length = (juce::int64) source->audio.getNumSamples();
            if (length > next->lengthSamples || next->sources.empty())
            {
                if (length > next->lengthSamples)
                    next->lengthSamples = length;
                longestRate = rate;
            }
            indices[i] = (int) next->sources.size();
            next->sources.push_back (std::move (source));
        }
        catch (const std::bad_alloc&)
        {
            indices[i] = -1;
        }
    }

    next->rate = targetRate > 0.0 ? targetRate : (longestRate > 0.0 ? longestRate : sampleRate.load());
    return next;
}

void StemPreviewPlayer::publish (std::shared_ptr<Snapshot> next)
{
    if (next != nullptr)
    {
        sampleRate.store (next->rate);
        lengthSamples.store (next->lengthSamples);
        lengthSeconds.store (next->rate > 0.0 ? (double) next->lengthSamples / next->rate : 0.0);
    }
    else
    {
        lengthSamples.store (0);
        lengthSeconds.store (0.0);
    }
    published.store (next.get());
    if (current != nullptr)
        retired.push_back (std::move (current));
    current = std::move (next);
    collectRetired();

    std::shared_ptr<const Snapshot> replaced;
    {
        const std::lock_guard<std::mutex> lock (readAheadLock);
        replaced = std::exchange (readAheadSnapshot, current);
        ++readAheadGeneration;
    }
    // Dropped outside the lock: the worker never waits for a free.
    replaced.reset();
}

void StemPreviewPlayer::touchFrames (const Snapshot& snapshot, juce::int64 from, juce::int64 to) noexcept
{
    // Every cache line, not only every page: a line read from memory that has gone
    // cold stalls too, and one read just before is close at hand.
    constexpr juce::int64 framesPerLine = 64 / (juce::int64) sizeof (float);
    float sum = 0.0f;
    for (const auto& source : snapshot.sources)
    {
        const juce::int64 end = juce::jmin (to, (juce::int64) source->audio.getNumSamples());
        if (from >= end)
            continue;
        for (int c = 0; c < source->audio.getNumChannels(); ++c)
        {
            const float* data = source->audio.getReadPointer (c);
            // A stride of one line from any start meets every line in the range.
            for (auto frame = juce::jmax ((juce::int64) 0, from); frame < end; frame += framesPerLine)
                sum += data[frame];
            sum += data[end - 1];
        }
    }
    // Keeps the reads from being optimised away.
    static std::atomic<float> sink { 0.0f };
    sink.store (sum, std::memory_order_relaxed);
}

void StemPreviewPlayer::startReadAhead()
{
    if (readAheadThread.joinable())
        return;
    readAheadThread = std::thread ([this]
    {
        // Where the system allows it, the worker runs at a real-time priority just
        // below the audio device's, so that a busy machine does not hold it back until
        // the playhead has overtaken it. Otherwise it stays at the normal priority.
        sched_param param {};
        param.sched_priority = 1;
        (void) pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
        readAheadFromWorker();
    });
}

void StemPreviewPlayer::wakeReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock (readAheadLock);
        readAheadWanted = true;
    }
    readAheadSignal.notify_one();
}

void StemPreviewPlayer::readAheadFromWorker()
{
    constexpr auto period = std::chrono::milliseconds (10);
    std::uint64_t lastGeneration = 0;
    juce::int64 readFrom = 0, readTo = 0;

    std::unique_lock<std::mutex> lock (readAheadLock);
    for (;;)
    {
        // Asleep while nothing plays; play, a seek and a load wake it.
        readAheadSignal.wait (lock, [this] { return readAheadQuit || readAheadWanted; });
        // What was read before the pause may have gone cold meanwhile: the whole window again.
        lastGeneration = 0;
        for (;;)
        {
            if (readAheadQuit)
                return;
            readAheadWanted = false;
            auto snapshot = readAheadSnapshot;
            const auto generation = readAheadGeneration;
            lock.unlock();

            if (snapshot != nullptr)
            {
                const auto playhead = position.load();
                const auto ahead = (juce::int64) std::ceil (readAheadSeconds * snapshot->rate);
                // Only what the last pass did not cover, unless the set or the place changed.
                if (generation != lastGeneration || playhead < readFrom || playhead > readTo)
                    readTo = playhead;
                readFrom = playhead;
                const auto until = juce::jmin (playhead + ahead, snapshot->lengthSamples);
                if (until > readTo)
                {
                    touchFrames (*snapshot, readTo, until);
                    readTo = until;
                }
                lastGeneration = generation;
            }
            snapshot.reset();

            lock.lock();
            if (! playing.load() && ! readAheadWanted)
                break;
            readAheadSignal.wait_for (lock, period, [this] { return readAheadQuit || readAheadWanted; });
        }
    }
}

void StemPreviewPlayer::collectRetired()
{
    // A block that loaded a retired snapshot marked it in inUse before checking
    // it was still published, so whatever is not marked now can go.
    const auto* held = inUse.load();
    retired.erase (std::remove_if (retired.begin(), retired.end(), [held] (const auto& s) { return s.get() != held; }),
                   retired.end());
}

std::vector<int> StemPreviewPlayer::loadStems (const std::vector<StemFile>& stems)
{
    playing.store (false);
    std::vector<int> indices;
    auto next = build (stems, deviceRate.load(), indices);
    position.store (0);
    publish (std::move (next));
    position.store (0);
    loadedStems = stems;
    loadedIndices = indices;
    startReadAhead();
    return indices;
}

void StemPreviewPlayer::followDeviceRate()
{
    const double rate = deviceRate.load();
    const auto now = current;
    if (now == nullptr || rate <= 0.0 || std::abs (now->rate - rate) < 1.0e-6)
        return;

    const bool wasPlaying = playing.exchange (false);
    const double seconds = getPositionSeconds();
    std::vector<int> indices;
    auto next = build (loadedStems, rate, indices);

    // Settings follow their stems into the new set.
    for (size_t i = 0; i < indices.size() && i < loadedIndices.size(); ++i)
    {
        const int from = loadedIndices[i], to = indices[i];
        if (from < 0 || to < 0 || from >= (int) now->sources.size())
            continue;
        const auto& a = *now->sources[(size_t) from];
        auto& b = *next->sources[(size_t) to];
        b.volume.store (a.volume.load());
        b.mute.store (a.mute.load());
        b.solo.store (a.solo.load());
    }

    publish (std::move (next));
    loadedIndices = indices;
    setPosition (seconds);
    if (wasPlaying)
        play();
}

void StemPreviewPlayer::play()
{
    if (lengthSamples.load() > 0)
    {
        playing.store (true);
        wakeReadAhead();
    }
}

void StemPreviewPlayer::stop()
{
    playing.store (false);
}

void StemPreviewPlayer::setPosition (double seconds)
{
    collectRetired();
    if (! std::isfinite (seconds))
        return;
    const auto length = lengthSamples.load();
    const double samples = seconds * sampleRate.load();
    const auto target = samples <= 0.0 ? 0 : (samples >= (double) length ? length : (juce::int64) samples);
    if (current != nullptr)
        touchFrames (*current, target, target + (juce::int64) std::ceil (seekLeadSeconds * current->rate));
    position.store (target);
    wakeReadAhead();
}

double StemPreviewPlayer::getPositionSeconds() const
{
    const double rate = sampleRate.load();
    return rate > 0.0 ? (double) position.load() / rate : 0.0;
}

const StemPreviewPlayer::Source* StemPreviewPlayer::sourceAt (int index) const
{
    if (current == nullptr || index < 0 || index >= (int) current->sources.size())
        return nullptr;
    return current->sources[(size_t) index].get();
}

int StemPreviewPlayer::getNumSources() const
{
    return current != nullptr ? (int) current->sources.size() : 0;
}

void StemPreviewPlayer::setSolo (int index, bool solo)
{
    if (const auto* s = sourceAt (index))
        s->solo.store (solo);
}

void StemPreviewPlayer::setMute (int index, bool mute)
{
    if (const auto* s = sourceAt (index))
        s->mute.store (mute);
}

void StemPreviewPlayer::setVolume (int index, float gain)
{
    if (! std::isfinite (gain))
        return;
    if (const auto* s = sourceAt (index))
        s->volume.store (juce::jlimit (0.0f, maxVolume, gain));
}

void StemPreviewPlayer::clear()
{
    playing.store (false);
    publish (nullptr);
    position.store (0);
    loadedStems.clear();
    loadedIndices.clear();
}

void StemPreviewPlayer::prepareToPlay (double rate, int)
{
    if (! usableRate (rate))
        return;
    deviceRate.store (rate);
    if (std::abs (sampleRate.load() - rate) < 1.0e-6)
        return;

    juce::MessageManager::callAsync ([this, token = alive]
    {
        if (token->load())
            followDeviceRate();
    });
}

void StemPreviewPlayer::releaseResources()
{
    playing.store (false);
}

void StemPreviewPlayer::processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    if (! playing.load() || numSamples <= 0)
        return;

    // Mark the snapshot before using it, and use it only if it is still the published one.
    const auto* snap = published.load();
    for (;;)
    {
        inUse.store (snap);
        const auto* again = published.load();
        if (again == snap)
            break;
        snap = again;
    }
    struct Release
    {
        std::atomic<const Snapshot*>& mark;
        ~Release() { mark.store (nullptr); }
    } release { inUse };

    if (snap == nullptr)
        return;

    const auto start = position.load();
    if (start >= snap->lengthSamples)
    {
        playing.store (false);
        return;
    }

    numSamples = juce::jmin (numSamples, output.getNumSamples());
    bool anySolo = false;
    for (const auto& s : snap->sources)
        anySolo = anySolo || s->solo.load (std::memory_order_relaxed);

    const int outChannels = output.getNumChannels();
    for (const auto& s : snap->sources)
    {
        if (s->mute.load (std::memory_order_relaxed) || (anySolo && ! s->solo.load (std::memory_order_relaxed)))
            continue;
        const auto available = (juce::int64) s->audio.getNumSamples() - start;
        const int n = (int) juce::jmin ((juce::int64) numSamples, available);
        const int sourceChannels = s->audio.getNumChannels();
        if (n <= 0 || sourceChannels <= 0)
            continue;
        const float gain = s->volume.load (std::memory_order_relaxed);
        for (int c = 0; c < outChannels; ++c)
            output.addFrom (c, 0, s->audio, juce::jmin (c, sourceChannels - 1), (int) start, n, gain);
    }

    // A position set while this block was mixed wins over the block's advance.
    auto expected = start;
    position.compare_exchange_strong (expected, juce::jmin (start + numSamples, snap->lengthSamples));
}
} // namespace kavrodaw::stems
