#pragma once

#include "model/AudioClipData.h"
#include "model/Clip.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "plugins/PluginDescription.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kavrodaw::test
{
/** An audio clip from the song's start to endBeat playing the file at path, added to the track. */
inline void addAudioClip (model::Track& track, const juce::String& name, const juce::String& path, double endBeat = 4.0)
{
    model::Clip clip (name, model::ClipType::audio, { 0.0, 0, endBeat, 0 });
    model::AudioClipData audio;
    audio.sourceFilePath = path;
    clip.setAudioData (audio);
    track.addClip (std::make_unique<model::Clip> (clip));
}

/** A sample a pad sampler's kit names: a "layer" or a round robin ("rr") of a pad. */
struct KitSample
{
    const char* kind;
    int pad;
    juce::String path;
};

/** The stock pad sampler's saved state, as a song keeps it, with a kit of the samples given
    (each in its pad's first slot, round robin 1); null when the stock sampler is unknown. */
inline std::unique_ptr<model::PluginState> samplerStateNaming (const std::vector<KitSample>& samples)
{
    juce::PluginDescription description;
    if (! plugins::InternalStockPlugins::fillDescriptionFor (plugins::InternalStockPlugins::samplerId, description))
        return nullptr;
    const plugins::PluginDescription pd (description);
    auto state = std::make_unique<model::PluginState> (pd.createIdentifierString(), pd.name, pd.pluginFormatName);
    juce::XmlElement kit ("KavroSampler");
    for (const auto& sample : samples)
    {
        auto* element = kit.createNewChildElement (sample.kind);
        element->setAttribute ("pi", sample.pad);
        element->setAttribute ("li", 0);
        element->setAttribute ("ri", 1);
        element->setAttribute ("path", sample.path);
    }
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (kit, data);
    state->setState (data);
    return state;
}
} // namespace kavrodaw::test
