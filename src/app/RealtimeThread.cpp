#include "app/RealtimeThread.h"

namespace kavrodaw
{
namespace
{
    thread_local bool currentThreadIsRealtime = false;
    thread_local bool currentThreadRendersOffline = false;
}

ScopedRealtimeThread::ScopedRealtimeThread() noexcept
    : wasRealtime (currentThreadIsRealtime)
{
    currentThreadIsRealtime = true;
}

ScopedRealtimeThread::~ScopedRealtimeThread() noexcept
{
    currentThreadIsRealtime = wasRealtime;
}

bool ScopedRealtimeThread::isCurrentThreadRealtime() noexcept
{
    return currentThreadIsRealtime;
}

ScopedOfflineRenderThread::ScopedOfflineRenderThread() noexcept
    : wasOffline (currentThreadRendersOffline)
{
    currentThreadRendersOffline = true;
}

ScopedOfflineRenderThread::~ScopedOfflineRenderThread() noexcept
{
    currentThreadRendersOffline = wasOffline;
}

bool ScopedOfflineRenderThread::isCurrentThreadRenderingOffline() noexcept
{
    return currentThreadRendersOffline;
}
} // namespace kavrodaw
