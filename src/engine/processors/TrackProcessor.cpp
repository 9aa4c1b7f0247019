#include "engine/processors/TrackProcessor.h"

#include "engine/graph/GraphSnapshot.h"
#include "engine/processors/ExternalInstrumentProcessor.h"
#include "engine/processors/InsertChainSync.h"
#include "engine/processors/PanLaw.h"
#include "engine/processors/TrackMixKernel.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

#include <cmath>

namespace kavrodaw
{
namespace
{
    constexpr int midiBufferBytes = 16384;
    static_assert (midiBufferBytes >= GraphScratch::trackMidiCapacityBytes, "a track's block MIDI must fit its incoming buffer");

    /** A view of the first numSamples samples of a buffer; no allocation for up to 32 channels. */
    juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, numSamples);
    }

    float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
} // namespace

TrackProcessor::TrackProcessor (model::Track& t, AudioFileManager& fileManager, model::TempoMap& map,
                                plugins::PluginManager& manager)
    : track (t),
      pluginManager (manager),
      clipPlayer (t, fileManager, map),
      chain (manager),
      tempoMap (map)
{
    incomingMidi.ensureSize (midiBufferBytes);
    blockMidi.ensureSize (midiBufferBytes);
    automationCC.ensureSize (4096);
    renderData.publish (std::make_shared<const TrackRenderData>());
    pluginManager.setupPluginSlotChainCallbacks (chain);
}

TrackProcessor::~TrackProcessor() = default;

bool TrackProcessor::isInstrumentOrMidi() const noexcept
{
    return track.isInstrumentTrack() || track.isMidiTrack();
}

float TrackProcessor::clampCutoffForRate (float cutoffHz, double rate) noexcept
{
    const auto ceiling = (float) (0.45 * rate);
    return juce::jlimit (20.0f, juce::jmax (20.0f, ceiling), cutoffHz);
}

void TrackProcessor::setRenderData (std::shared_ptr<const TrackRenderData> data)
{
    renderData.publish (data != nullptr ? std::move (data) : std::make_shared<const TrackRenderData>());
}

void TrackProcessor::clearAutomationOverrides() noexcept
{
    automation = {};
    if (! automationCC.isEmpty())
        automationCC.clear();
}

//==============================================================================
void TrackProcessor::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate.store (newSampleRate);
    blockSize.store (newBlockSize);
    lastBlockEndBeat = std::numeric_limits<double>::quiet_NaN();

    // The filters belong to the audio thread, which may be running this processor.
    filterResetPending.store (true);

    clipPlayer.prepare (newSampleRate, newBlockSize);
    chain.prepareToPlay (newSampleRate, newBlockSize);
    syncPluginsFromModel();

    if (isInstrumentOrMidi())
        prepareInstrument (newSampleRate, newBlockSize);
}

void TrackProcessor::release()
{
    sampleRate.store (0.0);
    lastBlockEndBeat = std::numeric_limits<double>::quiet_NaN();
    clipPlayer.release();
    chain.reset();
}

//==============================================================================
bool TrackProcessor::syncPluginsFromModel()
{
    (void) syncInsertsFromModel();
    return isInstrumentOrMidi() ? syncInstrument() : false;
}

bool TrackProcessor::syncInsertsFromModel()
{
    return insertsync::syncChain (chain, pluginManager, track.getPlugins(), insertMemory, onPluginLoadFailure);
}

bool TrackProcessor::insertsDifferFromModel() const
{
    return insertsync::needsSync (chain, pluginManager, track.getPlugins(), insertMemory);
}

bool TrackProcessor::pluginsDifferFromModel() const
{
    return insertsDifferFromModel() || (isInstrumentOrMidi() && instrumentDiffersFromModel());
}

bool TrackProcessor::onlyInsertSettingsDiffer() const
{
    return ! (isInstrumentOrMidi() && instrumentDiffersFromModel()) && insertsync::samePlugInsPlay (chain, pluginManager, track.getPlugins());
}

