#include "transcription/TranscriptionEngine.h"

#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"
#include "transcription/InstrumentClassifier.h"
#include "transcription/LocalTranscriber.h"
#include "transcription/MidiPostProcessor.h"
#include "transcription/TranscriptionMidiFile.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kavrodaw::transcription
{
namespace
{
constexpr double maxReaderSampleRate = 768000.0;

juce::String stemLabel (int stemType)
{
    switch (stemType)
    {
        case 0: return "vocal";
        case 1: return "drums";
        case 2: return "bass";
        case 4: return "guitar";
        case 5: return "piano";
        default: return "unknown";
    }
}

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name.containsIgnoreCase ("wav") || name.containsIgnoreCase ("aiff");
}
} // namespace

TranscriptionEngine::TranscriptionEngine() : juce::Thread ("TranscriptionEngine")
{
    outputDirectory = userConfigFolder()
                          .getChildFile ("KavroDAW")
                          .getChildFile ("transcription");
    (void) outputDirectory.createDirectory();
    refinementEngine.setMaxIterations (2);
    startThread();
}

TranscriptionEngine::~TranscriptionEngine()
{
    signalThreadShouldExit();
    cancelAll();
    wakeEvent.signal();
    // No forced kill: every step of a job looks at the cancel flag, so the worker comes back on its own.
    waitForThreadToExit (-1);
}

void TranscriptionEngine::addProvider (std::unique_ptr<CloudProvider> provider)
{
    if (provider == nullptr)
        return;
    modelSelector.registerProvider (provider.get());
    providers.push_back (std::move (provider));
}

bool TranscriptionEngine::hasConfiguredProvider() const
{
    return modelSelector.hasConfiguredProvider();
}

juce::uint64 TranscriptionEngine::enqueue (Job job)
{
    job.id = nextJobId.fetch_add (1);
    job.request.requestId = juce::Uuid().toString();
    job.control = std::make_shared<JobControl> (job.id);
    const auto id = job.id;
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back (std::move (job));
    }
    wakeEvent.signal();
    return id;
}

juce::uint64 TranscriptionEngine::submitJob (const TranscriptionRequest& request, ProgressCallback onProgress,
                                             CompletionCallback onComplete)
{
    Job job;
    job.request = request;
    job.onProgress = std::move (onProgress);
    job.onComplete = std::move (onComplete);
    return enqueue (std::move (job));
}

juce::uint64 TranscriptionEngine::submitBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                const TranscriptionRequest& request, ProgressCallback onProgress,
                                                CompletionCallback onComplete)
{
    Job job;
    job.request = request;
    job.audio = buffer;
    job.sampleRate = sampleRate;
    job.onProgress = std::move (onProgress);
    job.onComplete = std::move (onComplete);
    return enqueue (std::move (job));
}

void TranscriptionEngine::cancelRunning()
{
    std::shared_ptr<JobControl> job;
    {
        const juce::ScopedLock sl (queueLock);
        job = running;
    }
    if (job != nullptr)
        job->cancel();
}

void TranscriptionEngine::cancelJob (juce::uint64 id)
{
    {
        const juce::ScopedLock sl (queueLock);
        const auto before = queue.size();
        queue.erase (std::remove_if (queue.begin(), queue.end(), [id] (const Job& j) { return j.id == id; }), queue.end());
        if (queue.size() != before)
            return;
    }
    // A job that already finished must not take a later job down with it.
    std::shared_ptr<JobControl> job;
    {
        const juce::ScopedLock sl (queueLock);
        job = running;
    }
    if (id != 0 && job != nullptr && job->getId() == id)
        job->cancel();
}

void TranscriptionEngine::cancelAll()
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.clear();
    }
    cancelRunning();
}

int TranscriptionEngine::getQueueSize() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) queue.size() + (busy ? 1 : 0);
}

juce::File TranscriptionEngine::getOutputDirectory() const
{
    const juce::ScopedLock sl (outputLock);
    return outputDirectory;
}

