#pragma once

#include "stems/ModelConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace kavrodaw::stems
{
/** A tensor's dimensions, outermost first. */
struct TensorShape
{
    std::vector<std::int64_t> dims;

    std::int64_t elementCount() const noexcept { return stems::elementCount (dims); }
};

/** One named tensor handed to a backend; the caller owns the data. */
struct InferenceTensor
{
    std::string name;
    TensorShape shape;
    float* data = nullptr;
    std::int64_t sizeBytes = 0;
};

/** The arguments of one inference call: inputs to feed, outputs to fill. */
struct InferenceIO
{
    std::vector<InferenceTensor> inputs;
    std::vector<InferenceTensor> outputs;
};

struct BackendInfo
{
    DeviceType deviceType = DeviceType::CPU;
    int deviceIndex = 0;
    juce::String deviceName;
    juce::String executionProvider;
    bool capabilityFlag = false;
};

/** One model file loaded for one compute device. Used by one thread at a time. */
class IInferenceBackend
{
public:
    virtual ~IInferenceBackend() = default;

    virtual bool loadModel (const juce::File& modelFile) = 0;
    virtual bool warmUp (const TensorShape& inputShape) = 0;
    virtual void unloadModel() = 0;
    virtual bool isModelLoaded() const = 0;
    virtual bool runInference (InferenceIO& io) = 0;
    virtual BackendInfo getInfo() const = 0;
    virtual juce::String getLastError() const = 0;
    virtual std::vector<std::string> getInputNames() const = 0;
    virtual std::vector<std::string> getOutputNames() const = 0;
    virtual TensorShape getInputShape (const std::string& name) const = 0;
    virtual TensorShape getOutputShape (const std::string& name) const = 0;
};

/** Runs a model through ONNX Runtime's CPU execution provider, one session per backend.

    The model must have exactly one float input and one float output. Before a
    load the backend may be told the configuration's names and shapes
    (setExpectedTensors, as the session cache does): the model is then refused
    unless its tensors carry those names and fit those shapes, a symbolic or -1
    dimension taking the configuration's value. Inference binds the caller's
    buffers directly, and refuses an output that holds a value that is not finite.
*/
class OnnxCpuBackend : public IInferenceBackend
{
public:
    OnnxCpuBackend();
    ~OnnxCpuBackend() override;

    /** The tensor names and shapes the next load must find. */
    void setExpectedTensors (const ModelConfig& config);

    bool loadModel (const juce::File& modelFile) override;
    bool warmUp (const TensorShape& inputShape) override;
    void unloadModel() override;
    bool isModelLoaded() const override;
    bool runInference (InferenceIO& io) override;
    BackendInfo getInfo() const override;
    juce::String getLastError() const override { return lastError; }
    std::vector<std::string> getInputNames() const override;
    std::vector<std::string> getOutputNames() const override;
    TensorShape getInputShape (const std::string& name) const override;
    TensorShape getOutputShape (const std::string& name) const override;

private:
    struct Session;
    std::unique_ptr<Session> session;
    juce::String lastError;
    bool hasExpectation = false;
    std::string expectedInputName, expectedOutputName;
    std::vector<std::int64_t> expectedInputShape, expectedOutputShape;
};

/** The Core ML backend. Core ML exists only on macOS: here it refuses every load and run. */
class OnnxCoreMLBackend : public IInferenceBackend
{
public:
    bool loadModel (const juce::File& modelFile) override;
    bool warmUp (const TensorShape& inputShape) override;
    void unloadModel() override {}
    bool isModelLoaded() const override { return false; }
    bool runInference (InferenceIO& io) override;
    BackendInfo getInfo() const override;
    juce::String getLastError() const override { return lastError; }
    std::vector<std::string> getInputNames() const override { return {}; }
    std::vector<std::string> getOutputNames() const override { return {}; }
    TensorShape getInputShape (const std::string&) const override { return {}; }
    TensorShape getOutputShape (const std::string&) const override { return {}; }

private:
    juce::String lastError;
};

/** Makes the backend for a compute device. */
class BackendFactory final
{
public:
    static std::unique_ptr<IInferenceBackend> create (const ComputeDevice& device, juce::String* errorOut);

    /** CPU always; Core ML only on macOS; nothing else. */
    static bool isAvailable (DeviceType type);

private:
    BackendFactory() = delete;
};
} // namespace kavrodaw::stems
