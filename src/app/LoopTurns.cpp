#include "app/LoopTurns.h"

#include <juce_events/juce_events.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace juce
{
// The framework's loop calls this before it waits, when a turn found nothing to do: it hands
// over input the display library read ahead into a queue of its own (see cmake/juce_overrides
// and shell/DisplayEvents).
extern bool (*kavroBeforeMessageLoopWaits)();
} // namespace juce

namespace kavrodaw
{
LoopTurns::LoopTurns (std::function<void()> w) : work (std::move (w))
{
    descriptor = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptor >= 0)
        juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int)
        {
            take();
            if (! std::exchange (posted, false) || work == nullptr)
                return;
            work();
            // A turn that ran a piece found something to do, so while pieces follow one another
            // the loop never reaches its look at input read ahead: a click that came while the
            // window waited for one of the display's answers would wait for the last piece. It
            // is looked at after each piece instead (nothing of this object is touched: the
            // piece may have ended it).
            if (auto* handOver = juce::kavroBeforeMessageLoopWaits)
                (void) handOver();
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
