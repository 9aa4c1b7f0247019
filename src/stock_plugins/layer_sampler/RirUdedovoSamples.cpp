#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include "app/Logger.h"

#include <algorithm>

namespace kavrodaw::stock
{
namespace
{
const juce::StringArray& audioExtensions()
{
    static const juce::StringArray exts { ".wav", ".aif", ".aiff", ".flac" };
    return exts;
}

bool isAcceptedAudioFile (const juce::File& f)
{
    return f.existsAsFile() && audioExtensions().contains (f.getFileExtension().toLowerCase());
}

juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToFind)
{
    auto list = folder.findChildFiles (whatToFind, false, "*", juce::File::FollowSymlinks::yes);
    std::sort (list.begin(), list.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return list;
}

void presetSetValue (juce::RangedAudioParameter* p, float value)
{
    if (p != nullptr)
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void presetSetSwitch (juce::AudioParameterBool* p, bool on)
{
    if (p != nullptr)
        p->setValueNotifyingHost (on ? 1.0f : 0.0f);
}
} // namespace

//==============================================================================
void RirUdedovoPlugin::publishLayerSample (int layer, std::shared_ptr<const LayerSample> sample, const juce::String& unreadablePath)
{
    const juce::ScopedLock lock (sampleLock);
    layerSamples[(size_t) layer].publish (std::move (sample));
    unreadablePaths[(size_t) layer] = unreadablePath;
}

std::shared_ptr<const RirUdedovoPlugin::LayerSample> RirUdedovoPlugin::layerSampleForUi (int layer) const
{
    const juce::ScopedLock lock (sampleLock);
    return layerSamples[(size_t) layer].getShared();
}

void RirUdedovoPlugin::loadSampleForLayer (int layer, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (layer, numLayers))
        return;

    // Decoded here, outside every lock; the audio thread picks the new sample up at its next block.
    auto decoded = detail::decodeSampleFile (file);
    const auto loaded = decoded.sample;
    publishLayerSample (layer, loaded, {});

    if (loaded == nullptr || loaded->numFrames < 1)
        Logger::error ("RirUdedovo::loadSampleForLayer -- failed to load " + file.getFullPathName() + " into layer " + juce::String (layer));
    else
        Logger::info ("RirUdedovo::loadSampleForLayer -- layer " + juce::String (layer) + ", " + juce::String (loaded->numFrames)
                      + " frames from " + file.getFileName());
}

void RirUdedovoPlugin::peekWaveformPeaksForUi (int layer, juce::Array<float>& out, int numPeaks) const
{
    out.clearQuick();

    if (! juce::isPositiveAndBelow (layer, numLayers) || numPeaks < 4)
        return;

    const auto sample = layerSampleForUi (layer);
    const auto F = sample != nullptr ? sample->numFrames : 0;

    if (F < 2 || (int) sample->left.size() < F)
        return;

    out.resize (2 * numPeaks);

    for (int i = 0; i < numPeaks; ++i)
    {
        const auto from = (int) ((juce::int64) i * F / numPeaks);
        const auto to = (int) juce::jmin ((juce::int64) (i + 1) * F / numPeaks, (juce::int64) F);
        float lo = 0.0f, hi = 0.0f;

        if (to > from)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (sample->left.data() + from, to - from);
            lo = range.getStart();
            hi = range.getEnd();
        }

        out.set (2 * i, lo);
        out.set (2 * i + 1, hi);
    }
}

void RirUdedovoPlugin::peekSampleInfoForUi (int layer, juce::String& path, int& numFrames) const
{
    path.clear();
    numFrames = 0;

    if (! juce::isPositiveAndBelow (layer, numLayers))
        return;

    if (const auto sample = layerSampleForUi (layer); sample != nullptr)
    {
        path = sample->path;
        numFrames = sample->numFrames;
    }
}

//==============================================================================
juce::File RirUdedovoPlugin::resolveSampleLibraryRoot() const
{
    return findFactorySampleFolder();
}

juce::File RirUdedovoPlugin::findFactorySampleFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("KAVRO_RESOURCES_DIR", {});

    if (env.isNotEmpty() && juce::File::isAbsolutePath (env))
        return juce::File (env).getChildFile ("samples").getChildFile ("rave");

    // Beside the executable in an install tree; in a build tree, a few folders up.
    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    for (int up = 0; up < 8 && dir.exists(); ++up, dir = dir.getParentDirectory())
        if (auto candidate = dir.getChildFile ("resources/samples/rave"); candidate.isDirectory())
            return candidate;

    return {};
}

