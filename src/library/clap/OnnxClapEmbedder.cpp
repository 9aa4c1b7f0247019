#include "library/clap/OnnxClapEmbedder.h"

#include "app/Logger.h"
#include "ort/OrtRuntime.h"

#include <cmath>
#include <string>

#if KAVRODAW_USE_ONNXRUNTIME
 #include <onnxruntime_c_api.h>
#endif

namespace kavrodaw::library
{
#if KAVRODAW_USE_ONNXRUNTIME
/** One loaded network: its session, input and output names. */
struct OnnxClapEmbedder::Model
{
    const OrtApi* api = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memory = nullptr;
    std::vector<std::string> inputNames, outputNames;

    ~Model()
    {
        if (memory != nullptr) api->ReleaseMemoryInfo (memory);
        if (session != nullptr) api->ReleaseSession (session);
    }

    bool ok (OrtStatus* status, const juce::String& what) const
    {
        if (status == nullptr)
            return true;
        Logger::warning ("OnnxClapEmbedder: " + what + ": " + juce::String::fromUTF8 (api->GetErrorMessage (status)));
        api->ReleaseStatus (status);
        return false;
    }

    static std::unique_ptr<Model> load (const juce::File& file)
    {
        const auto* api = ort::OrtRuntime::getApi();
        auto* env = ort::OrtRuntime::getEnv();
        if (api == nullptr || env == nullptr || ! file.existsAsFile())
            return nullptr;
        auto m = std::make_unique<Model>();
        m->api = api;
        OrtSessionOptions* options = nullptr;
        if (! m->ok (api->CreateSessionOptions (&options), "session options"))
            return nullptr;
        (void) m->ok (api->SetIntraOpNumThreads (options, 1), "threads");
        const bool created = m->ok (api->CreateSession (env, file.getFullPathName().toRawUTF8(), options, &m->session),
                                    "cannot load " + file.getFileName());
        api->ReleaseSessionOptions (options);
        if (! created)
            return nullptr;
        if (! m->ok (api->CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &m->memory), "memory info"))
            return nullptr;

        OrtAllocator* allocator = nullptr;
        if (! m->ok (api->GetAllocatorWithDefaultOptions (&allocator), "allocator"))
            return nullptr;
        size_t inputs = 0, outputs = 0;
        if (! m->ok (api->SessionGetInputCount (m->session, &inputs), "inputs")
            || ! m->ok (api->SessionGetOutputCount (m->session, &outputs), "outputs") || inputs < 1 || outputs < 1)
            return nullptr;
        for (size_t i = 0; i < inputs + outputs; ++i)
        {
            char* name = nullptr;
            const bool isInput = i < inputs;
            if (! m->ok (isInput ? api->SessionGetInputName (m->session, i, allocator, &name)
                                 : api->SessionGetOutputName (m->session, i - inputs, allocator, &name), "names"))
                return nullptr;
            (isInput ? m->inputNames : m->outputNames).emplace_back (name);
            (void) m->ok (api->AllocatorFree (allocator, name), "free");
        }
        return m;
    }

    struct Input
    {
        std::string name;
        void* data;
        size_t bytes;
        std::vector<int64_t> shape;
        ONNXTensorElementDataType type;
    };

    /** Runs the network and returns its first output as floats; empty on any failure. */
    std::vector<float> run (const std::vector<Input>& given) const
    {
        std::vector<OrtValue*> values;
        std::vector<const char*> names;
        std::vector<float> result;
        bool good = true;
        for (const auto& in : given)
        {
            OrtValue* v = nullptr;
            if (! ok (api->CreateTensorWithDataAsOrtValue (memory, in.data, in.bytes, in.shape.data(), in.shape.size(), in.type, &v),
                      "input tensor"))
            {
                good = false;
                break;
            }
            values.push_back (v);
            names.push_back (in.name.c_str());
        }
        OrtValue* output = nullptr;
        const char* outputName = outputNames.front().c_str();
        if (good && ok (api->Run (session, nullptr, names.data(), values.data(), values.size(), &outputName, 1, &output), "run"))
        {
            OrtTensorTypeAndShapeInfo* info = nullptr;
            if (ok (api->GetTensorTypeAndShape (output, &info), "output shape"))
            {
                ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
                size_t count = 0;
                (void) ok (api->GetTensorElementType (info, &type), "output type");
                (void) ok (api->GetTensorShapeElementCount (info, &count), "output size");
                api->ReleaseTensorTypeAndShapeInfo (info);
                float* data = nullptr;
                if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && count > 0 && count <= (1u << 20)
                    && ok (api->GetTensorMutableData (output, reinterpret_cast<void**> (&data)), "output data"))
                {
                    result.assign (data, data + count);
                    for (auto& x : result)
                        if (! std::isfinite (x))
                        {
                            result.clear(); // a model that answers NaN gives no embedding
                            break;
                        }
                }
                else if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
                    Logger::warning ("OnnxClapEmbedder: the first output is not a float tensor");
            }
        }
        if (output != nullptr)
            api->ReleaseValue (output);
        for (auto* v : values)
            api->ReleaseValue (v);
        return result;
    }

    bool hasInput (const char* name) const
    {
        for (const auto& n : inputNames)
            if (n == name)
                return true;
        return false;
    }
};
#else
struct OnnxClapEmbedder::Model
{
};
#endif

