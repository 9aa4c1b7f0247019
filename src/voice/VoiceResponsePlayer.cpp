#include "voice/VoiceResponsePlayer.h"

#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "app/WavSizes.h"

#include <cmath>

namespace kavrodaw::voice
{
namespace
{
    /** How often the message thread looks for clips that ended. */
    constexpr int endCheckIntervalMs = 20;

    /** Reads of the live clip a block makes before it gives up for that block (a clip
        published at each of them, which the message side never does so fast). */
    constexpr int maxClipAcquireTries = 8;
} // namespace

VoiceResponsePlayer::VoiceResponsePlayer() = default;

VoiceResponsePlayer::~VoiceResponsePlayer()
{
    stopTimer();
}

bool VoiceResponsePlayer::failLoad (const juce::String& reason)
{
    Logger::warning ("VoiceResponsePlayer: " + reason);
    std::lock_guard<std::mutex> guard (dataLock);
    lastLoadError = reason;
    return false;
}

bool VoiceResponsePlayer::loadFromFile (const juce::File& file)
{
    {
        juce::FileInputStream header (file);
        if (header.openedOk())
            if (const auto sizes = checkWavSizes (header); sizes.failed())
                return failLoad (file.getFileName() + " is refused: " + sizes.getErrorMessage());
    }

    juce::String error;
    auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr)
        return failLoad (file.getFileName() + " cannot be read: " + error);

    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate <= 0.0)
        return failLoad (file.getFileName() + " is refused: its sample rate is " + juce::String (rate) + " Hz.");
    if (reader->lengthInSamples <= 0)
        return failLoad (file.getFileName() + " is refused: it holds no samples.");
    if ((double) reader->lengthInSamples > maxClipSeconds * rate || reader->lengthInSamples > std::numeric_limits<int>::max())
        return failLoad (file.getFileName() + " is refused: it is longer than " + juce::String ((int) maxClipSeconds) + " seconds.");

    auto clip = std::make_shared<AudioData>();
    const int channels = juce::jlimit (1, 2, (int) reader->numChannels);
    const int length = (int) reader->lengthInSamples;
    clip->buffer.setSize (channels, length);
    if (! reader->read (&clip->buffer, 0, length, 0, true, channels > 1))
        return failLoad (file.getFileName() + " could not be decoded.");
    clip->sampleRate = rate;
    clip->numChannels = (int) reader->numChannels;
    clip->numSamples = length;
    clip->ratio.store (rate / deviceSampleRate.load());
    publishAudioData (std::move (clip));
    return true;
}

bool VoiceResponsePlayer::loadRawPcm (const void* data, size_t numBytes, int sampleRate, int numChannels)
{
    if (data == nullptr || numBytes == 0 || numChannels < 1 || sampleRate <= 0)
        return false;
    const auto frames = numBytes / (2 * (size_t) numChannels);
    if (frames == 0 || frames > (size_t) std::numeric_limits<int>::max())
        return false;

    auto clip = std::make_shared<AudioData>();
    clip->buffer.setSize (numChannels, (int) frames);
    const auto* bytes = static_cast<const juce::uint8*> (data);
    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = clip->buffer.getWritePointer (c);
        for (size_t k = 0; k < frames; ++k)
        {
            const auto at = 2 * (k * (size_t) numChannels + (size_t) c);
            const auto value = (juce::int16) (bytes[at] | (bytes[at + 1] << 8));
            out[k] = (float) value * (1.0f / 32768.0f);
        }
    }
    clip->sampleRate = sampleRate;
    clip->numChannels = numChannels;
    clip->numSamples = (int) frames;
    clip->ratio.store ((double) sampleRate / deviceSampleRate.load());
    publishAudioData (std::move (clip));
    return true;
}

void VoiceResponsePlayer::publishAudioData (std::shared_ptr<AudioData> clip)
{
    std::shared_ptr<AudioData> released; // let go of outside the lock
    {
        std::lock_guard<std::mutex> guard (dataLock);
        lastLoadError = {};
        if (current != nullptr)
        {
            released = std::move (retiredClips[(size_t) retiredIndex]);
            retiredClips[(size_t) retiredIndex] = std::move (current);
            retiredIndex = (retiredIndex + 1) % (int) retiredClips.size();
        }
        current = std::move (clip);
        liveClip.store (current.get());

        // A clip the audio thread's last block read outlives the four: it may still be reading it.
        const auto* inUse = clipInUse.load();
        if (heldForAudio != nullptr && heldForAudio.get() != inUse)
            heldForAudio.reset();
        if (released != nullptr && released.get() == inUse)
            heldForAudio = std::move (released);
    }
}

