#include "transcription/BackendTranscriptionProvider.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendFeature.h"
#include "cloud/BackendJob.h"

#include <cmath>

namespace kavrodaw::transcription
{
namespace
{
const char* const keyNames[] { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };

float finiteOr (const juce::var& v, float fallback)
{
    const auto d = (double) v;
    return std::isfinite (d) ? (float) d : fallback;
}
} // namespace

void BackendTranscriptionProvider::configure (const juce::String&, const juce::String&, int newTimeoutMs)
{
    timeoutMs = newTimeoutMs > 0 ? newTimeoutMs : 300000;
}

bool BackendTranscriptionProvider::isConfigured() const
{
    return cloud::BackendAuthClient::getInstance().isSignedIn();
}

ProviderCapabilities BackendTranscriptionProvider::getCapabilities() const
{
    ProviderCapabilities c;
    c.type = CloudProviderType::Backend;
    c.name = "Backend";
    c.monophonicAccuracy = 0.92f;
    c.polyphonicAccuracy = 0.9f;
    c.percussiveAccuracy = 0.88f;
    c.monophonicBonus = 0.85f;
    c.averageLatencyMs = 5000.0f;
    c.supportsTimingRefinement = true;
    c.supportsHarmonyRefinement = true;
    return c;
}

juce::String BackendTranscriptionProvider::instrumentTypeToHint (InstrumentType type)
{
    switch (type)
    {
        case InstrumentType::Monophonic: return "monophonic";
        case InstrumentType::Polyphonic: return "polyphonic";
        case InstrumentType::Percussive: return "drums";
        case InstrumentType::Unknown:
        default: return "unknown";
    }
}

juce::String BackendTranscriptionProvider::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return cloud::formatUserFacingError (cloud::BackendFeature::Transcription, code, message);
}

juce::String BackendTranscriptionProvider::buildRequestJson (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                             const TranscriptionRequest& request) const
{
    static const char* const stemHints[] { "vocal", "drums", "bass", "unknown", "guitar", "piano" };
    juce::String hint;
    if (request.stemType >= 0 && request.stemType <= 5)
        hint = stemHints[request.stemType];
    else if (request.stemType == 6)
        hint = instrumentTypeToHint (request.instrumentType);
    else
        hint = "unknown";

    auto* body = new juce::DynamicObject();
    body->setProperty ("audio_b64", encodeAudioToBase64Wav (audio, sampleRate));
    body->setProperty ("instrument_hint", hint);
    body->setProperty ("bpm", sanitiseBpm (request.bpm));
    body->setProperty ("mode", request.mode == TranscriptionMode::Studio ? "studio" : "quick");
    body->setProperty ("model", "auto");
    if (request.keyRoot >= 0)
        body->setProperty ("key", juce::String (keyNames[request.keyRoot % 12]) + (request.keyIsMinor ? " minor" : " major"));
    return JsonWriter::toString (juce::var (body), false, 15);
}

TranscriptionResult BackendTranscriptionProvider::makeError (const juce::String& text)
{
    TranscriptionResult r;
    r.errorMessage = text;
    r.provider = "Backend";
    r.providerType = CloudProviderType::Backend;
    return r;
}

