#include "backend/LocalSpeechJob.h"

#include "app/Logger.h"
#include "app/WavSizes.h"
#include "backend/PipedProcess.h"
#include "backend/ServiceText.h"

#include <atomic>
#include <mutex>

namespace kavrodaw::backend
{
namespace
{
    /** One speech job at a time: the program is quick, and queued jobs wait their turn. */
    std::timed_mutex& speechTurn()
    {
        static std::timed_mutex turn;
        return turn;
    }

    juce::String fail (Job& job, const juce::String& code, const juce::String& error)
    {
        Logger::warning ("KavroBackend: local speech job failed: " + error);
        job.emit ("error", makeObject ({ { "code", code }, { "error", error } }));
        return "failed";
    }

    /** The text as UTF-8, at most maxBytes, cut before a character that would not fit whole. */
    juce::MemoryBlock utf8Prefix (const juce::String& text, int maxBytes)
    {
        const auto* bytes = text.toRawUTF8();
        auto length = (int) text.getNumBytesAsUTF8();
        if (length > maxBytes)
        {
            length = maxBytes;
            while (length > 0 && (static_cast<unsigned char> (bytes[length]) & 0xc0) == 0x80)
                --length;
        }
        return juce::MemoryBlock (bytes, (size_t) length);
    }
} // namespace

juce::String LocalSpeechJob::voiceFor (const juce::String& voiceId)
{
    static const std::pair<const char*, const char*> voices[] = {
        { "af_heart", "en-us+f3" }, { "af_bella", "en-us+f2" }, { "af_nicole", "en-us+f4" }, { "af_sarah", "en-us+f1" },
        { "af_sky", "en-us+f5" },   { "am_adam", "en-us+m3" },  { "am_michael", "en-us+m1" }, { "bf_emma", "en-gb+f3" },
        { "bf_isabella", "en-gb+f2" }, { "bm_george", "en-gb+m3" }, { "bm_lewis", "en-gb+m1" },
    };
    for (const auto& [id, voice] : voices)
        if (voiceId == id)
            return voice;
    return "en-us+f3";
}

juce::String LocalSpeechJob::run (Job& job, const juce::var& body, const juce::String& program, int timeLimitMsToUse)
{
    const auto& textVar = body["text"];
    if (! textVar.isString() || textVar.toString().trim().isEmpty())
        return fail (job, "invalid_request", "\"text\" must be a text to speak.");
    const auto voice = voiceFor (body["voice"].toString());
    const auto input = utf8Prefix (textVar.toString(), maxTextBytes);

    std::unique_lock<std::timed_mutex> turn (speechTurn(), std::defer_lock);
    while (! turn.try_lock_for (std::chrono::milliseconds (100)))
        if (job.isCancelled())
            return "cancelled";
    if (job.isCancelled())
        return "cancelled";
    job.emit ("progress", makeObject ({ { "stage", "running" } }));

    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    job.setCanceller ([cancelled] { cancelled->store (true); });
    PipedProcess::Options options;
    options.timeLimitMs = timeLimitMsToUse;
    options.maxOutputBytes = maxWavBytes;
    options.cancelFlag = cancelled.get();
    // "-b 1": the input is UTF-8; "--stdin": the text comes on standard input, never as an argument.
    auto outcome = PipedProcess::run ({ program, "--stdout", "-b", "1", "-v", voice, "--stdin" }, input, options);
    job.setCanceller (nullptr);
    turn.unlock();

    using Status = PipedProcess::Outcome::Status;
    if (job.isCancelled() || outcome.status == Status::cancelled)
        return "cancelled";
    if (outcome.status == Status::timedOut)
        return fail (job, "upstream_timeout", "Speech took longer than " + juce::String (timeLimitMsToUse / 1000) + " seconds and was stopped.");
    if (outcome.status == Status::notStarted)
    {
        Logger::warning ("KavroBackend: " + outcome.error);
        return fail (job, "not_configured", "espeak-ng could not be started; install it (apt-get install espeak-ng).");
    }
    if (! outcome.succeeded())
        return fail (job, "upstream_error", "espeak-ng failed: " + outcome.error);
    if (! correctStreamedWavSizes (outcome.output))
        return fail (job, "upstream_error", "espeak-ng wrote no WAV audio.");

    job.emit ("result", makeObject ({ { "output", makeObject ({ { "audio_b64", juce::Base64::toBase64 (outcome.output.getData(),
                                                                                                       outcome.output.getSize()) } }) } }));
    job.emit ("done", makeObject ({}));
    return "done";
}
} // namespace kavrodaw::backend
