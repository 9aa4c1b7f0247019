#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include "app/Logger.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "stock_plugins/StockMidi.h"

#include <cmath>

namespace kavrodaw::stock
{
namespace
{
constexpr const char* padOverrunKey = "kavro-sampler-block-overrun";
constexpr const char* padOverrunLine = "KavroSampler::processBlock numSamples exceeds prepared size";
} // namespace

KavroSamplerPlugin::KavroSamplerPlugin()
    : juce::AudioPluginInstance (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    buildParameterTree();
    cacheParameterPointers();
    padsSnapshot.publish (std::make_shared<const Snapshot>());
    audioReader = reclaimer.registerReader();

    for (auto& counters : roundRobinCounters)
        for (auto& c : counters)
            c.store (0);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (250);
}

KavroSamplerPlugin::~KavroSamplerPlugin()
{
    stopTimer();
}

void KavroSamplerPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    plugins::InternalStockPlugins::fillSamplerDescription (description);
}

bool KavroSamplerPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void KavroSamplerPlugin::prepareToPlay (double rate, int maximumBlockSize)
{
    sampleRate.store (juce::jmax (rate, 1.0));

    for (auto& eq : padEqCoeffs)
        std::fill (std::begin (eq.gains), std::end (eq.gains), -1e9f);

    // The parameters are set before the rate, which settles the reverb's gains on them: its first
    // samples are the same wet-only sound as all later ones, not a glide from its default mix.
    juce::Reverb::Parameters params;
    params.roomSize = 0.75f;
    params.damping = 0.55f;
    params.wetLevel = 1.0f;
    params.dryLevel = 0.0f;
    params.width = 1.0f;
    params.freezeMode = 0.0f;
    reverb.setParameters (params);
    reverb.setSampleRate (sampleRate.load());
    reverb.reset();

    // The delay's ring is made by the prepare, not with the sampler: a song's samplers are all
    // made before any plays. It holds one line length at this rate and one sample more, all that
    // is ever read again (at 48 kHz 144 kB, where a ring for the highest rate was 1.5 MB, cleared
    // for every sampler of a song opened). No block renders before a prepare (the send buffers
    // below are empty until then).
    delayLineL.assign ((size_t) delayLineLength() + 1, 0.0f);
    delayLineR.assign ((size_t) delayLineLength() + 1, 0.0f);
    delayWritePos = 0;

    // The reverb's longest path (comb and all-pass lines) is about 50 ms: its output stays below the
    // floor for twice that before it rests, or ends in its residue (below -96 dBFS, not falling over
    // a second). The delay's tail is all in its last line length.
    reverbRest.prepare ((int) std::ceil (0.1 * sampleRate.load()), 1.6e-5f, (int) sampleRate.load());
    delayRest.prepare (delayLineLength() + 1);

    const auto size = (size_t) juce::jmax (1, maximumBlockSize);

    for (auto* buffer : { &reverbSendL, &reverbSendR, &delaySendL, &delaySendR })
        buffer->assign (size, 0.0f);

    runLfo.assign (size, 0.0f);
    runLfoPhase.assign (size + 1, 0.0f);
    runSvf.assign (size * 6, 0.0f);
    runIncrement.assign (size, 0.0);

    preparedBlockSize.store ((int) size);

    if (! audioReader.isValid())
        audioReader = reclaimer.registerReader();

    flushPendingLogLines();
}