std::shared_ptr<const VoiceResponsePlayer::AudioData> VoiceResponsePlayer::getCurrentClip() const
{
    std::lock_guard<std::mutex> guard (dataLock);
    return current;
}

juce::String VoiceResponsePlayer::getLastLoadError() const
{
    std::lock_guard<std::mutex> guard (dataLock);
    return lastLoadError;
}

void VoiceResponsePlayer::clear()
{
    stopClip();
    publishAudioData (nullptr);
    finished.store (false);
}

void VoiceResponsePlayer::startClip()
{
    finished.store (false);
    auto state = clipState.load();
    while (! clipState.compare_exchange_weak (state, (((state >> 1) + 1) << 1) | 1u))
    {
    }
    // After the start itself (the timer's lock orders the two): a timer that stops
    // meanwhile sees this start when it looks again, and comes back.
    startTimer (endCheckIntervalMs);
}

void VoiceResponsePlayer::settle (std::uint64_t start) noexcept
{
    // A stop and an end of a later start may race to mark theirs: the later start wins.
    auto seen = settledStart.load();
    while (seen < start && ! settledStart.compare_exchange_weak (seen, start))
    {
    }
}

void VoiceResponsePlayer::stopClip()
{
    const auto before = clipState.fetch_and (~(std::uint64_t) 1);
    if ((before & 1u) != 0)
        settle (before >> 1);
}

void VoiceResponsePlayer::play()
{
    startClip();
}

void VoiceResponsePlayer::stop()
{
    stopClip();
}

void VoiceResponsePlayer::playTone (const std::shared_ptr<const SoundBuffer>& tone)
{
    if (tone == nullptr)
        return;
    auto clip = std::make_shared<AudioData>();
    clip->buffer.makeCopyOf (tone->buffer);
    clip->sampleRate = tone->sampleRate;
    clip->numChannels = 1;
    clip->numSamples = tone->buffer.getNumSamples();
    clip->tone = true;
    publishAudioData (std::move (clip));
    startClip();
}

void VoiceResponsePlayer::playAcknowledgeTone()
{
    std::shared_ptr<const SoundBuffer> tone;
    {
        std::lock_guard<std::mutex> guard (soundsLock);
        tone = sounds.acknowledgeTone;
    }
    playTone (tone);
}

void VoiceResponsePlayer::playConfirmationTone()
{
    std::shared_ptr<const SoundBuffer> tone;
    {
        std::lock_guard<std::mutex> guard (soundsLock);
        tone = sounds.confirmationTone;
    }
    if (tone == nullptr)
        return;
    thinkingActive.store (false);
    playTone (tone);
}

void VoiceResponsePlayer::startThinkingLoop()
{
    thinkingStarts.fetch_add (1);
    thinkingActive.store (true);
}

void VoiceResponsePlayer::stopThinkingLoop()
{
    thinkingActive.store (false);
}

void VoiceResponsePlayer::setFinishedCallback (std::function<void()> callback)
{
    std::lock_guard<std::mutex> guard (callbackLock);
    finishedCallback = std::move (callback);
}

void VoiceResponsePlayer::setSpeechFinishedCallback (std::function<void()> callback)
{
    std::lock_guard<std::mutex> guard (callbackLock);
    speechFinishedCallback = std::move (callback);
}

bool VoiceResponsePlayer::isSettled() const noexcept
{
    // The start that cleared the playing flag is marked settled only after its end was counted.
    const auto state = clipState.load();
    return (state & 1u) == 0 && settledStart.load() == (state >> 1) && clipEnds.load() == clipEndsDelivered
           && speechEnds.load() == speechEndsDelivered;
}

bool VoiceResponsePlayer::isPlayingSpeech() const
{
    if (! isPlaying())
        return false;
    std::lock_guard<std::mutex> guard (dataLock);
    return current != nullptr && ! current->tone;
}

void VoiceResponsePlayer::timerCallback()
{
    // The speech count is bumped after the count of all ends and read before it, so a
    // speech end is never delivered before its own general end.
    const auto speech = speechEnds.load();
    deliverEnds (clipEnds.load(), clipEndsDelivered, &VoiceResponsePlayer::finishedCallback);
    deliverEnds (speech, speechEndsDelivered, &VoiceResponsePlayer::speechFinishedCallback);

    // Nothing plays and every end is delivered: the check sleeps until the next start.
    if (isSettled())
    {
        stopTimer();
        if (! isSettled())
            startTimer (endCheckIntervalMs);
    }
}