void TrackProcessor::syncHostStatesToModel()
{
    if (isInstrumentOrMidi())
        copyInstrumentStateToModel();

    syncInsertStatesToModel();
}

void TrackProcessor::syncInsertStatesToModel()
{
    insertsync::copyHostStatesToModel (chain, pluginManager, track.getPlugins());
}

void TrackProcessor::pairRecordsWithPlugins()
{
    insertsync::pairRecords (chain, pluginManager, track.getPlugins());
    if (isInstrumentOrMidi())
        track.pairInstrumentRecord();
}

bool TrackProcessor::takeReportedPluginChanges (plugins::PluginHost::Untold what)
{
    bool changed = insertsync::takeReportedChanges (chain, pluginManager, track.getPlugins(), what);
    if (auto* host = track.getInstrumentHost(); host != nullptr && isInstrumentOrMidi())
    {
        if (host->takeUntoldChange (what))
            if (auto* record = track.getInstrumentPlugin())
            {
                track.pairInstrumentRecord();
                changed = record->takeLiveState() || changed;
            }
        changed = host->takeChangeReadForStore() || changed;
    }
    return changed;
}

void TrackProcessor::setPluginParameterRealtime (int slot, int parameterIndex, float value) noexcept
{
    chain.setParameterByIndexRealtime (slot, parameterIndex, value);
}

int TrackProcessor::getPluginChainLatency() const
{
    return chain.getTotalLatencySamples() + (isInstrumentOrMidi() ? getInstrumentLatency() : 0);
}

//==============================================================================
void TrackProcessor::process (juce::AudioBuffer<float>& buffer, double startBeat, int numSamples, bool playing,
                              juce::AudioBuffer<float>* preFaderSend, bool jumpPanicAllowed) noexcept
{
    const TimeMapping mapping { tempoMap.getSnapshotRealtime() };
    processSpan (buffer, mapping, startBeat, mapping.advance (startBeat, numSamples, getSampleRate()), numSamples, playing,
                 preFaderSend, jumpPanicAllowed);
}