void TranscriptionEngine::setOutputDirectory (const juce::File& folder)
{
    const juce::ScopedLock sl (outputLock);
    outputDirectory = folder;
}

juce::String TranscriptionEngine::classifyCloudFailure (const juce::String& errorText)
{
    if (errorText.isEmpty())
        return "unknown";
    const auto text = errorText.toLowerCase();
    const auto any = [&text] (std::initializer_list<const char*> words)
    {
        return std::any_of (words.begin(), words.end(), [&text] (const char* w) { return text.contains (w); });
    };
    if (any ({ "cancel" }))
        return "cancelled";
    if (any ({ "no configured cloud", "no provider", "not configured", "not_configured", "api key", "not signed in",
 }))
        return "unconfigured";
    if (any ({ "unauthor", "forbidden" }))
        return "unauthorized";
    if (any ({ "timeout", "timed out" }))
        return "timeout";
    if (any ({ "connection", "network", "dns", "resolve" }))
        return "network";
    if (any ({ "http 5", "server error", "internal error", "upstream" }))
        return "server_error";
    if (any ({ "no notes", "degenerate", "below the confidence" }))
        return "degenerate_result";
    return "unknown";
}

//==============================================================================
void TranscriptionEngine::run()
{
    if (threadShouldExit())
        return;
    for (;;)
    {
        wakeEvent.wait (-1);
        if (threadShouldExit())
            return;
        while (! threadShouldExit())
        {
            Job job;
            {
                const juce::ScopedLock sl (queueLock);
                if (queue.empty())
                    break;
                job = std::move (queue.front());
                queue.erase (queue.begin());
                busy = true;
                running = job.control;
            }
            job.control->start();
            // A cancel reaches the providers' network calls as well as the job's own checks.
            job.control->attach ([this]
            {
                for (auto& p : providers)
                    p->cancel();
            });
            auto result = finishJob (job, processJob (job));
            {
                const juce::ScopedLock sl (queueLock);
                running = nullptr;
            }
            busy = false;
            if (job.onComplete != nullptr)
                juce::MessageManager::callAsync ([callback = job.onComplete, result = std::move (result)]
                                                 { callback (result); });
        }
    }
}

TranscriptionResult TranscriptionEngine::finishJob (const Job& job, TranscriptionResult result)
{
    job.control->finish (result.success ? JobStatus::Completed : JobStatus::Failed, result.errorMessage);
    if (job.control->getStatus() != JobStatus::Cancelled)
        return result;
    TranscriptionResult cancelled;
    cancelled.errorMessage = cancelledText;
    cancelled.clipId = job.request.clipId;
    return cancelled;
}

void TranscriptionEngine::postProgress (const Job& job, float progress, JobState state, const juce::String& message) const
{
    if (job.onProgress == nullptr)
        return;
    juce::MessageManager::callAsync ([callback = job.onProgress, progress, state, message]
                                     { callback (progress, state, message); });
}

