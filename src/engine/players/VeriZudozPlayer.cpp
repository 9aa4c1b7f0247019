#include "engine/players/VeriZudozPlayer.h"

#include "app/OutsideAudio.h"
#include "stems/player/Resample.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace kavrodaw::revarev
{
namespace
{
    bool usableRate (double rate) noexcept { return std::isfinite (rate) && rate >= 1.0 && rate <= 1.0e6; }
} // namespace

VeriZudozPlayer::VeriZudozPlayer() = default;

VeriZudozPlayer::~VeriZudozPlayer()
{
    alive->store (false);
    clearAll();
}

double VeriZudozPlayer::targetRate (double loadedRate) const noexcept
{
    const auto device = deviceRate.load();
    return device > 0.0 ? device : loadedRate;
}

juce::AudioBuffer<float> VeriZudozPlayer::toPlayRate (juce::AudioBuffer<float>& audio, double fromRate, double toRate) const
{
    if (fromRate == toRate || audio.getNumSamples() == 0 || audio.getNumChannels() == 0)
        return std::move (audio);

    const double ratio = fromRate / toRate;
    const auto frames = (juce::int64) std::ceil ((double) audio.getNumSamples() / ratio);
    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return {};
    juce::AudioBuffer<float> converted (audio.getNumChannels(), (int) frames);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        stems::resampleChannel (audio.getReadPointer (c), audio.getNumSamples(), converted.getWritePointer (c), (int) frames, ratio);
    return converted;
}

void VeriZudozPlayer::recalcLength()
{
    juce::int64 longest = 0;
    for (const auto& lane : lanes)
        if (lane.hasAudio)
            longest = std::max (longest, (juce::int64) lane.audio.getNumSamples());
    lengthSamples.store (longest);
    const double rate = sampleRate.load();
    lengthSeconds.store (rate > 0.0 ? (double) longest / rate : 0.0);
}

void VeriZudozPlayer::clearAll()
{
    playing.store (false);
    std::array<juce::AudioBuffer<float>, numLanes> released;
    {
        const std::scoped_lock guard (lock);
        for (size_t i = 0; i < lanes.size(); ++i)
        {
            auto& lane = lanes[i];
            std::swap (released[i], lane.audio);
            lane.hasAudio = false;
            lane.gain = 1.0f;
            lane.muted = lane.soloed = false;
        }
        lengthSeconds.store (0.0);
        lengthSamples.store (0);
        position.store (0);
    }
    for (auto& lane : lanes)
    {
        lane.original = {};
        lane.originalRate = 0.0;
    }
}

bool VeriZudozPlayer::loadStemFile (int lane, const juce::File& file)
{
    if (! isLane (lane))
        return false;
    juce::String error;
    auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr || ! usableRate (reader->sampleRate) || reader->numChannels == 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true))
        return false;

    const double fileRate = reader->sampleRate;
    const double rate = targetRate (fileRate);
    auto original = rate != fileRate ? audio : juce::AudioBuffer<float>();
    auto playable = toPlayRate (audio, fileRate, rate);
    {
        const std::scoped_lock guard (lock);
        auto& l = lanes[(size_t) lane];
        std::swap (l.audio, playable);
        l.hasAudio = true;
        sampleRate.store (rate);
        recalcLength();
        position.store (0);
    }
    lanes[(size_t) lane].original = std::move (original);
    lanes[(size_t) lane].originalRate = fileRate;
    return true; // the lane's previous audio goes with `playable`, outside the lock
}

bool VeriZudozPlayer::loadBuffer (int lane, juce::AudioBuffer<float>&& audio, double rate)
{
    if (! isLane (lane) || ! usableRate (rate))
        return false;

    const double target = targetRate (rate);
    auto original = target != rate ? audio : juce::AudioBuffer<float>();
    auto playable = toPlayRate (audio, rate, target);
    {
        const std::scoped_lock guard (lock);
        auto& l = lanes[(size_t) lane];
        std::swap (l.audio, playable);
        l.hasAudio = true;
        sampleRate.store (target);
        recalcLength();
    }
    lanes[(size_t) lane].original = std::move (original);
    lanes[(size_t) lane].originalRate = rate;
    // The caller's buffer takes over the lane's previous storage.
    audio = std::move (playable);
    return true;
}

bool VeriZudozPlayer::clearLane (int lane)
{
    if (! isLane (lane))
        return false;
    juce::AudioBuffer<float> released;
    {
        const std::scoped_lock guard (lock);
        auto& l = lanes[(size_t) lane];
        std::swap (released, l.audio);
        l.hasAudio = false;
        l.gain = 1.0f;
        l.muted = l.soloed = false;
        recalcLength();
    }
    lanes[(size_t) lane].original = {};
    lanes[(size_t) lane].originalRate = 0.0;
    return true;
}

