#include "voice/BackendTtsClient.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/KnownVoices.h"
#include "app/Logger.h"
#include "cloud/BackendFeature.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::voice
{
namespace
{
    constexpr juce::int64 answerLifetimeMs = 3600000;

    BackendTtsClient::Result ttsFailure (const juce::String& error)
    {
        BackendTtsClient::Result result;
        result.error = error;
        return result;
    }

    bool isSetupProblem (const cloud::BackendJobOutcome& outcome)
    {
        using Status = cloud::BackendJobOutcome::Status;
        const auto& code = outcome.errorCode;
        return outcome.status == Status::notSignedIn || outcome.status == Status::unreachable || code == "not_configured"
            || code == "auth_missing" || code == "auth_invalid" || code == "auth_expired";
    }

    /** True when the path is a folder itself (not a link), owned by this user, closed to others. */
    bool isPrivateFolder (const juce::File& folder)
    {
        struct stat info {};
        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
    }

    bool isPlainFile (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }
} // namespace

juce::File ensureTempDir()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("KavroDAW_voice-" + juce::String ((int) ::getuid()));
    const auto path = folder.getFullPathName();
    (void) ::mkdir (path.toRawUTF8(), 0700); // an existing one is checked below
    struct stat info {};
    // Our own folder (not a link) that others may enter is closed to them; anything else is refused.
    if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) != 0)
        (void) ::chmod (path.toRawUTF8(), 0700);
    if (! isPrivateFolder (folder))
    {
        Logger::warning ("Backend TTS: " + folder.getFullPathName()
                         + " is not a private folder of this user (a link, another owner or open to others); nothing is written there");
        return {};
    }

    const auto now = juce::Time::currentTimeMillis();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.wav", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (isPlainFile (file) && now - file.getLastModificationTime().toMilliseconds() > answerLifetimeMs)
            (void) file.deleteFile();
    }
    return folder;
}

BackendTtsClient::BackendTtsClient() = default;

BackendTtsClient::~BackendTtsClient()
{
    worker.cancel();
}

void BackendTtsClient::cancel()
{
    worker.cancel();
}

juce::String BackendTtsClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return cloud::formatUserFacingError (cloud::BackendFeature::TextToSpeech, code, message);
}

juce::String BackendTtsClient::buildRequestBody (const juce::String& text, const juce::String& voice)
{
    auto* body = new juce::DynamicObject(); // owned by the var
    const juce::var bodyVar (body);
    body->setProperty ("text", text);
    body->setProperty ("voice", voice);
    return JsonWriter::toString (bodyVar, true);
}

BackendTtsClient::Result BackendTtsClient::decodeWorkerOutput (const juce::var& output, const juce::File& folder)
{
    if (output.isVoid() || output.isUndefined())
        return ttsFailure ("Empty result from backend TTS");
    if (output.hasProperty ("error"))
        return ttsFailure (output["error"].toString());

    const auto& encodedVar = output["audio_b64"];
    if (! encodedVar.isString() || encodedVar.toString().isEmpty())
        return ttsFailure ("Backend TTS returned no audio");
    const auto encoded = encodedVar.toString();
    if ((size_t) encoded.getNumBytesAsUTF8() / 4 * 3 > maxAudioBytes)
        return ttsFailure ("Backend TTS returned more audio than " + juce::String ((int) (maxAudioBytes / (1024 * 1024))) + " MB");

    juce::MemoryOutputStream decoded;
    decoded.preallocate ((size_t) encoded.getNumBytesAsUTF8() / 4 * 3 + 4);
    if (! juce::Base64::convertFromBase64 (decoded, encoded))
        return ttsFailure ("Backend TTS returned malformed audio_b64");
    if (decoded.getDataSize() == 0)
        return ttsFailure ("Backend TTS returned empty audio buffer");

    if (folder == juce::File())
        return ttsFailure ("Failed to write backend TTS audio to disk");
    const auto file = folder.getChildFile ("backend_tts_" + juce::Uuid().toString() + ".wav");
    AtomicFileWriter::Options options;
    options.newFileMode = 0600;
    options.forceMode = true;
    const auto written = AtomicFileWriter::write (file, [&decoded] (juce::OutputStream& stream)
    {
        return stream.write (decoded.getData(), decoded.getDataSize());
    }, options);
    if (written.failed())
    {
        Logger::warning ("Backend TTS: " + written.getErrorMessage());
        return ttsFailure ("Failed to write backend TTS audio to disk");
    }

    Result result;
    result.success = true;
    result.audioFile = file;
    return result;
}

void BackendTtsClient::speak (const juce::String& text, const juce::String& voice, std::function<void (const Result&)> onComplete)
{
    const auto voiceToUse = isKnownVoice (voice) ? voice : juce::String ("af_heart");
    cloud::BackendJobSpec spec;
    spec.clientName = "Backend TTS";
    spec.path = jobPath;
    spec.feature = cloud::BackendFeature::TextToSpeech;
    spec.timeoutMs = requestTimeoutMs.load();
    spec.unreachableText = "Could not reach backend text-to-speech.";
    spec.jsonBody = buildRequestBody (text, voiceToUse);
    Logger::info ("Backend TTS voice=" + voiceToUse);

    worker.start ([spec = std::move (spec), alive = std::weak_ptr<int> (aliveToken), onComplete = std::move (onComplete)]
                  (cloud::BackendJobControl& control)
    {
        cloud::SseJobAggregator<juce::var> events;
        events.parseOutput = [] (const juce::var& output) { return output; };
        const auto outcome = cloud::runBackendJob (spec, events, &control);
        auto result = outcome.succeeded() ? decodeWorkerOutput (events.result, ensureTempDir()) : ttsFailure (outcome.userMessage);
        result.setupProblem = isSetupProblem (outcome);
        VoiceRequestWorker::post<Result> (alive, onComplete, std::move (result));
    });
}
} // namespace kavrodaw::voice