bool TranscriptionEngine::loadAudio (Job& job)
{
    const auto& file = job.request.audioFile;
    juce::String error;
    const auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr)
    {
        Logger::error ("loadAudio: no reader for " + file.getFullPathName() + " (" + error + ")");
        return false;
    }

    const double sr = reader->sampleRate;
    const auto total = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const auto fileSize = file.getSize();
    // A header that claims more than the file can hold is refused before anything is allocated.
    const auto bytesPerFrame = (juce::int64) channels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8u);
    const bool lengthPlausible = isUncompressed (*reader) ? total * bytesPerFrame <= fileSize : total <= fileSize * 8192;
    if (! (sr >= 1.0 && sr <= maxReaderSampleRate) || channels < 1 || channels > 64 || total < 0 || ! lengthPlausible)
    {
        Logger::error ("loadAudio: implausible header in " + file.getFullPathName() + " (sr=" + juce::String (sr)
                       + " ch=" + juce::String (channels) + " samples=" + juce::String (total) + " bytes="
                       + juce::String (fileSize) + ")");
        return false;
    }

    const auto& rq = job.request;
    juce::int64 start = rq.offsetSeconds > 0.0 && std::isfinite (rq.offsetSeconds)
                            ? (juce::int64) std::min (rq.offsetSeconds * sr + 0.5, 9.0e18)
                            : 0;
    start = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, total - 1), start);
    juce::int64 count = total - start;
    if (rq.durationSeconds > 0.0 && std::isfinite (rq.durationSeconds))
        count = std::min (count, (juce::int64) std::min (rq.durationSeconds * sr + 0.5, 9.0e18));

    if (count <= 0)
    {
        Logger::error ("loadAudio: zero samples to read (offset=" + juce::String (rq.offsetSeconds, 3) + "s duration="
                       + juce::String (rq.durationSeconds, 3) + "s totalFileSamples=" + juce::String (total) + ")");
        return false;
    }
    if (count > std::numeric_limits<int>::max())
    {
        Logger::error ("loadAudio: too long to transcribe at once: " + file.getFullPathName());
        return false;
    }

    try
    {
        job.audio.setSize (channels, (int) count);
        job.audio.clear();
        if (! reader->read (&job.audio, 0, (int) count, start, true, true))
        {
            Logger::error ("loadAudio: read failed for " + file.getFullPathName());
            job.audio.setSize (0, 0);
            return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        Logger::error ("loadAudio: out of memory for " + file.getFullPathName());
        job.audio.setSize (0, 0);
        return false;
    }
    job.sampleRate = sr;

    Logger::info ("loadAudio: OK file=" + file.getFileName() + " sr=" + juce::String (sr) + " ch=" + juce::String (channels)
                  + " offset=" + juce::String (rq.offsetSeconds, 3) + "s" + " dur=" + juce::String ((double) count / sr, 3)
                  + "s" + " samples=" + juce::String (count));
    return true;
}

namespace
{
TranscriptionResult postProcessOnDevice (TranscriptionResult result, const juce::AudioBuffer<float>& audio,
                                         double sampleRate, InstrumentType type, const TranscriptionRequest& rq)
{
    PostProcessConfig c;
    c.instrumentType = type;
    c.minNoteDuration = std::max (rq.minNoteDuration, 0.04f);
    c.minVelocity = std::max (rq.minVelocity, 0.12f);
    c.mergeTolerance = 0.01f;
    c.minGap = 0.005f;
    c.velocityNormalization = true;
    c.velocityMin = 0.15f;
    c.velocityMax = 1.0f;
    c.quantization = rq.quantization;
    c.quantizeGrid = rq.quantizeGrid;
    c.quantizeStrength = 0.8f;
    c.bpm = sanitiseBpm (rq.bpm);
    c.keyDetection = rq.keyDetection;
    c.keyCorrection = true;
    c.keyRoot = rq.keyRoot;
    c.keyIsMinor = rq.keyIsMinor;
    c.pitchBendSmoothing = rq.pitchBends;
    c.vibratoPreservation = true;
    c.vibratoMinRate = 3.0f;
    c.pitchBendRange = 2.0f;
    c.chordGrouping = rq.chordGrouping;
    c.chordWindow = 0.03f;
    c.ghostNoteRemoval = false;
    c.ghostNoteRatio = 0.3f;
    c.monophonyEnforcement = true;
    c.harmonicArtifactRemoval = true;
    c.harmonicConfidenceRatio = 0.55f;
    c.confidenceGate = true;
    c.minConfidence = 0.35f;
    MidiPostProcessor::process (result, c);

    result.durationSeconds = (float) ((double) audio.getNumSamples() / sampleRate);
    result.mode = TranscriptionMode::Local;
    result.providerType = CloudProviderType::None;
    result.success = true;
    return result;
}
} // namespace

