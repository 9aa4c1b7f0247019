#include "stems/SeparationJob.h"

#include "app/OutsideAudio.h"
#include "app/OutsideText.h"
#include "stems/player/Resample.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <new>

namespace kavrodaw::stems
{
namespace
{
    std::atomic<juce::int64> memoryCapOverride { 0 };

    constexpr int ioBlock = 65536;

    /** Flushes a closed file's data to the disk; false when the system refuses. */
    bool syncFile (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync (fd) == 0;
        return ::close (fd) == 0 && ok;
    }
} // namespace

SeparationJob::SeparationJob (JobHandle h, const SeparationRequest& r, const ModelConfig& c, Leases l,
                              std::shared_ptr<InferenceBufferPool> pool, std::function<void (JobHandle, float)> progressFn,
                              std::function<void (SeparationResult)> completeFn)
    : juce::ThreadPoolJob ("StemSep_" + juce::String (h.id)),
      handle (h), control (std::make_shared<JobControl> (h.id)), request (r), config (c), leases (std::move (l)), bufferPool (std::move (pool)),
      onProgress (std::move (progressFn)), onComplete (std::move (completeFn))
{
}

SeparationJob::~SeparationJob()
{
    // A job that never finished must not leave its temporary files behind (each pending
    // write removes its own; the grant, the names it claimed and did not write).
    closeWriters();
}

juce::int64 SeparationJob::getMemoryCap()
{
    if (const auto cap = memoryCapOverride.load(); cap > 0)
        return cap;
    const juce::int64 half = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024 / 2;
    const juce::int64 fourGiB = 4LL * 1024 * 1024 * 1024;
    return half > 0 ? std::min (fourGiB, half) : fourGiB;
}

void SeparationJob::setMemoryCapForTesting (juce::int64 bytes)
{
    memoryCapOverride.store (bytes > 0 ? bytes : 0);
}

double SeparationJob::memoryNeeded (const ModelConfig& c, double modelFrames, double sourceFrames)
{
    const double ch = std::max (1, c.numChannels);
    const double decoded = ch * modelFrames * sizeof (float);
    // Source, stems and weights, as the job holds them; a resampled source briefly also holds its own copy.
    double bytes = decoded * (1.0 + c.numStems * (ch + 1.0) / ch);
    if (sourceFrames != modelFrames)
        bytes += 2.0 * ch * sourceFrames * sizeof (float);
    return bytes;
}

juce::ThreadPoolJob::JobStatus SeparationJob::runJob()
{
    control->start();
    startTimeSeconds = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    try
    {
        if (! loadSourceAudio() || ! createOutputWriters() || ! processChunks())
            return jobHasFinished;
        juce::String error;
        if (! commitStems (error))
            finalize (stems::JobStatus::Failed, error);
        else
            finalize (stems::JobStatus::Completed, {});
    }
    catch (const std::bad_alloc&)
    {
        // Memory ran out despite the cap: the job fails, the process lives on.
        sourceAudio.setSize (0, 0);
        if (! finalized)
            finalize (stems::JobStatus::Failed, "Out of memory during on-device separation");
    }
    return jobHasFinished;
}

bool SeparationJob::loadSourceAudio()
{
    const auto path = request.sourceFile.getFullPathName();
    auto fail = [this, &path] (const juce::String& why)
    {
        finalize (stems::JobStatus::Failed, why.isEmpty() ? "Cannot read audio file: " + path : why);
        return false;
    };

    if (! OutsideText::isRegularFile (request.sourceFile))
        return fail ({});

    juce::String error;
    auto reader = OutsideAudio::open (request.sourceFile, error);
    if (reader == nullptr)
        return fail ({});

    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < 1.0 || rate > 1.0e6 || reader->numChannels < 1)
        return fail ("Cannot read audio file: " + path + " (unsupported sample rate or channel count)");

    sourceSampleRate = (int) rate;
    sourceNumSamples = std::max<juce::int64> (0, reader->lengthInSamples);

    const int ch = config.numChannels;
    const double ratio = rate / (double) config.sampleRate;
    const bool resample = sourceSampleRate != config.sampleRate;
    const double modelFrames = resample ? std::round ((double) sourceNumSamples / ratio) : (double) sourceNumSamples;

