#include "app/RealtimeThread.h"

namespace kavrodaw
{
namespace
{
    thread_local bool currentThreadIsRealtime = false;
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
} // namespace kavrodaw
