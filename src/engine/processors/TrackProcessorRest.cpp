#include "engine/processors/TrackProcessor.h"

#include "engine/processors/LatencyCompensationManager.h"
#include "model/Track.h"

// A stopped song whose tracks hear nothing and sound nothing costs nothing to render: such a
// track rests (is left out of the device's blocks) until something reaches it again.

namespace kavrodaw
{
namespace
{
    constexpr std::int64_t mostQuietSamples = std::int64_t { 1 } << 40;

    bool anyBitSet (const std::array<std::array<std::uint64_t, 2>, 16>& notes) noexcept
    {
        for (const auto& channel : notes)
            if ((channel[0] | channel[1]) != 0)
                return true;
        return false;
    }
} // namespace

void TrackProcessor::followLiveMidi (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 3)
        return;

    const int type = data[0] & 0xf0;
    auto& notes = liveNotes[(size_t) (data[0] & 0x0f)];
    const auto channelBit = (std::uint16_t) (1u << (data[0] & 0x0f));
    const int number = data[1] & 0x7f;
    const auto noteBit = std::uint64_t { 1 } << (number & 63);

    if (type == 0x90 && data[2] > 0)
        notes[(size_t) (number >> 6)] |= noteBit;
    else if (type == 0x80 || type == 0x90)
        notes[(size_t) (number >> 6)] &= ~noteBit;
    else if (type == 0xb0 && number == 64)
        liveSustain = (std::uint16_t) (data[2] >= 64 ? (liveSustain | channelBit) : (liveSustain & ~channelBit));
    else if (type == 0xb0 && (number == 120 || number == 123))
        notes = {};
    else if (type == 0xb0 && number == 121)
        liveSustain = (std::uint16_t) (liveSustain & ~channelBit);
}

void TrackProcessor::forgetLiveNotes() noexcept
{
    liveNotes = {};
    liveSustain = 0;
}

bool TrackProcessor::holdsLiveNotes() const noexcept
{
    return liveSustain != 0 || anyBitSet (liveNotes);
}

TrackProcessor::SoundSettings TrackProcessor::currentSoundSettings (bool silencedBySolo, bool& known) noexcept
{
    SoundSettings s;
    s.volumeDb = track.getVolumeDb();
    s.pan = track.getPan();
    s.highPassHz = track.getFilterHPCutoff();
    s.lowPassHz = track.getFilterLPCutoff();
    s.vcaDb = getVcaOffsetDb();
    s.muted = track.isMuted();
    s.silencedBySolo = silencedBySolo;
    s.armed = track.isArmed();
    s.auditioned = track.isAuditioned();
    s.pluginEdits = chain.getSoundEditsRealtime();

    known = true;
    if (isInstrumentOrMidi())
    {
        juce::uint32 stamp = 0;
        known = track.readInstrumentSoundStampRealtime (stamp);
        s.pluginEdits += stamp;
    }
    return s;
}

bool TrackProcessor::restsInBlockRealtime (bool playing, bool midiArrives, bool silencedBySolo) noexcept
{
    if (playing)
    {
        // Played from this block on, as always; the settings are taken again once it stops.
        quietSamples = 0;
        resting.store (false, std::memory_order_relaxed);
        return false;
    }

    bool known = true;
    const auto settings = currentSoundSettings (silencedBySolo, known);

    // What reaches the track, or may: the block renders, and the quiet starts again after it.
    const bool hears = midiArrives || ! known || externalInstrument.load (std::memory_order_relaxed) != nullptr
                       || hasMonitoredInput() || numSounding > 0 || holdsLiveNotes() || ! incomingMidi.isEmpty()
                       || ! automationCC.isEmpty() || injectedRing.getNumReady() > 0
                       || restBroken.exchange (false, std::memory_order_relaxed);

    if (hears || settings != restSettings)
    {
        restSettings = settings;
        quietSamples = 0;
        resting.store (false, std::memory_order_relaxed);
        return false;
    }

    // A delay line after the track holds what it rendered up to its length before: that too
    // must have been silent.
    const double rate = getSampleRate();
    const bool quietLongEnough = rate > 0.0 && (double) quietSamples >= juce::jmax (rate, (double) LatencyCompensationManager::ringLength);
    resting.store (quietLongEnough, std::memory_order_relaxed);

    if (quietLongEnough)
        resetMetering();
    return quietLongEnough;
}

void TrackProcessor::noteRenderedPeakRealtime (float peak, int numSamples, bool playing) noexcept
{
    if (playing || ! (peak < silenceThreshold))
        quietSamples = 0;
    else
        quietSamples = juce::jmin (mostQuietSamples, quietSamples + juce::jmax (0, numSamples));
}
} // namespace kavrodaw
