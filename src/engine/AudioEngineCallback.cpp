#include "engine/AudioEngine.h"

#include "app/Logger.h"
#include "app/RealtimeThread.h"
#include "engine/PreviewOutput.h"
#include "engine/graph/TrackRenderPool.h"
#include "engine/players/VeriZudozPlayer.h"
#include "stems/player/StemPreviewPlayer.h"
#include "engine/voice/VoiceAudioPort.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/ExternalInstrumentProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kavrodaw
{
namespace
{
    constexpr int minimumBufferCapacity = 8192;

    bool hasEnabledSend (const TrackRenderData& data) noexcept
    {
        for (const auto& send : data.sends)
            if (send.enabled)
                return true;
        return false;
    }

    /** The null id's test, without a call per track and block. */
    bool isNullId (const juce::Uuid& id) noexcept
    {
        std::uint64_t halves[2];
        static_assert (sizeof (halves) == 16);
        std::memcpy (halves, id.getRawData(), sizeof (halves));
        return (halves[0] | halves[1]) == 0;
    }

    /** A view of the first numSamples samples of the first (at most two) channels. */
    juce::AudioBuffer<float> stereoView (juce::AudioBuffer<float>& buffer, int offset, int numSamples) noexcept
    {
        return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), juce::jmin (2, buffer.getNumChannels()), offset, numSamples);
    }
} // namespace

void AudioEngine::sizeBuffers (int numSamples, int numInputs)
{
    const int capacity = juce::jmax (minimumBufferCapacity, numSamples);
    bufferCapacity.store (capacity);

    for (auto* b : { &trackWork, &trackOutput, &busWork, &preFaderSend })
    {
        b->setSize (2, capacity, false, false, true);
        b->clear();
    }

    inputCopy.setSize (juce::jmax (2, numInputs), capacity, false, false, true);
    inputCopy.clear();
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const auto activeIns = device->getActiveInputChannels();
    const auto activeOuts = device->getActiveOutputChannels();
    Logger::info ("AudioEngine: device starting -- " + device->getName() + " @ " + juce::String (device->getCurrentSampleRate())
                  + " Hz, " + juce::String (device->getCurrentBufferSizeSamples()) + " samples, "
                  + juce::String (activeIns.countNumberOfSetBits()) + " in / " + juce::String (activeOuts.countNumberOfSetBits())
                  + " out channels");

    const double rate = device->getCurrentSampleRate();
    const int block = device->getCurrentBufferSizeSamples();
    sampleRate.store (rate);
    blockSize.store (block);

    if (pluginManager != nullptr)
        pluginManager->setSessionAudioSettings (rate, block);

    callbackToAbsolute.fill (-1);
    absoluteToCallback.fill (-1);
    mappedInputCount = 0;
    for (int j = 0; j <= activeIns.getHighestBit() && mappedInputCount < maxInputChannels; ++j)
    {
        if (! activeIns[j])
            continue;
        callbackToAbsolute[(size_t) mappedInputCount] = j;
        if (j < maxInputChannels)
            absoluteToCallback[(size_t) j] = mappedInputCount;
        ++mappedInputCount;
    }

    recordingManager.setChannelMap (absoluteToCallback);
    deviceRoundTripLatency.store (device->getInputLatencyInSamples() + device->getOutputLatencyInSamples());

    metronome.setSampleRate (rate);

    if (auto* p = stemPreviewPlayer.load())
        p->prepareToPlay (rate, block);
    if (auto* p = veriZudozPlayer.load())
        p->prepareToPlay (rate, block);
    if (auto* p = samplePreviewPlayer.load())
        p->prepareToPlay (rate, block);
    if (auto* v = voiceAssistant.load())
        v->prepareToPlay (rate, block);

    if (const auto g = graph.getShared())
    {
        // A bounce rendering with the live processors prepares them back at the
        // device's settings when it ends; until then they keep the bounce's.
        // Hardware-instrument returns follow the device's inputs and rate.
        for (size_t i = 0; i < g->externalProcessors.size(); ++i)
            if (const auto& e = g->externalProcessors[i])
            {
                if (i < g->trackProcessors.size() && g->trackProcessors[i] != nullptr)
                    configureExternalInstrument (*e, g->trackProcessors[i]->getTrack(), rate);
                e->prepare (rate, block);
            }

        if (bounceHoldsProcessors.load())
            deviceRestartedDuringBounce.store (true);
        else
        {
            for (const auto& t : g->trackProcessors)
                if (t != nullptr)
                    t->prepare (rate, block);
            for (const auto& b : g->busProcessors)
                if (b != nullptr)
                    b->prepare (rate, block);
        }

        // Bus buffers must hold a whole device block.
        if (g->scratch == nullptr || g->scratch->capacity < block)
        {
            auto next = std::make_shared<GraphSnapshot> (*g);
            next->scratch = GraphScratch::make (g->busIds.size(), g->trackProcessors.size(), juce::jmax (minimumBufferCapacity, block), true);
            publishGraph (std::move (next));
        }
    }

    latencyCompensation.reset();
    startRenderWorkers (juce::jmax (minimumBufferCapacity, block));

    // The input copy follows the device's active inputs from its first block on.
    sizeBuffers (block, juce::jmax (mappedInputCount, activeIns.countNumberOfSetBits()));

    if (masterChain != nullptr && ! bounceActive.load())
        masterChain->prepareToPlay (rate, block);

    masterAnalyzer.prepare (rate);

    // A start from the device manager's own thread reaches the project through the
    // manager's change message instead.
    if (juce::MessageManager::existsAndIsCurrentThread())
        passDeviceSettingsToProject();
}

