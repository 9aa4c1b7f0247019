#include "stems/InferenceBackend.h"

#include "ort/OrtRuntime.h"

#include <cmath>

#if KAVRODAW_USE_ONNXRUNTIME
 #include <onnxruntime_c_api.h>
#endif

namespace kavrodaw::stems
{
namespace
{
    juce::String shapeText (const std::vector<std::int64_t>& dims)
    {
        juce::StringArray parts;
        for (auto d : dims)
            parts.add (juce::String (d));
        return "[" + parts.joinIntoString (", ") + "]";
    }

    juce::String runtimeMissingText()
    {
        if (! ort::OrtRuntime::isBuiltWithRuntime())
            return "ONNX Runtime not available (KAVRODAW_USE_ONNXRUNTIME not defined)";
        return "ONNX Runtime not available (" + ort::OrtRuntime::getUnavailableReason() + ")";
    }
} // namespace

#if KAVRODAW_USE_ONNXRUNTIME
struct OnnxCpuBackend::Session
{
    const OrtApi* api = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memory = nullptr;
    std::string inputName, outputName;
    std::vector<std::int64_t> inputDims, outputDims;

    // The tensors wrapping the caller's buffers, kept while the same buffers come back.
    OrtValue* boundInput = nullptr;
    OrtValue* boundOutput = nullptr;
    const float* boundInputData = nullptr;
    const float* boundOutputData = nullptr;
    std::vector<std::int64_t> boundInputDims, boundOutputDims;

    ~Session()
    {
        if (api == nullptr)
            return;
        if (boundInput != nullptr) api->ReleaseValue (boundInput);
        if (boundOutput != nullptr) api->ReleaseValue (boundOutput);
        if (memory != nullptr) api->ReleaseMemoryInfo (memory);
        if (session != nullptr) api->ReleaseSession (session);
    }

    /** Takes a failed status's text and releases it; empty for success. */
    juce::String take (OrtStatus* status) const
    {
        if (status == nullptr)
            return {};
        juce::String text = juce::String::fromUTF8 (api->GetErrorMessage (status));
        api->ReleaseStatus (status);
        return text.isEmpty() ? juce::String ("ONNX Runtime error") : text;
    }