TranscriptionResult TranscriptionEngine::runLocalFallback (Job& job, InstrumentType type)
{
    postProgress (job, 0.2f, JobState::LocalTranscribing, "Local transcription (reduced accuracy)...");
    auto result = LocalTranscriber::transcribe (job.audio, job.sampleRate, type, job.request, job.control->cancelFlag());
    if (! result.success)
        return result;
    postProgress (job, 0.7f, JobState::Finalizing, "Post-processing (local)...");
    return postProcessOnDevice (std::move (result), job.audio, job.sampleRate, type, job.request);
}

TranscriptionResult TranscriptionEngine::transcribeOnDevice (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                             InstrumentType type, const TranscriptionRequest& request,
                                                             const std::atomic<bool>* cancel)
{
    auto result = LocalTranscriber::transcribe (audio, sampleRate, type, request, cancel);
    if (! result.success)
        return result;
    return postProcessOnDevice (std::move (result), audio, sampleRate, type, request);
}

TranscriptionEngine::InstrumentChoice TranscriptionEngine::chooseInstrument (const juce::AudioBuffer<float>& audio,
                                                                         double sampleRate,
                                                                         const TranscriptionRequest& rq)
{
    InstrumentChoice choice;
    const auto stem = rq.stemType;
    if (stem != 6)
    {
        choice.type = (stem == 0 || stem == 2)   ? InstrumentType::Monophonic
                      : stem == 1                ? InstrumentType::Percussive
                      : (stem == 4 || stem == 5) ? InstrumentType::Polyphonic
                                                 : InstrumentType::Unknown;
        choice.confidence = 1.0f;
        Logger::info ("TranscriptionEngine: stem type '" + stemLabel (stem) + "' -> " + instrumentLabel (choice.type)
                      + " -- skipping classifier");
    }
    else if (rq.instrumentType == InstrumentType::Unknown
             || (int) rq.instrumentType < 0 || (int) rq.instrumentType > 3)
    {
        const auto c = InstrumentClassifier::classify (audio, sampleRate, 10.0f);
        choice = { c.type, c.confidence };
        Logger::info ("TranscriptionEngine: classified as " + instrumentLabel (choice.type) + " (confidence="
                      + juce::String (c.confidence, 2) + ")");
    }
    else
    {
        choice.type = rq.instrumentType;
        choice.confidence = 1.0f;
        Logger::info (juce::String ("TranscriptionEngine: user selected ")
                      + (choice.type == InstrumentType::Monophonic   ? "monophonic"
                         : choice.type == InstrumentType::Polyphonic ? "polyphonic"
                                                                     : "percussive")
                      + " -- skipping classifier");
    }
    return choice;
}