void AudioEngine::audioDeviceStopped()
{
    if (auto* p = stemPreviewPlayer.load())
        p->releaseResources();
    if (auto* p = veriZudozPlayer.load())
        p->releaseResources();
    if (auto* p = samplePreviewPlayer.load())
        p->releaseResources();
    if (auto* v = voiceAssistant.load())
        v->releaseResources();

    sampleRate.store (0.0);
    blockSize.store (0);
    metronome.stop();
    stopRenderWorkers();

    if (const auto g = graph.getShared(); g != nullptr && ! bounceHoldsProcessors.load())
    {
        for (const auto& t : g->trackProcessors)
            if (t != nullptr)
                t->release();
        for (const auto& b : g->busProcessors)
            if (b != nullptr)
                b->release();
    }
}

void AudioEngine::startRenderWorkers (int capacity)
{
    stopRenderWorkers();

    const int requested = requestedRenderWorkers.load();
    const int count = requested >= 0 ? juce::jmin (requested, TrackRenderPool::maxWorkers) : TrackRenderPool::defaultWorkerCount();
    if (count <= 0)
        return;

    renderPool = std::make_unique<TrackRenderPool> (count);
    slotWork.resize ((size_t) renderPool->getNumWorkers() + 1);
    for (auto& b : slotWork)
    {
        b.setSize (2, capacity, false, false, true);
        b.clear();
    }
    activeRenderPool.store (renderPool.get(), std::memory_order_release);
}

void AudioEngine::stopRenderWorkers()
{
    activeRenderPool.store (nullptr, std::memory_order_release);
    renderPool.reset();
}

int AudioEngine::getRenderWorkerCount() const noexcept
{
    const auto* pool = activeRenderPool.load (std::memory_order_acquire);
    return pool != nullptr ? pool->getNumWorkers() : 0;
}

void AudioEngine::updateInputMetering (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    if (numSamples <= 0 || inputs == nullptr || mappedInputCount <= 0)
        return;

    for (int k = 0; k < mappedInputCount; ++k)
        if (const int j = callbackToAbsolute[(size_t) k]; j >= 0 && j < maxInputChannels)
        {
            inputPeaks[(size_t) j].store (0.0f, std::memory_order_relaxed);
            inputRms[(size_t) j].store (0.0f, std::memory_order_relaxed);
        }

    for (int k = 0; k < juce::jmin (numInputs, mappedInputCount); ++k)
    {
        const int j = callbackToAbsolute[(size_t) k];
        if (j < 0 || j >= maxInputChannels || inputs[k] == nullptr)
            continue;

        // One vectorised pass for both, as the channel meters read.
        const auto reading = MeterSet::read (inputs[k], numSamples);
        inputPeaks[(size_t) j].store (reading.peak, std::memory_order_relaxed);
        inputRms[(size_t) j].store ((float) std::sqrt (reading.sumOfSquares / numSamples), std::memory_order_relaxed);
    }
}