//==============================================================================
void KavroSamplerPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const auto n = buffer.getNumSamples();
    const bool bypassed = bypassParam != nullptr && bypassParam->get();

    // Bypassed or unplayable blocks still let go of held notes, so that Gate pads never hang.
    if (bypassed || n <= 0 || buffer.getNumChannels() < 2)
    {
        for (const auto event : midi)
        {
            const auto m = channelMessageOf (event);

            if (m.isNoteOff (true))
                noteOff (m.getNoteNumber());
        }

        return;
    }

    EpochReclaimer::ScopedRead readScope (audioReader);
    const auto* snap = padsSnapshot.get();

    if (snap == nullptr)
        return;

    // Controllers act once per block.
    for (const auto event : midi)
    {
        const auto m = channelMessageOf (event);

        if (m.isController())
        {
            const auto v = (float) m.getControllerValue() / 127.0f;

            if (m.getControllerNumber() == 1)
            {
                modWheel = v;
                modWheelSeen = true;
            }
            else if (m.getControllerNumber() == 11)
            {
                expression = v;
                expressionSeen = true;
            }
        }
    }

    auto handleNote = [this, snap] (const juce::MidiMessage& m)
    {
        if (m.isNoteOn (false))
        {
            if (const auto learning = midiLearnPad.load (std::memory_order_relaxed); learning >= 0)
            {
                learnedResult.store ((learning << 8) | m.getNoteNumber(), std::memory_order_relaxed);
                midiLearnPad.store (-1, std::memory_order_relaxed);
            }

            noteOn (*snap, m.getNoteNumber(), m.getFloatVelocity());
        }
        else if (m.isNoteOff (true))
        {
            noteOff (m.getNoteNumber());
        }
    };

    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    const auto masterDb = masterVolumeParam != nullptr ? masterVolumeParam->get() : 0.0f;
    const auto masterGain = masterVolumeParam == nullptr ? 1.0f : masterDb > -100.0f ? std::pow (10.0f, masterDb * 0.05f) : 0.0f;
    const auto ccTargetPad = selectedPadParam != nullptr ? juce::roundToInt ((float) selectedPadParam->get()) : 0;

    if (const auto request = previewRequest.exchange (-1); request >= 0)
        armPreviewVoice (*snap, request);

    if ((int) reverbSendL.size() < n)
    {
        // Too large to render without allocating: the notes still count, the block stays silent.
        for (const auto event : midi)
            handleNote (channelMessageOf (event));

        const auto now = juce::Time::getMillisecondCounter();

        if (! overrunEverReported.load (std::memory_order_relaxed) || now - lastOverrunMs.load (std::memory_order_relaxed) >= 1000)
        {
            overrunEverReported.store (true, std::memory_order_relaxed);
            lastOverrunMs.store (now, std::memory_order_relaxed);
            overrunPending.store (true, std::memory_order_release);
        }

        return;
    }

    // Notes act at their own sample offsets.
    ++blockSerial;

    for (int pad = 0; pad < numPads; ++pad)
        computePadEQCoeffs (pad);

    for (auto* send : { &reverbSendL, &reverbSendR, &delaySendL, &delaySendR })
        std::fill_n (send->begin(), n, 0.0f);

    const VoiceRunContext ctx { outL, outR, reverbSendL.data(), reverbSendR.data(), delaySendL.data(), delaySendR.data(),
                                masterGain, ccTargetPad, modWheel, expression, modWheelSeen, expressionSeen };

    // The block is split at the note events; between them every voice renders its run in one go,
    // voices in index order, so each output sample sums the voices in the same order as ever.
    // Where more than one voice could touch the round-robin counters, the voice start order or the
    // random generator within a run (stolen voices waiting to start their notes, random LFOs), the
    // runs are cut so that those are used in sample order.
    auto event = midi.cbegin();
    const auto eventEnd = midi.cend();

    for (int pos = 0; pos < n;)
    {
        for (; event != eventEnd && juce::jmin ((*event).samplePosition, n - 1) <= pos; ++event)
            handleNote (channelMessageOf (*event));

        const auto runEnd = runEndKeepingSharedStateInOrder (pos, event != eventEnd ? juce::jmin ((*event).samplePosition, n - 1) : n);

        for (auto& v : voices)
            renderVoiceRun (*snap, v, pos, runEnd, ctx);

        renderVoiceRun (*snap, previewVoice, pos, runEnd, ctx);
        pos = runEnd;
    }

    for (; event != eventEnd; ++event)
        handleNote (channelMessageOf (*event));

    // Playhead reports and per-pad voice counts, once per block.
    if (previewVoice.active && previewVoice.pad >= 0 && previewVoice.pad < numPads)
    {
        previewPlayheadPad.store (previewVoice.pad, std::memory_order_relaxed);
        previewPlayheadPos.store (voicePosition01 (*snap, previewVoice), std::memory_order_relaxed);
        previewPlayheadActive.store (1, std::memory_order_relaxed);
    }
    else
    {
        previewPlayheadActive.store (0, std::memory_order_relaxed);
    }

    int counts[numPads] {};
    int newest = -1;

    for (int vi = 0; vi < numVoices; ++vi)
    {
        const auto& v = voices[(size_t) vi];

        if (! v.active || v.isPreview || v.pad < 0 || v.pad >= numPads)
            continue;

        ++counts[v.pad];

        if (newest < 0 || voiceStartOrder[(size_t) vi] > voiceStartOrder[(size_t) newest])
            newest = vi;
    }

    for (int p = 0; p < numPads; ++p)
        padVoiceCounts[(size_t) p].store (counts[p], std::memory_order_relaxed);

    if (newest < 0)
    {
        voicePlayheadActive.store (0, std::memory_order_relaxed);
    }
    else
    {
        const auto& v = voices[(size_t) newest];
        voicePlayheadPos[(size_t) v.pad].store (voicePosition01 (*snap, v), std::memory_order_relaxed);
        voicePlayheadPad.store (v.pad, std::memory_order_relaxed);
        voicePlayheadActive.store (1, std::memory_order_relaxed);
    }

    processFXBuses (outL, outR, n);
}

