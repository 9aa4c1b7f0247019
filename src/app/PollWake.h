#pragma once

namespace kavrodaw
{
/** A descriptor that a thread blocked in poll() watches beside its sockets, so that
    another thread can wake it (to stop, or to tidy up) without the blocked thread
    ever waking by itself. Raises before the wake is taken count as one.
*/
class PollWake final
{
public:
    PollWake();
    ~PollWake();

    /** False when the system gave no descriptor: a poll on fd() then never wakes for it. */
    bool isValid() const noexcept { return handle >= 0; }
    /** The descriptor to watch for POLLIN. */
    int fd() const noexcept { return handle; }

    /** Any thread: makes fd() readable until take() is called. */
    void raise() noexcept;
    /** The watching thread: takes the raise, so that fd() is quiet again. */
    void take() noexcept;

    PollWake (const PollWake&) = delete;
    PollWake& operator= (const PollWake&) = delete;

private:
    int handle = -1;
};
} // namespace kavrodaw
