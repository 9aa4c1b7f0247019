#include "cloud/LoopPlanClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendFeature.h"
#include "cloud/BackendRequests.h"

namespace kavrodaw::cloud
{
namespace
{
    LoopPlanResult planFailure (const juce::String& code, const juce::String& message)
    {
        LoopPlanResult result;
        result.errorCode = code;
        result.userMessage = message;
        return result;
    }
} // namespace

juce::String LoopPlanClient::buildRequestJson (const juce::String& prompt)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("prompt", prompt);
    return JsonWriter::toString (juce::var (body), true, 15);
}

juce::String LoopPlanClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    if (code == "invalid_llm_response")
        return "The AI returned an unexpected response. Try a more specific prompt.";
    if (code == "invalid_loop_plan")
        return "The AI returned an invalid arrangement plan. Try a more specific prompt.";
    if (code == "key_mismatch")
        return "AI returned inconsistent key information -- please retry.";
    if (code == "invalid_bars")
        return "The AI returned an unsupported bar count. Try asking for 8 or 16 bars.";
    return kavrodaw::cloud::formatUserFacingError (kavrodaw::cloud::BackendFeature::MidiArrangement, code, message);
}

LoopPlanResult LoopPlanClient::submit (const juce::String& prompt, int timeoutMs)
{
    using namespace kavrodaw::cloud;

    const auto authHeader = BackendAuthClient::getInstance().getAuthHeader();
    if (authHeader.isEmpty())
        return planFailure ("auth_missing", "Sign in to use AI MIDI arrangement.");

    const auto requestId = makeRequestId();
    const auto url = BackendAuthClient::getBaseUrl() + "/inference/llm/midi_enhance";
    Logger::info ("LoopPlanClient request " + requestId + " endpoint=" + url);

    int status = 0;
    const auto body = submitJsonOneShot (url, buildRequestJson (prompt), authHeader, requestId, timeoutMs, status);
    if (body.isEmpty() && status == 0)
    {
        Logger::warning ("LoopPlanClient connect failed: " + url);
        return planFailure ("backend_unavailable", formatUserFacingError ("backend_unavailable", {}));
    }

    juce::var envelope;
    (void) OutsideText::parseJson (body, OutsideText::JsonType::any, envelope, (juce::int64) maxOneShotReplyBytes);

    if (status >= 400)
    {
        Logger::warning ("LoopPlanClient HTTP " + juce::String (status) + " request_id=" + requestId
                         + " body=" + body.substring (0, 256));
        const auto code = envelope["code"].toString();
        const auto message = envelope.hasProperty ("message") ? envelope["message"].toString()
                                                              : "HTTP " + juce::String (status);
        return planFailure (code, formatUserFacingError (code, message));
    }

    const auto data = envelope["data"];
    if (data.isVoid() || data.isUndefined())
    {
        Logger::warning ("LoopPlanClient: envelope missing data field request_id=" + requestId);
        return planFailure ("invalid_response", formatUserFacingError ("invalid_response", "missing data field"));
    }

    LoopPlanResult result;
    result.success = true;
    result.planJson = JsonWriter::toString (data, true, 15);
    Logger::info ("LoopPlanClient success request_id=" + requestId + " plan_len=" + juce::String (result.planJson.length()));
    return result;
}
} // namespace kavrodaw::cloud
