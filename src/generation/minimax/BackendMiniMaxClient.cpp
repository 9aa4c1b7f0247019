#include "generation/minimax/BackendMiniMaxClient.h"

#include "app/AtomicFileWriter.h"
#include "app/UserFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendJob.h"
#include "cloud/HttpStream.h"
#include "generation/GenerationFiles.h"
#include "generation/GenerationReply.h"

namespace kavrodaw::generation::minimax
{
namespace
{
    constexpr const char* signInText = "Sign in to use MiniMax music generation.";

    MiniMaxResult failure (const juce::String& error)
    {
        MiniMaxResult result;
        result.error = error;
        return result;
    }

    /** A Content-Length of digits only, or -1. */
    juce::int64 contentLengthOf (const cloud::HttpStream& stream)
    {
        const auto text = stream.getResponseHeader ("Content-Length").trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 18)
            return -1;
        return text.getLargeIntValue();
    }
} // namespace

BackendMiniMaxClient::BackendMiniMaxClient() = default;

BackendMiniMaxClient::~BackendMiniMaxClient() = default;

juce::String BackendMiniMaxClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return cloud::formatUserFacingError (cloud::BackendFeature::MiniMaxGeneration, code, message);
}

juce::String BackendMiniMaxClient::buildRequestJson (const MiniMaxRequest& request)
{
    auto* body = new juce::DynamicObject(); // owned by the var
    const juce::var bodyVar (body);
    body->setProperty ("prompt", request.prompt);
    if (request.coverAudioBase64.isNotEmpty())
    {
        body->setProperty ("cover_audio_base64", request.coverAudioBase64);
    }
    else
    {
        if (request.bpm > 0.0)
            body->setProperty ("bpm", (int) request.bpm);
        body->setProperty ("is_instrumental", request.isInstrumental);
        body->setProperty ("lyrics_optimizer", request.lyricsOptimizer);
        if (request.durationHint > 0.0)
            body->setProperty ("duration_hint", request.durationHint);
    }
    if (request.lyrics.isNotEmpty())
        body->setProperty ("lyrics", request.lyrics);
    return JsonWriter::toString (bodyVar, false, 15);
}

MiniMaxResult BackendMiniMaxClient::parseOutput (const juce::var& output)
{
    if (output.isVoid() || output.isUndefined())
        return failure ("Empty result from MiniMax generation");

    using generation::GenerationReply;
    MiniMaxResult result;
    result.audioUrl = GenerationReply::text (output, "audio_url");
    result.duration = GenerationReply::nonNegativeNumber (output, "duration").value_or (0.0);
    const auto rate = GenerationReply::positiveNumber (output, "sample_rate");
    result.sampleRate = rate && *rate <= 1.0e6 ? (int) *rate : 44100;
    result.traceId = GenerationReply::text (output, "trace_id");
    result.success = result.audioUrl.isNotEmpty();
    if (! result.success)
        result.error = "Server response missing audio_url";
    return result;
}

MiniMaxResult BackendMiniMaxClient::generate (const MiniMaxRequest& request)
{
    if (cloud::BackendAuthClient::getInstance().getAuthHeader().isEmpty())
        return failure (signInText);

    cloud::BackendJobSpec spec;
    spec.clientName = "MiniMax";
    spec.path = jobPath;
    spec.jsonBody = buildRequestJson (request);
    spec.feature = cloud::BackendFeature::MiniMaxGeneration;
    spec.timeoutMs = timeoutMs;
    spec.signInText = signInText;
    spec.unreachableText = "Could not reach MiniMax generation service.";
    spec.streamEndedText = "Stream ended unexpectedly";
    Logger::info ("MiniMax request endpoint=" + cloud::BackendAuthClient::getBaseUrl() + jobPath + " prompt="
                  + juce::String (request.prompt.length()) + " chars bpm=" + juce::String (request.bpm));

    cloud::SseJobAggregator<MiniMaxResult> events;
    events.parseOutput = parseOutput;
    const auto outcome = calls.run (spec, events);

    if (outcome.succeeded())
        return std::move (events.result);
    if (outcome.status == cloud::BackendJobOutcome::Status::cancelled)
        return failure ("Stream ended unexpectedly");
    return failure (outcome.userMessage);
}

void BackendMiniMaxClient::cancelInFlightRequest()
{
    calls.cancel();
}

bool BackendMiniMaxClient::downloadAudio (MiniMaxResult& result, const juce::File& folder)
{
    const auto url = result.audioUrl;
    if (url.isEmpty())
        return false;
    // The address comes from the server: only the web, or this machine, never a local file or another scheme.
    if (! kavrodaw::mayCarryCredentials (url))
    {
        Logger::warning ("MiniMax audio download refused: " + kavrodaw::originOf (url) + " is not https");
        return false;
    }

    using generation::GenerationFiles;
    // Named for what its bytes turn out to be once they are all here.
    const auto file = GenerationFiles::claimNewFile (folder, juce::Uuid().toDashedString(), "part");
    if (file == juce::File())
        return false;
    Logger::info ("MiniMax downloading audio to " + file.getFullPathName());

    generation::InFlightCall::Scope call (calls);
    cloud::HttpStream::Options options;
    options.connectTimeoutMs = downloadTimeoutMs;
    options.idleTimeoutMs = downloadTimeoutMs;
    options.canceller = call.canceller();
    cloud::HttpStream stream (url, std::move (options));

    const bool connected = stream.connect();
    const auto status = stream.getStatusCode();
    const auto announced = connected ? contentLengthOf (stream) : -1;
    if (! connected || status < 200 || status > 299 || announced > maxDownloadBytes)
    {
        Logger::warning ("MiniMax audio download failed, HTTP " + juce::String (status));
        file.deleteFile();
        return false;
    }

    juce::int64 received = 0;
    const auto written = UserFileWriter::writeClaimed (file, [&] (juce::OutputStream& out)
    {
        juce::HeapBlock<char> buffer (16384);
        for (;;)
        {
            const int n = stream.read (buffer.get(), 16384);
            if (n <= 0)
                break;
            received += n;
            if (received > maxDownloadBytes || ! out.write (buffer.get(), (size_t) n))
                return false;
        }
        return stream.finishedCleanly() && (announced < 0 || received == announced);
    });
    if (written.failed())
    {
        Logger::warning ("MiniMax audio download failed after " + juce::String (received) + " bytes: " + written.getErrorMessage());
        file.deleteFile();
        return false;
    }

    juce::String refusal;
    const auto settled = GenerationFiles::settleAudioFile (file, refusal);
    if (settled == juce::File())
    {
        Logger::warning ("MiniMax audio refused: " + refusal);
        result.error = refusal;
        return false;
    }

    call.job().finish (JobStatus::Completed);
    result.localFile = settled;
    Logger::info ("MiniMax audio saved: " + settled.getFullPathName() + " (" + juce::String (settled.getSize()) + " bytes)");
    return true;
}
} // namespace kavrodaw::generation::minimax