void RirUdedovoPlugin::buildFactoryPresetList()
{
    factoryPresets.clear();
    const auto root = resolveSampleLibraryRoot();

    if (root == juce::File() || ! root.isDirectory())
        return;

    // Each audio file of a folder is a preset in the folder's category, its path relative to the root.
    const auto addFilesOf = [this] (const juce::File& dir, const juce::String& category, const juce::String& relativeDir)
    {
        for (const auto& f : sortedChildren (dir, juce::File::findFiles))
            if (isAcceptedAudioFile (f))
                factoryPresets.push_back ({ f.getFileNameWithoutExtension(), category, relativeDir + f.getFileName() });
    };

    addFilesOf (root, "(root)", {});

    for (const auto& folder : sortedChildren (root, juce::File::findDirectories))
    {
        const auto folderName = folder.getFileName();

        if (folderName.startsWith ("."))
            continue;

        addFilesOf (folder, folderName, folderName + "/");

        for (const auto& sub : sortedChildren (folder, juce::File::findDirectories))
        {
            const auto subName = sub.getFileName();

            if (! subName.startsWith ("."))
                addFilesOf (sub, folderName + " / " + subName, folderName + "/" + subName + "/");
        }
    }
}

//==============================================================================
int RirUdedovoPlugin::getNumPrograms()
{
    return (int) factoryPresets.size() + 1;
}

int RirUdedovoPlugin::getCurrentProgram()
{
    return currentProgram.load();
}

const juce::String RirUdedovoPlugin::getProgramName (int index)
{
    if (index < 0)
        return "Init";

    if (index < (int) factoryPresets.size())
        return factoryPresets[(size_t) index].name;

    return "Custom";
}

void RirUdedovoPlugin::setCurrentProgram (int index)
{
    if (index < 0 || index > (int) factoryPresets.size())
        return;

    currentProgram.store (index);
    applyFactoryPreset (index);
}

void RirUdedovoPlugin::applyFactoryPreset (int index)
{
    for (int k = 1; k < numLayers; ++k)
        presetSetSwitch (layerParams[(size_t) k].enabled, false);

    auto& l0 = layerParams[0];
    presetSetSwitch (l0.enabled, true);
    presetSetValue (l0.volume_db, 0.0f);
    presetSetValue (l0.pan, 0.0f);
    presetSetValue (l0.coarse_semis, 0.0f);
    presetSetValue (l0.fine_cents, 0.0f);
    presetSetValue (l0.root_note, 60.0f);
    presetSetSwitch (l0.reverse, false);
    presetSetValue (l0.loop_mode, 0.0f);
    presetSetValue (l0.sample_start, 0.0f);
    presetSetValue (l0.sample_end, 1.0f);
    presetSetValue (l0.filt_cutoff_hz, 20000.0f);
    presetSetValue (l0.filt_resonance, 0.0f);
    presetSetValue (l0.lfo_amount, 0.0f);
    presetSetValue (l0.pitch_env_amount, 0.0f);

    const auto& g = globalParams;
    presetSetSwitch (g.zod_gfx_reverb_bypass, true);
    presetSetSwitch (g.zod_gfx_delay_bypass, true);
    presetSetSwitch (g.zod_gfx_chorus_bypass, true);
    presetSetSwitch (g.zod_gfx_comp_bypass, true);
    presetSetSwitch (g.zod_gfx_phaser_bypass, true);
    presetSetSwitch (g.zod_gfx_eq_bypass, false);

    if (index >= (int) factoryPresets.size())
        return;

    if (const auto root = resolveSampleLibraryRoot(); root != juce::File() && root.isDirectory())
        loadSampleForLayer (0, root.getChildFile (factoryPresets[(size_t) index].relativePath));

    presetSetValue (l0.amp_attack_ms, 1.0f);
    presetSetValue (l0.amp_decay_ms, 0.0f);
    presetSetValue (l0.amp_sustain_pct, 100.0f);
    presetSetValue (l0.amp_release_ms, 200.0f);
    presetSetValue (l0.filt_cutoff_hz, 20000.0f);
}
} // namespace kavrodaw::stock