OnnxClapEmbedder::OnnxClapEmbedder() = default;
OnnxClapEmbedder::~OnnxClapEmbedder() = default;

bool OnnxClapEmbedder::loadFromDirectory (const juce::File& directory)
{
    ready = false;
    if (! tokenizer.load (directory.getChildFile ("vocab.json"), directory.getChildFile ("merges.txt")))
    {
        Logger::error ("OnnxClapEmbedder: tokenizer load failed");
        return false;
    }
    if (! ort::OrtRuntime::isAvailable())
    {
        Logger::info ("OnnxClapEmbedder: ONNX Runtime not available");
        return false;
    }
#if KAVRODAW_USE_ONNXRUNTIME
    textModel = Model::load (directory.getChildFile ("clap_text_encoder.onnx"));
    audioModel = Model::load (directory.getChildFile ("clap_audio_encoder.onnx"));
    ready = textModel != nullptr && audioModel != nullptr;
    if (! ready)
    {
        Logger::warning ("OnnxClapEmbedder: the CLAP encoders could not be loaded from " + directory.getFullPathName());
        textModel.reset();
        audioModel.reset();
    }
#endif
    return ready;
}

bool OnnxClapEmbedder::loadAudioEncoder (const juce::File& modelFile)
{
    if (! ort::OrtRuntime::isAvailable())
        return false;
#if KAVRODAW_USE_ONNXRUNTIME
    audioModel = Model::load (modelFile);
#else
    juce::ignoreUnused (modelFile);
#endif
    return audioModel != nullptr;
}

std::vector<float> OnnxClapEmbedder::prepareAudio (const float* samples, int numSamples, double sampleRate)
{
    std::vector<float> out ((size_t) audioLength, 0.0f);
    if (samples == nullptr || numSamples < 1 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return out;
    const double step = sampleRate / audioRate;
    for (int i = 0; i < audioLength; ++i)
    {
        const double s = i * step;
        const auto j = (juce::int64) s;
        if (j >= numSamples)
            break;
        const float frac = (float) (s - (double) j);
        const float a = samples[j];
        const float b = j + 1 < numSamples ? samples[j + 1] : a;
        const float v = a + (b - a) * frac;
        out[(size_t) i] = std::isfinite (v) ? v : 0.0f;
    }
    return out;
}

std::vector<float> OnnxClapEmbedder::embedText (const juce::String& text) const
{
    if (! ready)
        return {};
#if KAVRODAW_USE_ONNXRUNTIME
    auto tokens = tokenizer.encode (text, textLength);
    std::vector<Model::Input> inputs;
    const std::vector<int64_t> shape { 1, textLength };
    const bool named = textModel->hasInput ("input_ids");
    inputs.push_back ({ named ? "input_ids" : textModel->inputNames.front(), tokens.inputIds.data(),
                        tokens.inputIds.size() * sizeof (int64_t), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 });
    if (textModel->hasInput ("attention_mask"))
        inputs.push_back ({ "attention_mask", tokens.attentionMask.data(), tokens.attentionMask.size() * sizeof (int64_t), shape,
                            ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 });
    return textModel->run (inputs);
#else
    juce::ignoreUnused (text);
    return {};
#endif
}

std::vector<float> OnnxClapEmbedder::runAudioEncoder (const float* samples, int numSamples, double sampleRate) const
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (audioModel == nullptr || samples == nullptr || numSamples < 1 || ! (sampleRate > 0.0))
        return {};
    auto audio = prepareAudio (samples, numSamples, sampleRate);
    const std::vector<int64_t> shape { 1, audioLength };
    return audioModel->run ({ { audioModel->inputNames.front(), audio.data(), audio.size() * sizeof (float), shape,
                                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT } });
#else
    juce::ignoreUnused (samples, numSamples, sampleRate);
    return {};
#endif
}

std::vector<float> OnnxClapEmbedder::embedAudio (const float* samples, int numSamples, double sampleRate) const
{
    if (! ready)
        return {};
    return runAudioEncoder (samples, numSamples, sampleRate);
}
} // namespace kavrodaw::library
