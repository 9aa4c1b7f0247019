#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include "app/Logger.h"

namespace kavrodaw::stock
{
//==============================================================================
std::shared_ptr<const detail::SamplerPadsSnapshot> KavroSamplerPlugin::currentSnapshot() const
{
    const std::lock_guard lock (editLock);
    return padsSnapshot.getShared();
}

std::shared_ptr<const detail::SamplerPadsSnapshot> KavroSamplerPlugin::getSnapshotForUi() const
{
    return currentSnapshot();
}

template <typename Edit>
void KavroSamplerPlugin::editSnapshot (Edit&& edit)
{
    const std::lock_guard lock (editLock);
    auto next = std::make_shared<Snapshot> (*padsSnapshot.getShared()); // records only: audio is shared
    edit (*next);
    padsSnapshot.publish (std::move (next));
}

void KavroSamplerPlugin::resetRoundRobinCounter (int pad, int layer)
{
    if (pad >= 0 && pad < numPads && layer >= 0 && layer < numRRCounters)
        roundRobinCounters[(size_t) pad][(size_t) layer].store (0, std::memory_order_relaxed);
}

void KavroSamplerPlugin::autoSplitVelocityRanges (Snapshot& snapshot, int pad)
{
    if (pad < 0 || pad >= numPads)
        return;

    auto& layers = snapshot.pads[(size_t) pad].layers;
    const auto m = (int) layers.size();

    for (int i = 0; i < m; ++i)
    {
        layers[(size_t) i].velLo = 128 * i / m;
        layers[(size_t) i].velHi = 128 * (i + 1) / m - 1;
    }

    if (m > 0)
        layers.back().velHi = 127;
}

void KavroSamplerPlugin::loadSampleForPad (int pad, const juce::File& file)
{
    loadSampleForPadLayer (pad, 0, file);
}

void KavroSamplerPlugin::loadSampleForPadLayer (int pad, int layer, const juce::File& file)
{
    loadIntoLayer (pad, layer, file, false);
}

void KavroSamplerPlugin::loadIntoLayer (int pad, int layer, const juce::File& file, bool keepPathWhenUnreadable)
{
    if (pad < 0 || pad >= numPads || layer < 0)
        return;

    const auto decoded = detail::loadFileIntoBuffers (file);
    installIntoLayer (pad, layer, decoded, file, keepPathWhenUnreadable);
}

void KavroSamplerPlugin::installDecodedSampleForPad (int pad, const detail::DecodeResult& decoded)
{
    if (pad < 0 || pad >= numPads)
        return;
    installIntoLayer (pad, 0, decoded, {}, false);
}

void KavroSamplerPlugin::installIntoLayer (int pad, int layer, const detail::DecodeResult& decoded, const juce::File& file,
                                           bool keepPathWhenUnreadable)
{
    editSnapshot ([&] (Snapshot& s)
    {
        auto& layers = s.pads[(size_t) pad].layers;

        while ((int) layers.size() <= layer)
            layers.emplace_back();

        auto& target = layers[(size_t) layer];
        detail::SamplerPadLayer fresh;
        fresh.velLo = target.velLo;
        fresh.velHi = target.velHi;
        fresh.sample = decoded.sample;

        if (decoded.sample == nullptr && keepPathWhenUnreadable)
            fresh.unreadablePath = file.getFullPathName();

        target = std::move (fresh);
    });

    resetRoundRobinCounter (pad, layer);
}

int KavroSamplerPlugin::addLayerToPad (int pad)
{
    if (pad < 0 || pad >= numPads)
        return -1;

    int index = 0;

    editSnapshot ([&] (Snapshot& s)
    {
        auto& layers = s.pads[(size_t) pad].layers;
        index = (int) layers.size();
        layers.emplace_back();
        autoSplitVelocityRanges (s, pad);
    });

    resetRoundRobinCounter (pad, index);
    return index;
}

void KavroSamplerPlugin::removeLayerFromPad (int pad, int layer)
{
    if (pad < 0 || pad >= numPads)
        return;

    int remaining = 0;

    editSnapshot ([&] (Snapshot& s)
    {
        auto& layers = s.pads[(size_t) pad].layers;

        if (layers.size() > 1 && layer >= 0 && layer < (int) layers.size())
        {
            layers.erase (layers.begin() + layer);
            autoSplitVelocityRanges (s, pad);
        }

        remaining = (int) layers.size();
    });

    auto& selected = selectedLayers[(size_t) pad];
    selected.store (juce::jlimit (0, juce::jmax (remaining - 1, 0), selected.load()));
}

void KavroSamplerPlugin::setLayerVelocityRange (int pad, int layer, int lo, int hi)
{
    if (pad < 0 || pad >= numPads)
        return;

    editSnapshot ([&] (Snapshot& s)
    {
        auto& layers = s.pads[(size_t) pad].layers;

        if (layer >= 0 && layer < (int) layers.size())
        {
            layers[(size_t) layer].velLo = juce::jlimit (0, 127, lo);
            layers[(size_t) layer].velHi = juce::jlimit (0, 127, hi);
        }
    });
}

void KavroSamplerPlugin::importVelocityLayersFromFolder (int pad, const juce::Array<juce::File>& files)
{
    if (pad < 0 || pad >= numPads || files.isEmpty())
        return;

    std::vector<detail::SamplerPadLayer> fresh;

    for (const auto& f : files)
    {
        detail::SamplerPadLayer layer;
        layer.sample = detail::loadFileIntoBuffers (f).sample;
        fresh.push_back (std::move (layer));
    }

    editSnapshot ([&] (Snapshot& s)
    {
        s.pads[(size_t) pad].layers = std::move (fresh);
        autoSplitVelocityRanges (s, pad);
    });

    selectedLayers[(size_t) pad].store (0);

    for (int l = 0; l < numRRCounters; ++l)
        resetRoundRobinCounter (pad, l);
}

void KavroSamplerPlugin::addRoundRobinToLayer (int pad, int layer, const juce::File& file)
{
    addRoundRobin (pad, layer, file, false);
}

void KavroSamplerPlugin::addRoundRobin (int pad, int layer, const juce::File& file, bool keepPathWhenUnreadable)
{
    if (pad < 0 || pad >= numPads || layer < 0)
        return;

    auto decoded = detail::loadFileIntoBuffers (file);

    if (decoded.sample == nullptr && ! keepPathWhenUnreadable)
        return;

    editSnapshot ([&] (Snapshot& s)
    {
        auto& layers = s.pads[(size_t) pad].layers;

        if (layer < (int) layers.size())
        {
            detail::SamplerRRSample rr;
            rr.sample = decoded.sample;

            if (rr.sample == nullptr)
                rr.unreadablePath = file.getFullPathName();

            layers[(size_t) layer].roundRobins.push_back (std::move (rr));
        }
    });

    resetRoundRobinCounter (pad, layer);
}

void KavroSamplerPlugin::removeRoundRobinFromLayer (int pad, int layer, int index)
{
    if (pad < 0 || pad >= numPads || layer < 0 || index < 1)
        return;

    editSnapshot ([&] (Snapshot& s)
    {
        auto& layers = s.pads[(size_t) pad].layers;

        if (layer < (int) layers.size() && (int) layers[(size_t) layer].roundRobins.size() >= index)
        {
            auto& rrs = layers[(size_t) layer].roundRobins;
            rrs.erase (rrs.begin() + (index - 1));
        }
    });

    resetRoundRobinCounter (pad, layer);
}

void KavroSamplerPlugin::setSelectedLayerForPad (int pad, int layer)
{
    if (pad < 0 || pad >= numPads)
        return;

    const auto snap = currentSnapshot();
    const auto m = (int) snap->pads[(size_t) pad].layers.size();
    selectedLayers[(size_t) pad].store (m == 0 || layer < 0 ? 0 : juce::jmin (layer, m - 1));
}

void KavroSamplerPlugin::clearPad (int pad)
{
    if (pad < 0 || pad >= numPads)
        return;

    editSnapshot ([&] (Snapshot& s)
    {
        auto& layers = s.pads[(size_t) pad].layers;
        detail::SamplerPadLayer empty;

        if (! layers.empty())
        {
            empty.velLo = layers.front().velLo;
            empty.velHi = layers.front().velHi;
        }

        layers.clear();
        layers.push_back (std::move (empty));
    });

    selectedLayers[(size_t) pad].store (0);

    for (int l = 0; l < numRRCounters; ++l)
        resetRoundRobinCounter (pad, l);
}

void KavroSamplerPlugin::swapPadSamples (int a, int b)
{
    if (a < 0 || a >= numPads || b < 0 || b >= numPads || a == b)
        return;

    editSnapshot ([&] (Snapshot& s) { std::swap (s.pads[(size_t) a].layers, s.pads[(size_t) b].layers); });

    const auto selectedA = selectedLayers[(size_t) a].load();
    selectedLayers[(size_t) a].store (selectedLayers[(size_t) b].load());
    selectedLayers[(size_t) b].store (selectedA);

    for (int l = 0; l < numRRCounters; ++l)
    {
        resetRoundRobinCounter (a, l);
        resetRoundRobinCounter (b, l);
    }
}

//==============================================================================
int KavroSamplerPlugin::getNumLayersForPad (int pad) const
{
    if (pad < 0 || pad >= numPads)
        return 0;

    return (int) currentSnapshot()->pads[(size_t) pad].layers.size();
}

void KavroSamplerPlugin::getLayerVelocityRange (int pad, int layer, int& lo, int& hi) const
{
    lo = 0;
    hi = 127;

    if (pad < 0 || pad >= numPads)
        return;

    const auto snap = currentSnapshot();
    const auto& layers = snap->pads[(size_t) pad].layers;

    if (layer >= 0 && layer < (int) layers.size())
    {
        lo = layers[(size_t) layer].velLo;
        hi = layers[(size_t) layer].velHi;
    }
}

int KavroSamplerPlugin::getSelectedLayerForPad (int pad) const
{
    return pad >= 0 && pad < numPads ? selectedLayers[(size_t) pad].load() : 0;
}

int KavroSamplerPlugin::getNumRoundRobinsForLayer (int pad, int layer) const
{
    if (pad < 0 || pad >= numPads)
        return 0;

    const auto snap = currentSnapshot();
    const auto& layers = snap->pads[(size_t) pad].layers;
    return layer >= 0 && layer < (int) layers.size() ? 1 + (int) layers[(size_t) layer].roundRobins.size() : 0;
}

const detail::SamplerPadLayer* KavroSamplerPlugin::selectedLayerOf (const Snapshot& s, int pad) const
{
    if (pad < 0 || pad >= numPads)
        return nullptr;

    const auto& layers = s.pads[(size_t) pad].layers;

    if (layers.empty())
        return nullptr;

    return &layers[(size_t) juce::jlimit (0, (int) layers.size() - 1, selectedLayers[(size_t) pad].load())];
}

void KavroSamplerPlugin::peekSampleForPadForUi (int pad, juce::String& path, int& numFrames) const
{
    path = {};
    numFrames = 0;
    const auto snap = currentSnapshot();

    if (const auto* layer = selectedLayerOf (*snap, pad))
    {
        path = layer->path();
        numFrames = layer->numFrames();
    }
}

void KavroSamplerPlugin::peekSampleForPadLayerForUi (int pad, int layer, juce::String& path, int& numFrames) const
{
    path = {};
    numFrames = 0;

    if (pad < 0 || pad >= numPads)
        return;

    const auto snap = currentSnapshot();
    const auto& layers = snap->pads[(size_t) pad].layers;

    if (layer >= 0 && layer < (int) layers.size())
    {
        path = layers[(size_t) layer].path();
        numFrames = layers[(size_t) layer].numFrames();
    }
}

bool KavroSamplerPlugin::peekSampleInfoForUi (int pad, double& rate, int& numFrames, int& numChannels, long long& fileSizeBytes) const
{
    rate = 44100.0;
    numFrames = 0;
    numChannels = 0;
    fileSizeBytes = 0;
    const auto snap = currentSnapshot();
    const auto* layer = selectedLayerOf (*snap, pad);

    if (layer == nullptr || layer->sample == nullptr || layer->numFrames() <= 0 || layer->path().isEmpty())
        return false;

    rate = layer->sample->sampleRate;
    numFrames = layer->sample->numFrames;
    numChannels = juce::jmax (1, layer->sample->numChannels);
    fileSizeBytes = layer->sample->fileSizeBytes;
    return true;
}

void KavroSamplerPlugin::peekRoundRobinPathForUi (int pad, int layer, int index, juce::String& path) const
{
    path = {};

    if (pad < 0 || pad >= numPads || index < 0)
        return;

    const auto snap = currentSnapshot();
    const auto& layers = snap->pads[(size_t) pad].layers;

    if (layer < 0 || layer >= (int) layers.size())
        return;

    const auto& l = layers[(size_t) layer];

    if (index == 0)
        path = l.path();
    else if (index <= (int) l.roundRobins.size())
        path = l.roundRobins[(size_t) index - 1].path();
}

void KavroSamplerPlugin::peekWaveformPeaksForUi (int pad, juce::Array<float>& peaks, int numBuckets) const
{
    peaks.clearQuick();

    if (pad < 0 || pad >= numPads || numBuckets < 4)
        return;

    const auto snap = currentSnapshot();
    const auto* layer = selectedLayerOf (*snap, pad);

    if (layer == nullptr || layer->sample == nullptr)
        return;

    const auto n = (juce::int64) layer->numFrames();

    if (n < 2 || (juce::int64) layer->sample->left.size() < n)
        return;

    peaks.resize (2 * numBuckets);
    const auto* left = layer->sample->left.data();

    for (int i = 0; i < numBuckets; ++i)
    {
        const auto a = n * i / numBuckets;
        const auto b = juce::jmin (n * (i + 1) / numBuckets, n);
        float lo = 0.0f, hi = 0.0f;

        if (a < b)
        {
            lo = hi = left[a];

            for (auto k = a; k < b; ++k)
            {
                lo = juce::jmin (lo, left[k]);
                hi = juce::jmax (hi, left[k]);
            }
        }

        peaks.set (2 * i, lo);
        peaks.set (2 * i + 1, hi);
    }
}

void KavroSamplerPlugin::peekWaveformPeaksRangedForUi (int pad, juce::Array<float>& peaksLeft, juce::Array<float>& peaksRight,
                                                       int numBuckets, float startNorm, float endNorm) const
{
    peaksLeft.clearQuick();
    peaksRight.clearQuick();

    if (pad < 0 || pad >= numPads || numBuckets < 4)
        return;

    auto clean = [] (float v) { return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f; };
    const auto lo = clean (juce::jmin (startNorm, endNorm)), hi = clean (juce::jmax (startNorm, endNorm));

    if (hi - lo < 0.000001f)
        return;

    const auto snap = currentSnapshot();
    const auto* layer = selectedLayerOf (*snap, pad);

    if (layer == nullptr || layer->sample == nullptr)
        return;

    const auto n = (juce::int64) layer->numFrames();

    if (n < 2 || (juce::int64) layer->sample->left.size() < n)
        return;

    const auto s = juce::jlimit ((juce::int64) 0, n - 1, (juce::int64) (lo * (double) n));
    const auto e0 = (juce::int64) (hi * (double) n);
    const auto e = e0 > s ? juce::jmin (e0, n) : s + 1;
    const auto d = e - s;
    const bool useRight = layer->sample->numChannels >= 2 && (juce::int64) layer->sample->right.size() >= n;

    auto fill = [&] (const std::vector<float>& channel, juce::Array<float>& out)
    {
        out.resize (2 * numBuckets);

        for (int i = 0; i < numBuckets; ++i)
        {
            const auto a = s + d * i / numBuckets;
            const auto b = juce::jmin (s + d * (i + 1) / numBuckets, e);
            float mn = 0.0f, mx = 0.0f;

            if (a < b)
            {
                mn = mx = channel[(size_t) a];

                for (auto k = a; k < b; ++k)
                {
                    mn = juce::jmin (mn, channel[(size_t) k]);
                    mx = juce::jmax (mx, channel[(size_t) k]);
                }
            }

            out.set (2 * i, mn);
            out.set (2 * i + 1, mx);
        }
    };

    fill (layer->sample->left, peaksLeft);

    if (useRight)
        fill (layer->sample->right, peaksRight);
}
} // namespace kavrodaw::stock
