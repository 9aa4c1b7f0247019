#include "ai/MessageThread.h"

#include "app/Logger.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace kavrodaw::engine::ai
{
namespace
{
/** Shared by the waiting caller and the posted closure; whichever lets go last frees it. */
struct Handoff
{
    juce::WaitableEvent done { false };
    std::atomic<bool> ran { false };
};

/** Releases the waiting caller when the closure is destroyed, whether or not
    the work ran (a message dropped at shutdown is destroyed unrun). */
struct ReleaseOnDestruction
{
    explicit ReleaseOnDestruction (std::shared_ptr<Handoff> h) : handoff (std::move (h)) {}
    ReleaseOnDestruction (ReleaseOnDestruction&&) = default;
    ~ReleaseOnDestruction()
    {
        if (handoff != nullptr)
            handoff->done.signal();
    }

    std::shared_ptr<Handoff> handoff;
};

bool runGuarded (const std::function<void()>& work)
{
    try
    {
        if (work)
            work();
        return true;
    }
    catch (const std::exception& e)
    {
        Logger::error (juce::String ("runOnMessageThread: work threw: ") + e.what());
    }
    catch (...)
    {
        Logger::error ("runOnMessageThread: work threw");
    }
    return false;
}
} // namespace

bool runOnMessageThread (std::function<void()> work)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
        return runGuarded (work);

    if (mm == nullptr)
        return false;

    auto handoff = std::make_shared<Handoff>();
    auto release = std::make_shared<ReleaseOnDestruction> (handoff);

    const bool posted = juce::MessageManager::callAsync ([w = std::move (work), release]() mutable
    {
        release->handoff->ran = runGuarded (w);
        w = nullptr;
        release->handoff->done.signal();
    });

    if (! posted)
        return false;

    handoff->done.wait (-1);
    return handoff->ran.load();
}
} // namespace kavrodaw::engine::ai