void AudioEngine::emitDiagnosticsIfDue (int blockCount, int trackCount) noexcept
{
    if (blockCount % 1000 != 0)
        return;

    diagBlocks.store (blockCount);
    diagNullGraph.store (nullGraphBlocks.load());
    diagOverflows.store (midiOverflows.load());
    diagTracks.store (trackCount);
    diagnosticsDue.store (true);
}

void AudioEngine::addStereo (juce::AudioBuffer<float>& dest, int destOffset, const juce::AudioBuffer<float>& source,
                             int numSamples, float gain) noexcept
{
    const int channels = juce::jmin (2, dest.getNumChannels(), source.getNumChannels());
    for (int c = 0; c < channels; ++c)
        dest.addFrom (c, destOffset, source, c, 0, numSamples, gain);
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                    int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const ScopedRealtimeThread realtime;
    const juce::ScopedNoDenormals noDenormals;
    const EpochReclaimer::ScopedRead read (epochReader);

    inputChannelCount.store (numInputs, std::memory_order_relaxed);
    updateInputMetering (inputs, numInputs, numSamples);

    auto* currentProject = audioThreadProject.load();
    auto* currentTransport = audioThreadTransport.load();
    auto* stems = stemPreviewPlayer.load();
    auto* veriZudoz = veriZudozPlayer.load();
    auto* samplePreview = samplePreviewPlayer.load();
    auto* voice = voiceAssistant.load();
    const double rate = sampleRate.load();

    if (voice != nullptr)
        voice->feedMicSamples (inputs, numInputs, numSamples);

    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    if (currentProject == nullptr || currentTransport == nullptr || rate <= 0.0 || numSamples <= 0)
        return;

    // One mapping for the block: the transport, clips and MIDI all convert through it.
    const TimeMapping mapping { currentProject->getTempoMap().getSnapshotRealtime() };

    const bool countingIn = currentTransport->isCountInActiveRealtime();
    const auto spans = currentTransport->advance (numSamples, rate, mapping);
    const double startBeat = spans.getFirstBeat();
    const bool playing = currentTransport->isPlayingRealtime();

    // MIDI clock runs every block, playing or not; its pulses are only queued here.
    midiDeviceManager.processClockTick (mapping.getTempoAtBeat (startBeat), rate, numSamples);

    // The mix is stereo: a view of the first two outputs (the rest stay cleared).
    // A view of 32 or more channels would allocate its pointer table here.
    const int mixChannels = juce::jmin (2, numOutputs);
    juce::AudioBuffer<float> output (outputs, mixChannels, numSamples);

    const int blockCount = blocks.fetch_add (1) + 1;
    const auto* g = graph.get();
    if (g == nullptr)
        (graphGapExpected.load (std::memory_order_relaxed) ? expectedNullGraphBlocks : nullGraphBlocks).fetch_add (1);
    emitDiagnosticsIfDue (blockCount, g != nullptr ? (int) g->trackProcessors.size() : 0);

    const bool fitsBuffers = numSamples <= bufferCapacity.load (std::memory_order_relaxed)
                             && (g == nullptr || (g->scratch != nullptr && numSamples <= g->scratch->capacity));

    if (g != nullptr && fitsBuffers && ! g->trackProcessors.empty() && ! offlineRenderActive.load())
    {
        for (int c = 0; c < inputCopy.getNumChannels(); ++c)
        {
            if (c < numInputs && inputs != nullptr && inputs[c] != nullptr)
                inputCopy.copyFrom (c, 0, inputs[c], numSamples);
            else
                inputCopy.clear (c, 0, numSamples);
        }

        dispatchMidiToTracks (*g, numSamples);

        for (auto& b : g->scratch->busBuffers)
            b.clear();

        // The lanes were built for this graph's track order: both come from one snapshot.
        // They are read over the block's first span; renderTracks reads them (and the VCA
        // levels) again for the spans after a wrap.
        automationPlayback.process (spans.getFirstBeat(), spans.getFirstSpanEndBeat(), g->trackProcessors, playing,
                                    g->automation.get(), playing && spans.firstSpanEndsOnWrap());
        // Armed tracks hear their input through themselves, as their takes will be heard.
        const bool punch = currentTransport->isPunchEnabled();
        const Monitoring monitoring { playing, currentTransport->isRecordingRealtime(),
                                      ! punch || (startBeat >= currentTransport->getPunchInBeat()
                                                  && startBeat <= currentTransport->getPunchOutBeat()) };
        MixBuffers buffers { &trackWork, &trackOutput, &busWork, &preFaderSend, &inputCopy, &monitoring };
        renderTracks (*g, spans, mapping, output, playing, buffers, nullptr, activeRenderPool.load (std::memory_order_acquire));
        routeBusesToOutput (*g, mapping, output, startBeat, playing, numSamples, buffers);
        processRecording (*g, *currentTransport, spans, inputs, numInputs, playing, countingIn);
    }

    if (currentTransport->isMetronomeEnabled() && playing)
    {
        // Each span clicks on its own beats: the loop start's beat sounds on every pass.
        // Accents fall on the bar lines of the meter in force at each beat.
        spans.forEach ([&] (const BlockSpan& span)
        {
            auto clickView = stereoView (output, span.offset, span.numSamples);
            if (mapping.snapshot != nullptr)
                metronome.processBlock (clickView, span.startBeat, span.endBeat, *mapping.snapshot, true);
            else
                metronome.processBlock (clickView, span.startBeat, span.endBeat, 4, true);
        });
    }

    // An offline bounce runs the master chain itself (at its own rate) meanwhile.
    if (numOutputs > 0 && ! offlineRenderActive.load())
        processMasterChain (output, masterMidi, mapping, startBeat, playing, numSamples);

    if (numOutputs >= 1)
        for (int c = 0; c < juce::jmin (2, numOutputs); ++c)
            preMeters.measureChannel (c, output.getReadPointer (c), numSamples);

    applyMasterGain (output, numSamples);

    if (stems != nullptr)
        stems->processBlock (output, numSamples);
    if (veriZudoz != nullptr)
        veriZudoz->processBlock (output, numSamples);
    if (samplePreview != nullptr)
        samplePreview->processBlock (output, numSamples);
    if (voice != nullptr)
        voice->mixResponseAudio (output, numSamples);

    for (int c = 0; c < juce::jmin (2, numOutputs); ++c)
        postMeters.measureChannel (c, output.getReadPointer (c), numSamples);

    if (numOutputs >= 1)
        masterAnalyzer.pushBlock (output.getArrayOfReadPointers(), juce::jmin (2, numOutputs), numSamples);
}