    if (memoryNeeded (config, modelFrames, (double) sourceNumSamples) > (double) getMemoryCap()
        || modelFrames > (double) std::numeric_limits<int>::max() - 1024.0
        || (double) sourceNumSamples > (double) std::numeric_limits<int>::max() - 1024.0)
        return fail ("Source too long for on-device separation");

    const int frames = (int) sourceNumSamples;
    juce::AudioBuffer<float> decoded (ch, frames);
    decoded.clear();

    // The first ch channels of the source, read block by block.
    std::vector<float*> dest ((size_t) ch);
    const int available = (int) std::min<unsigned int> (reader->numChannels, (unsigned int) ch);
    for (int pos = 0; pos < frames; pos += ioBlock)
    {
        const int n = std::min (ioBlock, frames - pos);
        for (int j = 0; j < ch; ++j)
            dest[(size_t) j] = j < available ? decoded.getWritePointer (j, pos) : nullptr;
        reader->read (dest.data(), available, pos, n);
    }
    reader.reset();

    // Samples that are not finite are read as silence; the model would answer them with garbage.
    for (int j = 0; j < ch; ++j)
    {
        float* d = decoded.getWritePointer (j);
        for (int i = 0; i < frames; ++i)
            if (! std::isfinite (d[i]))
                d[i] = 0.0f;
    }

    if (available == 1 && ch > 1 && frames > 0)
        decoded.copyFrom (1, 0, decoded, 0, 0, frames);

    if (! resample)
    {
        sourceAudio = std::move (decoded);
        return true;
    }

    const int outFrames = (int) modelFrames;
    sourceAudio.setSize (ch, outFrames);
    sourceAudio.clear();
    if (frames > 0 && outFrames > 0)
        for (int j = 0; j < ch; ++j)
            resampleChannel (decoded.getReadPointer (j), frames, sourceAudio.getWritePointer (j), outFrames, ratio);
    return true;
}

bool SeparationJob::createOutputWriters()
{
    const auto& dir = request.outputDirectory;
    (void) dir.createDirectory();
    const auto base = request.sourceFile.getFileNameWithoutExtension();

    if (config.numStems < 1)
        return true;

    juce::Array<juce::File> wanted;
    std::vector<StemType> types;
    for (int i = 0; i < config.numStems && i < (int) config.stemOrder.size(); ++i)
    {
        types.push_back (config.stemOrder[(size_t) i]);
        wanted.add (dir.getChildFile (base + "_" + stemTypeWord (types.back()) + ".wav"));
    }
    grant = UserFileWriter::claimNew (wanted);
    if (! grant.isGranted())
    {
        finalize (stems::JobStatus::Failed, "Cannot create output file: " + wanted.getFirst().getFullPathName()); // the writer logged why
        return false;
    }

    for (size_t i = 0; i < types.size(); ++i)
    {
        StemWriter w;
        w.type = types[i];
        w.file = grant.getFiles()[(int) i];
        w.pending = std::make_unique<AtomicFileWriter::Pending>();
        auto stream = grant.begin (w.file, *w.pending).wasOk() ? w.pending->createStream() : nullptr;
        if (stream == nullptr)
        {
            finalize (stems::JobStatus::Failed, "Cannot create output file: " + w.file.getFullPathName());
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), (double) config.sampleRate, (unsigned int) std::max (1, config.numChannels), 32, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            w.pending->abandon();
            finalize (stems::JobStatus::Failed, "Cannot create WAV writer for: " + w.file.getFullPathName());
            return false;
        }
        (void) stream.release(); // the writer owns it now
        w.writer = std::move (writer);
        writers.push_back (std::move (w));
    }
    return true;
}