TranscriptionResult TranscriptionEngine::processJob (Job& job)
{
    TranscriptionResult result;
    auto& rq = job.request;
    const auto label = modeLabel (rq.mode);
    Logger::info ("TranscriptionEngine::processJob -- file=" + rq.audioFile.getFileName() + " mode="
                  + label
                  + " stem=" + stemLabel (rq.stemType) + " offset=" + juce::String (rq.offsetSeconds, 3) + "s"
                  + " clipDur=" + juce::String (rq.durationSeconds, 3) + "s" + " bpm=" + juce::String (rq.bpm, 1));

    if (job.audio.getNumSamples() == 0)
    {
        postProgress (job, 0.02f, JobState::Preparing, "Loading audio...");
        if (! loadAudio (job))
        {
            result.errorMessage = "Failed to load audio file: " + rq.audioFile.getFullPathName();
            return result;
        }
    }
    if (job.control->isCancelled())
    {
        result.errorMessage = cancelledText;
        return result;
    }

    const bool classifying = rq.stemType == 6
                             && (rq.instrumentType == InstrumentType::Unknown || (int) rq.instrumentType < 0
                                 || (int) rq.instrumentType > 3);
    if (classifying)
        postProgress (job, 0.05f, JobState::Preparing, "Classifying instrument...");
    const auto choice = chooseInstrument (job.audio, job.sampleRate, rq);
    const auto type = choice.type;
    result.instrumentConfidence = choice.confidence;
    result.instrumentType = type;

    if (job.control->isCancelled())
    {
        result.errorMessage = cancelledText;
        return result;
    }

    const auto instrumentConfidence = result.instrumentConfidence;
    if (rq.mode == TranscriptionMode::Smart)
    {
        postProgress (job, 0.1f, JobState::LocalTranscribing, "Quick local preview...");
        auto preview = runLocalFallback (job, type);
        if (! preview.success || ! hasConfiguredProvider())
        {
            if (preview.success)
                preview.mode = TranscriptionMode::Smart;
            result = std::move (preview);
        }
        else
        {
            preview.mode = TranscriptionMode::Smart;
            preview.resultId = "local-preview-" + juce::Uuid().toString();
            postProgress (job, 0.25f, JobState::LocalTranscribing,
                          "Local preview ready (" + juce::String ((int) preview.notes.size())
                              + " notes) -- refining with cloud...");
            postProgress (job, 0.3f, JobState::CloudTranscribing, "Cloud refinement in progress...");
            auto cloud = runCloudPipeline (job, type);
            if (cloud.success)
            {
                result = std::move (cloud);
                result.mode = TranscriptionMode::Smart;
                result.resultId = "cloud-refined-" + juce::Uuid().toString();
            }
            else
            {
                const auto code = classifyCloudFailure (cloud.errorMessage);
                Logger::warning ("TranscriptionEngine: Smart mode cloud failed -- falling back to local DSP. request_id="
                                 + rq.requestId + " code=" + code + " reason=" + cloud.errorMessage);
                result = std::move (preview);
                result.success = true;
                result.usedLocalFallback = true;
                result.cloudFailureCode = code;
                result.cloudFailureReason = cloud.errorMessage;
                result.requestId = rq.requestId;
            }
        }
    }
    else if (rq.mode == TranscriptionMode::Local)
    {
        result = runLocalFallback (job, type);
    }
    else
    {
        if (! hasConfiguredProvider())
        {
            result.errorMessage = cloudUnavailableText;
            result.requestId = rq.requestId;
            result.cloudFailureCode = "unconfigured";
            result.cloudFailureReason = "no configured cloud provider";
            Logger::warning ("TranscriptionEngine: cloud unavailable -- no configured provider. request_id=" + rq.requestId
                             + " mode=" + label);
            return result;
        }
        result = runCloudPipeline (job, type);
        if (! result.success)
        {
            result.requestId = rq.requestId;
            result.cloudFailureCode = classifyCloudFailure (result.errorMessage);
            result.cloudFailureReason = result.errorMessage;
            Logger::error ("TranscriptionEngine: cloud failed. request_id=" + rq.requestId + " mode=" + label + " code="
                           + result.cloudFailureCode + " reason=" + result.errorMessage);
            return result;
        }
    }
    if (result.instrumentType == InstrumentType::Unknown)
        result.instrumentType = type;
    result.instrumentConfidence = instrumentConfidence;

    if (job.control->isCancelled())
    {
        TranscriptionResult cancelled;
        cancelled.errorMessage = cancelledText;
        return cancelled;
    }
    result.clipId = rq.clipId;
    if (! result.success)
        return result;
    writeMidiFile (result, job);
    postProgress (job, 0.98f, JobState::Finalizing,
                  "Finalizing -- " + juce::String ((int) result.notes.size()) + " notes, " + juce::String (result.passes)
                      + " passes");
    return result;
}

void TranscriptionEngine::writeMidiFile (TranscriptionResult& result, const Job& job)
{
    const auto folder = getOutputDirectory();
    (void) folder.createDirectory();
    result.midiFile = writeTranscriptionMidiFile (result, job.request.bpm, folder, job.request.audioFile);
}
} // namespace kavrodaw::transcription