    bool bind (OrtValue*& value, const float*& boundData, std::vector<std::int64_t>& boundDims,
               const InferenceTensor& tensor, juce::String& error)
    {
        if (value != nullptr && boundData == tensor.data && boundDims == tensor.shape.dims)
            return true;
        if (value != nullptr)
        {
            api->ReleaseValue (value);
            value = nullptr;
        }
        boundData = nullptr;
        error = take (api->CreateTensorWithDataAsOrtValue (memory, tensor.data, (size_t) tensor.sizeBytes,
                                                            tensor.shape.dims.data(), tensor.shape.dims.size(),
                                                            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
        if (error.isNotEmpty())
            return false;
        boundData = tensor.data;
        boundDims = tensor.shape.dims;
        return true;
    }
};

namespace
{
    /** Reads the one tensor of a side (input or output): its name, element type and dimensions. */
    juce::String describeTensor (const OrtApi* api, OrtSession* session, bool input, std::string& name,
                                 std::vector<std::int64_t>& dims, bool& isFloat)
    {
        OrtAllocator* allocator = nullptr;
        if (OrtStatus* s = api->GetAllocatorWithDefaultOptions (&allocator))
        {
            api->ReleaseStatus (s);
            return "no allocator";
        }

        char* rawName = nullptr;
        OrtStatus* status = input ? api->SessionGetInputName (session, 0, allocator, &rawName)
                                  : api->SessionGetOutputName (session, 0, allocator, &rawName);
        if (status != nullptr)
        {
            juce::String text = juce::String::fromUTF8 (api->GetErrorMessage (status));
            api->ReleaseStatus (status);
            return text;
        }
        name = rawName;
        if (OrtStatus* freed = api->AllocatorFree (allocator, rawName))
            api->ReleaseStatus (freed);

        OrtTypeInfo* typeInfo = nullptr;
        status = input ? api->SessionGetInputTypeInfo (session, 0, &typeInfo)
                       : api->SessionGetOutputTypeInfo (session, 0, &typeInfo);
        if (status != nullptr)
        {
            juce::String text = juce::String::fromUTF8 (api->GetErrorMessage (status));
            api->ReleaseStatus (status);
            return text;
        }

        juce::String error;
        const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
        if (OrtStatus* s = api->CastTypeInfoToTensorInfo (typeInfo, &tensorInfo); s != nullptr || tensorInfo == nullptr)
        {
            if (s != nullptr)
                api->ReleaseStatus (s);
            isFloat = false;
        }
        else
        {
            ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
            size_t count = 0;
            OrtStatus* s1 = api->GetTensorElementType (tensorInfo, &type);
            OrtStatus* s2 = s1 == nullptr ? api->GetDimensionsCount (tensorInfo, &count) : nullptr;
            if (s1 == nullptr && s2 == nullptr)
            {
                dims.assign (count, 0);
                if (OrtStatus* s3 = api->GetDimensions (tensorInfo, dims.data(), count))
                {
                    api->ReleaseStatus (s3);
                    error = "cannot read tensor dimensions";
                }
            }
            else
            {
                error = "cannot read tensor type";
            }
            if (s1 != nullptr) api->ReleaseStatus (s1);
            if (s2 != nullptr) api->ReleaseStatus (s2);
            isFloat = type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
        }
        api->ReleaseTypeInfo (typeInfo);
        return error;
    }

    /** True when the model's dimensions fit the configuration's; a symbolic (-1) one fits any. */
    bool dimsFit (const std::vector<std::int64_t>& model, const std::vector<std::int64_t>& expected)
    {
        if (model.size() != expected.size())
            return false;
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i] >= 0 && model[i] != expected[i])
                return false;
        return true;
    }
} // namespace
#else
struct OnnxCpuBackend::Session
{
};
#endif

OnnxCpuBackend::OnnxCpuBackend() = default;
OnnxCpuBackend::~OnnxCpuBackend() = default;

void OnnxCpuBackend::setExpectedTensors (const ModelConfig& config)
{
    hasExpectation = true;
    expectedInputName = config.inputName.toStdString();
    expectedOutputName = config.outputName.toStdString();
    expectedInputShape = config.inputShape;
    expectedOutputShape = config.outputShape;
}

bool OnnxCpuBackend::isModelLoaded() const
{
    return session != nullptr;
}

void OnnxCpuBackend::unloadModel()
{
    session.reset();
}

BackendInfo OnnxCpuBackend::getInfo() const
{
    BackendInfo info;
    info.deviceType = DeviceType::CPU;
    info.deviceIndex = 0;
    info.deviceName = "CPU";
    info.executionProvider = "CPUExecutionProvider";
    info.capabilityFlag = ort::OrtRuntime::isAvailable();
    return info;
}

bool OnnxCpuBackend::loadModel (const juce::File& modelFile)
{
    session.reset();
#if KAVRODAW_USE_ONNXRUNTIME
    const OrtApi* api = ort::OrtRuntime::getApi();
    OrtEnv* env = ort::OrtRuntime::getEnv();
    if (api == nullptr || env == nullptr)
    {
        lastError = runtimeMissingText();
        return false;
    }
    if (! modelFile.existsAsFile())
    {
        lastError = "Model file not found: " + modelFile.getFullPathName();
        return false;
    }

    auto s = std::make_unique<Session>();
    s->api = api;

    OrtSessionOptions* options = nullptr;
    if (auto e = s->take (api->CreateSessionOptions (&options)); e.isNotEmpty())
    {
        lastError = "Cannot create session options: " + e;
        return false;
    }
    (void) s->take (api->SetSessionGraphOptimizationLevel (options, ORT_ENABLE_ALL));
    auto e = s->take (api->CreateSession (env, modelFile.getFullPathName().toRawUTF8(), options, &s->session));
    api->ReleaseSessionOptions (options);
    if (e.isNotEmpty())
    {
        lastError = "Cannot load model " + modelFile.getFileName() + ": " + e;
        return false;
    }

    size_t inputs = 0, outputs = 0;
    (void) s->take (api->SessionGetInputCount (s->session, &inputs));
    (void) s->take (api->SessionGetOutputCount (s->session, &outputs));
    if (inputs != 1 || outputs != 1)
    {
        lastError = "Model has " + juce::String ((int) inputs) + " input(s) and " + juce::String ((int) outputs)
                    + " output(s); exactly one of each is supported";
        return false;
    }

    for (int side = 0; side < 2; ++side)
    {
        const bool input = side == 0;
        const juce::String what = input ? "input" : "output";
        std::string& name = input ? s->inputName : s->outputName;
        std::vector<std::int64_t>& dims = input ? s->inputDims : s->outputDims;
        bool isFloat = false;
        if (auto err = describeTensor (api, s->session, input, name, dims, isFloat); err.isNotEmpty())
        {
            lastError = "Cannot read model " + what + ": " + err;
            return false;
        }
        if (! isFloat)
        {
            lastError = "Model " + what + " \"" + juce::String (name) + "\" is not a float32 tensor";
            return false;
        }
        if (! hasExpectation)
            continue;

        const std::string& expectedName = input ? expectedInputName : expectedOutputName;
        const auto& expectedDims = input ? expectedInputShape : expectedOutputShape;
        if (name != expectedName)
        {
            lastError = "Model " + what + " is named \"" + juce::String (name) + "\", expected \""
                        + juce::String (expectedName) + "\"";
            return false;
        }
        if (! dimsFit (dims, expectedDims))
        {
            lastError = "Model " + what + " \"" + juce::String (name) + "\" has shape " + shapeText (dims)
                        + ", expected " + shapeText (expectedDims);
            return false;
        }
        dims = expectedDims;
    }

    if (auto err = s->take (api->CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &s->memory)); err.isNotEmpty())
    {
        lastError = "Cannot create memory info: " + err;
        return false;
    }

