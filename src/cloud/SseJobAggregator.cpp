#include "cloud/SseJobAggregator.h"

#include "app/Logger.h"
#include "app/OutsideText.h"

#include <vector>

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

namespace
{
    struct StringCut
    {
        size_t begin, end; // the literal's bytes between its quotes
    };

    /** The double-quoted string values of at least minBytes without escapes, or nothing
        when the text holds a single quote outside them (the parser takes those as
        strings too, and they would hide where a literal ends). */
    std::vector<StringCut> findLargeStringValues (const char* text, size_t size, size_t minBytes)
    {
        std::vector<StringCut> cuts;
        for (size_t i = 0; i < size; ++i)
        {
            if (text[i] == '\'')
                return {};
            if (text[i] != '"')
                continue;

            const auto begin = i + 1;
            bool escaped = false;
            for (i = begin; i < size && text[i] != '"'; ++i)
            {
                if (text[i] == '\\')
                {
                    escaped = true;
                    ++i;
                }
            }
            if (i >= size)
                return {};

            if (escaped || i - begin < minBytes)
                continue;

            auto next = i + 1;
            while (next < size && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[next]))
                ++next;
            if (next < size && text[next] == ':')
                continue; // a name, not a value

            cuts.push_back ({ begin, i });
        }
        return cuts;
    }

    void putBackLargeStrings (juce::var& value, const juce::String& marker, const std::vector<juce::String>& strings)
    {
        if (value.isString())
        {
            const auto text = value.toString();
            if (text.startsWith (marker))
            {
                const auto index = text.substring (marker.length()).getIntValue();
                if (juce::isPositiveAndBelow (index, (int) strings.size()))
                    value = strings[(size_t) index];
            }
        }
        else if (auto* array = value.getArray())
        {
            for (auto& element : *array)
                putBackLargeStrings (element, marker, strings);
        }
        else if (auto* object = value.getDynamicObject())
        {
            auto& properties = object->getProperties();
            for (int i = 0; i < properties.size(); ++i)
                if (auto* property = properties.getVarPointerAt (i))
                    putBackLargeStrings (*property, marker, strings);
        }
    }
} // namespace

juce::var SseJobEvents::parseEventJson (juce::String&& data, size_t minLargeBytes)
{
    const auto size = data.getNumBytesAsUTF8();
    if ((juce::int64) size > maxEventJsonBytes || OutsideText::checkJson (data).failed())
        return {};

    const auto* bytes = data.toRawUTF8();
    const auto cuts = findLargeStringValues (bytes, size, juce::jmax ((size_t) 1, minLargeBytes));
    if (cuts.empty())
        return parseEventJson (data);

    // A marker the text cannot hold stands in for each large value while the rest is parsed.
    const auto marker = "kavro-large-value-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + "-";
    if (data.contains (marker))
        return parseEventJson (data);

    std::vector<juce::String> strings;
    strings.reserve (cuts.size());
    juce::MemoryOutputStream rest;
    size_t position = 0;
    for (const auto& cut : cuts)
    {
        rest.write (bytes + position, cut.begin - position);
        rest << marker << juce::String ((int) strings.size());
        strings.push_back (juce::String (juce::CharPointer_UTF8 (bytes + cut.begin), juce::CharPointer_UTF8 (bytes + cut.end)));
        position = cut.end;
    }
    rest.write (bytes + position, size - position);
    data = {};

    auto parsed = parseEventJson (rest.toUTF8());
    putBackLargeStrings (parsed, marker, strings);
    return parsed;
}

void SseJobEvents::operator() (const juce::String& eventName, juce::String data)
{
    if (eventName == "progress")
        handleProgress (data);
    else if (eventName == "result")
        handleResult (std::move (data));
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

void SseJobEvents::handleResult (juce::String data)
{
    const auto parsed = parseEventJson (std::move (data), largeStringBytes);
    storeOutput (parsed["output"]);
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
