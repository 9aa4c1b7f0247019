#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::stock
{
namespace
{
enum class EventKind
{
    noteOn,
    noteOff,
    allOff,
    other
};

struct Decoded
{
    EventKind kind = EventKind::other;
    int note = 0;
    float velocity = 0.0f;
    int channel = 1;
};

Decoded decode (juce::uint8 status, juce::uint8 d1, juce::uint8 d2) noexcept
{
    Decoded d;
    d.channel = (status & 0x0f) + 1;
    d.note = d1 & 0x7f;

    switch (status & 0xf0)
    {
        case 0x90:
            d.kind = d2 > 0 ? EventKind::noteOn : EventKind::noteOff;
            d.velocity = (float) (d2 & 0x7f) / 127.0f;
            break;
        case 0x80:
            d.kind = EventKind::noteOff;
            break;
        case 0xb0:
            // 123 all notes off, 120 all sound off.
            if (d1 == 123 || d1 == 120)
                d.kind = EventKind::allOff;
            break;
        default:
            break;
    }

    return d;
}

bool readEvent (const juce::MidiMessageMetadata& m, juce::uint8& status, juce::uint8& d1, juce::uint8& d2) noexcept
{
    if (m.numBytes < 1 || m.data == nullptr)
        return false;

    status = m.data[0];
    d1 = m.numBytes > 1 ? m.data[1] : 0;
    d2 = m.numBytes > 2 ? m.data[2] : 0;
    return status >= 0x80 && status < 0xf0;
}

constexpr double syncBeats[] = { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };
} // namespace

//==============================================================================
void RirUdedovoPlugin::handleDirectEvent (const MidiEvent& e)
{
    const auto d = decode (e.status, e.data1, e.data2);

    switch (d.kind)
    {
        case EventKind::noteOn: noteOn (d.note, d.velocity, d.channel); break;
        case EventKind::noteOff: noteOff (d.note); break;
        case EventKind::allOff:
            releaseAllVoices (true);

            for (auto& h : noteHeld)
                h.store (0, std::memory_order_relaxed);
            break;
        case EventKind::other: break;
    }
}

void RirUdedovoPlugin::restartArp()
{
    arpSequenceLength = 0;
    arpSampleCounter = 0.0;
    arpStepCount = 0;
    releaseArpNote();
}

void RirUdedovoPlugin::releaseArpNote()
{
    if (arpCurrentNote >= 0)
        noteOff (arpCurrentNote);

    arpCurrentNote = -1;
}

void RirUdedovoPlugin::handleArpInput (const MidiEvent& e)
{
    const auto d = decode (e.status, e.data1, e.data2);

    switch (d.kind)
    {
        case EventKind::noteOn:
        {
            for (int i = 0; i < numHeldNotes; ++i)
                if (heldNotes[(size_t) i] == d.note)
                    return;

            if (numHeldNotes < (int) heldNotes.size())
            {
                heldNotes[(size_t) numHeldNotes++] = d.note;
            }
            else
            {
                std::move (heldNotes.begin() + 1, heldNotes.end(), heldNotes.begin());
                heldNotes.back() = d.note;
            }
            break;
        }
        case EventKind::noteOff:
        {
            int kept = 0;

            for (int i = 0; i < numHeldNotes; ++i)
                if (heldNotes[(size_t) i] != d.note)
                    heldNotes[(size_t) kept++] = heldNotes[(size_t) i];

            numHeldNotes = kept;

            if (numHeldNotes == 0)
                restartArp();
            break;
        }
        case EventKind::allOff:
        {
            numHeldNotes = 0;
            arpSequenceLength = 0;
            arpStepCount = 0;
            releaseArpNote();

            // Notes played directly before the arpeggiator was switched on let go too.
            releaseAllVoices (true);
            break;
        }
        case EventKind::other:
            break;
    }
}

void RirUdedovoPlugin::handleBypassedEvent (const MidiEvent& e)
{
    // A bypassed block still lets go of notes, so that nothing hangs when the bypass ends.
    const auto d = decode (e.status, e.data1, e.data2);

    if (d.kind == EventKind::noteOff)
    {
        noteOff (d.note);
        handleArpInput (e);
    }
    else if (d.kind == EventKind::allOff)
    {
        handleArpInput (e);
        releaseAllVoices (true);
    }
}

void RirUdedovoPlugin::resetArpAndVoices()
{
    releaseAllVoices (true);
    numHeldNotes = 0;
    arpSequenceLength = 0;
    arpSampleCounter = 0.0;
    arpStepCount = 0;
    arpGateOpen = false;
    releaseArpNote();

    for (auto& h : noteHeld)
        h.store (0, std::memory_order_relaxed);
}

void RirUdedovoPlugin::runArpSteps (int n)
{
    const auto& g = globalParams;
    const auto rate = g.zod_arp_rate_hz != nullptr ? (double) g.zod_arp_rate_hz->get() : 4.0;
    const auto octaves = g.zod_arp_octaves != nullptr ? juce::jlimit (1, 4, g.zod_arp_octaves->get()) : 1;
    const auto pattern = g.zod_arp_pattern != nullptr ? g.zod_arp_pattern->getIndex() : 0;
    const auto gate = g.zod_arp_gate_pct != nullptr ? 0.01 * (double) g.zod_arp_gate_pct->get() : 0.7;
    const auto sync = g.zod_arp_sync != nullptr && g.zod_arp_sync->get();
    const auto division = juce::jlimit (0, 5, g.zod_arp_sync_div != nullptr ? g.zod_arp_sync_div->getIndex() : 2);
    const auto swing = g.zod_arp_swing_pct != nullptr ? (double) g.zod_arp_swing_pct->get() : 0.0;
    const auto sr = currentSampleRate.load (std::memory_order_relaxed);

    double tempo = 120.0;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;

    if (numHeldNotes > 0)
    {
        const auto h0 = numHeldNotes;
        std::copy (heldNotes.begin(), heldNotes.begin() + h0, arpSorted.begin());
        std::sort (arpSorted.begin(), arpSorted.begin() + h0);

        int h = 0;

        for (int o = 0; o < octaves && h < (int) arpExpanded.size(); ++o)
            for (int i = 0; i < h0 && h < (int) arpExpanded.size(); ++i)
                arpExpanded[(size_t) h++] = arpSorted[(size_t) i] + 12 * o;

        int length = 0;

        switch (pattern)
        {
            case 1:
                for (int i = h - 1; i >= 0; --i)
                    arpSequence[(size_t) length++] = arpExpanded[(size_t) i];
                break;
            case 2:
                for (int i = 0; i < h; ++i)
                    arpSequence[(size_t) length++] = arpExpanded[(size_t) i];

                if (h >= 3)
                    for (int i = h - 2; i >= 1 && length < (int) arpSequence.size(); --i)
                        arpSequence[(size_t) length++] = arpExpanded[(size_t) i];
                break;
            case 3:
                for (int i = h; i >= 2; --i)
                    std::swap (arpExpanded[(size_t) (i - 1)], arpExpanded[(size_t) random.nextInt (i)]);

                for (int i = 0; i < h; ++i)
                    arpSequence[(size_t) length++] = arpExpanded[(size_t) i];
                break;
            default:
                for (int i = 0; i < h; ++i)
                    arpSequence[(size_t) length++] = arpExpanded[(size_t) i];
                break;
        }

        arpSequenceLength = length;
    }

    double len;

    if (sync)
        len = juce::jmax (1.0, 60.0 / juce::jmax (tempo, 1.0) * syncBeats[division] * sr);
    else
        len = rate > 0.0 ? sr / rate : sr;

    const auto s = juce::jlimit (0.0, 50.0, swing) / 100.0;
    const auto factor = (arpStepCount % 2 != 0) ? 1.0 + s : 1.0 - s;

    if (arpSequenceLength > 0)
    {
        arpSampleCounter += n;
        const auto lenSwung = juce::jmax (len * factor, 1.0);

        if (arpSampleCounter >= lenSwung)
        {
            arpSampleCounter = juce::jmax (0.0, arpSampleCounter - lenSwung);

            if (arpStepIndex >= (size_t) arpSequenceLength)
                arpStepIndex = 0;

            const auto note = arpSequence[arpStepIndex];
            ++arpStepIndex;
            ++arpStepCount;

            if (arpCurrentNote >= 0)
                noteOff (arpCurrentNote);

            noteOn (note, 1.0f, 0);
            arpCurrentNote = note;
            arpGateOpen = true;
            arpGateSamplesLeft = (int) (gate * lenSwung);
        }
    }

    if (arpGateOpen)
    {
        arpGateSamplesLeft -= n;

        if (arpGateSamplesLeft <= 0)
        {
            if (arpCurrentNote >= 0)
                noteOff (arpCurrentNote);

            arpGateOpen = false;
        }
    }
}

//==============================================================================
void RirUdedovoPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto n = buffer.getNumSamples();
    buffer.clear();

    EpochReclaimer::ScopedRead readScope (audioReader);

    for (int k = 0; k < numLayers; ++k)
        blockSamples[(size_t) k] = layerSamples[(size_t) k].get();

    const auto numKeyboardEvents = drainKeyboardQueue();
    const auto& g = globalParams;

    if (g.zod_bypass != nullptr && g.zod_bypass->get())
    {
        juce::uint8 status, d1, d2;

        for (const auto m : midi)
            if (readEvent (m, status, d1, d2))
                handleBypassedEvent ({ status, d1, d2 });

        for (int i = 0; i < numKeyboardEvents; ++i)
            handleBypassedEvent (keyboardScratch[(size_t) i]);

        midi.clear();
        return;
    }

    // Switching the arpeggiator either way lets every note go and starts it afresh.
    const auto arpOn = g.zod_arp_enabled != nullptr && g.zod_arp_enabled->get();

    if (arpOn != arpWasEnabled)
    {
        resetArpAndVoices();
        arpWasEnabled = arpOn;
    }

    const auto overrun = n > (int) layerMixL[0].size();
    auto* mainL = buffer.getNumChannels() > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* mainR = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    auto midiIt = midi.begin();
    const auto midiEnd = midi.end();
    int keyboardIndex = 0;

    // Plays the events due at sample i: the host's first, then (at the block start) the keyboard's.
    auto playDirectEventsUpTo = [&] (int i)
    {
        juce::uint8 status, d1, d2;

        for (; midiIt != midiEnd && (*midiIt).samplePosition <= i; ++midiIt)
            if (readEvent (*midiIt, status, d1, d2))
                handleDirectEvent ({ status, d1, d2 });

        for (; keyboardIndex < numKeyboardEvents; ++keyboardIndex)
            handleDirectEvent (keyboardScratch[(size_t) keyboardIndex]);
    };

    if (arpOn)
    {
        juce::uint8 status, d1, d2;

        for (const auto m : midi)
            if (readEvent (m, status, d1, d2))
                handleArpInput ({ status, d1, d2 });

        for (int i = 0; i < numKeyboardEvents; ++i)
            handleArpInput (keyboardScratch[(size_t) i]);

        midiIt = midiEnd;
        keyboardIndex = numKeyboardEvents;
        runArpSteps (n);
    }
    else if (overrun || n <= 0)
    {
        playDirectEventsUpTo (std::numeric_limits<int>::max());
    }

    if (overrun)
    {
        midi.clear();
        overrunPending.store (true, std::memory_order_release);
        buffer.clear();
        return;
    }

    for (int k = 0; k < numLayers; ++k)
    {
        juce::FloatVectorOperations::clear (layerMixL[(size_t) k].data(), n);
        juce::FloatVectorOperations::clear (layerMixR[(size_t) k].data(), n);
    }

    // With no voice sounding or waiting to start, the voices have nothing to do until an event
    // starts one.
    auto voicesBusy = [this]
    {
        for (const auto& v : voices)
            if (v.active || v.pendingNoteOn)
                return true;

        return false;
    };

    auto busy = voicesBusy();

    for (int i = 0; i < n; ++i)
    {
        if (! arpOn)
        {
            const auto midiBefore = midiIt;
            const auto keyboardBefore = keyboardIndex;
            playDirectEventsUpTo (i);

            if (midiIt != midiBefore || keyboardIndex != keyboardBefore)
                busy = voicesBusy();
        }

        if (! busy)
            continue;

        for (int vi = 0; vi < kMaxVoices; ++vi)
        {
            auto& v = voices[(size_t) vi];

            if (! v.active)
            {
                if (v.pendingNoteOn)
                    applyPendingNoteOnIfReady (v, vi);

                if (! v.active)
                    continue;
            }

            float l = 0.0f, r = 0.0f;
            mixOneVoice (v, l, r);
            const auto layer = (size_t) v.layer;
            layerMixL[layer][(size_t) i] += l;
            layerMixR[layer][(size_t) i] += r;
        }
    }

    if (! arpOn)
        playDirectEventsUpTo (std::numeric_limits<int>::max());

    midi.clear();

    // Routing.
    for (int k = 0; k < numLayers; ++k)
    {
        const auto& lp = layerParams[(size_t) k];
        const auto* srcL = layerMixL[(size_t) k].data();
        const auto* srcR = layerMixR[(size_t) k].data();
        bool routed = false;

        if (lp.send_to_bus != nullptr && lp.send_to_bus->get() && k + 1 < getBusCount (false))
        {
            if (auto* bus = getBus (false, k + 1); bus != nullptr && bus->getNumberOfChannels() >= 2)
            {
                const auto first = bus->getChannelIndexInProcessBlockBuffer (0);

                if (first + 1 < buffer.getNumChannels())
                {
                    buffer.addFrom (first, 0, srcL, n);
                    buffer.addFrom (first + 1, 0, srcR, n);
                    routed = true;
                }
            }
        }

        if (! routed && mainL != nullptr && mainR != nullptr)
        {
            juce::FloatVectorOperations::add (mainL, srcL, n);
            juce::FloatVectorOperations::add (mainR, srcR, n);
        }
    }

    // Meters and play positions.
    for (int k = 0; k < numLayers; ++k)
    {
        float peak = 0.0f;

        if (n > 0)
        {
            const auto rangeL = juce::FloatVectorOperations::findMinAndMax (layerMixL[(size_t) k].data(), n);
            const auto rangeR = juce::FloatVectorOperations::findMinAndMax (layerMixR[(size_t) k].data(), n);
            peak = juce::jmax (std::abs (rangeL.getStart()), std::abs (rangeL.getEnd()),
                               std::abs (rangeR.getStart()), std::abs (rangeR.getEnd()));
        }

        auto& meter = layerMeters[(size_t) k];
        meter.store (juce::jmax (meter.load (std::memory_order_relaxed) * 0.92f, peak), std::memory_order_relaxed);

        float pos = -1.0f;
        const auto* sample = blockSamples[(size_t) k];

        if (sample != nullptr && sample->numFrames > 0)
        {
            for (const auto& v : voices)
            {
                if (v.active && v.layer == k)
                {
                    pos = (float) (v.position / (double) sample->numFrames);
                    break;
                }
            }
        }

        layerPlayPos[(size_t) k].store (pos, std::memory_order_relaxed);
    }

    if (mainL != nullptr && mainR != nullptr)
    {
        applyEq (buffer, n);
        applyCompressor (buffer, n);
        applyChorus (buffer, n);
        applyReverb (buffer, n);
        applyDelay (buffer, n);
        applyPhaser (buffer, n);
        applyStereoWidth (buffer, n);
    }

    const auto masterDb = g.master_volume_db != nullptr ? g.master_volume_db->get() : 0.0f;
    buffer.applyGain (0, n, std::pow (10.0f, masterDb / 20.0f));

    if (mainL != nullptr && mainR != nullptr)
    {
        const auto peakL = buffer.getMagnitude (0, 0, n);
        const auto peakR = buffer.getMagnitude (1, 0, n);
        masterLevelL.store (juce::jmax (masterLevelL.load (std::memory_order_relaxed) * 0.92f, peakL), std::memory_order_relaxed);
        masterLevelR.store (juce::jmax (masterLevelR.load (std::memory_order_relaxed) * 0.92f, peakR), std::memory_order_relaxed);
    }
}
} // namespace kavrodaw::stock
