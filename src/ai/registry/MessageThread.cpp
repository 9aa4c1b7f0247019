#include "ai/registry/MessageThread.h"

#include "app/MessageThreadHop.h"

namespace kavrodaw::ai
{
bool runOnMessageThread (std::function<void()> work)
{
    // No time-out: the caller waits as long as the message thread takes.
    static MessageThreadHop hop;
    return hop.run (std::move (work)) == MessageThreadHop::Outcome::ran;
}
} // namespace kavrodaw::ai
