#pragma once

#include "app/JobControl.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kavrodaw::stems
{
/** Where a separation runs: on this machine, or through a remote service.
    Any value other than Cloud behaves as Local.
*/
enum class SeparationMode : std::int32_t
{
    Local = 0,
    Cloud = 1
};

/** The quality class of a model and of a request. */
enum class SeparationQuality : std::int32_t
{
    Draft = 0,
    Standard = 1,
    High = 2
};

/** One kind of stem. Values above Piano are named "unknown". */
enum class StemType : std::int32_t
{
    Vocals = 0,
    Drums = 1,
    Bass = 2,
    Other = 3,
    Guitar = 4,
    Piano = 5
};

/** The word used in stem file names and recognised in cloud replies. */
inline juce::String stemTypeWord (StemType type)
{
    switch (static_cast<std::int32_t> (type))
    {
        case 0: return "vocals";
        case 1: return "drums";
        case 2: return "bass";
        case 3: return "other";
        case 4: return "guitar";
        case 5: return "piano";
        default: return "unknown";
    }
}

/** A separation's status is every job's (queued, running, completed, cancelled, failed). */
using JobStatus = kavrodaw::JobStatus;

/** A job's identity; id 0 means no job (a refused request). */
struct JobHandle
{
    std::uint64_t id = 0;

    bool operator== (const JobHandle& other) const noexcept { return id == other.id; }
    bool operator!= (const JobHandle& other) const noexcept { return id != other.id; }
};

/** The kinds of inference device. */
enum class DeviceType : std::int32_t
{
    CPU = 0,
    CoreML = 1,
    DirectML = 2,
    CUDA = 3
};

/** The name logs print for a device type. */
inline juce::String deviceTypeDisplayName (DeviceType type)
{
    switch (static_cast<std::int32_t> (type))
    {
        case 0: return "CPU";
        case 1: return "GPU (Apple Metal)";
        case 2: return "GPU (DirectML)";
        case 3: return "GPU (NVIDIA CUDA)";
        default: return "Unknown";
    }
}

/** One inference device, identified by (type, index); the rest describes it. */
struct ComputeDevice
{
    DeviceType type = DeviceType::CPU;
    int index = 0;
    juce::String name;
    std::int64_t memoryBytes = 0;
    int score = 0;

    /** A CPU device without a name is the "not chosen" device of a request. */
    bool isUnchosen() const noexcept { return type == DeviceType::CPU && name.isEmpty(); }
};

/** One written stem. */
struct StemFile
{
    StemType type = StemType::Vocals;
    juce::File file;
};

/** What a caller asks the separation engine for. */
struct SeparationRequest
{
    juce::File sourceFile;
    juce::String modelId;
    ComputeDevice device;
    SeparationQuality quality = SeparationQuality::Standard;
    juce::File outputDirectory;
    std::vector<ComputeDevice> devices;
};

/** How a job ended. A default result is a failure without text. */
struct SeparationResult
{
    JobHandle handle;
    JobStatus status = JobStatus::Failed;
    juce::String errorMessage;
    std::vector<StemFile> stems;
    double elapsedSeconds = 0.0;
    double durationSeconds = 0.0;
    juce::String modelId;
    ComputeDevice device;
};
} // namespace kavrodaw::stems
