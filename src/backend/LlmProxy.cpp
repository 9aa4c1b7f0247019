#include "backend/LlmProxy.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "backend/ServiceText.h"
#include "cloud/HttpStream.h"
#include "cloud/LlmFormats.h"
#include "cloud/LoopPlanParser.h"

#include <optional>

namespace kavrodaw::backend
{
namespace
{
    net::HttpResponse unprocessable (const juce::String& code, const juce::String& message)
    {
        return net::HttpResponse::error (422, code, message);
    }

    /** The JSON object in a model's text: code fences and talk around it are dropped. */
    juce::String jsonObjectIn (const juce::String& text)
    {
        const auto start = text.indexOfChar ('{');
        const auto end = text.lastIndexOfChar ('}');
        return start >= 0 && end > start ? text.substring (start, end + 1) : juce::String();
    }
} // namespace

LlmProxy::LlmProxy (ModelConfig::Llm c) : config (std::move (c)) {}

bool LlmProxy::call (const juce::var& system, const juce::var& messages, const juce::var& tools, int maxTokens,
                     cloud::RequestCanceller* canceller, juce::var& reply, net::HttpResponse& failure) const
{
    const bool openai = config.kind == "openai";
    auto* body = new juce::DynamicObject(); // owned by the var below
    juce::var bodyVar (body);
    body->setProperty ("model", juce::String (config.model));
    cloud::HttpStream::Options options;
    options.method = "POST";
    options.headers.add ("Content-Type: application/json");
    juce::String url;
    if (openai)
    {
        auto converted = cloud::buildOpenAiMessagesFromAnthropicStyle (messages, system.toString());
        cloud::sanitizeOpenAiMessagesForUserContent (converted);
        body->setProperty ("messages", converted);
        body->setProperty ("max_tokens", maxTokens);
        const auto openAiTools = cloud::convertToolsForOpenAI (tools);
        if (openAiTools.size() > 0)
        {
            body->setProperty ("tools", openAiTools);
            body->setProperty ("tool_choice", "auto");
        }
        url = juce::String (config.base) + "/v1/chat/completions";
        options.headers.add ("Authorization: Bearer " + juce::String (config.key));
    }
    else
    {
        body->setProperty ("max_tokens", maxTokens);
        body->setProperty ("system", system.isString() ? system : juce::var (juce::String()));
        body->setProperty ("messages", messages);
        const auto anthropicTools = cloud::convertToolsForAnthropic (tools);
        if (anthropicTools.size() > 0)
            body->setProperty ("tools", anthropicTools);
        url = juce::String (config.base) + "/v1/messages";
        options.headers.add ("x-api-key: " + juce::String (config.key));
        options.headers.add ("anthropic-version: 2023-06-01");
    }
    const auto text = JsonWriter::toString (bodyVar, true, 15);
    options.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    options.connectTimeoutMs = 10000;
    options.totalTimeoutMs = upstreamTimeoutMs;
    options.canceller = canceller;

    const auto started = juce::Time::getMillisecondCounter();
    const auto result = cloud::fetch (url, std::move (options), maxReplyBytes);
    const auto elapsedMs = juce::Time::getMillisecondCounter() - started;
    if (! result.connected || (result.status >= 200 && result.status < 300 && ! result.complete && ! result.tooLarge))
    {
        if (elapsedMs + 1000 >= (juce::uint32) upstreamTimeoutMs)
            failure = net::HttpResponse::error (504, "upstream_timeout", "The language model did not answer in time.");
        else
            failure = net::HttpResponse::error (502, "upstream_unreachable", "The language model's service could not be reached.");
        Logger::warning ("KavroBackend: language model call failed (no complete answer from " + juce::String (config.base) + ")");
        return false;
    }
    if (result.status == 401 || result.status == 403)
    {
        failure = net::HttpResponse::error (502, "upstream_auth", "The language model's service refused the key. Check the key of \"llm\" (see the README).");
        Logger::warning ("KavroBackend: the language model's service refused the key (HTTP " + juce::String (result.status) + ")");
        return false;
    }
    if (result.status == 429)
    {
        failure = net::HttpResponse::error (429, "rate_limited", "The language model's service is busy; wait a moment.");
        return false;
    }
    if (result.status < 200 || result.status >= 300)
    {
        failure = net::HttpResponse::error (502, "upstream_error", "The language model's service answered HTTP " + juce::String (result.status) + ".");
        Logger::warning ("KavroBackend: language model answered HTTP " + juce::String (result.status));
        return false;
    }
    if (result.tooLarge)
    {
        failure = net::HttpResponse::error (502, "upstream_error", "The language model's answer was too large.");
        return false;
    }
    const auto parsed = OutsideText::parseJsonBytes (result.body.getData(), result.body.getSize(), OutsideText::JsonType::object, reply);
    if (parsed.failed())
    {
        failure = net::HttpResponse::error (502, "upstream_error",
                                            "The language model's answer was not a JSON object (" + parsed.getErrorMessage() + ").");
        return false;
    }
    return true;
}

net::HttpResponse LlmProxy::chat (const juce::var& request, cloud::RequestCanceller* canceller) const
{
    const auto& messages = request["messages"];
    const auto& system = request["system"];
    const auto& tools = request["tools"];
    const auto& maxTokens = request["max_tokens"];
    if (! messages.isArray() || messages.size() == 0)
        return net::HttpResponse::error (400, "invalid_request", "\"messages\" must be a non-empty array.");
    if (! (system.isVoid() || system.isString()))
        return net::HttpResponse::error (400, "invalid_request", "\"system\" must be a text.");
    if (! (tools.isVoid() || tools.isArray()))
        return net::HttpResponse::error (400, "invalid_request", "\"tools\" must be an array.");
    // The number as sent, never wrapped round or cut into the range: one outside it is refused.
    const auto tokens = maxTokens.isVoid() ? std::optional<juce::int64> (4096) : OutsideText::wholeNumber (maxTokens, 1, maxTokensPerAnswer);
    if (! tokens)
        return net::HttpResponse::error (400, "invalid_request",
                                         "\"max_tokens\" must be a whole number from 1 to " + juce::String (maxTokensPerAnswer) + ".");

    juce::var reply;
    net::HttpResponse failure;
    if (! call (system, messages, tools, (int) *tokens, canceller, reply, failure))
        return failure;
    return net::HttpResponse::json (200, makeObject ({ { "data", reply } }));
}

juce::String LlmProxy::loopPlanSystemPrompt()
{
    return "You plan multi-track music loops for a digital audio workstation. Answer with one JSON object and nothing else, "
           "of this form: {\"version\": 1, \"bars\": 8 or 16, \"key\": e.g. \"C\" or \"F#\", \"scale\": e.g. \"minor\", "
           "\"genre\": a short genre name, \"bpm\": a tempo, \"tracks\": [{\"name\": a track name, \"role\": one of arp, atmosphere, "
           "bass, brass, choir, chords, drums, ethnic_lead, foley, fx, guitar, hihat, impact, kick, lead, lead_synth, melody, "
           "organ, pad, percussion, piano, plucked, riser, snare, strings, sub_bass, vocal; \"key\" and \"scale\" exactly as the "
           "plan's; \"register\": one of high, low, mid, sub, very_high; \"rhythm_role\": one of call, foundation, ornamental, "
           "response, sustained, syncopated}]}. Use 3 to 8 tracks.";
}

net::HttpResponse LlmProxy::midiEnhance (const juce::var& request, cloud::RequestCanceller* canceller) const
{
    const auto& prompt = request["prompt"];
    if (! prompt.isString() || prompt.toString().trim().isEmpty() || prompt.toString().length() > 8000)
        return net::HttpResponse::error (400, "invalid_request", "\"prompt\" must be a text of 1 to 8000 characters.");

    juce::Array<juce::var> messages;
    messages.add (makeObject ({ { "role", "user" }, { "content", prompt } }));
    juce::var reply;
    net::HttpResponse failure;
    if (! call (loopPlanSystemPrompt(), messages, {}, 4096, canceller, reply, failure))
        return failure;

    const auto answer = cloud::parseLlmResponse (JsonWriter::toString (reply, true));
    const auto planText = jsonObjectIn (answer.text);
    juce::var plan;
    if (! answer.success || planText.isEmpty() || OutsideText::parseJson (planText, OutsideText::JsonType::object, plan).failed())
        return unprocessable ("invalid_llm_response", "The model's answer held no loop plan.");
    const auto bars = OutsideText::wholeNumber (plan["bars"], 1, 1024);
    if (bars != 8 && bars != 16)
        return unprocessable ("invalid_bars", "The model planned " + JsonWriter::toString (plan["bars"], true).substring (0, 32)
                                                  + " bars; 8 or 16 are supported.");
    if (const auto* tracks = plan["tracks"].getArray())
        for (const auto& track : *tracks)
            if (track.hasProperty ("key") && track["key"].toString() != plan["key"].toString())
                return unprocessable ("key_mismatch", "A track's key differs from the plan's.");
    const auto checked = cloud::LoopPlanParser::parse (planText);
    if (! checked.has_value())
        return unprocessable ("invalid_loop_plan", "The model's loop plan did not pass the checks.");
    return net::HttpResponse::json (200, makeObject ({ { "data", *checked } }));
}
} // namespace kavrodaw::backend
