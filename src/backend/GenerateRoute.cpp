#include "backend/GenerateRoute.h"

#include "app/JsonWriter.h"
#include "app/OutsideText.h"
#include "backend/ServiceText.h"
#include "cloud/BackendFeature.h"

#include <cmath>
#include <optional>

namespace kavrodaw::backend
{
namespace
{
    constexpr juce::int64 maxEventBytes = (juce::int64) 256 * 1024 * 1024;

    /** A finite number within the range, the fallback when absent, nothing when wrong. */
    std::optional<double> numberIn (const juce::var& body, const char* key, double low, double high, double fallback)
    {
        const auto& value = body[key];
        if (value.isVoid() || value.isUndefined())
            return fallback;
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return std::nullopt;
        const auto number = (double) value;
        if (! std::isfinite (number) || number < low || number > high)
            return std::nullopt;
        return number;
    }

    juce::var errorAnswer (const juce::String& text)
    {
        return makeObject ({ { "error", text } });
    }

    /** The data of the last event of that name in a stream's text, or "". */
    juce::String lastEventData (const std::string& stream, const std::string& name)
    {
        const std::string marker = "event: " + name + "\ndata: ";
        const auto at = stream.rfind (marker);
        if (at == std::string::npos)
            return {};
        const auto begin = at + marker.size();
        const auto end = stream.find ("\n\n", begin);
        return juce::String::fromUTF8 (stream.data() + begin, (int) ((end == std::string::npos ? stream.size() : end) - begin));
    }
} // namespace

juce::var GenerateRoute::jobInput (const juce::var& body, juce::String& problem)
{
    const auto& prompt = body["prompt"];
    if (! prompt.isString() || prompt.toString().length() > 20000)
    {
        problem = "\"prompt\" must be a text of at most 20000 characters.";
        return {};
    }
    const auto& key = body["key"];
    if (! (key.isVoid() || key.isString()) || key.toString().length() > 64)
    {
        problem = "\"key\" must be a short text.";
        return {};
    }

    const auto duration = numberIn (body, "length_in_seconds", 0.0, 600.0, 30.0);
    const auto bpm = numberIn (body, "bpm", 0.0, 400.0, 0.0);
    const auto steps = numberIn (body, "num_inference_steps", 1.0, 200.0, 8.0);
    const auto guidance = numberIn (body, "guidance_scale", 0.0, 100.0, 15.0);
    const auto seed = numberIn (body, "seed", -1.0, 2147483647.0, -1.0);
    if (! duration || ! bpm || ! steps || ! guidance || ! seed)
    {
        problem = "\"length_in_seconds\" (0 to 600), \"bpm\" (0 to 400), \"num_inference_steps\" (1 to 200), "
                  "\"guidance_scale\" (0 to 100) and \"seed\" (-1 or more) must be numbers in their ranges.";
        return {};
    }

    auto input = makeObject ({ { "task_type", "text2music" },
                               { "prompt", prompt.toString() },
                               { "lyrics", "[Instrumental]" },
                               { "seed", (int) *seed } });
    auto* object = input.getDynamicObject();
    if (*duration > 0.0)
        object->setProperty ("duration", *duration);
    object->setProperty ("guidance_scale", *guidance);
    object->setProperty ("inference_steps", (int) *steps);
    object->setProperty ("model", "acestep-v15-xl-turbo");
    object->setProperty ("vocal_language", "en");
    object->setProperty ("batch_size", 1);
    object->setProperty ("thinking", true);
    if (*bpm > 0.0)
        object->setProperty ("bpm", *bpm);
    if (key.toString().trim().isNotEmpty())
        object->setProperty ("key_scale", key.toString().trim());
    return input;
}

juce::var GenerateRoute::answerFromEvents (const std::string& stream, const juce::var& body)
{
    const auto error = lastEventData (stream, "error");
    if (error.isNotEmpty())
    {
        juce::var event;
        (void) OutsideText::parseJson (error, OutsideText::JsonType::object, event);
        return errorAnswer (cloud::formatUserFacingError (cloud::BackendFeature::MusicGeneration, event["code"].toString(),
                                                          event["error"].toString()));
    }

    juce::var result;
    const auto resultText = lastEventData (stream, "result");
    if (resultText.isEmpty() || stream.find ("event: done\n") == std::string::npos
        || OutsideText::parseJson (resultText, OutsideText::JsonType::object, result, maxEventBytes).failed())
        return errorAnswer ("Stream ended unexpectedly");

    const auto& output = result["output"];
    if (output.getDynamicObject() == nullptr)
        return errorAnswer ("Empty result from backend music generation");
    if (output.getDynamicObject()->hasProperty ("error"))
        return errorAnswer (output["error"].toString());
    const auto& audio = output["audio_base64"];
    if (! audio.isString() || audio.toString().isEmpty())
        return errorAnswer ("Server response missing audio_base64");

    auto answer = makeObject ({ { "audio_base64", audio },
                                { "sample_rate", 48000 },
                                { "num_channels", 2 },
                                { "prompt", body["prompt"] } });
    auto* object = answer.getDynamicObject();
    const auto& rate = output["sample_rate"];
    if ((rate.isInt() || rate.isInt64() || rate.isDouble()) && std::isfinite ((double) rate) && (double) rate > 0.0)
        object->setProperty ("sample_rate", rate);
    const auto& length = output["duration"];
    if ((length.isInt() || length.isInt64() || length.isDouble()) && std::isfinite ((double) length) && (double) length >= 0.0)
        object->setProperty ("length_in_seconds", length);
    return answer;
}

GenerateAnswerStream::GenerateAnswerStream (std::shared_ptr<Job> job, juce::var b, int keepAliveMs)
    : events (std::move (job), keepAliveMs), body (std::move (b))
{
}

bool GenerateAnswerStream::next (std::string& out, const std::function<bool()>& peerGone)
{
    if (ended)
        return false;
    std::string piece;
    while (events.next (piece, peerGone))
    {
        if (piece.rfind (": keep-alive", 0) == 0)
        {
            out += " ";
            return true;
        }
        collected += piece;
        piece.clear();
    }
    out += JsonWriter::toString (GenerateRoute::answerFromEvents (collected, body), true, 15).toStdString();
    collected = {};
    ended = true;
    return true;
}

void GenerateAnswerStream::finished()
{
    events.finished();
}

void GenerateAnswerStream::stopSoon()
{
    events.stopSoon();
}
} // namespace kavrodaw::backend
