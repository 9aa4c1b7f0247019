#include "engine/processors/TrackProcessor.h"

#include "app/Logger.h"
#include "model/TempoMap.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw
{
namespace
{
    template <typename Event>
    auto firstAtOrAfter (const std::vector<Event>& events, double beat) noexcept
    {
        return std::lower_bound (events.begin(), events.end(), beat, [] (const Event& e, double b) { return e.beat < b; });
    }

    bool isChannelMessage (const juce::MidiMessage& m) noexcept { return m.getChannel() > 0; }
} // namespace

void TrackProcessor::injectMidiEvents (const juce::MidiBuffer& events) noexcept
{
    incomingMidi.clear();
    for (const auto metadata : events)
        incomingMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
}

void TrackProcessor::sendAllNotesOff()
{
    injectedRing.pushPanicAllChannels (0);

    if (const int overflow = injectedRing.exchangeOverflowCount (0); overflow != 0)
        Logger::throttled ("TrackProcessor::sendAllNotesOff::overflow", 1000,
                           "Injected MIDI ring overflow -- dropped " + juce::String (overflow) + " panic events");
}

void TrackProcessor::sendAllNotesOffFromAudioThread() noexcept
{
    appendMidiPanicAllChannels (incomingMidi, 0);
    numSounding = 0;
}

void TrackProcessor::injectAutomationCC (int channel, int controller, int value, int sampleOffset) noexcept
{
    automationCC.addEvent (juce::MidiMessage::controllerEvent (channel, controller, value), sampleOffset);
}

void TrackProcessor::noteStarted (const juce::Uuid& clipId, int channel, int note) noexcept
{
    if (numSounding < maxSoundingNotes)
        sounding[(size_t) numSounding++] = { clipId, channel, note };
}

void TrackProcessor::noteEnded (int channel, int note) noexcept
{
    for (int i = 0; i < numSounding; ++i)
    {
        if (sounding[(size_t) i].channel == channel && sounding[(size_t) i].note == note)
        {
            sounding[(size_t) i] = sounding[(size_t) --numSounding];
            return;
        }
    }
}

void TrackProcessor::assembleBlockMidi (const TimeMapping& mapping, double startBeat, double endBeat, int numSamples,
                                        bool playing, bool jumpPanicAllowed) noexcept
{
    // A jump of the playhead while playing: everything sounding stops first.
    if (playing && jumpPanicAllowed && ! std::isnan (lastBlockEndBeat) && std::abs (startBeat - lastBlockEndBeat) > 0.001)
    {
        appendMidiPanicAllChannels (blockMidi, 0);
        numSounding = 0;
    }

    const int inputChannel = track.getMidiInputChannel();

    if (! incomingMidi.isEmpty())
    {
        for (const auto metadata : incomingMidi)
        {
            const int position = juce::jlimit (0, numSamples - 1, metadata.samplePosition);
            if (inputChannel >= 1 && inputChannel <= 16)
            {
                auto message = metadata.getMessage();
                if (isChannelMessage (message))
                    message.setChannel (inputChannel);
                blockMidi.addEvent (message, position);
            }
            else
            {
                blockMidi.addEvent (metadata.data, metadata.numBytes, position);
            }
        }
        incomingMidi.clear();
    }

    // The ring carries the message thread's panic: the notes it silences are no longer sounding.
    if (injectedRing.getNumReady() > 0)
    {
        injectedRing.drainInto (blockMidi, inputChannel, numSamples);
        numSounding = 0;
    }

    const auto* data = renderData.get();

    if (playing)
        collectMidiEvents (blockMidi, mapping, startBeat, endBeat, numSamples);

    releaseSoundingNotes (data, mapping, startBeat, endBeat, numSamples, playing);
}

void TrackProcessor::collectMidiEvents (juce::MidiBuffer& target, double startBeat, int numSamples) noexcept
{
    const TimeMapping mapping { tempoMap.getSnapshotRealtime() };
    collectMidiEvents (target, mapping, startBeat, mapping.advance (startBeat, numSamples, getSampleRate()), numSamples);
}

void TrackProcessor::collectMidiEvents (juce::MidiBuffer& target, const TimeMapping& mapping, double startBeat,
                                        double endBeat, int numSamples) noexcept
{
    const auto* data = renderData.get();
    const double rate = getSampleRate();
    if (rate <= 0.0 || data == nullptr || data->midiClips.empty() || numSamples <= 0)
        return;

    const double blockStartSeconds = mapping.beatsToSeconds (startBeat);

    for (const auto& clip : data->midiClips)
    {
        if (clip.muted || startBeat >= clip.endBeat || clip.startBeat >= endBeat)
            continue;

        const double clipStart = clip.startBeat;
        const double windowStart = juce::jmax (0.0, startBeat - clipStart);
        const double windowEnd = juce::jmax (0.0, endBeat - clipStart);

        // Every event is placed at the sample of its own time through the block's mapping.
        const auto positionOf = [&] (double clipBeat)
        {
            const double offset = (mapping.beatsToSeconds (clipBeat + clipStart) - blockStartSeconds) * rate;
            return juce::jlimit (0, numSamples - 1, (int) std::floor (offset + 1.0e-6));
        };

        const auto& e = clip.events;

        for (auto it = firstAtOrAfter (e.noteOffs, windowStart); it != e.noteOffs.end() && it->beat < windowEnd; ++it)
        {
            target.addEvent (juce::MidiMessage::noteOff (it->channel, it->noteNumber), positionOf (it->beat));
            noteEnded (it->channel, it->noteNumber);
        }

        for (auto it = firstAtOrAfter (e.noteOns, windowStart); it != e.noteOns.end() && it->beat < windowEnd; ++it)
        {
            target.addEvent (juce::MidiMessage::noteOn (it->channel, it->noteNumber, it->velocity), positionOf (it->beat));
            noteStarted (clip.clipId, it->channel, it->noteNumber);
        }

        for (auto it = firstAtOrAfter (e.controllers, windowStart); it != e.controllers.end() && it->beat < windowEnd; ++it)
            target.addEvent (juce::MidiMessage::controllerEvent (it->channel, it->controller, it->value), positionOf (it->beat));

        for (auto it = firstAtOrAfter (e.pitchBends, windowStart); it != e.pitchBends.end() && it->beat < windowEnd; ++it)
            target.addEvent (juce::MidiMessage::pitchWheel (it->channel, it->value), positionOf (it->beat));

        for (auto it = firstAtOrAfter (e.programChanges, windowStart); it != e.programChanges.end() && it->beat < windowEnd; ++it)
            target.addEvent (juce::MidiMessage::programChange (it->channel, it->program), positionOf (it->beat));

        for (auto it = firstAtOrAfter (e.pressure, windowStart); it != e.pressure.end() && it->beat < windowEnd; ++it)
        {
            const auto message = it->noteNumber < 0 ? juce::MidiMessage::channelPressureChange (it->channel, it->pressure)
                                                    : juce::MidiMessage::aftertouchChange (it->channel, it->noteNumber, it->pressure);
            target.addEvent (message, positionOf (it->beat));
        }
    }
}

void TrackProcessor::releaseSoundingNotes (const TrackRenderData* data, const TimeMapping& mapping, double startBeat,
                                           double endBeat, int numSamples, bool playing) noexcept
{
    if (numSounding == 0)
        return;

    const double blockStartSeconds = mapping.beatsToSeconds (startBeat);
    const double rate = getSampleRate();

    for (int i = numSounding; --i >= 0;)
    {
        const auto note = sounding[(size_t) i];
        const auto* clip = data != nullptr ? data->findMidiClip (note.clipId) : nullptr;
        int position = 0;

        if (playing && clip != nullptr && ! clip->muted)
        {
            // Still inside its clip: keeps sounding until its own note-off.
            if (clip->endBeat > endBeat)
                continue;

            const double offset = (mapping.beatsToSeconds (clip->endBeat) - blockStartSeconds) * rate;
            position = juce::jlimit (0, numSamples - 1, (int) std::floor (offset));
        }

        // The clip ended, was muted or removed, or the transport stopped: the note ends now.
        blockMidi.addEvent (juce::MidiMessage::noteOff (note.channel, note.note), position);
        sounding[(size_t) i] = sounding[(size_t) --numSounding];
    }
}
} // namespace kavrodaw
