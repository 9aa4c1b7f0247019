#pragma once

#include <vector>

namespace kavrodaw::test
{
/** While it lives, notes the requests on one window that the display refused (as it refuses
    every call on a window that no longer exists) among those the program makes on its display
    connection once counting started; every error is handed on to the handler that was there
    before. */
class RefusedXRequests
{
public:
    explicit RefusedXRequests (unsigned long windowToWatch);
    ~RefusedXRequests();

    /** False without a display. */
    bool isWatching() const noexcept { return watching; }

    /** Requests made from now on count; those made before are left out (they may reach the
        display after the window went without the program having known that it had). */
    void countFromNow();

    /** The X request codes refused for the window among those counted, in their order. */
    std::vector<int> refused() const;

private:
    bool watching = false;

    RefusedXRequests (const RefusedXRequests&) = delete;
    RefusedXRequests& operator= (const RefusedXRequests&) = delete;
};
} // namespace kavrodaw::test
