#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace kavrodaw::spatial
{
/** The upgraded client sockets the writer sends broadcasts to, slots 0 to count - 1.
    Each slot shares ownership of its socket, so a client removed while a pass is
    still writing to it cannot take the socket away under the writer.
*/
struct SocketSnapshot
{
    static constexpr int kMaxSockets = 16;

    std::array<std::shared_ptr<juce::StreamingSocket>, kMaxSockets> sockets;
    int count = 0;

    void clear() noexcept
    {
        for (auto& s : sockets)
            s.reset();
        count = 0;
    }
};
} // namespace kavrodaw::spatial
