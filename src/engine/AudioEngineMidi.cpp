#include "engine/AudioEngine.h"

#include "engine/processors/TrackProcessor.h"
#include "model/Project.h"
#include "model/Track.h"

namespace kavrodaw
{
static_assert (GraphScratch::trackMidiCapacityBytes
                   >= (AudioEngine::midiQueueSize + AudioEngine::maxDeviceMidiPerBlock) * GraphScratch::bytesPerShortEvent,
               "a full MIDI queue plus a block of device MIDI must fit a track's reserved buffer");

namespace
{
    bool passesChannelFilter (const juce::MidiMessage& message, int inputChannel) noexcept
    {
        return inputChannel <= 0 || message.getChannel() == inputChannel;
    }

    /** A message's place in the block: arrivals during the last block period keep
        their spacing (one block later); unstamped messages go to the start.
    */
    int sampleOffsetFor (double timestampSeconds, double blockStartSeconds, double sampleRate, int numSamples) noexcept
    {
        if (timestampSeconds <= 0.0 || sampleRate <= 0.0)
            return 0;

        const double age = blockStartSeconds - timestampSeconds;
        const int offset = numSamples - (int) std::floor (age * sampleRate);
        return juce::jlimit (0, numSamples - 1, offset);
    }
} // namespace

void AudioEngine::sendMidiToTrack (int trackIndex, const juce::MidiMessage& message)
{
    if (trackIndex < 0 || trackIndex >= publishedTrackCount.load())
        return;

    const juce::SpinLock::ScopedLockType lock (midiWriterLock);
    const auto scope = midiQueueIndex.write (1);

    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        midiOverflows.fetch_add (1);
        return;
    }

    auto& entry = midiQueue[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    entry.message = message;
    entry.trackIndex = trackIndex;
}

void AudioEngine::dispatchMidiToTracks (const GraphSnapshot& g, int numSamples) noexcept
{
    auto& buffers = g.scratch->trackMidi;
    for (auto& b : buffers)
        b.clear();

    // A graph being built may not match its buffers yet: the messages wait a block.
    if (buffers.size() != g.trackProcessors.size())
        return;

    const double rate = sampleRate.load();
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const int trackCount = (int) g.trackProcessors.size();

    const auto deliver = [&] (int index, const juce::MidiMessage& message, double timestamp)
    {
        auto* p = g.trackProcessors[(size_t) index].get();
        if (p == nullptr || ! passesChannelFilter (message, p->getTrack().getMidiInputChannel()))
            return;

        // The buffer's storage was reserved when the graph was built; what no longer fits is dropped.
        auto& target = buffers[(size_t) index];
        const int needed = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + message.getRawDataSize();
        if (target.data.size() + needed > GraphScratch::trackMidiCapacityBytes)
        {
            midiOverflows.fetch_add (1);
            return;
        }

        target.addEvent (message, sampleOffsetFor (timestamp, now, rate, numSamples));
    };

    if (const int ready = midiQueueIndex.getNumReady(); ready > 0)
    {
        const auto scope = midiQueueIndex.read (ready);
        const auto take = [&] (int start, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto& entry = midiQueue[(size_t) (start + i)];
                if (entry.trackIndex >= 0 && entry.trackIndex < trackCount)
                    deliver (entry.trackIndex, entry.message, entry.message.getTimeStamp());
            }
        };
        take (scope.startIndex1, scope.blockSize1);
        take (scope.startIndex2, scope.blockSize2);
    }

    if (auto* source = deviceMidiSource.load())
    {
        const int drained = source->drainMidiBuffer (routedMidi.data(), maxDeviceMidiPerBlock);
        const auto mask = armedTrackMask.load();
        const auto sentinel = DeviceMidiSource::armedTrackSentinel();

        for (int m = 0; m < drained; ++m)
        {
            const auto& routed = routedMidi[(size_t) m];

            if (routed.trackId == sentinel)
            {
                for (int j = 0; j < juce::jmin (64, trackCount); ++j)
                    if ((mask >> j) & 1u)
                        deliver (j, routed.message, routed.timestampSeconds);
                continue;
            }

            for (int j = 0; j < trackCount; ++j)
            {
                auto* p = g.trackProcessors[(size_t) j].get();
                if (p != nullptr && p->getTrack().getId() == routed.trackId)
                {
                    deliver (j, routed.message, routed.timestampSeconds);
                    break;
                }
            }
        }
    }
}

void AudioEngine::updateArmedTrackBitmask()
{
    juce::uint64 mask = 0;

    if (project != nullptr)
    {
        const auto& tracks = project->getTracks();
        for (size_t i = 0; i < tracks.size() && i < 64; ++i)
        {
            const auto* t = tracks[i].get();
            if (t != nullptr && (t->isArmed() || t->isAuditioned()) && (t->isMidiTrack() || t->isInstrumentTrack()))
                mask |= (juce::uint64) 1 << i;
        }
    }

    armedTrackMask.store (mask);
}

void AudioEngine::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto mask = armedTrackMask.load();
    if (mask == 0)
        return;

    for (int i = 0; i < 64; ++i)
        if ((mask >> i) & 1u)
            sendMidiToTrack (i, message);
}

bool AudioEngine::openMidiInputDevice (const juce::String& identifier)
{
    for (int i = engineMidiInputs.size(); --i >= 0;)
        if (engineMidiInputs[i]->getIdentifier() == identifier)
            engineMidiInputs.remove (i);

    auto input = juce::MidiInput::openDevice (identifier, this);
    if (input == nullptr)
        return false;

    input->start();
    engineMidiInputs.add (input.release()); // the array owns the input from here
    return true;
}

void AudioEngine::closeAllMidiInputDevices()
{
    for (auto* input : engineMidiInputs)
        input->stop();
    engineMidiInputs.clear();
}
} // namespace kavrodaw
