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

/** Marks the calling thread as rendering offline (a bounce, a render to a file) while an
    instance lives.

    An offline render has no deadline, so what the audio thread may only try (a plug-in's
    or an instrument's lock, held for a moment by the message thread) it waits for: a block
    passed on unprocessed because a lock was busy would be a gap in the file, a note that
    never sounds.
*/
class ScopedOfflineRenderThread final
{
public:
    ScopedOfflineRenderThread() noexcept;
    ~ScopedOfflineRenderThread() noexcept;

    ScopedOfflineRenderThread (const ScopedOfflineRenderThread&) = delete;
    ScopedOfflineRenderThread& operator= (const ScopedOfflineRenderThread&) = delete;

    /** True while a ScopedOfflineRenderThread lives on the calling thread. */
    static bool isCurrentThreadRenderingOffline() noexcept;

private:
    bool wasOffline;
};

/** Enters the lock for the block that follows: waiting for it on a thread that renders
    offline, otherwise only when it is free at once. */
template <typename Lock>
class ScopedRenderLock final
{
public:
    explicit ScopedRenderLock (Lock& l) noexcept : lock (l)
    {
        if (ScopedOfflineRenderThread::isCurrentThreadRenderingOffline())
        {
            lock.enter();
            locked = true;
        }
        else
        {
            locked = lock.tryEnter();
        }
    }

    ~ScopedRenderLock() noexcept
    {
        if (locked)
            lock.exit();
    }

    ScopedRenderLock (const ScopedRenderLock&) = delete;
    ScopedRenderLock& operator= (const ScopedRenderLock&) = delete;

    bool isLocked() const noexcept { return locked; }

private:
    Lock& lock;
    bool locked = false;
};
} // namespace kavrodaw
