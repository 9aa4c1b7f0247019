#pragma once

#include <atomic>
#include <cstdint>

namespace kavrodaw
{
/** Wakes one sleeping thread from any other, the audio thread included: raising it
    never locks, allocates or blocks, and makes a system call only while the waiter
    sleeps. A raise that comes before the wait is kept: the next wait returns at once.
    Several raises before a wait count as one.
*/
class WakeSignal final
{
public:
    WakeSignal() = default;

    /** Any thread, any number of them at once. */
    void raise() noexcept;

    /** One thread at a time: sleeps until raised or until timeoutMs has passed (a
        negative time-out never passes). True when raised; the raise is taken. */
    bool wait (int timeoutMs) noexcept;

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

private:
    std::atomic<std::uint32_t> raised { 0 };
    std::atomic<bool> sleeping { false };
};
} // namespace kavrodaw
