#include "cloud/LLMClient.h"

#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendRequests.h"
#include "cloud/BackgroundWorkers.h"
#include "cloud/ServiceAddresses.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace kavrodaw::cloud
{
namespace
{
    LLMClient::RequestHook gPerformHook;
    std::atomic<int> gTimeoutOverrideMs { 0 };

    int requestTimeout()
    {
        const int overrideMs = gTimeoutOverrideMs.load();
        return overrideMs > 0 ? overrideMs : LLMClient::requestTimeoutMs;
    }

    // Sign-in lives on the welcome window, which Kavro shows at start while no account is linked.
    const char* const signInAsyncText = "AI Assistant requires sign-in. Restart Kavro and choose \"Continue with account\" "
                                        "on its welcome window to connect your Kavro account.";
    const char* const sessionExpiredText = "Session expired. Restart Kavro and choose \"Continue with account\" on its "
                                           "welcome window to sign in again.";
    const char* const invalidRequestText = "Invalid LLM request JSON.";
    const char* const cancelledText = "The request was cancelled because Kavro is closing.";

    LLMClient::Response llmFailure (const juce::String& text)
    {
        LLMClient::Response response;
        response.success = false;
        response.text = text;
        return response;
    }

    juce::String llmJson (const juce::var& value)
    {
        return JsonWriter::toString (value, true, 15);
    }

    cloud::HttpStream::Options postOptions (const juce::StringArray& headers, const juce::String& body,
                                            cloud::RequestCanceller* canceller)
    {
        cloud::HttpStream::Options options;
        options.method = "POST";
        options.headers = headers;
        options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        options.connectTimeoutMs = requestTimeout();
        options.idleTimeoutMs = requestTimeout();
        options.canceller = canceller;
        return options;
    }

    bool isArrayWithElements (const juce::var& value)
    {
        return value.isArray() && value.size() > 0;
    }
} // namespace

//==============================================================================
juce::var LLMClient::convertToolsForAnthropic (const juce::var& toolDefinitions)
{
    return ::kavrodaw::cloud::convertToolsForAnthropic (toolDefinitions);
}

juce::var LLMClient::convertToolsForOpenAI (const juce::var& toolDefinitions)
{
    return ::kavrodaw::cloud::convertToolsForOpenAI (toolDefinitions);
}

LLMClient::Response LLMClient::parseResponse (const juce::String& replyText)
{
    return parseLlmResponse (replyText);
}

juce::String LLMClient::systemPromptWithContext (const juce::String& systemPrompt, const juce::var& sessionContext)
{
    if (sessionContext.isVoid() || sessionContext.isUndefined())
        return systemPrompt;
    return systemPrompt + "\n\nSession context (JSON):\n" + llmJson (sessionContext);
}

void LLMClient::setRequestTimeoutForTesting (int timeoutMs)
{
    gTimeoutOverrideMs = juce::jmax (0, timeoutMs);
}

void LLMClient::setPerformRequestHook (RequestHook hook) { gPerformHook = std::move (hook); }
void LLMClient::clearPerformRequestHook()                { gPerformHook = nullptr; }
bool LLMClient::hasPerformRequestHook()                  { return static_cast<bool> (gPerformHook); }

//==============================================================================
std::pair<juce::String, juce::String> LLMClient::resolveProvider()
{
    if (BackendAuthClient::getInstance().isSignedIn())
        return { "backend", {} };

    const auto preferred = AppSettings::getPreferredAIProvider();
    auto openAiKey = AppSettings::getOpenAIApiKey();
    auto anthropicKey = AppSettings::getAnthropicApiKey();
    if (openAiKey.isEmpty())
        openAiKey = juce::SystemStats::getEnvironmentVariable ("OPENAI_API_KEY", {});
    if (anthropicKey.isEmpty())
        anthropicKey = juce::SystemStats::getEnvironmentVariable ("ANTHROPIC_API_KEY", {});

    if (preferred == "openai" && openAiKey.isNotEmpty())
        return { "openai", openAiKey };
    if (anthropicKey.isNotEmpty())
        return { "anthropic", anthropicKey };
    if (openAiKey.isNotEmpty())
        return { "openai", openAiKey };
    return {};
}

//==============================================================================
void LLMClient::sendCommand (const juce::String& userText, const juce::String& systemPrompt,
                             const juce::var& toolDefinitions, const juce::var& sessionContext, Callback callback) const
{
    auto* request = new juce::DynamicObject();
    request->setProperty ("user", userText);
    request->setProperty ("system", systemPrompt);
    request->setProperty ("functions", toolDefinitions);
    request->setProperty ("context", sessionContext);
    sendAsync (juce::var (request), std::move (callback));
}

void LLMClient::sendChat (const juce::Array<juce::var>& messages, const juce::String& systemPrompt,
                          const juce::var& toolDefinitions, const juce::var& sessionContext, Callback callback) const
{
    auto* request = new juce::DynamicObject();
    request->setProperty ("messages", juce::var (messages));
    request->setProperty ("system", systemPrompt);
    request->setProperty ("functions", toolDefinitions);
    request->setProperty ("context", sessionContext);
    sendAsync (juce::var (request), std::move (callback));
}

void LLMClient::sendAsync (juce::var request, Callback callback)
{
    jassert (callback != nullptr);
    auto provider = resolveProvider();

    if (gPerformHook)
    {
        const auto response = gPerformHook (llmJson (request));
        if (callback)
            callback (response);
        return;
    }

    auto deliver = [] (Callback cb, Response response)
    {
        juce::MessageManager::callAsync ([cb = std::move (cb), response = std::move (response)]
        {
            if (cb)
                cb (response);
        });
    };

    const bool started = cloud::BackgroundWorkers::getInstance().start (
        "kavrodaw.LLMRequest",
        [request, provider, callback, deliver] (cloud::RequestCanceller& canceller)
        {
            Response response;
            if (provider.first.isNotEmpty())
                response = performRequest (llmJson (request), provider.first, provider.second, &canceller);
            else
                response = llmFailure (signInAsyncText);
            deliver (callback, std::move (response));
        });

    if (! started)
        deliver (callback, llmFailure (cancelledText));
}

LLMClient::Response LLMClient::sendCommandSync (const juce::String& userText, const juce::String& systemPrompt) const
{
    auto* request = new juce::DynamicObject();
    request->setProperty ("user", userText);
    request->setProperty ("system", systemPrompt);
    const auto json = llmJson (juce::var (request));

    if (gPerformHook)
        return gPerformHook (json);

    const auto provider = resolveProvider();
    if (provider.first.isEmpty())
        return llmFailure ("AI Assistant requires sign-in.");
    return performRequest (json, provider.first, provider.second, nullptr);
}

//==============================================================================
LLMClient::Response LLMClient::performRequest (const juce::String& requestJson, const juce::String& provider,
                                               const juce::String& apiKey)
{
    return performRequest (requestJson, provider, apiKey, nullptr);
}

LLMClient::Response LLMClient::performRequest (const juce::String& requestJson, const juce::String& provider,
                                               const juce::String& apiKey, cloud::RequestCanceller* canceller)
{
    if (gPerformHook)
        return gPerformHook (requestJson);

    juce::var request;
    if (OutsideText::parseJson (requestJson, OutsideText::JsonType::object, request, (juce::int64) maxReplyBytes).failed())
        return llmFailure (invalidRequestText);

    if (provider == "backend")
        return performBackendRequest (request, canceller);

    const auto userText = request["user"].toString();
    const auto systemPrompt = systemPromptWithContext (request["system"].toString(), request["context"]);
    const auto functions = request["functions"];
    const auto messages = request["messages"];
    const auto model = AppSettings::resolveAIModelName (provider);

    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    juce::String url;
    juce::StringArray headers;

    if (provider == "openai")
    {
        url = cloud::serviceBaseUrl (cloud::OutsideService::openAI) + "/v1/chat/completions";
        headers = { "Authorization: Bearer " + apiKey, "Content-Type: application/json" };

        juce::Array<juce::var> openAiMessages;
        if (isArrayWithElements (messages))
        {
            openAiMessages = buildOpenAiMessagesFromAnthropicStyle (messages, systemPrompt);
        }
        else
        {
            auto* system = new juce::DynamicObject();
            system->setProperty ("role", "system");
            system->setProperty ("content", systemPrompt.isEmpty() ? juce::String ("You are a helpful DAW assistant.") : systemPrompt);
            auto* user = new juce::DynamicObject();
            user->setProperty ("role", "user");
            const auto trimmed = userText.trim();
            user->setProperty ("content", trimmed.isEmpty() ? juce::String (".") : trimmed);
            openAiMessages.add (juce::var (system));
            openAiMessages.add (juce::var (user));
        }
        sanitizeOpenAiMessagesForUserContent (openAiMessages);

        body->setProperty ("model", model);
        body->setProperty ("messages", openAiMessages);
        const auto tools = convertToolsForOpenAI (functions);
        if (isArrayWithElements (tools))
        {
            body->setProperty ("tools", tools);
            body->setProperty ("tool_choice", "auto");
        }
    }
    else
    {
        url = cloud::serviceBaseUrl (cloud::OutsideService::anthropic) + "/v1/messages";
        headers = { "x-api-key: " + apiKey, "anthropic-version: 2023-06-01", "Content-Type: application/json" };

        body->setProperty ("model", model);
        body->setProperty ("max_tokens", 4096);
        body->setProperty ("system", systemPrompt);

        juce::Array<juce::var> anthropicMessages;
        if (isArrayWithElements (messages))
        {
            for (const auto& message : *messages.getArray())
                anthropicMessages.add (message.clone());
        }
        else
        {
            auto* user = new juce::DynamicObject();
            user->setProperty ("role", "user");
            user->setProperty ("content", userText);
            anthropicMessages.add (juce::var (user));
        }
        auto& first = anthropicMessages.getReference (0);
        if (first["role"].toString() == "user" && first["content"].isString() && first["content"].toString().trim().isEmpty())
            if (auto* object = first.getDynamicObject())
                object->setProperty ("content", "Continue.");

        body->setProperty ("messages", anthropicMessages);
        const auto tools = convertToolsForAnthropic (functions);
        if (isArrayWithElements (tools))
            body->setProperty ("tools", tools);
    }

    const auto connectionFailure = llmFailure ("Failed to connect to " + provider + " API (" + url
                                            + "). Check your network connection.");
    if (! cloud::mayCarryKeyTo (url, "LLMClient"))
        return connectionFailure;

    const auto reply = cloud::fetch (url, postOptions (headers, llmJson (juce::var (body.get())), canceller), maxReplyBytes);
    if (canceller != nullptr && canceller->isCancelled())
        return llmFailure (cancelledText);
    if (! reply.connected || (! reply.complete && ! reply.tooLarge))
        return connectionFailure;

    juce::String text;
    const auto readable = reply.readBodyText (text);
    if (reply.status >= 200 && reply.status <= 299)
    {
        if (reply.tooLarge)
            return llmFailure ("LLM reply too large (over " + juce::String ((int) (maxReplyBytes / (1024 * 1024))) + " MB).");
        if (readable.failed())
            return llmFailure ("Invalid response from " + provider + " API: " + readable.getErrorMessage() + ".");
        return parseResponse (text);
    }
    return llmFailure ("LLM HTTP error " + juce::String (reply.status) + ": " + text);
}

//==============================================================================
LLMClient::Response LLMClient::performBackendRequest (const juce::var& request)
{
    return performBackendRequest (request, nullptr);
}

LLMClient::Response LLMClient::performBackendRequest (const juce::var& request, cloud::RequestCanceller* canceller)
{
    auto& account = BackendAuthClient::getInstance();
    const auto authHeader = account.getAuthHeader();
    if (authHeader.isEmpty())
        return llmFailure (sessionExpiredText);

    if (request.getDynamicObject() == nullptr)
        return llmFailure (invalidRequestText);

    auto* body = new juce::DynamicObject();
    body->setProperty ("max_tokens", 4096);
    body->setProperty ("system", systemPromptWithContext (request["system"].toString(), request["context"]));

    const auto messages = request["messages"];
    if (isArrayWithElements (messages))
    {
        body->setProperty ("messages", messages.clone());
    }
    else
    {
        auto* user = new juce::DynamicObject();
        user->setProperty ("role", "user");
        const auto userText = request["user"].toString();
        user->setProperty ("content", userText.isEmpty() ? juce::String ("Continue.") : userText);
        body->setProperty ("messages", juce::Array<juce::var> { juce::var (user) });
    }

    const auto tools = convertToolsForAnthropic (request["functions"]);
    if (isArrayWithElements (tools))
        body->setProperty ("tools", tools);

    const auto bodyJson = llmJson (juce::var (body));
    auto result = postToBackend (bodyJson, authHeader, canceller);

    if (result.unauthorized == 1)
    {
        Logger::info ("LLMClient: 401 received, refreshing token and retrying");
        if (account.refreshAccessTokenIfNeeded())
        {
            const auto freshHeader = account.getAuthHeader();
            if (freshHeader.isNotEmpty())
                result = postToBackend (bodyJson, freshHeader, canceller);
        }
    }

    if (! result.success)
        return llmFailure (result.text);

    const auto data = result.body["data"];
    if (data.isVoid() || data.isUndefined())
        return llmFailure ("Backend response missing data field.");
    return parseResponse (llmJson (data));
}

LLMClient::BackendPostResult LLMClient::postToBackend (const juce::String& bodyJson, const juce::String& authHeader)
{
    return postToBackend (bodyJson, authHeader, nullptr);
}

LLMClient::BackendPostResult LLMClient::postToBackend (const juce::String& bodyJson, const juce::String& authHeader,
                                                       cloud::RequestCanceller* canceller)
{
    BackendPostResult result;
    const auto requestId = cloud::makeRequestId();
    const auto url = BackendAuthClient::getBaseUrl() + "/inference/llm/chat";
    Logger::info ("LLMClient: POST /inference/llm/chat request_id=" + requestId);

    const auto headers = cloud::makeBackendHeaders (url, authHeader, requestId, {});
    const auto reply = cloud::fetch (url, postOptions (headers, bodyJson, canceller), maxReplyBytes);
    if (canceller != nullptr && canceller->isCancelled())
    {
        result.text = cancelledText;
        return result;
    }
    if (! reply.connected)
    {
        result.text = "Failed to connect to Kavro backend. Check your network connection.";
        return result;
    }

    if (reply.status == 401)
    {
        result.text = sessionExpiredText;
        result.unauthorized = 1;
        return result;
    }

    juce::var parsed;
    const auto read = reply.complete ? OutsideText::parseJsonBytes (reply.body.getData(), reply.body.getSize(), OutsideText::JsonType::object,
                                                                    parsed, (juce::int64) maxReplyBytes)
                                     : juce::Result::fail ("the answer was cut short");
    const bool isObject = read.wasOk();
    if (! isObject && reply.status >= 200 && reply.status <= 299)
        Logger::warning ("LLMClient: the backend's answer was not read: " + read.getErrorMessage());

    if (reply.status >= 200 && reply.status <= 299)
    {
        if (! isObject)
        {
            // A reply in another encoding says so: "not JSON" would send the reader to the wrong fault.
            juce::String text;
            const auto readable = reply.complete ? reply.readBodyText (text) : juce::Result::ok();
            result.text = readable.failed() ? "Invalid response from backend: " + readable.getErrorMessage() + "."
                                            : juce::String ("Invalid response from backend (not JSON).");
            return result;
        }
        result.success = true;
        result.body = parsed;
        return result;
    }

    result.text = "LLM backend error (HTTP " + juce::String (reply.status) + ")";
    if (isObject)
    {
        const auto message = parsed.hasProperty ("message") ? parsed["message"].toString() : parsed["error"].toString();
        if (message.isNotEmpty())
            result.text = message;
    }
    return result;
}
} // namespace kavrodaw::cloud
