#pragma once

#include "library/clap/ClapEmbedder.h"
#include "library/clap/ClapTokenizer.h"

#include <memory>

namespace kavrodaw::library
{
/** The CLAP embedder on ONNX Runtime (loaded at run time; absent, it stays not ready).

    The model folder holds "vocab.json", "merges.txt", "clap_text_encoder.onnx" and
    "clap_audio_encoder.onnx". The text encoder takes "input_ids" and "attention_mask"
    (64-bit integers, [1, 77]); the audio encoder one mono float tensor [1, 480000]:
    10 s at 48 kHz, resampled, cut or padded with silence. The first float output of
    each is the embedding.
*/
class OnnxClapEmbedder final : public ClapEmbedder
{
public:
    static constexpr int textLength = 77;
    static constexpr double audioRate = 48000.0;
    static constexpr int audioLength = 480000;

    OnnxClapEmbedder();
    ~OnnxClapEmbedder() override;

    bool loadFromDirectory (const juce::File& directory);

    bool isReady() const override { return ready; }
    std::vector<float> embedText (const juce::String& text) const override;
    std::vector<float> embedAudio (const float* samples, int numSamples, double sampleRate) const override;

    /** Loads one audio encoder file alone (the sample tagger's hook). */
    bool loadAudioEncoder (const juce::File& modelFile);
    bool hasAudioEncoder() const noexcept { return audioModel != nullptr; }
    /** The audio embedding through the audio encoder alone (loaded by either load). */
    std::vector<float> runAudioEncoder (const float* samples, int numSamples, double sampleRate) const;

    const ClapTokenizer& getTokenizer() const noexcept { return tokenizer; }

    /** Mono samples at any rate -> audioLength samples at audioRate (linear interpolation, cut or padded). */
    static std::vector<float> prepareAudio (const float* samples, int numSamples, double sampleRate);

private:
    struct Model;
    ClapTokenizer tokenizer;
    bool ready = false;
    std::unique_ptr<Model> textModel, audioModel;
};
} // namespace kavrodaw::library