    session = std::move (s);
    return true;
#else
    juce::ignoreUnused (modelFile);
    lastError = runtimeMissingText();
    return false;
#endif
}

bool OnnxCpuBackend::warmUp (const TensorShape& inputShape)
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (session == nullptr)
    {
        lastError = ort::OrtRuntime::isAvailable() ? juce::String ("No model loaded") : juce::String ("ONNX Runtime not available");
        return false;
    }
    const auto count = inputShape.elementCount();
    if (count <= 0)
    {
        lastError = "Cannot warm up with shape " + shapeText (inputShape.dims);
        return false;
    }

    const OrtApi* api = session->api;
    std::vector<float> zeros ((size_t) count, 0.0f);
    OrtValue* input = nullptr;
    OrtValue* output = nullptr;
    auto e = session->take (api->CreateTensorWithDataAsOrtValue (session->memory, zeros.data(), zeros.size() * sizeof (float),
                                                                  inputShape.dims.data(), inputShape.dims.size(),
                                                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input));
    if (e.isEmpty())
    {
        const char* inNames[] = { session->inputName.c_str() };
        const char* outNames[] = { session->outputName.c_str() };
        e = session->take (api->Run (session->session, nullptr, inNames, &input, 1, outNames, 1, &output));
    }
    if (input != nullptr) api->ReleaseValue (input);
    if (output != nullptr) api->ReleaseValue (output);
    if (e.isNotEmpty())
    {
        lastError = "Warm-up failed: " + e;
        return false;
    }
    return true;
#else
    juce::ignoreUnused (inputShape);
    lastError = "ONNX Runtime not available";
    return false;
#endif
}

