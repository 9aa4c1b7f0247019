#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include "app/Logger.h"
#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::stock
{
juce::AudioProcessor::BusesProperties RirUdedovoPlugin::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Main", juce::AudioChannelSet::stereo(), true);

    for (int k = 1; k <= numLayers; ++k)
        buses = buses.withOutput ("L" + juce::String (k), juce::AudioChannelSet::stereo(), false);

    return buses;
}

RirUdedovoPlugin::RirUdedovoPlugin()
    : juce::AudioPluginInstance (makeBuses())
{
    buildParameterTree();
    cacheParameterPointers();

    for (auto& m : layerMeters)
        m.store (0.0f);

    for (auto& p : layerPlayPos)
        p.store (-1.0f);

    for (auto& h : noteHeld)
        h.store (0);

    for (auto& buffer : layerMixL)
        buffer.assign (1, 0.0f);

    for (auto& buffer : layerMixR)
        buffer.assign (1, 0.0f);

    delayBufferL.assign (88201, 0.0f);
    delayBufferR.assign (88201, 0.0f);

    auto unity = juce::dsp::IIR::Coefficients<float>::makeLowShelf (44100.0, 200.0, 0.707f, 1.0f);
    eqLowL.coefficients = unity;
    eqLowR.coefficients = eqLowL.coefficients;
    eqMidL.coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (44100.0, 1000.0, 1.0f, 1.0f);
    eqMidR.coefficients = eqMidL.coefficients;
    eqHighL.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighShelf (44100.0, 6000.0, 0.707f, 1.0f);
    eqHighR.coefficients = eqHighL.coefficients;

    audioReader = reclaimer.registerReader();
    buildFactoryPresetList();
    keyboardState.addListener (this);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (250);

    Logger::info ("RirUdedovoPlugin ctor -- " + juce::String (numLayers) + " layers");
}

RirUdedovoPlugin::~RirUdedovoPlugin()
{
    stopTimer();
    keyboardState.removeListener (this);
    Logger::info ("RirUdedovoPlugin dtor");
}

void RirUdedovoPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    plugins::InternalStockPlugins::fillRirUdedovoDescription (d);
}

bool RirUdedovoPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto main = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.outputBuses.getReference (0);

    if (main != juce::AudioChannelSet::stereo())
        return false;

    for (int i = 1; i < layout.outputBuses.size(); ++i)
    {
        const auto& set = layout.outputBuses.getReference (i);

        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

void RirUdedovoPlugin::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto sr = juce::jmax (sampleRate, 1.0);
    currentSampleRate.store (sr, std::memory_order_relaxed);

    // One coefficient object per band, shared by the left and right filters; later gain moves
    // write into it in place.
    eqLowL.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowShelf (sr, 200.0, 0.707f, 1.0f);
    eqLowR.coefficients = eqLowL.coefficients;
    eqMidL.coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (sr, 1000.0, 1.0f, 1.0f);
    eqMidR.coefficients = eqMidL.coefficients;
    eqHighL.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighShelf (sr, 6000.0, 0.707f, 1.0f);
    eqHighR.coefficients = eqHighL.coefficients;

    for (auto* f : { &eqLowL, &eqLowR, &eqMidL, &eqMidR, &eqHighL, &eqHighR })
        f->reset();

    eqLastLow = eqLastMid = eqLastHigh = 0.0f;
    eqCoefficientsFlat = true;

    // The parameters are set before the rate, which settles the reverb's gains on them: its first
    // samples do not glide from another mix.
    reverb.setParameters (reverbParameters());
    reverb.setSampleRate (sr);
    reverb.reset();

    const auto delayLength = (size_t) (int) (2.0 * sr) + 1;
    delayBufferL.assign (delayLength, 0.0f);
    delayBufferR.assign (delayLength, 0.0f);

    // The reverb's longest path is about 50 ms, and its tail ends in a residue (below -96 dBFS, not
    // falling over a second); everything the delay will read lies within its line.
    reverbRest.prepare ((int) std::ceil (0.1 * sr), 1.6e-5f, (int) sr);
    delayRest.prepare ((int) delayLength);
    chorusPhase = 0.0;
    compEnvelopeDb = 0.0f;
    delayWritePos = 0;
    delaySmoothedSamples = 0.0f;
    delayNeedsTarget = true;
    std::memset (phaserStages, 0, sizeof (phaserStages));
    phaserPhase = 0.0;
    chorusBufferL.fill (0.0f);
    chorusBufferR.fill (0.0f);
    chorusWritePos = 0;

    const auto blockLength = (size_t) juce::jmax (samplesPerBlock, 1);

    for (auto& buffer : layerMixL)
        buffer.assign (blockLength, 0.0f);

    for (auto& buffer : layerMixR)
        buffer.assign (blockLength, 0.0f);

    if (! audioReader.isValid())
        audioReader = reclaimer.registerReader();
}

//==============================================================================
float RirUdedovoPlugin::getLayerPlayPos (int layer) const noexcept
{
    return juce::isPositiveAndBelow (layer, numLayers) ? layerPlayPos[(size_t) layer].load (std::memory_order_relaxed) : -1.0f;
}

float RirUdedovoPlugin::getLayerMeter (int layer) const noexcept
{
    return juce::isPositiveAndBelow (layer, numLayers) ? layerMeters[(size_t) layer].load (std::memory_order_relaxed) : 0.0f;
}

bool RirUdedovoPlugin::isNoteHeld (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) && noteHeld[(size_t) note].load (std::memory_order_relaxed) != 0;
}

//==============================================================================
void RirUdedovoPlugin::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int note, float velocity)
{
    const juce::SpinLock::ScopedLockType writer (keyboardWriteLock);
    const auto vel = (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f));
    const auto channel = (juce::uint8) (juce::jlimit (1, 16, midiChannel) - 1);
    const auto scope = keyboardFifo.write (1);

    if (scope.blockSize1 > 0)
        keyboardQueue[(size_t) scope.startIndex1] = { (juce::uint8) (0x90 | channel), (juce::uint8) note, vel };
}

void RirUdedovoPlugin::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int note, float)
{
    const juce::SpinLock::ScopedLockType writer (keyboardWriteLock);
    const auto channel = (juce::uint8) (juce::jlimit (1, 16, midiChannel) - 1);
    const auto scope = keyboardFifo.write (1);

    if (scope.blockSize1 > 0)
        keyboardQueue[(size_t) scope.startIndex1] = { (juce::uint8) (0x80 | channel), (juce::uint8) note, 0 };
}

int RirUdedovoPlugin::drainKeyboardQueue() noexcept
{
    const auto scope = keyboardFifo.read (keyboardFifo.getNumReady());
    int count = 0;

    for (int i = 0; i < scope.blockSize1; ++i)
        keyboardScratch[(size_t) count++] = keyboardQueue[(size_t) (scope.startIndex1 + i)];

    for (int i = 0; i < scope.blockSize2; ++i)
        keyboardScratch[(size_t) count++] = keyboardQueue[(size_t) (scope.startIndex2 + i)];

    return count;
}

void RirUdedovoPlugin::timerCallback()
{
    flushPendingLog();
    reclaimer.collect();
}

void RirUdedovoPlugin::flushPendingLog()
{
    if (overrunPending.exchange (false, std::memory_order_acquire))
        Logger::throttled ("zod-block-overrun", 1000, "RirUdedovo::processBlock numSamples exceeds prepared size");
}
} // namespace kavrodaw::stock