void AudioEngine::processRecording (const GraphSnapshot& g, const TransportController& transport, const BlockSpans& spans,
                                    const float* const* inputs, int numInputs, bool playing, bool countingIn) noexcept
{
    const int numSamples = spans.getNumSamples();
    const double startBeat = spans.getFirstBeat();
    const bool punch = transport.isPunchEnabled();
    const bool inPunchRange = startBeat >= transport.getPunchInBeat() && startBeat <= transport.getPunchOutBeat();

    // Takes prepared before a count-in start with the first block after it, at the
    // target beat, before the message thread has seen the count-in end.
    if (recordingManager.isRecording() && playing && ! countingIn)
    {
        // A block that wraps at its end records up to the loop end; one that wraps
        // inside splits at its wraps: the part up to the loop end, then every pass.
        recordingManager.processBlock (inputs, numInputs, numSamples, RecordingManager::BlockTiming::of (spans), punch, inPunchRange,
                                       g.scratch->trackMidi, g.trackIds);
    }
}

void AudioEngine::assignMonitoredInput (TrackProcessor& processor, const MixBuffers& buffers, int offset) const noexcept
{
    processor.setMonitoredInput (nullptr, nullptr);
    const auto* monitoring = buffers.monitoring;
    const auto* input = buffers.input;
    const auto& track = processor.getTrack();
    if (monitoring == nullptr || input == nullptr || ! track.isArmed() || ! track.isAudioTrack()
        || ! RecordingManager::shouldMonitorInput (track, monitoring->playing, monitoring->recording, monitoring->punchAllows))
        return;

    // A mono input is heard on both sides, as its mono take plays.
    const auto channel = [input, offset] (int callbackIndex) -> const float*
    { return callbackIndex >= 0 && callbackIndex < input->getNumChannels() ? input->getReadPointer (callbackIndex, offset) : nullptr; };
    const auto* left = channel (absoluteToCallbackInput (track.getAudioInputChannelLeft()));
    const auto* right = track.getAudioInputMode() == model::Track::AudioInputMode::mono
                            ? left
                            : channel (absoluteToCallbackInput (track.getAudioInputChannelRight()));
    processor.setMonitoredInput (left, right);
}

