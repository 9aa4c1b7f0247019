#include "stems/ComputeDeviceManager.h"
#include "stems/InferenceBackend.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::stems
{
TEST (StemRecords, RequestAndResultDefaults)
{
    SeparationRequest request;
    request.sourceFile = juce::File ("/tmp/song.wav");
    request.outputDirectory = juce::File ("/tmp/song_stems");
    EXPECT_EQ (request.quality, SeparationQuality::Standard);
    EXPECT_TRUE (request.modelId.isEmpty());
    EXPECT_TRUE (request.device.isUnchosen());
    EXPECT_TRUE (request.devices.empty());

    request.device.name = "CPU (8 threads)";
    EXPECT_FALSE (request.device.isUnchosen()) << "a named CPU device counts as chosen";

    const SeparationResult result;
    EXPECT_EQ (result.status, JobStatus::Failed);
    EXPECT_EQ (result.handle.id, 0u);
    EXPECT_TRUE (result.errorMessage.isEmpty());
    EXPECT_TRUE (result.stems.empty());
}

TEST (StemRecords, StemWordsAndDeviceNames)
{
    const std::pair<int, const char*> words[] = { { 0, "vocals" }, { 1, "drums" }, { 2, "bass" }, { 3, "other" },
                                                  { 4, "guitar" }, { 5, "piano" }, { 6, "unknown" }, { -1, "unknown" } };
    for (const auto& [value, word] : words)
        EXPECT_EQ (stemTypeWord (static_cast<StemType> (value)), word) << value;

    const std::pair<int, const char*> names[] = { { 0, "CPU" }, { 1, "GPU (Apple Metal)" }, { 2, "GPU (DirectML)" },
                                                  { 3, "GPU (NVIDIA CUDA)" }, { 9, "Unknown" } };
    for (const auto& [value, name] : names)
        EXPECT_EQ (deviceTypeDisplayName (static_cast<DeviceType> (value)), name) << value;
}

TEST (BackendFactory, DeviceTypesAndAvailability)
{
    struct Case
    {
        int type;
        bool made;
        const char* error;
        bool available;
    };
    const Case cases[] = {
        { 0, true, "", true },
        // Core ML exists only on macOS: neither available nor usable here.
        { 1, true, "", false },
        { 2, false, "DirectML is not available (missing dml_provider_factory.h)", false },
        { 3, false, "CUDA support not enabled in this build", false },
        { 7, false, "Unknown device type", false },
    };
    for (const auto& c : cases)
    {
        ComputeDevice device;
        device.type = static_cast<DeviceType> (c.type);
        juce::String error = "untouched";
        auto backend = BackendFactory::create (device, &error);
        EXPECT_EQ (backend != nullptr, c.made) << c.type;
        EXPECT_EQ (error, c.made ? juce::String ("untouched") : juce::String (c.error)) << c.type;
        EXPECT_EQ (BackendFactory::isAvailable (device.type), c.available) << c.type;
        EXPECT_EQ (BackendFactory::create (device, nullptr) != nullptr, c.made) << "a null error target is fine";
    }
}

TEST (BackendFactory, CoreMLBackendRefusesEverything)
{
    OnnxCoreMLBackend backend;
    EXPECT_FALSE (backend.loadModel (juce::File ("/tmp/x.onnx")));
    EXPECT_EQ (backend.getLastError(), "CoreML backend not available on this platform");
    InferenceIO io;
    EXPECT_FALSE (backend.runInference (io));
    EXPECT_EQ (backend.getLastError(), "CoreML backend not available");
    EXPECT_EQ (backend.getInfo().deviceName, "Apple GPU (CoreML)");
    EXPECT_EQ (backend.getInfo().executionProvider, "CoreMLExecutionProvider");
}

TEST (ComputeDevices, ScoresByTypeAndMemory)
{
    struct Case
    {
        int type;
        std::int64_t memory;
        int score;
    };
    const Case cases[] = {
        { 0, 0, 100 },
        { 1, 0, 900 },
        { 2, 536870912, 712 },
        { 2, 536870913, 1312 },
        { 3, 8LL * 1024 * 1024 * 1024, 9192 },
        { 9, 0, 42 }, // unknown types keep their score
    };
    for (const auto& c : cases)
    {
        ComputeDevice d;
        d.type = static_cast<DeviceType> (c.type);
        d.memoryBytes = c.memory;
        d.score = 42;
        EXPECT_EQ (ComputeDeviceManager::scoreFor (d), c.score) << c.type << " " << c.memory;
    }
}

TEST (ComputeDevices, OnlyTheProcessorIsListedAndSelectionFollowsTheList)
{
    ComputeDeviceManager manager;
    EXPECT_EQ (manager.getSelectedDevice().name, "CPU") << "fallback before enumeration";

    manager.enumerateDevices();
    ASSERT_EQ (manager.getDevices().size(), 1u) << "no Core ML device off macOS";
    const auto cpu = manager.getDevices().front();
    EXPECT_EQ (cpu.type, DeviceType::CPU);
    EXPECT_EQ (cpu.score, 100);
    EXPECT_EQ (cpu.name, "CPU (" + juce::String ((int) std::thread::hardware_concurrency()) + " threads)");
    EXPECT_EQ (manager.getRecommendedDevice().name, cpu.name);

    EXPECT_FALSE (manager.savePreference().hasProperty ("deviceType"));
    EXPECT_EQ (manager.savePreference().getType().toString(), "StemSepDevice");

    // A Core ML or CUDA preference from another machine falls back to the listed device.
    juce::ValueTree pref ("StemSepDevice");
    pref.setProperty ("deviceType", 3, nullptr);
    EXPECT_TRUE (manager.loadPreference (pref));
    EXPECT_EQ (manager.getSelectedDevice().name, cpu.name);
    EXPECT_EQ ((int) manager.savePreference().getProperty ("deviceType"), 3);
    EXPECT_EQ ((int) manager.savePreference().getProperty ("deviceIndex"), 0);

    ComputeDevice chosen;
    chosen.name = "ignored";
    manager.setSelectedDevice (chosen);
    EXPECT_EQ (manager.getSelectedDevice().name, cpu.name) << "the listed entry, not the stored copy";

    EXPECT_FALSE (manager.loadPreference (juce::ValueTree()));
    EXPECT_FALSE (manager.savePreference().hasProperty ("deviceType")) << "an invalid tree clears the selection";
}
} // namespace kavrodaw::stems