void TrackProcessor::processSpan (juce::AudioBuffer<float>& buffer, const TimeMapping& mapping, double startBeat,
                                  double endBeat, int numSamples, bool playing, juce::AudioBuffer<float>* preFaderSend,
                                  bool jumpPanicAllowed) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples <= 0)
        return;

    const bool arrivedCleared = buffer.hasBeenCleared(); // the view below counts as written
    auto block = viewOf (buffer, numSamples);
    const int channels = block.getNumChannels();
    const auto* data = renderData.get();
    const bool muted = automation.muteAutomated ? automation.mute : track.isMuted();
    const bool metering = ! offlineRender.load (std::memory_order_relaxed);
    bool gainsApplied = false;

    // 1. Source.
    blockMidi.clear();
    if (! automationCC.isEmpty())
    {
        blockMidi.addEvents (automationCC, 0, numSamples, 0);
        automationCC.clear();
    }

    if (auto* external = externalInstrument.load())
    {
        // A hardware instrument: its MIDI goes out, its audio comes back on device inputs.
        assembleBlockMidi (mapping, startBeat, endBeat, numSamples, playing, jumpPanicAllowed);

        if (onBlockMidiForTesting)
            onBlockMidiForTesting (blockMidi, numSamples);

        if (offlineRender.load())
            block.clear();
        else
            external->process (blockMidi, externalInput, block, numSamples);
        blockMidi.clear();
    }
    else if (isInstrumentOrMidi())
    {
        assembleBlockMidi (mapping, startBeat, endBeat, numSamples, playing, jumpPanicAllowed);

        if (onBlockMidiForTesting)
            onBlockMidiForTesting (blockMidi, numSamples);

        renderInstrument (block, mapping, startBeat, playing);
        blockMidi.clear();
    }
    else
    {
        incomingMidi.clear();
        const bool monitoring = hasMonitoredInput();
        if (playing && data != nullptr)
        {
            // Clips that are straight copies, into a track without pre-fader sends: 1., 3., 5.
            // and 6. in one pass.
            gainsApplied = ! muted && ! monitoring && preFaderSend == nullptr && arrivedCleared
                        && copyClipsWithGains (block, *data, mapping, startBeat, endBeat, numSamples, metering);
            if (! gainsApplied)
                clipPlayer.process (block, *data, mapping, startBeat, endBeat, numSamples);
        }

        // The monitored input joins the clips: what follows acts on both, as on the take.
        if (monitoring && ! muted)
            for (int c = 0; c < juce::jmin (2, channels); ++c)
                if (const float* in = monitoredInput[(size_t) c])
                    block.addFrom (c, 0, in, numSamples);
    }

    // 2. Mute ends the block.
    if (muted)
    {
        block.clear();
        preMeters.resetLevels();
        postMeters.resetLevels();
        return;
    }

    // 3. Pre-fader meters.
    if (metering && ! gainsApplied)
        preMeters.measure (block, numSamples);

    // 4. Copy for pre-fader sends.
    if (preFaderSend != nullptr)
    {
        const int sendChannels = juce::jmin (preFaderSend->getNumChannels(), channels);
        const int sendSamples = juce::jmin (preFaderSend->getNumSamples(), numSamples);
        if (sendChannels > 0 && sendSamples > 0)
        {
            if (block.hasBeenCleared())
            {
                if (! preFaderSend->hasBeenCleared())
                    for (int c = 0; c < sendChannels; ++c)
                        preFaderSend->clear (c, 0, sendSamples);
            }
            else
            {
                for (int c = 0; c < sendChannels; ++c)
                    preFaderSend->copyFrom (c, 0, block, c, 0, sendSamples);
            }
        }
    }

    // 5. and 6. in one pass per channel when neither moves within the block.
    if (gainsApplied)
    {
        // Applied with the copy.
    }
    else if (channels >= 2 && ! automation.volumeAutomated && ! automation.panAutomated)
    {
        automatedVolumeShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        automatedPanShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        float gain = dbToGain (track.getVolumeDb() + getVcaOffsetDb());
        if (std::abs (gain - 1.0f) <= 0.0001f)
            gain = 1.0f;

        float l0, r0;
        panGains (track.getPan(), l0, r0);
        if (! block.hasBeenCleared())
        {
            block.applyGain (0, 0, numSamples, gain * l0);
            block.applyGain (1, 0, numSamples, gain * r0);
            for (int c = 2; c < channels; ++c)
                block.applyGain (c, 0, numSamples, gain);
        }
    }
    // 5. Volume with the VCA offset.
    else if (automation.volumeAutomated)
    {
        const float vca = getVcaOffsetDb();
        const float g0 = dbToGain (automation.volumeStartDb + vca);
        const float g1 = dbToGain (automation.volumeEndDb + vca);
        if (! block.hasBeenCleared())
            for (int c = 0; c < channels; ++c)
                block.applyGainRamp (c, 0, numSamples, g0, g1);
        automatedVolumeShown.store (automation.volumeEndDb, std::memory_order_relaxed);
    }
    else
    {
        automatedVolumeShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        const float gain = dbToGain (track.getVolumeDb() + getVcaOffsetDb());
        if (std::abs (gain - 1.0f) > 0.0001f && ! block.hasBeenCleared())
            block.applyGain (gain);
    }

    // 6. Constant-power pan of the first two channels.
    if (channels >= 2 && ! block.hasBeenCleared() && (automation.volumeAutomated || automation.panAutomated))
    {
        float l0, r0;
        if (automation.panAutomated)
        {
            float l1, r1;
            panGains (automation.panStart, l0, r0);
            panGains (automation.panEnd, l1, r1);
            block.applyGainRamp (0, 0, numSamples, l0, l1);
            block.applyGainRamp (1, 0, numSamples, r0, r1);
            automatedPanShown.store (automation.panEnd, std::memory_order_relaxed);
        }
        else
        {
            automatedPanShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
            panGains (track.getPan(), l0, r0);
            block.applyGain (0, 0, numSamples, l0);
            block.applyGain (1, 0, numSamples, r0);
        }
    }

    // 7. Filters.
    applyFilters (block, numSamples);

    // 8. Insert chain.
    const auto [numerator, denominator] = mapping.getTimeSignatureAtBeat (startBeat);
    chain.setTransportInfo (mapping.getTempoAtBeat (startBeat), startBeat, mapping.beatsToSeconds (startBeat), playing,
                            false, numerator, denominator);
    chain.processBlock (block, blockMidi);
    blockMidi.clear();

    // 9. Post-fader meters.
    if (metering)
        postMeters.measure (block, numSamples);

    // The view wrote into the caller's memory; keep the caller's silent flag truthful.
    if (! block.hasBeenCleared() && channels > 0)
        buffer.getWritePointer (0);
}

