#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kavrodaw
{
/** The audio thread's way to the log: fixed-size text records in a lock-free
    ring, drained on the message thread (the engine's housekeeping timer), where
    they are handed to the Logger. Posting never allocates or blocks; a full ring
    drops the record and counts it.
*/
class RealtimeLog final
{
public:
    enum class Level : juce::uint8
    {
        info,
        warning,
        error
    };

    static RealtimeLog& getInstance();

    /** Real-time safe: copies at most 255 bytes of UTF-8 text (prefix, text, suffix). Several producer
        threads are serialised by a try-lock; a busy lock drops the record.
    */
    bool post (Level level, const char* prefix, const juce::String& text = {}, const char* suffix = "") noexcept;

    /** Message thread: logs every waiting record. Returns how many were logged. */
    int drain();

    int getNumDropped() const noexcept { return dropped.load(); }

private:
    RealtimeLog() = default;

    struct Record
    {
        Level level = Level::info;
        char text[256] {};
    };

    static constexpr int capacity = 128;
    juce::AbstractFifo fifo { capacity };
    std::array<Record, capacity> records;
    juce::SpinLock writerLock;
    std::atomic<int> dropped { 0 };
};
} // namespace kavrodaw
