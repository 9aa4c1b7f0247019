#include "game/TutorialAnalyzer.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendRequests.h"
#include "cloud/SseConsumer.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::game
{
namespace
{
    /** The job's side: posts that arrive after a cancel are dropped on the message thread too. */
    struct Delivery
    {
        CancelFlag flag;
        TutorialAnalyzer::Completion onComplete;
        TutorialAnalyzer::FramesCallback onFrames;

        void complete (bool success, TutorialAnalysis analysis, juce::String message) const
        {
            if (flag->load())
                return;
            juce::MessageManager::callAsync ([flag = flag, callback = onComplete, success,
                                              analysis = std::move (analysis), message = std::move (message)]
            {
                if (! flag->load() && callback)
                    callback (success, analysis, message);
            });
        }

        void frames (TutorialAnalyzer::Frames batch) const
        {
            if (flag->load() || ! onFrames || batch.empty())
                return;
            juce::MessageManager::callAsync ([flag = flag, callback = onFrames, batch = std::move (batch)]
            {
                if (! flag->load())
                    callback (batch);
            });
        }
    };

    juce::var parseData (const juce::String& data)
    {
        juce::var value;
        if (OutsideText::parseJson (data, OutsideText::JsonType::any, value, maxTutorialJsonBytes).failed())
            return {};
        return value;
    }

    void runJob (const juce::String& url, const juce::String& body, const juce::String& requestId,
                 const Delivery& delivery, cloud::RequestCanceller& canceller)
    {
        // The header may refresh the token, a blocking request: here, never on the message thread.
        const auto authHeader = cloud::BackendAuthClient::getInstance().getAuthHeader();
        if (delivery.flag->load())
            return;

        int status = 0;
        auto stream = cloud::openBackendStream (url, body, authHeader, requestId, TutorialAnalyzer::connectionTimeoutMs,
                                                status, &canceller);
        if (delivery.flag->load())
            return;
        if (stream == nullptr)
        {
            delivery.complete (false, {}, "Could not reach tutorial analysis backend.");
            return;
        }

        if (status >= 400)
        {
            juce::MemoryBlock bytes;
            stream->readRemaining (bytes, TutorialAnalyzer::maxErrorBodyBytes);
            juce::var document;
            juce::String message = "Tutorial analysis failed (HTTP " + juce::String (status) + ")";
            if (OutsideText::parseJsonBytes (bytes.getData(), bytes.getSize(), OutsideText::JsonType::object, document,
                                             (juce::int64) TutorialAnalyzer::maxErrorBodyBytes).wasOk())
            {
                const auto& given = document["message"];
                if (! given.isVoid() && given.toString().isNotEmpty())
                    message = given.toString();
            }
            Logger::warning ("TutorialAnalyzer: " + requestId + " HTTP " + juce::String (status) + " -- " + message);
            delivery.complete (false, {}, message);
            return;
        }

        cloud::SseConsumer consumer (stream.get());
        consumer.setMaxLineBytes ((size_t) maxTutorialJsonBytes);
        bool gotResult = false;
        juce::String errorCode, errorMessage;

        consumer.consume (*stream, [&] (const juce::String& event, juce::String data)
        {
            if (delivery.flag->load())
            {
                consumer.cancel();
                return;
            }
            if (event == "progress")
            {
                (void) parseData (data)["stage"];
            }
            else if (event == "result")
            {
                auto analysis = parseTutorialAnalysisFromVar (parseData (data));
                data = {};
                gotResult = true;
                Logger::info ("TutorialAnalyzer: analysis received " + requestId + " valid="
                              + (analysis.isValid() ? "true" : "false") + " phases=" + juce::String ((int) analysis.phases.size()));
                if (analysis.isValid())
                    delivery.complete (true, std::move (analysis), {});
                else
                {
                    auto message = "Validation error: " + analysis.validationError;
                    delivery.complete (false, std::move (analysis), std::move (message));
                }
            }
            else if (event == "result_update")
            {
                const auto update = parseData (data);
                TutorialAnalyzer::Frames batch;
                auto framesValue = update["frames"];
                if (auto* frames = framesValue.getDynamicObject())
                    for (const auto& property : frames->getProperties())
                        batch[property.name.toString()] = property.value.toString();
                Logger::info ("TutorialAnalyzer: frames received " + requestId + " count=" + juce::String ((int) batch.size()));
                delivery.frames (std::move (batch));
            }
            else if (event == "done")
            {
                Logger::info ("TutorialAnalyzer: done request_id=" + requestId);
                consumer.cancel();
            }
            else if (event == "error")
            {
                const auto error = parseData (data);
                errorCode = error["code"].toString();
                errorMessage = error["error"].toString();
                Logger::warning ("TutorialAnalyzer: error request_id=" + requestId + " code=" + errorCode
                                 + " msg=" + errorMessage);
                consumer.cancel();
            }
        });

        if (gotResult || delivery.flag->load())
            return;
        // An error event counts by its code or, without one, by its message.
        if (errorCode.isNotEmpty() || errorMessage.isNotEmpty())
            delivery.complete (false, {}, errorMessage.isNotEmpty() ? errorMessage : juce::String ("Tutorial analysis failed."));
        else
            delivery.complete (false, {}, "Tutorial analysis stream ended unexpectedly.");
    }
} // namespace

juce::String TutorialAnalyzer::buildBody (const juce::String& videoUrl)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("youtube_url", videoUrl);
    return JsonWriter::toString (juce::var (object));
}

void TutorialAnalyzer::cancelAll()
{
    jobs.cancelAll();
}

void TutorialAnalyzer::analyze (const juce::String& videoUrl, Completion onComplete, FramesCallback onFrames)
{
    Delivery delivery { jobs.currentFlag(), std::move (onComplete), std::move (onFrames) };

    if (! cloud::BackendAuthClient::getInstance().isSignedIn())
    {
        delivery.complete (false, {}, "Sign in to use Tutorial Mode analysis.");
        return;
    }

    const auto requestId = cloud::makeRequestId();
    const auto body = buildBody (videoUrl);
    const auto url = cloud::BackendAuthClient::getBaseUrl() + path;
    Logger::info ("TutorialAnalyzer: starting SSE stream " + requestId + " url=" + videoUrl);

    if (! jobs.start ([url, body, requestId, delivery] (cloud::RequestCanceller& canceller)
                         { runJob (url, body, requestId, delivery, canceller); }))
        delivery.complete (false, {}, "Could not reach tutorial analysis backend.");
}
} // namespace kavrodaw::game