float KavroSamplerPlugin::voicePosition01 (const Snapshot& snap, const detail::SamplerVoice& v) const noexcept
{
    if (v.pad < 0 || v.pad >= numPads)
        return 0.0f;

    const auto& layers = snap.pads[(size_t) v.pad].layers;

    if (layers.empty())
        return 0.0f;

    const auto f = layers[(size_t) juce::jlimit (0, (int) layers.size() - 1, v.layerIndex)].numFrames();
    return f < 2 ? 0.0f : juce::jlimit (0.0f, 1.0f, (float) (v.position / (f - 1)));
}

//==============================================================================
void KavroSamplerPlugin::timerCallback()
{
    flushPendingLogLines();
    reclaimer.collect();
}

void KavroSamplerPlugin::flushPendingLogLines()
{
    if (overrunPending.exchange (false, std::memory_order_acquire))
        Logger::throttled (padOverrunKey, 1000, padOverrunLine);
}

float KavroSamplerPlugin::takePadActivity (int pad)
{
    return pad >= 0 && pad < numPads ? padActivity[(size_t) pad].exchange (0.0f) : 0.0f;
}

int KavroSamplerPlugin::getActiveVoiceCountForPad (int pad) const
{
    return pad >= 0 && pad < numPads ? padVoiceCounts[(size_t) pad].load (std::memory_order_relaxed) : 0;
}

int KavroSamplerPlugin::getSelectedPadIndex() const
{
    return selectedPadParam != nullptr ? juce::roundToInt ((float) selectedPadParam->get()) : 0;
}

void KavroSamplerPlugin::requestPadPreview (int pad)
{
    if (pad >= 0 && pad < numPads)
        previewRequest.store (pad);
}

void KavroSamplerPlugin::peekPreviewPlayheadForUi (int& pad, bool& active, float& position) const
{
    active = previewPlayheadActive.load (std::memory_order_relaxed) != 0;
    pad = previewPlayheadPad.load (std::memory_order_relaxed);
    position = previewPlayheadPos.load (std::memory_order_relaxed);
}

void KavroSamplerPlugin::peekVoicePlayheadForUi (int& pad, bool& active, float& position) const
{
    const auto p = voicePlayheadPad.load (std::memory_order_relaxed);

    if (voicePlayheadActive.load (std::memory_order_relaxed) != 0 && p >= 0 && p < numPads)
    {
        pad = p;
        position = voicePlayheadPos[(size_t) p].load (std::memory_order_relaxed);
        active = true;
        return;
    }

    peekPreviewPlayheadForUi (pad, active, position);
}

void KavroSamplerPlugin::startMidiLearnForPad (int pad)
{
    learnedResult.store (-1);
    midiLearnPad.store (pad);
}

void KavroSamplerPlugin::stopMidiLearn()
{
    midiLearnPad.store (-1);
}

int KavroSamplerPlugin::getMidiLearnPadIndex() const
{
    return midiLearnPad.load();
}

bool KavroSamplerPlugin::takeMidiLearnResult (int& pad, int& note)
{
    const auto packed = learnedResult.exchange (-1);

    if (packed < 0)
        return false;

    pad = packed >> 8;
    note = packed & 0xff;
    return pad >= 0 && note >= 0;
}
} // namespace kavrodaw::stock