void AudioEngine::processMasterChain (juce::AudioBuffer<float>& output, juce::MidiBuffer& midi, const TimeMapping& mapping,
                                      double startBeat, bool playing, int numSamples) noexcept
{
    if (masterChain == nullptr || output.getNumChannels() < 1)
        return;

    // Every chain hears where its block starts, like the track chains.
    const auto [numerator, denominator] = mapping.getTimeSignatureAtBeat (startBeat);
    masterChain->setTransportInfo (mapping.getTempoAtBeat (startBeat), startBeat, mapping.beatsToSeconds (startBeat), playing, false,
                                   numerator, denominator);
    midi.clear();
    auto masterView = stereoView (output, 0, numSamples);
    masterChain->processBlock (masterView, midi);
}

struct AudioEngine::TrackBlock
{
    const GraphSnapshot& g;
    const BlockSpans& spans;
    const TimeMapping& mapping;
    juce::AudioBuffer<float>& output;
    const MixBuffers& buffers;
    const juce::Uuid* onlyTrack;
    bool playing, soloActive, split;
    int numSamples, busBufferCount;
    double startBeat, firstEndBeat;
};

GraphScratch::TrackPass AudioEngine::renderTrack (const TrackBlock& b, size_t i, juce::AudioBuffer<float>& outputBuffer,
                                                  juce::AudioBuffer<float>& preFaderBuffer, juce::AudioBuffer<float>& workBuffer,
                                                  bool mixIntoDestination) noexcept
{
    using Pass = GraphScratch::TrackPass;
    Pass pass;

    auto* p = b.g.trackProcessors[i].get();
    if (p == nullptr)
        return pass;

    MixBuffers trackBuffers = b.buffers;
    trackBuffers.trackWork = &workBuffer;
    trackBuffers.trackOutput = &outputBuffer;
    trackBuffers.preFaderSend = &preFaderBuffer;

    const auto& delayLines = *b.g.delayLines;
    const int numSamples = b.numSamples;
    auto work = stereoView (workBuffer, 0, numSamples);
    auto trackOut = stereoView (outputBuffer, 0, numSamples);

    assignMonitoredInput (*p, trackBuffers, 0);
    const auto& track = p->getTrack();

    // A stem renders its one track whatever the solo states; the others stay out.
    if (b.onlyTrack != nullptr && track.getId() != *b.onlyTrack)
        return pass;

    const bool silencedBySolo = b.onlyTrack == nullptr && b.soloActive && ! track.isSoloed();
    const bool instrumentOrMidi = track.isInstrumentTrack() || track.isMidiTrack();

    if (silencedBySolo && ! instrumentOrMidi)
    {
        p->resetMetering();
        p->onMidiPlaybackBlockEnd (b.spans.getLastSpanEndBeat());
        trackOut.clear();
        LatencyCompensationManager::processDelayLine (delayLines, (int) i, trackOut, numSamples);
        return pass;
    }

    // An instrument silenced by another track's solo plays on unheard, and unmetered.
    p->setMeteringQuiet (silencedBySolo);

    if (i < b.g.scratch->trackMidi.size() && ! b.g.scratch->trackMidi[i].isEmpty())
        p->injectMidiEvents (b.g.scratch->trackMidi[i]);

    p->setExternalInput (b.buffers.input);

    const auto* data = p->getRenderDataRealtime();
    const bool usePreFader = data != nullptr && data->hasPreFaderSend;

    // A block that needs no split, no send and no delay goes straight into its destination
    // in one pass where the track allows it. Rendered beside other tracks, it goes into the
    // track's cleared output instead (0 + g·x is g·x exactly), which the mix then adds at
    // unity: the same sums as the add into the destination.
    if (! b.split && ! silencedBySolo && data != nullptr && ! usePreFader && ! hasEnabledSend (*data)
        && ! LatencyCompensationManager::delays (delayLines, (int) i) && numSamples > 0)
    {
        const int out = isNullId (data->outputBusId) ? -1 : b.g.findBusIndex (data->outputBusId);
        const bool toBus = out >= 0 && out < b.busBufferCount;
        auto& destination = toBus ? b.g.scratch->busBuffers[(size_t) out] : b.output;

        if (mixIntoDestination)
        {
            if (p->mixBlockInto (destination, b.mapping, b.startBeat, b.firstEndBeat, numSamples, b.playing))
            {
                p->onMidiPlaybackBlockEnd (b.firstEndBeat);
                return pass;
            }
        }
        else if (destination.getNumChannels() >= 2)
        {
            trackOut.clear();
            if (p->mixBlockInto (trackOut, b.mapping, b.startBeat, b.firstEndBeat, numSamples, b.playing))
            {
                p->onMidiPlaybackBlockEnd (b.firstEndBeat);
                pass.kind = Pass::Kind::onePass;
                pass.destination = toBus ? out : -1;
                pass.outputClear = trackOut.hasBeenCleared();
                return pass;
            }
        }
    }

    auto preFader = stereoView (preFaderBuffer, 0, numSamples);
    if (usePreFader)
        preFader.clear();

    trackOut.clear();

    if (! b.split)
    {
        // One span: the track renders straight into its output. A block that ended
        // on the loop end left the loop end as the last beat played, so the jump
        // test silences what sounds before this block's loop start plays.
        p->processSpan (trackOut, b.mapping, b.startBeat, b.firstEndBeat, numSamples, b.playing, usePreFader ? &preFader : nullptr, true);
        p->onMidiPlaybackBlockEnd (b.firstEndBeat);
    }
    else
    {
        // The block crosses the loop end, once or more: each span renders on its own
        // samples; every span after a wrap starts with all notes off and the
        // automation and VCA levels at its own beats. All spans feed the pre-fader sends.
        b.spans.forEach ([&] (const BlockSpan& span)
        {
            if (span.afterWrap)
            {
                p->sendAllNotesOffFromAudioThread();
                if (span.offset > 0)
                    AutomationPlayback::applyLanesToTrack (b.g.automation.get(), (int) i, *p, span.startBeat, span.endBeat,
                                                           span.beforeWrap);
            }

            work.clear();
            assignMonitoredInput (*p, trackBuffers, span.offset);
            auto spanSend = stereoView (preFaderBuffer, span.offset, span.numSamples);
            p->processSpan (work, b.mapping, span.startBeat, span.endBeat, span.numSamples, true,
                            usePreFader ? &spanSend : nullptr, ! span.afterWrap);
            p->onMidiPlaybackBlockEnd (span.endBeat);
            addStereo (trackOut, span.offset, work, span.numSamples, 1.0f);
        });

        if (usePreFader)
            preFader.getWritePointer (0); // the sub-views wrote into it
    }

    LatencyCompensationManager::processDelayLine (delayLines, (int) i, trackOut, numSamples);

    if (silencedBySolo)
    {
        trackOut.clear();
        if (usePreFader)
            preFader.clear();
        p->resetMetering();
    }

    if (numSamples <= 0 || b.output.getNumChannels() < 1 || data == nullptr)
        return pass;

    pass.kind = Pass::Kind::rendered;
    pass.usePreFader = usePreFader;
    pass.data = data;
    pass.outputClear = trackOut.hasBeenCleared();
    pass.preFaderClear = preFader.hasBeenCleared();
    return pass;
}

