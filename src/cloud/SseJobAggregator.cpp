#include "cloud/SseJobAggregator.h"

#include "app/Logger.h"
#include "app/OutsideText.h"

namespace kavrodaw::cloud
{
SseJobEvents::SseJobEvents (juce::String requestIdToUse, juce::String logPrefixToUse, SseConsumer* consumerToStop)
    : requestId (std::move (requestIdToUse)), logPrefix (std::move (logPrefixToUse)), consumer (consumerToStop)
{
}

juce::var SseJobEvents::parseEventJson (const juce::String& data)
{
    juce::var parsed;
    if (OutsideText::parseJson (data, OutsideText::JsonType::any, parsed, maxEventJsonBytes).failed())
        return {};
    return parsed;
}

void SseJobEvents::operator() (const juce::String& eventName, const juce::String& data)
{
    if (eventName == "progress")
        handleProgress (data);
    else if (eventName == "result")
        handleResult (data);
    else if (eventName == "done")
        handleDone (data);
    else if (eventName == "error")
        handleError (data);
    else
        handleOtherEvent (eventName, data);
}

void SseJobEvents::handleProgress (const juce::String& data)
{
    const auto stage = parseEventJson (data)["stage"].toString();
    if (stage.isNotEmpty() && onProgress)
        onProgress (stage);
}

void SseJobEvents::handleResult (const juce::String& data)
{
    storeOutput (parseEventJson (data)["output"]);
    gotResult = true;
}

void SseJobEvents::handleDone (const juce::String&)
{
    Logger::info (logPrefix + " done request_id=" + requestId);
    gotDone = true;
    if (consumer != nullptr)
        consumer->cancel();
}

void SseJobEvents::handleError (const juce::String& data)
{
    const auto parsed = parseEventJson (data);
    errorCode = parsed["code"].toString();
    errorMessage = parsed["error"].toString();
    Logger::warning (logPrefix + " error request_id=" + requestId + " code=" + errorCode + " message=" + errorMessage);
    if (consumer != nullptr)
        consumer->cancel();
}
} // namespace kavrodaw::cloud