TranscriptionResult BackendTranscriptionProvider::parseWorkerOutput (const juce::var& output)
{
    TranscriptionResult r;
    r.provider = "Backend";
    r.providerType = CloudProviderType::Backend;
    if (output.isVoid() || output.isUndefined())
    {
        r.errorMessage = "Empty result from backend";
        return r;
    }
    if (output.hasProperty ("error"))
    {
        r.errorMessage = output["error"].toString();
        return r;
    }

    int read = 0;
    if (const auto* notes = output["notes"].getArray())
    {
        for (const auto& item : *notes)
        {
            if (! item.isObject())
                continue;
            ++read;
            if ((int) r.notes.size() >= maxNotes)
                continue;
            const auto pitch = (double) item["pitch"];
            const auto start = (double) item["start"];
            const auto end = (double) item["end"];
            if (! std::isfinite (pitch) || pitch < 0.0 || pitch > 127.0 || ! std::isfinite (start) || ! std::isfinite (end)
                || start < 0.0 || ! (end > start) || ! std::isfinite ((float) start) || ! std::isfinite ((float) end)
                || ! ((float) end > (float) start))
                continue;
            float velocity = finiteOr (item["velocity"], 0.8f);
            if (velocity > 1.0f)
                velocity /= 127.0f;
            if (velocity < 0.05f)
                velocity = 0.8f;
            const float confidence = item.hasProperty ("confidence") ? finiteOr (item["confidence"], 0.85f) : 0.85f;
            r.notes.push_back ({ (int) pitch, (float) start, (float) end, juce::jlimit (0.0f, 1.0f, velocity),
                                 juce::jlimit (0.0f, 1.0f, confidence) });
        }
    }

    if (output.hasProperty ("model_used"))
        r.provider = "Backend/" + output["model_used"].toString();
    if (output.hasProperty ("detected_key"))
    {
        const auto key = output["detected_key"];
        int root = -1;
        if (key.isString())
        {
            const auto text = key.toString().trim();
            for (int i = 0; i < 12; ++i)
                if (text.equalsIgnoreCase (keyNames[i]))
                    root = i;
        }
        else
        {
            const auto number = (double) key;
            root = std::isfinite (number) && number >= 0.0 && number <= 11.0 && number == std::floor (number) ? (int) number : -1;
        }
        r.detectedKey = root;
        r.isMinor = root >= 0 && (bool) output["is_minor"];
    }
    if (output.hasProperty ("passes"))
    {
        const auto passes = (double) output["passes"];
        r.passes = std::isfinite (passes) ? juce::jlimit (0, 4, (int) passes) : 0;
    }
    else
    {
        r.passes = read > 0 ? 1 : 0;
    }
    r.success = output.hasProperty ("notes");
    return r;
}

void BackendTranscriptionProvider::setLastStage (const juce::String& stage)
{
    std::lock_guard<std::mutex> g (lock);
    lastStage = stage;
}

juce::String BackendTranscriptionProvider::getLastStage() const
{
    std::lock_guard<std::mutex> g (lock);
    return lastStage;
}

void BackendTranscriptionProvider::cancel()
{
    cancelled = true;
    std::lock_guard<std::mutex> g (lock);
    if (activeControl != nullptr)
        activeControl->cancel();
}

TranscriptionResult BackendTranscriptionProvider::transcribe (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                              const TranscriptionRequest& request)
{
    cancelled = false;
    setLastStage ({});

    cloud::BackendJobSpec spec;
    spec.clientName = "Backend transcription";
    spec.path = jobPath;
    spec.feature = cloud::BackendFeature::Transcription;
    spec.timeoutMs = timeoutMs.load();
    spec.signInText = "Sign in to use cloud transcription";
    spec.unreachableText = "Could not reach backend transcription service.";
    spec.streamEndedText = "Stream ended unexpectedly";
    spec.jsonBody = buildRequestJson (audio, sampleRate, request);

    cloud::SseJobAggregator<TranscriptionResult> events;
    events.parseOutput = [] (const juce::var& output) { return parseWorkerOutput (output); };
    events.onProgress = [this] (const juce::String& stage)
    {
        if (stage.isNotEmpty())
            setLastStage (stage);
    };

    cloud::BackendJobControl control;
    {
        std::lock_guard<std::mutex> g (lock);
        activeControl = &control;
    }
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = cloud::runBackendJob (spec, events, &control);
    const auto end = juce::Time::getMillisecondCounterHiRes();
    {
        std::lock_guard<std::mutex> g (lock);
        activeControl = nullptr;
    }

    using Status = cloud::BackendJobOutcome::Status;
    if (cancelled || outcome.status == Status::cancelled)
        return makeError ("Cancelled");
    if (! outcome.succeeded())
        return makeError (outcome.userMessage);

    auto result = events.result;
    result.providerType = CloudProviderType::Backend;
    if (result.provider.isEmpty())
        result.provider = "Backend";
    result.durationSeconds = sampleRate > 0.0 ? (float) ((double) audio.getNumSamples() / sampleRate) : 0.0f;
    result.processingTimeSeconds = (float) ((end - start) / 1000.0);
    if (result.success)
        recordLatency ((float) (end - start));
    return result;
}
} // namespace kavrodaw::transcription