void AudioEngine::mixTrack (const TrackBlock& b, const GraphScratch::TrackPass& pass, juce::AudioBuffer<float>& outputBuffer,
                            juce::AudioBuffer<float>& preFaderBuffer) noexcept
{
    using Pass = GraphScratch::TrackPass;
    if (pass.kind == Pass::Kind::nothing)
        return;

    const int numSamples = b.numSamples;
    auto& busBuffers = b.g.scratch->busBuffers;

    // A source the render left cleared adds nothing, as an add from it skips.
    auto trackOut = stereoView (outputBuffer, 0, numSamples);
    auto preFader = stereoView (preFaderBuffer, 0, numSamples);
    if (pass.outputClear)
        trackOut.clear();
    if (pass.preFaderClear)
        preFader.clear();

    if (pass.kind == Pass::Kind::onePass)
    {
        const bool toBus = pass.destination >= 0 && pass.destination < b.busBufferCount;
        addStereo (toBus ? busBuffers[(size_t) pass.destination] : b.output, 0, trackOut, numSamples, 1.0f);
        return;
    }

    for (const auto& send : pass.data->sends)
    {
        if (! send.enabled)
            continue;

        const int j = b.g.findBusIndex (send.busId);
        if (j < 0 || j >= b.busBufferCount)
            continue;

        const auto& source = send.preFader && pass.usePreFader ? preFader : trackOut;
        addStereo (busBuffers[(size_t) j], 0, source, numSamples, send.gainLinear);
    }

    const int out = isNullId (pass.data->outputBusId) ? -1 : b.g.findBusIndex (pass.data->outputBusId);
    if (out >= 0 && out < b.busBufferCount)
        addStereo (busBuffers[(size_t) out], 0, trackOut, numSamples, 1.0f);
    else
        addStereo (b.output, 0, trackOut, numSamples, 1.0f);
}