const float* TrackProcessor::currentMixGains() noexcept
{
    // The fader and pan gains as processSpan's gain pass works them out, again only when they move.
    const float volumeDb = track.getVolumeDb() + getVcaOffsetDb(), pan = track.getPan();
    if (! (volumeDb == mixGains.volumeDb && pan == mixGains.pan))
    {
        float gain = dbToGain (volumeDb);
        if (std::abs (gain - 1.0f) <= 0.0001f)
            gain = 1.0f;

        float left, right;
        panGains (pan, left, right);
        mixGains = { volumeDb, pan, { gain * left, gain * right } };
    }
    return mixGains.out;
}

bool TrackProcessor::copyClipsWithGains (juce::AudioBuffer<float>& block, const TrackRenderData& data, const TimeMapping& mapping,
                                         double startBeat, double endBeat, int numSamples, bool metering) noexcept
{
    AudioClipPlayer::CopyPlan plan;
    if (block.getNumChannels() != 2 || automation.volumeAutomated || automation.panAutomated
        || ! clipPlayer.planCopies (data, mapping, startBeat, endBeat, numSamples, plan))
        return false;

    automatedVolumeShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    automatedPanShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    const float* outGain = currentMixGains();

    // The block is cleared: adding to it is the clip copy; the products are rounded as the
    // copy and the gain pass round them, and the readings are those of the pre-fader meters.
    // (What the inserts make of the block is metered after them.)
    MeterSet::Reading pre[2], beforeInserts[2];
    for (int s = 0; s < plan.count; ++s)
    {
        const auto& span = plan.spans[(size_t) s];
        for (int c = 0; c < 2; ++c)
            trackmix::addCopy (span.channels[c], span.gain, outGain[c], block.getWritePointer (c) + span.from, span.to - span.from,
                               metering ? &pre[c] : nullptr, metering ? &beforeInserts[c] : nullptr);
    }

    if (metering)
        for (int c = 0; c < 2; ++c)
            preMeters.publish (c, pre[c], numSamples);

    return true;
}

