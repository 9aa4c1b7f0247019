#include "app/LoopTurns.h"

#include <juce_events/juce_events.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace kavrodaw
{
LoopTurns::LoopTurns (std::function<void()> w) : work (std::move (w))
{
    descriptor = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptor >= 0)
        juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int)
        {
            take();
            if (std::exchange (posted, false) && work != nullptr)
                work();
        });
}

LoopTurns::~LoopTurns()
{
    *alive = nullptr;
    if (descriptor >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
        ::close (descriptor);
    }
}

void LoopTurns::post()
{
    if (std::exchange (posted, true))
        return;
    if (descriptor >= 0)
    {
        const std::uint64_t one = 1;
        if (::write (descriptor, &one, sizeof one) == (ssize_t) sizeof one)
            return;
    }
    // No descriptor to ask on: the turn is a posted message.
    juce::MessageManager::callAsync ([weak = std::weak_ptr<LoopTurns*> (alive)]
    {
        if (const auto self = weak.lock(); self != nullptr && *self != nullptr && std::exchange ((*self)->posted, false)
                                           && (*self)->work != nullptr)
            (*self)->work();
    });
}

void LoopTurns::cancel()
{
    posted = false;
    take();
}

void LoopTurns::take()
{
    if (descriptor < 0)
        return;
    std::uint64_t count = 0;
    (void) ::read (descriptor, &count, sizeof count);
}
} // namespace kavrodaw