void VeriZudozPlayer::followDeviceRate()
{
    const double device = deviceRate.load();
    if (! (device > 0.0) || device == sampleRate.load())
        return;

    const double before = sampleRate.load();
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        auto& l = lanes[i];
        // Only the message thread writes a lane's audio, so it may read it without the lock.
        if (! l.hasAudio)
            continue;
        const bool kept = l.original.getNumSamples() > 0;
        auto source = kept ? l.original : l.audio;
        const double sourceRate = kept ? l.originalRate : before;
        auto original = device != sourceRate ? source : juce::AudioBuffer<float>();
        auto playable = toPlayRate (source, sourceRate, device);
        {
            const std::scoped_lock guard (lock);
            std::swap (l.audio, playable);
        }
        l.original = std::move (original);
        l.originalRate = sourceRate;
    }

    const std::scoped_lock guard (lock);
    position.store ((juce::int64) ((double) position.load() * device / before));
    sampleRate.store (device);
    recalcLength();
}

void VeriZudozPlayer::play()
{
    if (lengthSamples.load() > 0)
        playing.store (true);
}

void VeriZudozPlayer::stop() { playing.store (false); }

void VeriZudozPlayer::setPosition (double seconds)
{
    const double samples = std::isfinite (seconds) ? seconds * sampleRate.load() : 0.0;
    const auto length = lengthSamples.load();
    position.store (samples <= 0.0 ? 0 : samples >= (double) length ? length : (juce::int64) samples);
}

double VeriZudozPlayer::getPositionSeconds() const noexcept
{
    const double rate = sampleRate.load();
    return rate > 0.0 ? (double) position.load() / rate : 0.0;
}

bool VeriZudozPlayer::setSolo (int lane, bool solo)
{
    const std::scoped_lock guard (lock);
    if (! isLane (lane))
        return false;
    lanes[(size_t) lane].soloed = solo;
    return true;
}

bool VeriZudozPlayer::setMute (int lane, bool mute)
{
    const std::scoped_lock guard (lock);
    if (! isLane (lane))
        return false;
    lanes[(size_t) lane].muted = mute;
    return true;
}

bool VeriZudozPlayer::setVolume (int lane, float gain)
{
    const std::scoped_lock guard (lock);
    if (! isLane (lane) || ! std::isfinite (gain))
        return false;
    lanes[(size_t) lane].gain = juce::jlimit (0.0f, maxVolume, gain);
    return true;
}

void VeriZudozPlayer::prepareToPlay (double rate, int)
{
    if (! usableRate (rate))
        return;
    deviceRate.store (rate);
    if (rate != sampleRate.load() && lengthSamples.load() > 0)
        juce::MessageManager::callAsync ([this, token = alive]
        {
            if (token->load())
                followDeviceRate();
        });
}

void VeriZudozPlayer::releaseResources() { playing.store (false); }

void VeriZudozPlayer::processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    if (! playing.load())
        return;

    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (! guard.owns_lock())
        return;

    const auto length = lengthSamples.load();
    if (length <= 0)
        return;
    numSamples = std::min (numSamples, output.getNumSamples());
    if (numSamples <= 0)
        return;

    auto start = position.load();
    if (start >= length || start < 0)
        start = ((start % length) + length) % length;

    bool solo = false;
    for (const auto& lane : lanes)
        solo = solo || lane.soloed;

    const int outputChannels = output.getNumChannels();
    if (outputChannels > 0)
    {
        for (const auto& lane : lanes)
        {
            const auto& audio = lane.audio;
            const int laneLength = audio.getNumSamples(), laneChannels = audio.getNumChannels();
            if (! lane.hasAudio || lane.muted || (solo && ! lane.soloed) || laneChannels < 1 || laneLength < 1)
                continue;

            int written = 0;
            juce::int64 read = start;
            while (written < numSamples)
            {
                const int offset = (int) (read % laneLength);
                const int segment = std::min (laneLength - offset, numSamples - written);
                if (segment <= 0)
                    break;
                for (int c = 0; c < outputChannels; ++c)
                    output.addFrom (c, written, audio, std::min (c, laneChannels - 1), offset, segment, lane.gain);
                written += segment;
                read += segment;
            }
        }
    }
    position.store (start + numSamples);
}
} // namespace kavrodaw::revarev