namespace
{
    struct SharedRender
    {
        AudioEngine* engine;
        const void* block;
    };
} // namespace

void AudioEngine::renderTracks (const GraphSnapshot& g, const BlockSpans& spans, const TimeMapping& mapping,
                                juce::AudioBuffer<float>& output, bool playing, MixBuffers& buffers,
                                const juce::Uuid* onlyTrack, TrackRenderPool* workers) noexcept
{
    const auto& processors = g.trackProcessors;
    const int numSamples = spans.getNumSamples();

    bool soloActive = false;
    for (const auto& p : processors)
        if (p != nullptr && p->getTrack().isSoloed())
        {
            soloActive = true;
            break;
        }

    const TrackBlock block { g,
                             spans,
                             mapping,
                             output,
                             buffers,
                             onlyTrack,
                             playing,
                             soloActive,
                             playing && ! spans.isSingleSpan(),
                             numSamples,
                             (int) juce::jmin (g.busIds.size(), g.scratch->busBuffers.size()),
                             spans.getFirstBeat(),
                             spans.getFirstSpanEndBeat() };

    auto& scratch = *g.scratch;
    const bool shared = workers != nullptr && workers->getNumWorkers() > 0 && onlyTrack == nullptr && processors.size() > 1
                        && scratch.hasPerTrackBuffers() && scratch.trackOutputs.size() == processors.size()
                        && (int) slotWork.size() > workers->getNumWorkers() && numSamples <= slotWork[0].getNumSamples();

    if (! shared)
    {
        for (size_t i = 0; i < processors.size(); ++i)
            mixTrack (block,
                      renderTrack (block, i, *buffers.trackOutput, *buffers.preFaderSend, *buffers.trackWork, true),
                      *buffers.trackOutput, *buffers.preFaderSend);
        return;
    }

    // Every track renders into buffers of its own, on a worker or this thread; a track whose
    // render sends to hardware (an external instrument's MIDI and return) stays on this thread,
    // in track order. Then the tracks are mixed in track order, as the loop above adds them.
    scratch.sharedTracks.clear();
    scratch.deviceThreadTracks.clear();
    for (size_t i = 0; i < processors.size(); ++i)
    {
        scratch.trackPasses[i] = {};
        if (processors[i] != nullptr)
            (processors[i]->getExternalInstrument() != nullptr ? scratch.deviceThreadTracks : scratch.sharedTracks).push_back ((int) i);
    }

    SharedRender context { this, &block };
    static constexpr TrackRenderPool::JobFunction job = [] (void* c, int k, int slot) noexcept
    {
        auto& ctx = *static_cast<SharedRender*> (c);
        const auto& b = *static_cast<const TrackBlock*> (ctx.block);
        ctx.engine->renderSharedTrack (b, b.g.scratch->sharedTracks[(size_t) k], slot);
    };
    static constexpr TrackRenderPool::JobFunction onDeviceThread = [] (void* c, int, int) noexcept
    {
        auto& ctx = *static_cast<SharedRender*> (c);
        const auto& b = *static_cast<const TrackBlock*> (ctx.block);
        for (const int i : b.g.scratch->deviceThreadTracks)
            ctx.engine->renderSharedTrack (b, i, 0);
    };

    workers->run ((int) scratch.sharedTracks.size(), job, &context, scratch.deviceThreadTracks.empty() ? nullptr : onDeviceThread);

    for (size_t i = 0; i < processors.size(); ++i)
        mixTrack (block, scratch.trackPasses[i], scratch.trackOutputs[i], scratch.trackPreFaderSends[i]);
}

