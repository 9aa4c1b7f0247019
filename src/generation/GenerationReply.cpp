#include "generation/GenerationReply.h"

#include "cloud/SseJobAggregator.h"
#include "generation/GenerationFiles.h"

#include <cmath>

namespace kavrodaw::generation
{
juce::var GenerationReply::parseObject (juce::String&& text)
{
    auto parsed = cloud::SseJobEvents::parseEventJson (std::move (text), cloud::SseJobEvents::largeStringBytes);
    // An array passes juce's isObject too: only a real object will do.
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

juce::String GenerationReply::text (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    return value.isString() ? value.toString() : juce::String();
}

juce::String GenerationReply::errorText (const juce::var& value)
{
    if (value.isString())
        return value.toString();
    if (value.getDynamicObject() != nullptr && value["message"].isString())
        return value["message"].toString();
    return {};
}

namespace
{
    std::optional<double> finiteNumber (const juce::var& value)
    {
        if (! (value.isDouble() || value.isInt() || value.isInt64()))
            return std::nullopt;
        const auto number = (double) value;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }
} // namespace

std::optional<double> GenerationReply::positiveNumber (const juce::var& object, const char* key)
{
    const auto number = finiteNumber (object[key]);
    return number && *number > 0.0 ? number : std::nullopt;
}

std::optional<double> GenerationReply::nonNegativeNumber (const juce::var& object, const char* key)
{
    const auto number = finiteNumber (object[key]);
    return number && *number >= 0.0 ? number : std::nullopt;
}

bool GenerationReply::fillAudioFacts (GenerationResult& result, const juce::var& reply, const char* rateKey, const char* channelsKey,
                                      const char* lengthKey, double fallbackRate, int fallbackChannels)
{
    double fileRate = 0.0, fileLength = 0.0;
    int fileChannels = 0;
    const bool readable = GenerationFiles::readAudioFacts (result.audioFile, fileRate, fileChannels, fileLength);

    const auto rate = positiveNumber (reply, rateKey);
    const auto channels = positiveNumber (reply, channelsKey);
    const auto length = nonNegativeNumber (reply, lengthKey);

    result.sampleRate = rate ? *rate : (readable ? fileRate : fallbackRate);
    result.numChannels = channels && *channels <= 64.0 ? (int) *channels : (readable ? fileChannels : fallbackChannels);
    result.lengthInSeconds = length ? *length : (readable ? fileLength : 0.0);
    return readable;
}
} // namespace kavrodaw::generation
