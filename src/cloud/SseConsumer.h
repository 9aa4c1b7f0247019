#pragma once

#include "cloud/HttpStream.h"

#include <atomic>
#include <functional>
#include <string>

namespace kavrodaw::cloud
{
/** Cuts a server-sent event stream into events, one response at a time.

    Lines end at LF (one CR before it is dropped; a lone CR stays in the line)
    and are decoded once complete, so a UTF-8 sequence split between two reads
    reads correctly. "event" names the event, "data" lines are joined with LF,
    comments (":") and other fields are skipped, and an empty line dispatches.
    A line, or an event's data, longer than the limit ends the stream without
    dispatching it (overflowed() then says so); so does an event whose text is not
    UTF-8 (wasMalformed()).

    consume runs on the reading thread; cancel may come from any thread: the
    attached stream is cut so that a blocked read returns, and no event is
    dispatched after the cancel was seen.
*/
class SseConsumer final
{
public:
    /** Given the event's data by value: a handler that parses a large event can let
        the text go as soon as it has what it needs. */
    using Handler = std::function<void (const juce::String& eventName, juce::String data)>;

    static constexpr size_t readChunkBytes = 65536;
    static constexpr size_t defaultMaxLineBytes = (size_t) 256 * 1024 * 1024;
    static constexpr size_t initialBufferBytes = (size_t) 4 * 1024 * 1024;
    /** Where the buffer goes when an event outgrows the first one: past the sizes the
        allocator would keep for reuse after a free, so a large event's memory goes
        back to the system when the event has been read. */
    static constexpr size_t largeBufferBytes = (size_t) 64 * 1024 * 1024;
    /** An event ending this far into the buffer is cut out of it before its handler runs. */
    static constexpr size_t releaseBeforeDispatchBytes = (size_t) 1024 * 1024;

    explicit SseConsumer (HttpStream* webStream = nullptr) : webStream (webStream) {}

    /** Reads until the stream ends, a read fails, the limit is passed or the consumer is cancelled. */
    void consume (juce::InputStream& input, const Handler& handler);

    void cancel();
    bool isCancelled() const { return cancelled.load(); }

    /** True when a line or an event passed the limit and the stream was abandoned. */
    bool overflowed() const { return overflow; }

    /** True when an event's text was not UTF-8 and the stream was abandoned there. */
    bool wasMalformed() const { return malformed; }

    void setMaxLineBytes (size_t bytes) { maxLineBytes = juce::jmax ((size_t) 1, bytes); }

private:
    /** True when the line ends an event (an empty line after an event name or data). */
    bool processLine (const char* line, size_t length);
    void dispatch();
    bool tooLong (size_t length);

    std::atomic<bool> cancelled { false };
    HttpStream* const webStream;
    const Handler* handler = nullptr;
    std::string eventName, data;
    size_t maxLineBytes = defaultMaxLineBytes;
    bool overflow = false;
    bool malformed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SseConsumer)
};
} // namespace kavrodaw::cloud
