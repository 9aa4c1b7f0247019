#pragma once

#include <memory>

namespace kavrodaw::ui
{
/** The alive flag of a component whose late completions may arrive after it is gone.
    True from construction; the destructor sets it to false and drops its share. A
    closure keeps a copy of the flag (getFlag) and does nothing once it reads false.
    The flag is read and written on the message thread only.
*/
class SafeCallbackGuard final
{
public:
    SafeCallbackGuard() = default;
    ~SafeCallbackGuard() { *flag = false; }

    SafeCallbackGuard (const SafeCallbackGuard&) = delete;
    SafeCallbackGuard& operator= (const SafeCallbackGuard&) = delete;

    /** A share of the flag for a closure to keep. */
    std::shared_ptr<bool> getFlag() const { return flag; }

    /** True while the guard's owner lives. */
    static bool isAlive (const std::shared_ptr<bool>& share) { return share != nullptr && *share; }

private:
    std::shared_ptr<bool> flag = std::make_shared<bool> (true);
};
} // namespace kavrodaw::ui
