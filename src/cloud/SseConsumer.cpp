#include "cloud/SseConsumer.h"

#include "app/Logger.h"
#include "app/OutsideText.h"

#include <cstring>
#include <vector>

namespace kavrodaw::cloud
{
namespace
{
    /** The bytes as text when they are UTF-8 without a NUL; false otherwise. */
    bool decode (const std::string& bytes, juce::String& text)
    {
        text = {};
        if (bytes.empty())
            return true;
        if (std::memchr (bytes.data(), 0, bytes.size()) != nullptr || ! OutsideText::isUtf8 (bytes.data(), bytes.size()))
            return false;
        text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        return true;
    }

    /** Removes the bytes already read; a buffer grown far past what it still holds is
        given back, so one large event does not keep its memory for the rest of the stream. */
    void dropFront (std::vector<char>& bytes, size_t count)
    {
        const auto keep = bytes.size() - count;
        if (bytes.capacity() > 2 * SseConsumer::initialBufferBytes && keep * 4 < bytes.capacity())
        {
            std::vector<char> smaller;
            smaller.reserve (juce::jmax (SseConsumer::initialBufferBytes, keep + SseConsumer::readChunkBytes));
            smaller.insert (smaller.end(), bytes.begin() + (std::ptrdiff_t) count, bytes.end());
            bytes.swap (smaller);
            return;
        }
        bytes.erase (bytes.begin(), bytes.begin() + (std::ptrdiff_t) count);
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
    accumulator.reserve (initialBufferBytes);
    size_t scanFrom = 0; // bytes before this hold no LF

    while (! cancelled.load())
    {
        if (input.isExhausted())
            break;

        const auto oldSize = accumulator.size();
        if (oldSize + readChunkBytes > accumulator.capacity() && accumulator.capacity() < largeBufferBytes)
            accumulator.reserve (largeBufferBytes); // one step up: pages stay unused until read into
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
            const bool endsEvent = processLine (base + lineStart, length);
            if (overflow || cancelled.load())
                return;

            lineStart = scanFrom = lineEnd + 1;

            if (endsEvent)
            {
                // A large event's bytes are let go of before its handler runs, so that
                // a stem or a model of tens of megabytes is not held twice while parsed.
                if (lineStart >= releaseBeforeDispatchBytes)
                {
                    dropFront (accumulator, lineStart);
                    scanFrom -= lineStart;
                    lineStart = 0;
                }
                dispatch();
                if (cancelled.load() || malformed)
                    return;
            }
        }

        if (lineStart > 0)
            dropFront (accumulator, lineStart);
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
        const bool endsEvent = processLine (accumulator.data(), length);
        if (overflow || cancelled.load())
            return;
        if (endsEvent)
            dispatch();
    }

    if (! cancelled.load() && (! eventName.empty() || ! data.empty()))
        dispatch();
}

bool SseConsumer::processLine (const char* line, size_t length)
{
    if (length == 0)
        return ! eventName.empty() || ! data.empty();

    if (line[0] == ':')
        return false;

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
            return false;
        if (! data.empty())
            data.push_back ('\n');
        data.append (value, valueLength);
    }
    return false;
}

void SseConsumer::dispatch()
{
    juce::String name ("message");
    const bool nameRead = eventName.empty() || decode (eventName, name);
    eventName.clear();

    juce::String text;
    bool dataRead = false;
    {
        std::string bytes;
        bytes.swap (data); // the event's bytes go when decoded, and data starts small again
        dataRead = decode (bytes, text);
    }

    // An event in another encoding is never guessed at: the stream ends there, unread.
    if (! nameRead || ! dataRead)
    {
        malformed = true;
        Logger::warning ("SSE: an event's text is not UTF-8; the stream was abandoned");
        return;
    }
    (*handler) (name, std::move (text));
}
} // namespace kavrodaw::cloud
