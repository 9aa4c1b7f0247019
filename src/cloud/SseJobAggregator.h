#pragma once

#include "cloud/SseConsumer.h"

#include <functional>

namespace kavrodaw::cloud
{
/** The events of one backend job, whatever its result type: "progress" (its
    stage goes to onProgress), "result" (its "output" goes to storeOutput),
    "done" and "error"; the consumer is stopped after "done" and "error".
    Event names are compared exactly; other events go to handleOtherEvent.
*/
class SseJobEvents
{
public:
    /** Largest event data parsed as JSON. */
    static constexpr juce::int64 maxEventJsonBytes = (juce::int64) SseConsumer::defaultMaxLineBytes;

    SseJobEvents() = default;
    SseJobEvents (juce::String requestIdToUse, juce::String logPrefixToUse, SseConsumer* consumerToStop = nullptr);
    virtual ~SseJobEvents() = default;

    /** The consumer's handler. */
    void operator() (const juce::String& eventName, juce::String data);

    void handleProgress (const juce::String& data);
    /** The text is let go of once parsed, before the output is stored. */
    void handleResult (juce::String data);
    void handleDone (const juce::String& data);
    void handleError (const juce::String& data);

    /** True when an "error" event left a code or a message. */
    bool hasError() const { return errorCode.isNotEmpty() || errorMessage.isNotEmpty(); }

    /** Event data as JSON, or void when it is not JSON (or too large or deep). */
    static juce::var parseEventJson (const juce::String& data);

    /** The same, for an event this parser may let go of: string values of at least
        largeStringBytes (a stem, a model in base64) are taken out of the text before
        it is parsed, so the event is held at most twice over instead of three times. */
    static juce::var parseEventJson (juce::String&& data, size_t largeStringBytes);

    static constexpr size_t largeStringBytes = (size_t) 1024 * 1024;

    bool gotResult = false;
    bool gotDone = false;
    juce::String errorCode;
    juce::String errorMessage;
    juce::String requestId;
    juce::String logPrefix;
    std::function<void (const juce::String& stage)> onProgress;
    SseConsumer* consumer = nullptr;

protected:
    /** Given the "output" member of the "result" event (void when missing). */
    virtual void storeOutput (const juce::var& output) { juce::ignoreUnused (output); }

    /** Given every event other than the four above. */
    virtual void handleOtherEvent (const juce::String& eventName, const juce::String& data)
    {
        juce::ignoreUnused (eventName, data);
    }
};

/** The events of one job whose "output" becomes a T through parseOutput. */
template <typename T>
class SseJobAggregator final : public SseJobEvents
{
public:
    using SseJobEvents::SseJobEvents;

    T result {};
    std::function<T (const juce::var&)> parseOutput;

private:
    void storeOutput (const juce::var& output) override
    {
        if (parseOutput)
            result = parseOutput (output);
    }
};
} // namespace kavrodaw::cloud
