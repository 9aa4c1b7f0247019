#pragma once

#include "stems/ModelConfig.h"

#include <optional>
#include <vector>

namespace kavrodaw::stems
{
/** Which separation models exist and how to drive each: two built-in
    configurations, completed or extended by ".onnx" files with a sidecar ".json".

    A sidecar is outside text: it is read through the guarded JSON entry with a
    byte cap, and a model is refused at scan unless its geometry is sane (stems,
    channels, rate, chunk, overlap in range, shapes that match the chunk geometry,
    tensors of a bounded size) and its file matches a given "sha256:" digest.
    No lock: filled before any reader runs.
*/
class ModelRegistry final
{
public:
    /** Sidecars larger than this are refused unread. */
    static constexpr juce::int64 maxSidecarBytes = 1024 * 1024;
    /** No tensor of a model may hold more floats than this. */
    static constexpr std::int64_t maxTensorFloats = 64LL * 1024 * 1024;
    /** The separation engine's own version. */
    static constexpr const char* engineVersion = "1.0.0";

    ModelRegistry();

    void addBuiltInConfigs();
    void scanDirectory (const juce::File& directory);

    bool loadSidecarJson (const juce::File& json, ModelConfig& config) const;
    bool validateModelCompatibility (const ModelConfig& config) const;
    bool verifyFileHash (const ModelConfig& config) const;
    bool mergeOrInsert (ModelConfig config);
    void registerModel (const ModelConfig& config) { mergeOrInsert (config); }

    std::optional<ModelConfig> getModel (const juce::String& modelId) const;
    std::optional<ModelConfig> getDefaultModel() const;
    const std::vector<ModelConfig>& getModels() const noexcept { return models; }

    static SeparationQuality parseQuality (const juce::String& word);
    static StemType parseStemType (const juce::String& word);
    static bool isVersionAtLeast (const juce::String& version, const juce::String& minimum);

    /** Empty when the configuration's geometry can be run safely; otherwise why not. */
    static juce::String checkGeometry (const ModelConfig& config);

    /** The chunk length in samples the processors use for this configuration. */
    static std::int64_t chunkLength (const ModelConfig& config);

private:
    std::vector<ModelConfig> models;
};
} // namespace kavrodaw::stems
