#include "engine/realtime/RealtimeLog.h"

#include "app/Logger.h"

#include <cstring>

namespace kavrodaw
{
RealtimeLog& RealtimeLog::getInstance()
{
    static RealtimeLog instance;
    return instance;
}

RealtimeLog::RealtimeLog()
{
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
}

bool RealtimeLog::post (Level level, const char* prefix, const juce::String& text, const char* suffix) noexcept
{
    auto position = nextWrite.load (std::memory_order_relaxed);
    Slot* slot = nullptr;

    for (;;)
    {
        slot = &slots[(size_t) (position % (std::uint64_t) capacity)];
        const auto sequence = slot->sequence.load (std::memory_order_acquire);
        const auto lag = (std::int64_t) (sequence - position);

        if (lag == 0)
        {
            // Free for this position: whoever moves nextWrite past it owns the slot. A failed
            // exchange means another producer took it, and reloads the position to try the next.
            if (nextWrite.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (lag < 0)
        {
            // The record a ring ago is still here (or still being drained): the ring is full.
            dropped.fetch_add (1);
            return false;
        }
        else
        {
            // Another producer took this position and the drain has already moved on.
            position = nextWrite.load (std::memory_order_relaxed);
        }
    }

    auto& r = *slot;
    r.level = level;
    const size_t prefixLength = std::min (std::strlen (prefix), sizeof (r.text) - 1);
    std::memcpy (r.text, prefix, prefixLength);
    r.text[prefixLength] = 0;

    size_t used = prefixLength;
    if (text.isNotEmpty())
        used += text.copyToUTF8 (r.text + used, sizeof (r.text) - used) - 1;

    const size_t suffixLength = std::min (std::strlen (suffix), sizeof (r.text) - 1 - used);
    std::memcpy (r.text + used, suffix, suffixLength);
    r.text[used + suffixLength] = 0;

    // Ready: the drain's acquire of the sequence sees the whole record.
    r.sequence.store (position + 1, std::memory_order_release);
    return true;
}

int RealtimeLog::drain (const std::function<void (Level, const juce::String&)>& consumer)
{
    int count = 0;
    while (count < capacity)
    {
        auto& slot = slots[(size_t) (nextRead % (std::uint64_t) capacity)];
        if (slot.sequence.load (std::memory_order_acquire) != nextRead + 1)
            break; // empty, or its producer is still writing

        const auto level = slot.level;
        const auto line = juce::String::fromUTF8 (slot.text);

        // Free for the producer one ring later; the line is a copy, so the slot can go first.
        slot.sequence.store (nextRead + (std::uint64_t) capacity, std::memory_order_release);
        ++nextRead;

        consumer (level, line);
        ++count;
    }

    // What a full ring dropped is told once, after the records that came before the next drain.
    const auto droppedNow = dropped.load();
    if (droppedNow != droppedTold)
    {
        const auto lost = droppedNow - droppedTold;
        droppedTold = droppedNow;
        consumer (Level::warning, "Real-time log: " + juce::String (lost) + (lost == 1 ? " record was" : " records were")
                                      + " dropped, the log's ring being full");
        ++count;
    }
    return count;
}

int RealtimeLog::drain()
{
    return drain ([] (Level level, const juce::String& line)
    {
        switch (level)
        {
            case Level::info:    Logger::info (line); break;
            case Level::warning: Logger::warning (line); break;
            case Level::error:   Logger::error (line); break;
        }
    });
}
} // namespace kavrodaw
