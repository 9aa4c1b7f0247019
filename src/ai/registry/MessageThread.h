#pragma once

#include <functional>

namespace kavrodaw::ai
{
/** Runs the work on the message thread and returns once it has run: at once
    when called there, otherwise posted and waited for without a time-out, so
    the work may use the caller's locals.

    True when the work ran to its end. False, without waiting, when the message
    loop has stopped and the work cannot be posted, or when the posted work is
    dropped unrun (the loop shut down first); false too when the work threw (the
    exception stops there, and the waiting caller is still released).

    The message thread must never wait for a worker that is waiting here.
*/
bool runOnMessageThread (std::function<void()> work);
} // namespace kavrodaw::ai
