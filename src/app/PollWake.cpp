#include "app/PollWake.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kavrodaw
{
PollWake::PollWake() : handle (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PollWake::~PollWake()
{
    if (handle >= 0)
        ::close (handle);
}

void PollWake::raise() noexcept
{
    if (handle < 0)
        return;
    const std::uint64_t one = 1;
    // A full counter (never reached in practice) still leaves the descriptor readable.
    while (::write (handle, &one, sizeof (one)) < 0 && errno == EINTR)
    {
    }
}

void PollWake::take() noexcept
{
    if (handle < 0)
        return;
    std::uint64_t count = 0;
    while (::read (handle, &count, sizeof (count)) < 0 && errno == EINTR)
    {
    }
}
} // namespace kavrodaw
