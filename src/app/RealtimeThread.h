#pragma once

namespace kavrodaw
{
/** Marks the calling thread as a real-time (audio) thread while an instance lives.

    The audio callback creates one at the top of every block. Services that must
    never run there (the logger, the settings store) assert against it in debug builds.
*/
class ScopedRealtimeThread final
{
public:
    ScopedRealtimeThread() noexcept;
    ~ScopedRealtimeThread() noexcept;

    ScopedRealtimeThread (const ScopedRealtimeThread&) = delete;
    ScopedRealtimeThread& operator= (const ScopedRealtimeThread&) = delete;

    /** True while a ScopedRealtimeThread lives on the calling thread. */
    static bool isCurrentThreadRealtime() noexcept;

private:
    bool wasRealtime;
};
} // namespace kavrodaw
