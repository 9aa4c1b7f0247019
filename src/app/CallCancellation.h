#pragma once

#include <atomic>

namespace kavrodaw
{
/** The cancel flag of the call the calling thread is working for, while an instance lives.

    A thread that runs a caller's work (an agent's tool call) sets it for the time of that
    work; code deep below that takes no flag of its own (a catalogue query) asks
    isCurrentCallCancelled() and stops early once the caller has given up on the answer.
*/
class ScopedCallCancellation final
{
public:
    explicit ScopedCallCancellation (const std::atomic<bool>* flag) noexcept : previous (current()) { current() = flag; }
    ~ScopedCallCancellation() noexcept { current() = previous; }

    ScopedCallCancellation (const ScopedCallCancellation&) = delete;
    ScopedCallCancellation& operator= (const ScopedCallCancellation&) = delete;

    /** True when the calling thread works for a call whose flag is raised. */
    static bool isCurrentCallCancelled() noexcept
    {
        const auto* flag = current();
        return flag != nullptr && flag->load (std::memory_order_relaxed);
    }

private:
    static const std::atomic<bool>*& current() noexcept
    {
        static thread_local const std::atomic<bool>* flag = nullptr;
        return flag;
    }

    const std::atomic<bool>* previous;
};
} // namespace kavrodaw