void AudioEngine::renderSharedTrack (const TrackBlock& b, int i, int slot) noexcept
{
    auto& s = *b.g.scratch;
    s.trackPasses[(size_t) i] = renderTrack (b, (size_t) i, s.trackOutputs[(size_t) i], s.trackPreFaderSends[(size_t) i],
                                             slotWork[(size_t) slot], false);
}

void AudioEngine::routeBusesToOutput (const GraphSnapshot& g, const TimeMapping& mapping, juce::AudioBuffer<float>& output,
                                      double startBeat, bool playing, int numSamples, MixBuffers& buffers) noexcept
{
    const int busBufferCount = (int) juce::jmin (g.busIds.size(), g.scratch->busBuffers.size());
    const auto& routing = g.busRouting;
    auto work = stereoView (*buffers.busWork, 0, numSamples);
    const auto [numerator, denominator] = mapping.getTimeSignatureAtBeat (startBeat);
    const double tempo = mapping.getTempoAtBeat (startBeat);
    const double seconds = mapping.beatsToSeconds (startBeat);

    for (int b : routing.order)
    {
        if (b < 0 || b >= busBufferCount || b >= (int) g.busProcessors.size())
            continue;

        auto* processor = g.busProcessors[(size_t) b].get();
        if (processor == nullptr || processor->getBus().isMuted())
            continue;

        work.clear();
        addStereo (work, 0, g.scratch->busBuffers[(size_t) b], numSamples, 1.0f);

        processor->getPluginChain().setTransportInfo (tempo, startBeat, seconds, playing, false, numerator, denominator);
        processor->process (work, numSamples);

        const int out = b < (int) routing.outputIndex.size() ? routing.outputIndex[(size_t) b] : -1;
        if (out >= 0 && out < busBufferCount && out != b)
            addStereo (g.scratch->busBuffers[(size_t) out], 0, work, numSamples, 1.0f);
        else if (output.getNumChannels() > 0)
            addStereo (output, 0, work, numSamples, 1.0f);
    }
}
} // namespace kavrodaw
