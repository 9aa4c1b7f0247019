#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace kavrodaw::ui
{
/** The alive flag of a component whose closures may run after it has gone: an
    asynchronous completion, a call posted to the message thread, a call-out box's
    answer. The flag is true from construction and set to false by the destructor.

    A closure keeps a copy of the flag (flag()) and checks it first, or is wrapped
    by guard(), which does that check for it:

        juce::MessageManager::callAsync (callbackGuard.guard ([this] { refresh(); }));

    Message thread only: the flag is read and written there alone.
*/
class SafeCallbackGuard final
{
public:
    using Flag = std::shared_ptr<bool>;

    SafeCallbackGuard() = default;
    ~SafeCallbackGuard() { *alive = false; }

    SafeCallbackGuard (const SafeCallbackGuard&) = delete;
    SafeCallbackGuard& operator= (const SafeCallbackGuard&) = delete;

    /** A share of the alive flag, for a closure to test before touching its owner. */
    [[nodiscard]] Flag flag() const { return alive; }

    [[nodiscard]] bool isAlive() const noexcept { return *alive; }

    /** The callable wrapped so that it does nothing once the owner is gone; the
        wrapper returns nothing and passes its arguments on. */
    template <typename Callable>
    [[nodiscard]] auto guard (Callable&& callable) const
    {
        return [flag = alive, call = std::forward<Callable> (callable)] (auto&&... args) mutable
        {
            if (*flag)
                call (std::forward<decltype (args)> (args)...);
        };
    }

private:
    Flag alive = std::make_shared<bool> (true);
};
} // namespace kavrodaw::ui
