#include "app/WakeSignal.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kavrodaw
{
namespace
{
    static_assert (sizeof (std::atomic<std::uint32_t>) == sizeof (std::uint32_t));

    std::uint32_t* wordOf (std::atomic<std::uint32_t>& word) noexcept
    {
        return reinterpret_cast<std::uint32_t*> (&word);
    }
} // namespace

void WakeSignal::raise() noexcept
{
    // The exchange comes before the look at the sleeper (both in one total order), and the
    // sleeper says so before the kernel compares the word: either it sees the raise and does
    // not sleep, or it is asleep and is woken here.
    if (raised.exchange (1) == 0 && sleeping.load())
        ::syscall (SYS_futex, wordOf (raised), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool WakeSignal::wait (int timeoutMs) noexcept
{
    if (raised.exchange (0) != 0)
        return true;
    if (timeoutMs == 0)
        return false;

    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds (timeoutMs);
    sleeping.store (true);
    for (;;)
    {
        timespec left {};
        if (timeoutMs > 0)
        {
            const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds> (until - Clock::now()).count();
            if (remaining <= 0)
                break;
            left.tv_sec = (time_t) (remaining / 1000000000);
            left.tv_nsec = (long) (remaining % 1000000000);
        }
        // Sleeps only while the word is still 0: a raise after the exchange above returns at once.
        const auto rc = ::syscall (SYS_futex, wordOf (raised), FUTEX_WAIT_PRIVATE, 0u, timeoutMs > 0 ? &left : nullptr, nullptr, 0);
        if (raised.load() != 0)
            break;
        if (rc != 0 && errno == ETIMEDOUT)
            break;
        // Woken for nothing (a signal, or a raise already taken): sleep on for what is left.
    }
    sleeping.store (false);
    return raised.exchange (0) != 0;
}
} // namespace kavrodaw
