#pragma once

#include "stems/ChunkProcessor.h"
#include "stems/SessionCache.h"
#include "app/JobControl.h"
#include "app/UserFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::stems
{
/** One on-device separation, run on the separation engine's pool.

    Decodes the source (resampled to the model's rate when it differs), claims a
    new name for every stem (the plain names, or all of them numbered when one is
    taken: an earlier separation's stems, which a project may play, stay as they
    are), opens one 32-bit float WAV per stem on a hidden temporary sibling of the
    stem's file, runs the chunk processor on the leased backends, writes the
    finished stems with every write checked, and only at completion syncs the files
    and renames them to their stems' names. A failed or cancelled job leaves no
    file under a stem's name. Sources whose decoded stems would not fit the
    memory cap are refused before anything is allocated.
*/
class SeparationJob : public juce::ThreadPoolJob
{
public:
    using Leases = std::vector<std::unique_ptr<SessionCache::Lease>>;

    struct StemWriter
    {
        StemType type = StemType::Other;
        /** The stem's own new name (UserFileWriter::claimNew): an earlier separation's stem
            beside it is never replaced. */
        juce::File file;
        /** Where the samples go until the job completes: a temporary file beside it. */
        std::unique_ptr<AtomicFileWriter::Pending> pending;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        bool committed = false;
    };

    SeparationJob (JobHandle handle, const SeparationRequest& request, const ModelConfig& config, Leases leases,
                   std::shared_ptr<InferenceBufferPool> bufferPool, std::function<void (JobHandle, float)> onProgress,
                   std::function<void (SeparationResult)> onComplete);
    ~SeparationJob() override;

    juce::ThreadPoolJob::JobStatus runJob() override;

    bool loadSourceAudio();
    bool createOutputWriters();
    bool processChunks();
    void finalize (stems::JobStatus status, const juce::String& message);
    void closeWriters();

    /** Memory a source of this many frames (at the model's rate) needs for its stems, in bytes. */
    static double memoryNeeded (const ModelConfig& config, double modelFrames, double sourceFrames);
    /** The memory cap: the smaller of 4 GiB and half of the machine's memory. */
    static juce::int64 getMemoryCap();
    /** Replaces the cap (a value below 1 restores it). Tests only. */
    static void setMemoryCapForTesting (juce::int64 bytes);

    JobHandle getHandle() const noexcept { return handle; }

    /** The job's handle for the engine: its progress, status and cancel token. */
    const std::shared_ptr<JobControl>& getControl() const noexcept { return control; }

private:
    bool writeStems (std::vector<juce::AudioBuffer<float>>& stemBuffers);
    bool commitStems (juce::String& error);
    void discardFiles();

    const JobHandle handle;
    const std::shared_ptr<JobControl> control;
    const SeparationRequest request;
    const ModelConfig config;
    Leases leases;
    std::shared_ptr<InferenceBufferPool> bufferPool;
    std::function<void (JobHandle, float)> onProgress;
    std::function<void (SeparationResult)> onComplete;

    juce::AudioBuffer<float> sourceAudio;
    int sourceSampleRate = 0;
    juce::int64 sourceNumSamples = 0;
    UserFileWriter::Grant grant; // the stems' names, claimed
    std::vector<StemWriter> writers;
    double startTimeSeconds = 0.0;
    bool finalized = false;
};
} // namespace kavrodaw::stems