bool SeparationJob::processChunks()
{
    const int n = sourceAudio.getNumSamples();
    std::vector<juce::AudioBuffer<float>> stemBuffers, weights;
    for (int s = 0; s < config.numStems; ++s)
    {
        stemBuffers.emplace_back (std::max (1, config.numChannels), n);
        stemBuffers.back().clear();
        weights.emplace_back (1, n);
        weights.back().clear();
    }

    std::vector<IInferenceBackend*> backends;
    for (auto& lease : leases)
        backends.push_back (lease != nullptr ? lease->get() : nullptr);

    std::atomic<bool> cancel { control->isCancelled() || shouldExit() };
    auto progressFn = [this, &cancel] (float f)
    {
        if (control->isCancelled() || shouldExit())
            cancel = true;
        control->setProgress (f);
        if (onProgress)
            onProgress (handle, f);
    };

    if (bufferPool == nullptr)
    {
        finalize (stems::JobStatus::Failed, "Buffer pool exhausted");
        return false;
    }

    const auto result = ChunkProcessor::processAllChunks (sourceAudio, stemBuffers, weights, config, backends, *bufferPool,
                                                          progressFn, cancel);
    if (! result.success)
    {
        if (cancel.load())
            finalize (stems::JobStatus::Cancelled, {});
        else
            finalize (stems::JobStatus::Failed, result.error);
        return false;
    }

    if (config.numChannels >= 1)
        for (int s = 0; s < config.numStems; ++s)
        {
            const float* w = weights[(size_t) s].getReadPointer (0);
            for (int j = 0; j < config.numChannels; ++j)
            {
                float* d = stemBuffers[(size_t) s].getWritePointer (j);
                for (int i = 0; i < n; ++i)
                    if (w[i] > 1.0e-8f)
                        d[i] /= w[i];
            }
        }

    weights.clear();
    sourceAudio.setSize (0, 0);
    return writeStems (stemBuffers);
}

bool SeparationJob::writeStems (std::vector<juce::AudioBuffer<float>>& stemBuffers)
{
    const int n = stemBuffers.empty() ? 0 : stemBuffers.front().getNumSamples();
    for (size_t s = 0; s < writers.size() && s < stemBuffers.size(); ++s)
    {
        auto& w = writers[s];
        bool ok = true;
        for (int pos = 0; ok && pos < n; pos += ioBlock)
            ok = w.writer->writeFromAudioSampleBuffer (stemBuffers[s], pos, std::min (ioBlock, n - pos));
        ok = ok && w.writer->flush() && ! w.pending->hasFailed();
        if (! ok)
        {
            finalize (stems::JobStatus::Failed, "Cannot write stem file: " + w.file.getFullPathName());
            return false;
        }
        // Each stem's samples are released as soon as they are on their way to disk.
        stemBuffers[s].setSize (0, 0);
    }
    return true;
}

bool SeparationJob::commitStems (juce::String& error)
{
    for (auto& w : writers)
    {
        const bool flushed = w.writer->flush() && ! w.pending->hasFailed();
        w.writer.reset(); // completes the header and closes the stream
        // A final write that failed at close (the header's sizes) fails the stem.
        if (! flushed || w.pending->hasFailed() || w.pending->sync().failed())
        {
            error = "Cannot write stem file: " + w.file.getFullPathName();
            return false;
        }
    }

    for (auto& w : writers)
    {
        if (grant.finish (*w.pending).failed())
        {
            error = "Cannot write stem file: " + w.file.getFullPathName();
            return false;
        }
        w.committed = true;
    }
    if (! writers.empty())
        (void) syncFile (request.outputDirectory);
    return true;
}

void SeparationJob::closeWriters()
{
    for (auto& w : writers)
        w.writer.reset();
}

void SeparationJob::discardFiles()
{
    // Only this job's own files: the stems it committed under the names it claimed, and
    // the temporary files of those it had not.
    for (auto& w : writers)
    {
        if (w.pending != nullptr)
            w.pending->abandon();
        if (w.committed)
            w.file.deleteFile();
        w.committed = false;
    }
    grant = UserFileWriter::Grant(); // the names claimed and not written go with it
}

void SeparationJob::finalize (stems::JobStatus finalStatus, const juce::String& message)
{
    if (finalized)
        return;
    finalized = true;

    // A cancel that came while the job failed is the outcome the user asked for.
    control->finish (finalStatus, message);
    finalStatus = control->getStatus();
    closeWriters();

    SeparationResult result;
    result.handle = handle;
    result.status = finalStatus;
    result.errorMessage = message;
    result.elapsedSeconds = juce::Time::getMillisecondCounterHiRes() / 1000.0 - startTimeSeconds;
    result.durationSeconds = sourceNumSamples > 0 ? (double) sourceNumSamples / (double) std::max (sourceSampleRate, 1) : 0.0;
    result.modelId = config.modelId;
    result.device = request.device;

    if (finalStatus == stems::JobStatus::Completed)
        for (const auto& w : writers)
            result.stems.push_back ({ w.type, w.file });
    else
        discardFiles();

    if (onComplete)
        onComplete (result);
}
} // namespace kavrodaw::stems
