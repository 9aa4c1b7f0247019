#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace kavrodaw
{
/** The real-time threads' way to the log: fixed-size text records in a bounded
    lock-free ring that any number of threads post to at once (the audio thread and
    the track render workers), drained on the message thread (the engine's
    housekeeping timer), where they are handed to the Logger.

    A producer takes the next slot with an atomic compare-and-swap, writes its record
    there and marks the slot ready; the drain takes ready slots in the order they were
    taken. Posting never locks, allocates or waits: while the ring has room every record
    gets a slot, and a full ring drops the record and counts it.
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

    /** The records the ring holds before a post is dropped. */
    static constexpr int capacity = 128;

    /** The longest text a record keeps, in bytes of UTF-8. */
    static constexpr int maxTextBytes = 255;

    /** The log the engine posts to and drains. */
    static RealtimeLog& getInstance();

    /** An empty log of its own (tests use one; the engine uses getInstance()). */
    RealtimeLog();

    /** Real-time safe, from any number of threads at once: copies at most maxTextBytes
        bytes of UTF-8 text (prefix, text, suffix) into a free slot. Returns false, and
        counts the record as dropped, when the ring is full.
    */
    bool post (Level level, const char* prefix, const juce::String& text = {}, const char* suffix = "") noexcept;

    /** Message thread (one drain at a time): hands the waiting records to the consumer in
        the order their slots were taken, at most one ring's worth per call. It stops at a
        slot whose record is still being written; that one and those after it come with
        the next drain. When records were dropped since the last drain, a warning that says
        how many follows them. Returns how many lines were handed on.
    */
    int drain (const std::function<void (Level, const juce::String&)>& consumer);

    /** Message thread: drains every waiting record into the Logger at its level. */
    int drain();

    int getNumDropped() const noexcept { return dropped.load(); }

private:
    struct Slot
    {
        // The ring position this slot waits for: equal to it while the slot is free for the
        // producer of that position, one more once its record is ready for the drain.
        std::atomic<std::uint64_t> sequence { 0 };
        Level level = Level::info;
        char text[maxTextBytes + 1] {};
    };

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

    std::array<Slot, capacity> slots;
    std::atomic<std::uint64_t> nextWrite { 0 };
    std::uint64_t nextRead = 0; // the drain's alone
    int droppedTold = 0;        // the drain's alone: the drops its warnings have told of
    std::atomic<int> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealtimeLog)
};
} // namespace kavrodaw