bool OnnxCpuBackend::runInference (InferenceIO& io)
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (session == nullptr)
    {
        lastError = ort::OrtRuntime::isAvailable() ? juce::String ("No model loaded") : juce::String ("ONNX Runtime not available");
        return false;
    }
    if (io.inputs.size() != 1 || io.outputs.size() != 1)
    {
        lastError = "Exactly one input and one output tensor are supported";
        return false;
    }

    auto& in = io.inputs.front();
    auto& out = io.outputs.front();
    for (const auto* t : { &in, &out })
    {
        if (t->data == nullptr || t->sizeBytes != t->shape.elementCount() * (std::int64_t) sizeof (float) || t->sizeBytes <= 0)
        {
            lastError = "Tensor \"" + juce::String (t->name) + "\" has no buffer of its shape " + shapeText (t->shape.dims);
            return false;
        }
    }

    juce::String e;
    if (! session->bind (session->boundInput, session->boundInputData, session->boundInputDims, in, e)
        || ! session->bind (session->boundOutput, session->boundOutputData, session->boundOutputDims, out, e))
    {
        lastError = e;
        return false;
    }

    const OrtApi* api = session->api;
    const char* inNames[] = { session->inputName.c_str() };
    const char* outNames[] = { session->outputName.c_str() };
    const OrtValue* inputs[] = { session->boundInput };
    e = session->take (api->Run (session->session, nullptr, inNames, inputs, 1, outNames, 1, &session->boundOutput));
    if (e.isNotEmpty())
    {
        lastError = e;
        return false;
    }

    const auto n = out.shape.elementCount();
    for (std::int64_t i = 0; i < n; ++i)
    {
        if (! std::isfinite (out.data[i]))
        {
            lastError = "non-finite output";
            return false;
        }
    }
    return true;
#else
    juce::ignoreUnused (io);
    lastError = "ONNX Runtime not available";
    return false;
#endif
}

std::vector<std::string> OnnxCpuBackend::getInputNames() const
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (session != nullptr)
        return { session->inputName };
#endif
    return {};
}

std::vector<std::string> OnnxCpuBackend::getOutputNames() const
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (session != nullptr)
        return { session->outputName };
#endif
    return {};
}

TensorShape OnnxCpuBackend::getInputShape (const std::string& name) const
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (session != nullptr && name == session->inputName)
        return { session->inputDims };
#endif
    juce::ignoreUnused (name);
    return {};
}

TensorShape OnnxCpuBackend::getOutputShape (const std::string& name) const
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (session != nullptr && name == session->outputName)
        return { session->outputDims };
#endif
    juce::ignoreUnused (name);
    return {};
}

//==============================================================================
bool OnnxCoreMLBackend::loadModel (const juce::File&)
{
    lastError = "CoreML backend not available on this platform";
    return false;
}

bool OnnxCoreMLBackend::warmUp (const TensorShape&)
{
    lastError = "CoreML backend not available";
    return false;
}

bool OnnxCoreMLBackend::runInference (InferenceIO&)
{
    lastError = "CoreML backend not available";
    return false;
}

BackendInfo OnnxCoreMLBackend::getInfo() const
{
    BackendInfo info;
    info.deviceType = DeviceType::CoreML;
    info.deviceIndex = 0;
    info.deviceName = "Apple GPU (CoreML)";
    info.executionProvider = "CoreMLExecutionProvider";
    info.capabilityFlag = false;
    return info;
}

//==============================================================================
std::unique_ptr<IInferenceBackend> BackendFactory::create (const ComputeDevice& device, juce::String* errorOut)
{
    auto fail = [errorOut] (const char* text) -> std::unique_ptr<IInferenceBackend>
    {
        if (errorOut != nullptr)
            *errorOut = text;
        return nullptr;
    };

    switch (static_cast<std::int32_t> (device.type))
    {
        case 0: return std::make_unique<OnnxCpuBackend>();
        case 1: return std::make_unique<OnnxCoreMLBackend>();
        case 2: return fail ("DirectML is not available (missing dml_provider_factory.h)");
        case 3: return fail ("CUDA support not enabled in this build");
        default: return fail ("Unknown device type");
    }
}

bool BackendFactory::isAvailable (DeviceType type)
{
    if (type == DeviceType::CPU)
        return true;
#if JUCE_MAC
    return type == DeviceType::CoreML;
#else
    return false;
#endif
}
} // namespace kavrodaw::stems
