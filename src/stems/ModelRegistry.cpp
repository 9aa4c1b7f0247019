#include "stems/ModelRegistry.h"

#include "app/Logger.h"
#include "app/OutsideText.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <set>

namespace kavrodaw::stems
{
namespace
{
    juce::String quoted (const juce::String& s)
    {
        return "\"" + s + "\"";
    }

    std::vector<std::int64_t> readShape (const juce::var& v)
    {
        std::vector<std::int64_t> dims;
        if (auto* arr = v.getArray())
            for (const auto& e : *arr)
                dims.push_back ((juce::int64) e);
        return dims;
    }

    int framesFor (int length, int nFft, int hop)
    {
        return length < nFft ? 1 : (length - nFft) / hop + 1;
    }
} // namespace

ModelRegistry::ModelRegistry()
{
    addBuiltInConfigs();
}

void ModelRegistry::addBuiltInConfigs()
{
    ModelConfig demucs;
    demucs.modelId = "demucs-v4";
    demucs.version = "1.0.0";
    demucs.displayName = "Demucs v4 (6-stem)";
    demucs.family = "demucs";
    demucs.quality = SeparationQuality::Standard;
    demucs.schemaVersion = 2;
    demucs.minEngineVersion = "1.0.0";
    demucs.onnxOpset = 17;
    demucs.sampleRate = 44100;
    demucs.numChannels = 2;
    demucs.numStems = 6;
    demucs.chunkDuration = 7.8;
    demucs.overlapRatio = 0.25;
    const auto n = (std::int64_t) (demucs.chunkDuration * demucs.sampleRate);
    demucs.inputShape = { 1, 2, n };
    demucs.outputShape = { 1, 6, 2, n };
    demucs.requiresStft = false;
    demucs.stft = { 4096, 1024, "hann", 0 };
    demucs.description = "6-stem separation: drums, bass, vocals, other, guitar, piano";
    models.push_back (demucs);

    ModelConfig vocal;
    vocal.modelId = "vel-vocal-2";
    vocal.version = "1.0.0";
    vocal.displayName = "Vel Vocal 2 (Vocals)";
    vocal.family = "mdx";
    vocal.quality = SeparationQuality::High;
    vocal.schemaVersion = 2;
    vocal.minEngineVersion = "1.0.0";
    vocal.onnxOpset = 17;
    vocal.sampleRate = 44100;
    vocal.numChannels = 2;
    vocal.numStems = 2;
    vocal.chunkDuration = 5.94;
    vocal.overlapRatio = 0.25;
    vocal.inputShape = { 1, 4, 3072, 256 };
    vocal.outputShape = { 1, 4, 3072, 256 };
    vocal.stemOrder = { StemType::Vocals, StemType::Other, StemType::Vocals, StemType::Vocals, StemType::Vocals, StemType::Vocals };
    vocal.requiresStft = true;
    vocal.stft = { 6144, 1024, "hann", 1 };
    vocal.description = "High-quality vocal/instrumental separation (2-stem)";
    models.push_back (vocal);
}

SeparationQuality ModelRegistry::parseQuality (const juce::String& word)
{
    const auto w = word.toLowerCase();
    if (w == "draft" || w == "fast")
        return SeparationQuality::Draft;
    if (w == "high" || w == "best")
        return SeparationQuality::High;
    return SeparationQuality::Standard;
}

StemType ModelRegistry::parseStemType (const juce::String& word)
{
    const auto w = word.toLowerCase();
    if (w == "vocals" || w == "voice") return StemType::Vocals;
    if (w == "drums" || w == "drum") return StemType::Drums;
    if (w == "bass") return StemType::Bass;
    if (w == "guitar") return StemType::Guitar;
    if (w == "piano" || w == "keys") return StemType::Piano;
    return StemType::Other;
}

bool ModelRegistry::isVersionAtLeast (const juce::String& version, const juce::String& minimum)
{
    auto parts = [] (const juce::String& v)
    {
        std::array<int, 3> c { 0, 0, 0 };
        juce::StringArray tokens;
        tokens.addTokens (v, ".", {});
        for (int i = 0; i < 3 && i < tokens.size(); ++i)
            c[(size_t) i] = tokens[i].getIntValue();
        return c;
    };
    return parts (version) >= parts (minimum);
}

std::int64_t ModelRegistry::chunkLength (const ModelConfig& c)
{
    if (c.requiresStft && c.stft.layout == 1 && c.inputShape.size() >= 4)
        return (std::int64_t) c.stft.hopLength * c.inputShape[3];
    if (! std::isfinite (c.chunkDuration) || ! std::isfinite ((double) c.sampleRate))
        return 0;
    const double n = (double) c.sampleRate * c.chunkDuration;
    return n > 0.0 && n < 1.0e12 ? (std::int64_t) n : 0;
}

juce::String ModelRegistry::checkGeometry (const ModelConfig& c)
{
    if (c.numStems < 1 || c.numStems > 6)
        return "num_stems " + juce::String (c.numStems) + " outside 1..6";
    if (c.numChannels < 1 || c.numChannels > 8)
        return "num_channels " + juce::String (c.numChannels) + " outside 1..8";
    if (c.sampleRate < 8000 || c.sampleRate > 192000)
        return "sample_rate " + juce::String (c.sampleRate) + " outside 8000..192000";
    if (! (c.chunkDuration > 0.0 && c.chunkDuration <= 60.0))
        return "chunk_duration " + juce::String (c.chunkDuration) + " outside (0, 60] seconds";
    if (! (c.overlapRatio >= 0.0 && c.overlapRatio < 1.0))
        return "overlap_ratio " + juce::String (c.overlapRatio) + " outside [0, 1)";

    std::set<int> seen;
    for (int s = 0; s < c.numStems; ++s)
        if (! seen.insert ((int) c.stemOrder[(size_t) s]).second)
            return "stem_order names " + stemTypeWord (c.stemOrder[(size_t) s]) + " twice";

    for (const auto* dims : { &c.inputShape, &c.outputShape })
    {
        if (dims->empty())
            return "missing tensor shapes";
        for (auto d : *dims)
            if (d < 1 || d > maxTensorFloats)
                return "tensor dimension " + juce::String (d) + " out of range";
        double product = 1.0;
        for (auto d : *dims)
            product *= (double) d;
        if (product > (double) maxTensorFloats)
            return "a tensor of more than " + juce::String (maxTensorFloats) + " floats";
    }

    const auto L = chunkLength (c);
    if (L < 1 || L > 60LL * 192000)
        return "chunk length " + juce::String (L) + " samples out of range";
    if ((std::int64_t) (c.overlapRatio * (double) L) >= L)
        return "overlap leaves no hop";

    const auto inCount = elementCount (c.inputShape);
    const auto outCount = elementCount (c.outputShape);
    const std::int64_t ch = c.numChannels, stems = c.numStems;

    if (! c.requiresStft)
    {
        if (inCount != ch * L || outCount != stems * ch * L)
            return "shapes do not match " + juce::String (ch) + " channel(s) of " + juce::String (L) + " samples and "
                   + juce::String (stems) + " stem(s)";
        return {};
    }

    const int nFft = c.stft.nFft, hop = c.stft.hopLength;
    if (nFft < 16 || nFft > 65536 || hop < 1 || hop > nFft)
        return "stft n_fft " + juce::String (nFft) + " / hop_length " + juce::String (hop) + " out of range";
    const std::int64_t bins = nFft / 2 + 1;

    if (c.stft.layout == 1)
    {
        if (c.inputShape.size() != 4 || c.outputShape.size() != 4)
            return "layout 1 needs four-dimensional shapes";
        if (c.inputShape != c.outputShape)
            return "layout 1 needs equal input and output shapes";
        const auto U = c.inputShape[2], V = c.inputShape[3];
        const auto Fp = framesFor ((int) (L + nFft), nFft, hop);
        if (c.inputShape[0] != 1 || c.inputShape[1] != 2 * ch || U > bins || V > Fp)
            return "layout 1 shape does not match " + juce::String (ch) + " channel(s), " + juce::String (bins)
                   + " bins and " + juce::String (Fp) + " frames";
        if (stems > 2)
            return "layout 1 gives at most two stems";
        return {};
    }

    const std::int64_t F0 = framesFor ((int) L, nFft, hop);
    if (inCount != ch * bins * F0 * 2 || outCount != stems * ch * bins * F0 * 2)
        return "shapes do not match " + juce::String (ch) + " channel(s), " + juce::String (bins) + " bins and "
               + juce::String (F0) + " frames";
    return {};
}

bool ModelRegistry::loadSidecarJson (const juce::File& json, ModelConfig& config) const
{
    juce::var root;
    if (OutsideText::readJsonFile (json, OutsideText::JsonType::object, root, maxSidecarBytes).failed())
        return false;
    auto* obj = root.getDynamicObject();
    if (obj == nullptr)
        return false;

    auto get = [obj] (const char* key) { return obj->getProperty (key); };
    auto text = [&get] (const char* key) { return get (key).toString(); };
    auto integer = [&get] (const char* key)
    {
        const auto v = get (key);
        const double d = (double) v;
        return std::isfinite (d) && d >= -2147483648.0 && d <= 2147483647.0 ? (int) d : 0;
    };

    const int schema = integer ("schema_version");
    config.schemaVersion = schema < 2 ? 1 : schema;
    if (config.schemaVersion > 2)
    {
        Logger::warning ("ModelRegistry: skipping " + quoted (json.getFullPathName()) + " -- schema_version "
                         + juce::String (config.schemaVersion) + " exceeds engine max " + juce::String (2));
        return false;
    }

    config.modelId = text ("model_id");
    config.displayName = text ("display_name");
    config.quality = parseQuality (text ("quality"));
    config.sampleRate = integer ("sample_rate");
    config.numChannels = integer ("num_channels");
    config.numStems = integer ("num_stems");
    config.chunkDuration = (double) get ("chunk_duration");
    config.overlapRatio = (double) get ("overlap_ratio");
    config.inputName = text ("input_name");
    config.outputName = text ("output_name");
    if (auto* order = get ("stem_order").getArray())
        for (int i = 0; i < 6 && i < order->size(); ++i)
            config.stemOrder[(size_t) i] = parseStemType ((*order)[i].toString());

    if (config.schemaVersion == 2)
    {
        config.version = text ("model_version");
        config.family = text ("model_family");
        config.minEngineVersion = text ("min_engine_version");
        config.fileHash = text ("file_hash");
        config.requiresStft = (bool) get ("requires_stft");
        if (auto* exportInfo = get ("export_info").getDynamicObject())
        {
            const double opset = (double) exportInfo->getProperty ("onnx_opset");
            config.onnxOpset = std::isfinite (opset) && std::abs (opset) < 1.0e9 ? (int) opset : 0;
        }
        if (auto* stft = get ("stft_params").getDynamicObject())
        {
            auto sint = [stft] (const char* key)
            {
                const double d = (double) stft->getProperty (key);
                return std::isfinite (d) && std::abs (d) < 1.0e9 ? (int) d : 0;
            };
            config.stft.nFft = sint ("n_fft");
            config.stft.hopLength = sint ("hop_length");
            const auto window = stft->getProperty ("window").toString();
            if (window.isNotEmpty())
                config.stft.window = window;
            const auto layout = stft->getProperty ("layout").toString().toLowerCase();
            if (layout == "mdx" || layout == "interleaved_channels")
                config.stft.layout = 1;
        }
    }

    const auto inShape = get ("input_shape");
    const auto outShape = get ("output_shape");
    if (inShape.isArray() && outShape.isArray())
    {
        config.inputShape = readShape (inShape);
        config.outputShape = readShape (outShape);
    }
    else if (config.sampleRate > 0 && config.chunkDuration > 0.0 && config.chunkDuration * config.sampleRate < 1.0e12)
    {
        const auto n = (std::int64_t) (config.chunkDuration * config.sampleRate);
        config.inputShape = { 1, config.numChannels, n };
        config.outputShape = { 1, config.numStems, config.numChannels, n };
    }

    return config.modelId.isNotEmpty() && config.displayName.isNotEmpty();
}

bool ModelRegistry::validateModelCompatibility (const ModelConfig& config) const
{
    if (config.schemaVersion >= 3)
    {
        Logger::warning ("ModelRegistry: rejecting " + quoted (config.modelId) + " -- unsupported schema version "
                         + juce::String (config.schemaVersion));
        return false;
    }
    if (config.minEngineVersion.isEmpty())
        return true;
    if (isVersionAtLeast (engineVersion, config.minEngineVersion))
        return true;
    Logger::warning ("ModelRegistry: rejecting " + quoted (config.modelId) + " -- requires engine >= "
                     + config.minEngineVersion + ", current engine is " + engineVersion);
    return false;
}

bool ModelRegistry::verifyFileHash (const ModelConfig& config) const
{
    if (config.fileHash.isEmpty() || ! config.modelFile.existsAsFile())
        return true;
    // The prefix is compared ignoring case: "SHA256:" asks for the same check as "sha256:".
    if (! config.fileHash.startsWithIgnoreCase ("sha256:"))
        return true;
    const auto expected = config.fileHash.fromFirstOccurrenceOf ("sha256:", false, true).trim();
    if (expected.isEmpty())
        return true;

    juce::FileInputStream in (config.modelFile);
    if (! in.openedOk())
        return false;
    const auto actual = juce::SHA256 (config.modelFile).toHexString().removeCharacters (" ");
    return actual.equalsIgnoreCase (expected);
}

bool ModelRegistry::mergeOrInsert (ModelConfig config)
{
    for (auto& e : models)
    {
        if (e.modelId != config.modelId)
            continue;
        if (config.version.isNotEmpty() && (e.version.isEmpty() || isVersionAtLeast (config.version, e.version)))
            e = std::move (config);
        else if (e.modelFile == juce::File() && config.modelFile.existsAsFile())
        {
            e.modelFile = config.modelFile;
            e.sizeBytes = config.sizeBytes;
        }
        return true;
    }
    models.push_back (std::move (config));
    return true;
}

void ModelRegistry::scanDirectory (const juce::File& directory)
{
    if (! directory.isDirectory())
        return;

    int seen = 0, merged = 0, skipped = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*.onnx", juce::File::findFiles))
    {
        const auto model = entry.getFile();
        ++seen;
        const auto sidecar = model.withFileExtension (".json");
        if (! sidecar.existsAsFile())
        {
            Logger::warning ("ModelRegistry: skipping " + quoted (model.getFullPathName()) + " - missing sidecar .json (expected "
                             + quoted (sidecar.getFileName()) + " next to the .onnx; basename must match)");
            ++skipped;
            continue;
        }

        ModelConfig config;
        if (! loadSidecarJson (sidecar, config))
        {
            Logger::warning ("ModelRegistry: skipping " + quoted (model.getFullPathName()) + " - invalid or incomplete sidecar "
                             + quoted (sidecar.getFullPathName()));
            ++skipped;
            continue;
        }

        config.modelFile = model;
        config.sizeBytes = model.getSize();
        if (! validateModelCompatibility (config))
        {
            ++skipped;
            continue;
        }

        if (const auto why = checkGeometry (config); why.isNotEmpty())
        {
            Logger::warning ("ModelRegistry: skipping " + quoted (model.getFullPathName()) + " - " + why);
            ++skipped;
            continue;
        }

        if (! verifyFileHash (config))
        {
            // A model file that is not the one its sidecar names is never handed to the runtime.
            Logger::warning ("ModelRegistry: hash mismatch for " + quoted (config.modelId) + " -- skipped");
            ++skipped;
            continue;
        }

        mergeOrInsert (config);
        Logger::info ("ModelRegistry: loaded model " + quoted (model.getFileNameWithoutExtension()) + " from "
                      + model.getFullPathName());
        ++merged;
    }

    if (seen > 0)
        Logger::info ("ModelRegistry: scan summary for " + directory.getFullPathName() + ": " + juce::String (seen)
                      + " .onnx file(s), " + juce::String (merged) + " merged into registry, " + juce::String (skipped)
                      + " skipped");
}

std::optional<ModelConfig> ModelRegistry::getModel (const juce::String& modelId) const
{
    for (const auto& m : models)
        if (m.modelId == modelId)
            return m;
    return std::nullopt;
}

std::optional<ModelConfig> ModelRegistry::getDefaultModel() const
{
    if (models.empty())
        return std::nullopt;
    for (const auto& m : models)
        if (m.quality == SeparationQuality::Standard)
            return m;
    return models.front();
}
} // namespace kavrodaw::stems
