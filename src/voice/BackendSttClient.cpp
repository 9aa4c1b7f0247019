#include "voice/BackendSttClient.h"

#include "cloud/BackendFeature.h"

#include <string>

namespace kavrodaw::voice
{
namespace
{
    BackendSttClient::Result sttFailure (const juce::String& error)
    {
        BackendSttClient::Result result;
        result.error = error;
        return result;
    }

    /** The transcript as the user's words: line breaks and tabs become spaces, other
        control characters go, and so do short bracketed markers a recogniser writes
        instead of words ("[BLANK_AUDIO]", "<|nospeech|>"). Only the first part of a very
        long text is looked at: more than the cap never survives anyway. */
    juce::String cleanTranscript (const juce::String& text)
    {
        constexpr int maxTagChars = 64;
        constexpr size_t maxReadChars = (size_t) BackendSttClient::maxTranscriptChars * 16;

        std::u32string chars;
        for (auto p = text.getCharPointer(); ! p.isEmpty() && chars.size() < maxReadChars;)
        {
            const auto ch = p.getAndAdvance();
            if (ch == '\n' || ch == '\r' || ch == '\t')
                chars.push_back (' ');
            else if (ch >= 0x20 && ! (ch >= 0x7f && ch <= 0x9f))
                chars.push_back ((char32_t) ch);
        }

        std::u32string kept;
        for (size_t i = 0; i < chars.size(); ++i)
        {
            const auto ch = chars[i];
            const char32_t close = ch == '[' ? U']' : (ch == '<' ? U'>' : 0);
            if (close != 0)
            {
                const auto end = chars.find (close, i + 1);
                if (end != std::u32string::npos && end - i <= (size_t) maxTagChars)
                {
                    i = end;
                    continue;
                }
            }
            kept.push_back (ch);
        }
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (kept.c_str())));
    }
} // namespace

BackendSttClient::BackendSttClient() = default;

BackendSttClient::~BackendSttClient()
{
    worker.cancel();
}

void BackendSttClient::cancel()
{
    worker.cancel();
}

juce::String BackendSttClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return cloud::formatUserFacingError (cloud::BackendFeature::SpeechRecognition, code, message);
}

BackendSttClient::Result BackendSttClient::parseWorkerOutput (const juce::var& output)
{
    if (output.isVoid() || output.isUndefined())
        return sttFailure ("Empty result from backend STT");
    if (output.hasProperty ("error"))
        return sttFailure (output["error"].toString());

    auto text = cleanTranscript (output["text"].toString()).trim();
    if (text.length() > maxTranscriptChars)
        text = text.substring (0, maxTranscriptChars).trimEnd();
    if (text.isEmpty())
        return sttFailure (noTextError);

    Result result;
    result.success = true;
    result.text = text;
    return result;
}

juce::MemoryBlock BackendSttClient::encodeWav (const float* samples, int numSamples, int sampleRate)
{
    const auto n = (juce::uint32) juce::jmax (0, numSamples);
    juce::MemoryBlock wav ((size_t) 44 + 2 * (size_t) n, false);
    auto* bytes = static_cast<juce::uint8*> (wav.getData());
    const auto put32 = [bytes] (size_t at, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + (size_t) i] = (juce::uint8) (v >> (8 * i));
    };
    const auto put16 = [bytes] (size_t at, juce::uint16 v)
    {
        bytes[at] = (juce::uint8) v;
        bytes[at + 1] = (juce::uint8) (v >> 8);
    };
    std::memcpy (bytes, "RIFF", 4);
    put32 (4, 36 + 2 * n);
    std::memcpy (bytes + 8, "WAVEfmt ", 8);
    put32 (16, 16);
    put16 (20, 1);
    put16 (22, 1);
    put32 (24, (juce::uint32) sampleRate);
    put32 (28, (juce::uint32) sampleRate * 2);
    put16 (32, 2);
    put16 (34, 16);
    std::memcpy (bytes + 36, "data", 4);
    put32 (40, 2 * n);

    auto* out = bytes + 44;
    for (juce::uint32 i = 0; i < n; ++i)
    {
        const float s = samples[i];
        // NaN lands on 0 through the clamp.
        const float clamped = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : (s == s ? s : 0.0f));
        const auto value = (juce::int16) (clamped * 32767.0f);
        out[2 * i] = (juce::uint8) ((juce::uint16) value & 0xff);
        out[2 * i + 1] = (juce::uint8) ((juce::uint16) value >> 8);
    }
    return wav;
}

juce::String BackendSttClient::buildRequestBody (const float* samples, int numSamples, int sampleRate)
{
    const auto wav = encodeWav (samples, numSamples, sampleRate);
    // Base64 needs no escaping in JSON.
    return "{\"audio_b64\": \"" + juce::Base64::toBase64 (wav.getData(), wav.getSize()) + "\", \"language\": \"en\"}";
}

void BackendSttClient::transcribe (const float* samples, int numSamples, int sampleRate,
                                   std::function<void (const Result&)> onComplete)
{
    cloud::BackendJobSpec spec;
    spec.clientName = "Backend STT";
    spec.path = jobPath;
    spec.feature = cloud::BackendFeature::SpeechRecognition;
    spec.timeoutMs = requestTimeoutMs.load();
    spec.unreachableText = "Could not reach backend speech recognition.";
    spec.jsonBody = buildRequestBody (samples, juce::jmax (0, numSamples), sampleRate);

    worker.start ([spec = std::move (spec), alive = std::weak_ptr<int> (aliveToken), onComplete = std::move (onComplete)]
                  (cloud::BackendJobControl& control)
    {
        cloud::SseJobAggregator<Result> events;
        events.parseOutput = parseWorkerOutput;
        const auto outcome = cloud::runBackendJob (spec, events, &control);
        auto result = outcome.succeeded() ? events.result : sttFailure (outcome.userMessage);
        VoiceRequestWorker::post<Result> (alive, onComplete, std::move (result));
    });
}
} // namespace kavrodaw::voice
