#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace kavrodaw
{
/** The channel through which a second start of the program hands its command line to the
    one that runs: a Unix-domain socket of the user's own beside the single-instance lock
    (in the same temporary folder, the user's id in its name), mode 0600. Each side checks
    the other's user id on the connection itself and talks to no other user's process; the
    running side reads at most maxRequestBytes, each connection within connectionDeadlineMs,
    on a thread of its own, and answers on the message thread.

    The request is the sender's working folder and its arguments; the answer says whether
    the running program took it, and why not when it did not.
*/
class InstanceHandOver final
{
public:
    /** What a second start hands over. */
    struct Request
    {
        juce::File workingDirectory;
        juce::StringArray arguments;

        bool operator== (const Request&) const = default;
    };

    /** The running program's answer: taken, or refused with the reason. */
    struct Answer
    {
        bool accepted = false;
        juce::String text;
    };

    static constexpr size_t maxRequestBytes = 65536;
    static constexpr size_t maxAnswerBytes = 4096;
    static constexpr int connectionDeadlineMs = 2000;

    /** Where the channel is: beside the framework's single-instance lock (/var/tmp, or
        /tmp where there is no /var/tmp), named after the user's id. */
    static juce::File defaultSocketFile();

    /** The request as it goes over the channel, and back; nullopt for bytes that are not a
        whole request (another format, text that is not UTF-8, a working folder that is not
        an absolute path). */
    static juce::MemoryBlock encodeRequest (const Request& request);
    static std::optional<Request> decodeRequest (const void* data, size_t size);

    /** Hands the request to the program that serves the socket and returns its answer.
        The socket may not be there yet (the running program is still starting): it is
        tried again for up to ten seconds of timeoutMs. Not accepted, with the reason, when nothing
        serves it, a process of a user other than expectedUid serves it, the running
        program refused the request, or no answer came in time. Any thread but the message
        thread of a program that serves the same socket. */
    static Answer handOver (const juce::File& socketFile, const Request& request, int timeoutMs, uid_t expectedUid);

    /** Serves the socket: each request from a process of expectedUid is handed to
        takeOnMessageThread, on the message thread, and its answer sent back; a request
        from any other user, one too long or one that is no request is refused without
        reaching it. */
    class Listener final : private juce::Thread
    {
    public:
        using Taker = std::function<Answer (const Request&)>;

        Listener (juce::File socketFile, Taker takeOnMessageThread, uid_t expectedUid);

        /** Stops serving and removes the socket (when it is still the one this made). */
        ~Listener() override;

        /** Makes the socket and starts serving. A socket of the same user left at the
            path by a program that ended is replaced; anything else there (a file, another
            user's socket) is left alone and the start fails, saying so. Call once, while
            holding the single-instance lock: no other program serves the path then. */
        juce::Result start();

    private:
        void run() override;
        void serve (int connection);

        const juce::File socketFile;
        const Taker take;
        const uid_t expectedUid;
        int listenFd = -1;
        int wakeFds[2] { -1, -1 };
        ino_t socketInode = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Listener)
    };

private:
    InstanceHandOver() = delete;
};
} // namespace kavrodaw
