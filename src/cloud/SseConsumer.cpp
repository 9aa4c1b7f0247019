#include "cloud/SseConsumer.h"

#include "app/Logger.h"
#include "app/OutsideText.h"

#include <cstring>
#include <vector>

namespace kavrodaw::cloud
{
namespace
{
    juce::String decode (const std::string& bytes)
    {
        if (bytes.empty())
            return {};
        if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));

        // Not UTF-8: read the bytes the way every other outside text is read.
        juce::MemoryBlock block (bytes.data(), bytes.size());
        return OutsideText::decodeText (block);
    }

    bool fieldIs (const char* line, size_t nameLength, const char* name)
    {
        return std::strlen (name) == nameLength && std::memcmp (line, name, nameLength) == 0;
    }
} // namespace

void SseConsumer::cancel()
{
    cancelled.store (true);
    if (webStream != nullptr)
        webStream->cancel();
}

bool SseConsumer::tooLong (size_t length)
{
    if (length <= maxLineBytes)
        return false;
    overflow = true;
    Logger::warning ("SSE: a line or event passed " + juce::String ((juce::int64) maxLineBytes)
                     + " bytes; the stream was abandoned");
    return true;
}

void SseConsumer::consume (juce::InputStream& input, const Handler& eventHandler)
{
    if (! eventHandler)
        return;

    handler = &eventHandler;
    std::vector<char> accumulator;
    accumulator.reserve (4 * 1024 * 1024);
    size_t scanFrom = 0; // bytes before this hold no LF

    while (! cancelled.load())
    {
        if (input.isExhausted())
            break;

        const auto oldSize = accumulator.size();
        accumulator.resize (oldSize + readChunkBytes);
        const int got = input.read (accumulator.data() + oldSize, (int) readChunkBytes);
        accumulator.resize (oldSize + (size_t) juce::jmax (0, got));
        if (got < 1)
            break;

        size_t lineStart = 0;
        for (;;)
        {
            const auto* base = accumulator.data();
            const auto* lf = static_cast<const char*> (std::memchr (base + scanFrom, '\n', accumulator.size() - scanFrom));
            if (lf == nullptr)
                break;

            const auto lineEnd = (size_t) (lf - base);
            auto length = lineEnd - lineStart;
            if (length > 0 && base[lineStart + length - 1] == '\r')
                --length;

            if (tooLong (length))
                return;
            processLine (base + lineStart, length);
            if (overflow || cancelled.load())
                return;

            lineStart = scanFrom = lineEnd + 1;
        }

        if (lineStart > 0)
        {
            accumulator.erase (accumulator.begin(), accumulator.begin() + (std::ptrdiff_t) lineStart);
            scanFrom -= lineStart;
        }
        scanFrom = accumulator.size();

        if (tooLong (accumulator.size()))
            return;
    }

    if (cancelled.load())
        return;

    if (! accumulator.empty())
    {
        auto length = accumulator.size();
        if (accumulator[length - 1] == '\r')
            --length;
        processLine (accumulator.data(), length);
        if (overflow || cancelled.load())
            return;
    }

    if (! eventName.empty() || ! data.empty())
        dispatch();
}

void SseConsumer::processLine (const char* line, size_t length)
{
    if (length == 0)
    {
        if (! eventName.empty() || ! data.empty())
            dispatch();
        return;
    }

    if (line[0] == ':')
        return;

    const auto* colon = static_cast<const char*> (std::memchr (line, ':', length));
    const auto nameLength = colon != nullptr ? (size_t) (colon - line) : length;
    const char* value = colon != nullptr ? colon + 1 : line + length;
    auto valueLength = (size_t) (line + length - value);
    if (valueLength > 0 && *value == ' ')
    {
        ++value;
        --valueLength;
    }

    if (fieldIs (line, nameLength, "event"))
    {
        eventName.assign (value, valueLength);
    }
    else if (fieldIs (line, nameLength, "data"))
    {
        if (tooLong (data.size() + 1 + valueLength))
            return;
        if (! data.empty())
            data.push_back ('\n');
        data.append (value, valueLength);
    }
}

void SseConsumer::dispatch()
{
    const auto name = eventName.empty() ? juce::String ("message") : decode (eventName);
    const auto text = decode (data);
    eventName.clear();
    data.clear();
    (*handler) (name, text);
}
} // namespace kavrodaw::cloud