bool TrackProcessor::mixBlockInto (juce::AudioBuffer<float>& destination, const TimeMapping& mapping, double startBeat,
                                   double endBeat, int numSamples, bool playing) noexcept
{
    numSamples = juce::jmin (numSamples, destination.getNumSamples());
    if (numSamples <= 0 || destination.getNumChannels() < 2 || externalInstrument.load() != nullptr || isInstrumentOrMidi()
        || hasMonitoredInput() || automation.volumeAutomated || automation.panAutomated || ! chain.passesAudioThrough())
        return false;

    const float highPass = automation.highPassAutomated ? automation.highPassHz : track.getFilterHPCutoff();
    const float lowPass = automation.lowPassAutomated ? automation.lowPassHz : track.getFilterLPCutoff();
    if (highPass > 20.5f || lowPass < 19900.0f)
        return false;

    const auto* data = renderData.get();
    const bool muted = automation.muteAutomated ? automation.mute : track.isMuted();
    AudioClipPlayer::CopyPlan plan;
    if (! muted && playing && data != nullptr && ! clipPlayer.planCopies (*data, mapping, startBeat, endBeat, numSamples, plan))
        return false;

    // Without inserts the block's MIDI has nowhere to go; the filters stay off, as processSpan leaves them.
    for (auto* midi : { &incomingMidi, &automationCC, &blockMidi })
        if (! midi->isEmpty())
            midi->clear();
    lastHighPassCutoff = lastLowPassCutoff = -1.0f;

    if (muted)
    {
        preMeters.resetLevels();
        postMeters.resetLevels();
        return true;
    }

    automatedVolumeShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    automatedPanShown.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);

    const float* outGain = currentMixGains();

    // The same products, rounded the same way, as the clip copy, the gain pass and the mix add.
    const bool metering = ! offlineRender.load (std::memory_order_relaxed);
    MeterSet::Reading pre[2], post[2];
    for (int s = 0; s < plan.count; ++s)
    {
        const auto& span = plan.spans[(size_t) s];
        for (int c = 0; c < 2; ++c)
            trackmix::addCopy (span.channels[c], span.gain, outGain[c], destination.getWritePointer (c) + span.from, span.to - span.from,
                               metering ? &pre[c] : nullptr, metering ? &post[c] : nullptr);
    }

    if (metering)
    {
        for (int c = 0; c < 2; ++c)
        {
            preMeters.publish (c, pre[c], numSamples);
            postMeters.publish (c, post[c], numSamples);
        }
    }

    return true;
}

void TrackProcessor::applyFilters (juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    const double rate = getSampleRate();
    if (rate <= 0.0 || block.getNumChannels() == 0)
        return;

    if (filterResetPending.exchange (false))
    {
        for (auto& f : filters)
            f.reset();
        lastHighPassCutoff = lastLowPassCutoff = -1.0f;
    }

    const float highPass = automation.highPassAutomated ? automation.highPassHz : track.getFilterHPCutoff();
    const float lowPass = automation.lowPassAutomated ? automation.lowPassHz : track.getFilterLPCutoff();
    const int channels = juce::jmin (2, block.getNumChannels());

    // Cutoffs at or above the Nyquist frequency would make unstable biquads.
    if (highPass > 20.5f)
    {
        const float cutoff = clampCutoffForRate (highPass, rate);
        if (std::abs (cutoff - lastHighPassCutoff) > 0.5f)
        {
            const auto coefficients = Biquad::Coefficients::highPass (rate, cutoff, 0.707);
            filters[0].setCoefficients (coefficients);
            filters[1].setCoefficients (coefficients);
            lastHighPassCutoff = cutoff;
        }

        if (! block.hasBeenCleared())
            for (int c = 0; c < channels; ++c)
                filters[(size_t) c].process (block.getWritePointer (c), numSamples);
    }
    else
    {
        lastHighPassCutoff = -1.0f;
    }

    if (lowPass < 19900.0f)
    {
        const float cutoff = clampCutoffForRate (lowPass, rate);
        if (std::abs (cutoff - lastLowPassCutoff) > 0.5f)
        {
            const auto coefficients = Biquad::Coefficients::lowPass (rate, cutoff, 0.707);
            filters[2].setCoefficients (coefficients);
            filters[3].setCoefficients (coefficients);
            lastLowPassCutoff = cutoff;
        }

        if (! block.hasBeenCleared())
            for (int c = 0; c < channels; ++c)
                filters[(size_t) (2 + c)].process (block.getWritePointer (c), numSamples);
    }
    else
    {
        lastLowPassCutoff = -1.0f;
    }
}
} // namespace kavrodaw