void VoiceResponsePlayer::deliverEnds (std::uint32_t ends, std::uint32_t& delivered, std::function<void()> VoiceResponsePlayer::*callbackMember)
{
    while (delivered != ends)
    {
        ++delivered;
        std::function<void()> callback;
        {
            std::lock_guard<std::mutex> guard (callbackLock);
            callback = this->*callbackMember;
        }
        if (callback)
            callback();
    }
}

void VoiceResponsePlayer::prepareToPlay (double sampleRate, int)
{
    if (! (sampleRate > 0.0))
        return;
    deviceSampleRate.store (sampleRate);
    std::shared_ptr<const SoundBuffer> loop;
    {
        std::lock_guard<std::mutex> guard (soundsLock);
        sounds.prepare (sampleRate);
        loop = sounds.thinkingLoop;
    }
    thinkingLoopRealtime.store (loop.get());
    thinkingLoop = std::move (loop);

    std::lock_guard<std::mutex> guard (dataLock);
    if (current != nullptr)
        current->ratio.store (current->sampleRate / sampleRate);
}

void VoiceResponsePlayer::releaseResources()
{
    stopClip();
}

void VoiceResponsePlayer::mixThinkingLoop (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto starts = thinkingStarts.load (std::memory_order_acquire);
    if (starts != thinkingStartsSeen)
    {
        thinkingStartsSeen = starts;
        thinkingPosition = 0;
    }
    if (! thinkingActive.load (std::memory_order_acquire) || numSamples <= 0)
        return;

    const auto* loop = thinkingLoopRealtime.load (std::memory_order_acquire);
    if (loop == nullptr || loop->buffer.getNumSamples() <= 0)
        return;

    const auto length = (juce::int64) loop->buffer.getNumSamples();
    const auto* samples = loop->buffer.getReadPointer (0);
    const int channels = buffer.getNumChannels();
    const int count = juce::jmin (numSamples, buffer.getNumSamples());
    if (channels > 0 && count > 0)
    {
        auto* const* outputs = buffer.getArrayOfWritePointers();
        auto position = thinkingPosition % length;
        for (int i = 0; i < count; ++i)
        {
            const float v = 0.6f * gain * samples[position];
            for (int c = 0; c < channels; ++c)
                outputs[c][i] += v;
            if (++position == length)
                position = 0;
        }
    }
    thinkingPosition += numSamples;
}

VoiceResponsePlayer::AudioData* VoiceResponsePlayer::acquireClipRealtime() noexcept
{
    // Marks the clip before trusting it: once the mark is seen, the message side keeps it alive.
    for (int i = 0; i < maxClipAcquireTries; ++i)
    {
        auto* clip = liveClip.load();
        clipInUse.store (clip);
        if (liveClip.load() == clip)
            return clip;
    }
    clipInUse.store (nullptr);
    return nullptr;
}

void VoiceResponsePlayer::processBlock (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    mixThinkingLoop (buffer, numSamples);

    auto state = clipState.load (std::memory_order_acquire);
    if ((state >> 1) != clipStartsSeen)
    {
        clipStartsSeen = state >> 1;
        playPosition = 0;
        finished.store (false, std::memory_order_relaxed);
    }

    if ((state & 1u) == 0 || numSamples <= 0)
        return;

    auto* clip = acquireClipRealtime();
    if (clip == nullptr || clip->numSamples <= 0)
        return;

    const double ratio = clip->ratio.load (std::memory_order_relaxed);
    const auto* x = clip->buffer.getReadPointer (0);
    const auto last = (juce::int64) clip->numSamples - 1;
    const int channels = buffer.getNumChannels();
    const int writable = juce::jmin (numSamples, buffer.getNumSamples());
    auto* const* outputs = channels > 0 ? buffer.getArrayOfWritePointers() : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const double p = (double) playPosition * ratio;
        const auto k = (juce::int64) p;
        if (k >= last)
        {
            // A start or stop that came during the block wins: this start is then no longer the one to end.
            if (clipState.compare_exchange_strong (state, state & ~(std::uint64_t) 1))
            {
                finished.store (true);
                clipEnds.fetch_add (1, std::memory_order_release);
                if (! clip->tone)
                    speechEnds.fetch_add (1, std::memory_order_release);
                settle (state >> 1);
            }
            return;
        }
        if (i < writable)
        {
            const float f = (float) (p - (double) k);
            const float v = ((1.0f - f) * x[k] + f * x[k + 1]) * gain;
            for (int c = 0; c < channels; ++c)
                outputs[c][i] += v;
        }
        ++playPosition;
    }
}
} // namespace kavrodaw::voice
