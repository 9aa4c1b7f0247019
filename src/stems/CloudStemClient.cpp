#include "stems/CloudStemClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendFeature.h"
#include "cloud/BackendJob.h"
#include "cloud/InferenceGatewayClient.h"

#include <array>

namespace kavrodaw::stems
{
namespace
{
    /** A reply naming more stems than this is refused: no model gives more than a handful. */
    constexpr int maxStemsInReply = 32;

    CloudStemResult failure (const juce::String& text)
    {
        CloudStemResult r;
        r.errorMessage = text;
        return r;
    }

    CloudStemResult parseOutput (const juce::var& output, bool readLatency, CloudStemResult r)
    {
        if (output.isVoid() || output.isUndefined())
        {
            r.errorMessage = "Empty response from stem separation worker";
            return r;
        }
        if (auto* object = output.getDynamicObject(); object != nullptr && object->hasProperty ("error"))
        {
            r.errorMessage = output["error"].toString();
            return r;
        }

        const auto stems = output["stems"];
        auto* members = stems.getDynamicObject();
        if (members == nullptr || stems.isArray())
        {
            r.errorMessage = "Response missing 'stems' object";
            return r;
        }
        if (members->getProperties().size() > maxStemsInReply)
        {
            r.errorMessage = "Response names too many stems (" + juce::String (members->getProperties().size()) + ")";
            return r;
        }

        for (const auto& member : members->getProperties())
        {
            const auto name = member.name.toString();
            const auto text = member.value.toString();
            if (text.isEmpty())
            {
                r.errorMessage = "Empty base64 data for stem: " + name;
                return r;
            }
            juce::MemoryBlock bytes;
            if (! detail::decodeBase64Strict (text, bytes))
            {
                r.errorMessage = "Invalid base64 data for stem: " + name;
                return r;
            }
            r.stems[name] = std::move (bytes);
        }

        if (r.stems.empty())
        {
            r.errorMessage = "No stems found in response";
            return r;
        }
        r.modelUsed = output["model_used"].toString();
        r.sampleRate = (int) output["sample_rate"];
        if (readLatency)
            r.latencyMs = (int) output["latency_ms"];
        r.success = true;
        return r;
    }
} // namespace

namespace detail
{
    bool decodeBase64Strict (const juce::String& text, juce::MemoryBlock& out)
    {
        static const auto table = []
        {
            std::array<int8_t, 256> t {};
            t.fill (-1);
            const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i)
                t[(unsigned char) alphabet[i]] = (int8_t) i;
            return t;
        }();

        const auto* src = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
        const size_t length = text.getNumBytesAsUTF8();
        if (length == 0 || length % 4 != 0)
            return false;

        size_t padding = 0;
        if (src[length - 1] == '=')
            padding = src[length - 2] == '=' ? 2 : 1;

        out.setSize (length / 4 * 3 - padding, false);
        auto* dst = static_cast<unsigned char*> (out.getData());
        size_t o = 0;
        for (size_t i = 0; i < length; i += 4)
        {
            const bool last = i + 4 == length;
            int v[4];
            for (size_t k = 0; k < 4; ++k)
            {
                const auto c = src[i + k];
                if (c == '=')
                {
                    // Padding only at the end of the last group, never among its first two characters.
                    if (! last || k < 2 || (k == 2 && src[i + 3] != '='))
                        return false;
                    v[k] = 0;
                    continue;
                }
                v[k] = table[c];
                if (v[k] < 0)
                    return false;
            }
            const auto triple = ((uint32_t) v[0] << 18) | ((uint32_t) v[1] << 12) | ((uint32_t) v[2] << 6) | (uint32_t) v[3];
            const size_t n = last ? 3 - padding : 3;
            if (n >= 1) dst[o++] = (unsigned char) (triple >> 16);
            if (n >= 2) dst[o++] = (unsigned char) (triple >> 8);
            if (n >= 3) dst[o++] = (unsigned char) triple;
        }
        return o == out.getSize();
    }
} // namespace detail

//==============================================================================
CloudStemClient::CloudStemClient (cloud::InferenceGatewayClient& g) : gateway (g) {}

juce::String CloudStemClient::readAndEncodeFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return {};
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

juce::var CloudStemClient::buildRequestJson (const CloudStemRequest& request, const juce::String& audioBase64)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("audio_b64", audioBase64);
    body->setProperty ("model", request.model);
    body->setProperty ("stems", request.numStems);
    body->setProperty ("sample_rate", request.sampleRate);
    return juce::var (body);
}

CloudStemResult CloudStemClient::parseResponse (const cloud::InferenceResult& result)
{
    CloudStemResult r;
    r.latencyMs = result.elapsedMs;
    if (! result.success)
    {
        r.errorMessage = result.error.isNotEmpty() ? result.error : juce::String ("Stem separation request failed");
        return r;
    }
    return parseOutput (result.output, false, std::move (r));
}

CloudStemResult CloudStemClient::separate (const CloudStemRequest& request)
{
    if (! request.audioFile.existsAsFile())
        return failure ("Source file does not exist: " + request.audioFile.getFullPathName());

    const auto encoded = readAndEncodeFile (request.audioFile);
    if (encoded.isEmpty())
        return failure ("Failed to read or encode source file");

    const auto body = buildRequestJson (request, encoded);
    Logger::info ("CloudStemClient: invoking stemsplit model=" + request.model + " stems=" + juce::String (request.numStems));
    return parseResponse (gateway.invoke ("stemsplit", body, timeoutMs));
}

void CloudStemClient::cancel()
{
    gateway.cancel();
}

//==============================================================================
juce::String BackendStemClient::buildRequestJson (const CloudStemRequest& request, const juce::String& audioBase64)
{
    return JsonWriter::toString (CloudStemClient::buildRequestJson (request, audioBase64));
}

CloudStemResult BackendStemClient::parseWorkerOutput (const juce::var& output)
{
    return parseOutput (output, true, {});
}

juce::String BackendStemClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return cloud::formatUserFacingError (cloud::BackendFeature::StemSeparation, code, message);
}

CloudStemResult BackendStemClient::separate (const CloudStemRequest& request, cloud::BackendJobControl* control)
{
    if (! request.audioFile.existsAsFile())
        return failure ("Source file does not exist: " + request.audioFile.getFullPathName());

    if (cloud::BackendAuthClient::getInstance().getAuthHeader().isEmpty())
        return failure (formatUserFacingError ("auth_missing", {}));

    const auto encoded = CloudStemClient::readAndEncodeFile (request.audioFile);
    if (encoded.isEmpty())
        return failure ("Failed to read or encode source file");

    cloud::BackendJobSpec spec;
    spec.clientName = "Backend Stem";
    spec.path = jobPath;
    spec.feature = cloud::BackendFeature::StemSeparation;
    spec.timeoutMs = timeoutMs;
    spec.unreachableText = "Could not reach backend stem separation.";
    spec.jsonBody = buildRequestJson (request, encoded);
    Logger::info ("Backend Stem request endpoint=" + cloud::BackendAuthClient::getBaseUrl() + jobPath + " model=" + request.model);

    cloud::SseJobAggregator<CloudStemResult> events;
    events.parseOutput = [] (const juce::var& output) { return parseWorkerOutput (output); };

    const auto outcome = cloud::runBackendJob (spec, events, control);
    if (! outcome.succeeded())
        return failure (outcome.userMessage);
    return std::move (events.result);
}
} // namespace kavrodaw::stems
