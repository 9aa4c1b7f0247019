#include "shell/InstanceHandOver.h"

#include "app/Logger.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

namespace kavrodaw
{
namespace
{
    const char* const requestMagic = "kavro-handover 1";
    const char* const acceptedWord = "ok";
    const char* const refusedWord = "refused";

    // How long the reading thread waits for the message thread's answer to one request.
    constexpr int answerDeadlineMs = 20000;
    // How long a sender looks for a socket that is not there yet: a program that is starting
    // serves it within moments; one that holds the lock without serving it never will.
    constexpr int connectRetryMs = 10000;

    juce::uint32 now() { return juce::Time::getMillisecondCounter(); }
    int msLeft (juce::uint32 until) { return (int) juce::jmax<juce::int64> (0, (juce::int64) until - (juce::int64) now()); }

    juce::String errnoText (int error) { return juce::String (std::strerror (error)); }

    bool fillAddress (const juce::File& socketFile, sockaddr_un& address)
    {
        const auto path = socketFile.getFullPathName().toStdString();
        if (path.empty() || path.size() >= sizeof (address.sun_path))
            return false;
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    std::optional<uid_t> peerUid (int fd)
    {
        ucred credentials {};
        socklen_t length = sizeof (credentials);
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof (credentials))
            return std::nullopt;
        return credentials.uid;
    }

    /** A file descriptor closed when this goes. */
    struct ScopedFd
    {
        explicit ScopedFd (int f = -1) noexcept : fd (f) {}
        ~ScopedFd() { if (fd >= 0) ::close (fd); }
        ScopedFd (const ScopedFd&) = delete;
        ScopedFd& operator= (const ScopedFd&) = delete;
        int fd;
    };

    /** Writes everything by the deadline; false when the peer went or time ran out. */
    bool sendAll (int fd, const void* data, size_t size, juce::uint32 until)
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            pollfd ready { fd, POLLOUT, 0 };
            if (::poll (&ready, 1, msLeft (until)) <= 0)
                return false;
            const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0)
            {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return false;
            }
            bytes += sent;
            size -= (size_t) sent;
        }
        return true;
    }

    enum class ReadEnd { whole, tooLong, timedOut, failed, woken };

    /** Reads until the peer's end of writing, at most limit bytes (one more tells that it
        was too long), by the deadline; wakeFd, when given, ends the wait at once. */
    ReadEnd readAll (int fd, juce::MemoryBlock& into, size_t limit, juce::uint32 until, int wakeFd = -1)
    {
        char buffer[4096];
        for (;;)
        {
            pollfd ready[2] { { fd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            const int polled = ::poll (ready, wakeFd >= 0 ? 2 : 1, msLeft (until));
            if (polled == 0)
                return ReadEnd::timedOut;
            if (polled < 0)
            {
                if (errno == EINTR)
                    continue;
                return ReadEnd::failed;
            }
            if (wakeFd >= 0 && (ready[1].revents & POLLIN) != 0)
                return ReadEnd::woken;

            const auto wanted = juce::jmin (sizeof (buffer), limit + 1 - into.getSize());
            const auto got = ::recv (fd, buffer, wanted, MSG_DONTWAIT);
            if (got == 0)
                return ReadEnd::whole;
            if (got < 0)
            {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                // A peer that closed with our bytes unread is gone after what it wrote.
                return into.getSize() > 0 ? ReadEnd::whole : ReadEnd::failed;
            }
            into.append (buffer, (size_t) got);
            if (into.getSize() > limit)
                return ReadEnd::tooLong;
        }
    }

    juce::MemoryBlock encodeAnswer (const InstanceHandOver::Answer& answer)
    {
        const auto text = juce::String (answer.accepted ? acceptedWord : refusedWord) + "\n" + answer.text;
        juce::MemoryBlock block (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (block.getSize() > InstanceHandOver::maxAnswerBytes)
            block.setSize (InstanceHandOver::maxAnswerBytes);
        return block;
    }

    InstanceHandOver::Answer refused (const juce::String& why) { return { false, why }; }
} // namespace

//==============================================================================
juce::File InstanceHandOver::defaultSocketFile()
{
    // The framework keeps the single-instance lock in this folder.
    const juce::File varTmp ("/var/tmp");
    const auto folder = varTmp.isDirectory() ? varTmp : juce::File ("/tmp");
    return folder.getChildFile ("kavro-handover-" + juce::String ((juce::uint64) ::geteuid()) + ".socket");
}

juce::MemoryBlock InstanceHandOver::encodeRequest (const Request& request)
{
    juce::MemoryOutputStream out;
    const auto field = [&out] (const juce::String& text)
    {
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    };
    field (requestMagic);
    field (request.workingDirectory.getFullPathName());
    for (const auto& argument : request.arguments)
        field (argument);
    return out.getMemoryBlock();
}

std::optional<InstanceHandOver::Request> InstanceHandOver::decodeRequest (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxRequestBytes || static_cast<const char*> (data)[size - 1] != 0)
        return std::nullopt;

    juce::StringArray fields;
    const auto* text = static_cast<const char*> (data);
    for (size_t start = 0; start < size;)
    {
        const auto length = std::strlen (text + start);
        if (! juce::CharPointer_UTF8::isValidString (text + start, (int) length))
            return std::nullopt;
        fields.add (juce::String::fromUTF8 (text + start, (int) length));
        start += length + 1;
    }

    if (fields.size() < 2 || fields[0] != requestMagic || ! juce::File::isAbsolutePath (fields[1]))
        return std::nullopt;

    Request request;
    request.workingDirectory = juce::File (fields[1]);
    fields.removeRange (0, 2);
    request.arguments = fields;
    return request;
}

//==============================================================================
InstanceHandOver::Answer InstanceHandOver::handOver (const juce::File& socketFile, const Request& request, int timeoutMs,
                                                     uid_t expectedUid)
{
    sockaddr_un address;
    if (! fillAddress (socketFile, address))
        return refused ("the hand-over socket's path " + socketFile.getFullPathName() + " is too long");

    const auto until = now() + (juce::uint32) juce::jmax (0, timeoutMs);
    const auto connectUntil = now() + (juce::uint32) juce::jlimit (0, connectRetryMs, timeoutMs);
    ScopedFd socket;
    for (;;)
    {
        socket.fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket.fd < 0)
            return refused ("no socket could be made (" + errnoText (errno) + ")");
        if (::connect (socket.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            break;
        const int error = errno;
        ::close (std::exchange (socket.fd, -1));
        // Not there yet, or not listening yet: the running program may still be starting.
        if ((error != ENOENT && error != ECONNREFUSED && error != EINTR) || msLeft (connectUntil) == 0)
            return refused ("nothing answers at " + socketFile.getFullPathName() + " (" + errnoText (error) + ")");
        juce::Thread::sleep (juce::jmin (100, juce::jmax (1, msLeft (connectUntil))));
    }

    const auto uid = peerUid (socket.fd);
    if (! uid.has_value())
        return refused ("the process at " + socketFile.getFullPathName() + " could not be identified");
    if (*uid != expectedUid)
        return refused (socketFile.getFullPathName() + " is served by another user's process (user id " + juce::String ((juce::uint64) *uid)
                        + "), not by your own Kavro");

    // A refusal may come before the whole request went (one too long): the answer is read either way.
    const auto bytes = encodeRequest (request);
    const bool sent = sendAll (socket.fd, bytes.getData(), bytes.getSize(), until);
    (void) ::shutdown (socket.fd, SHUT_WR); // the end of the request

    juce::MemoryBlock reply;
    const auto end = readAll (socket.fd, reply, maxAnswerBytes, until);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (reply.getData()), (int) reply.getSize());
    const auto word = text.upToFirstOccurrenceOf ("\n", false, false);
    const auto said = text.fromFirstOccurrenceOf ("\n", false, false);
    if ((end == ReadEnd::whole || end == ReadEnd::tooLong) && (word == acceptedWord || word == refusedWord))
        return { word == acceptedWord, said };
    if (! sent)
        return refused ("the running Kavro stopped reading the command line");
    return refused (end == ReadEnd::timedOut ? juce::String ("the running Kavro did not answer in time")
                                             : juce::String ("the running Kavro gave no answer"));
}

//==============================================================================
InstanceHandOver::Listener::Listener (juce::File file, Taker takeOnMessageThread, uid_t uid)
    : juce::Thread ("Instance hand-over"), socketFile (std::move (file)), take (std::move (takeOnMessageThread)), expectedUid (uid)
{
}

InstanceHandOver::Listener::~Listener()
{
    signalThreadShouldExit();
    if (wakeFds[1] >= 0)
    {
        const char wake = 1;
        (void) ::write (wakeFds[1], &wake, 1);
    }
    stopThread (10000);

    if (listenFd >= 0)
        ::close (listenFd);
    for (auto fd : wakeFds)
        if (fd >= 0)
            ::close (fd);

    // Only the socket this made: another program may have taken the path since.
    struct stat info {};
    if (socketInode != 0 && ::lstat (socketFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode)
        && info.st_ino == socketInode)
        (void) ::unlink (socketFile.getFullPathName().toRawUTF8());
}

juce::Result InstanceHandOver::Listener::start()
{
    jassert (listenFd < 0);
    const auto path = socketFile.getFullPathName();
    sockaddr_un address;
    if (! fillAddress (socketFile, address))
        return juce::Result::fail ("the path " + path + " is too long for a socket");

    // Whoever holds the single-instance lock owns the path: a socket of ours there was
    // left by a program that ended. Anything else is not ours to remove.
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        if (! S_ISSOCK (info.st_mode) || info.st_uid != ::geteuid())
            return juce::Result::fail (path + " is there and is not a socket of this user's; it is left as it is");
        if (::unlink (path.toRawUTF8()) != 0)
            return juce::Result::fail ("the old socket " + path + " could not be removed (" + errnoText (errno) + ")");
    }

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return juce::Result::fail ("no socket could be made (" + errnoText (errno) + ")");
    if (::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return juce::Result::fail ("the socket " + path + " could not be made (" + errnoText (errno) + ")");
    if (::lstat (path.toRawUTF8(), &info) == 0)
        socketInode = info.st_ino; // removed with this, whatever fails below

    // Connecting takes write permission on the socket: the user alone has it. The peer's
    // id is checked on every connection as well.
    if (::chmod (path.toRawUTF8(), 0600) != 0)
        return juce::Result::fail ("the socket " + path + " could not be kept to this user (" + errnoText (errno) + ")");

    if (::listen (listenFd, 8) != 0 || ::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return juce::Result::fail ("the socket " + path + " could not listen (" + errnoText (errno) + ")");

    startThread();
    return juce::Result::ok();
}

void InstanceHandOver::Listener::run()
{
    while (! threadShouldExit())
    {
        pollfd ready[2] { { listenFd, POLLIN, 0 }, { wakeFds[0], POLLIN, 0 } };
        const int polled = ::poll (ready, 2, -1);
        if (polled < 0 && errno != EINTR)
            return;
        if (threadShouldExit() || (ready[1].revents & POLLIN) != 0)
            return;
        if ((ready[0].revents & POLLIN) == 0)
            continue;

        const ScopedFd connection (::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.fd >= 0)
            serve (connection.fd);
    }
}

void InstanceHandOver::Listener::serve (int connection)
{
    const auto until = now() + (juce::uint32) connectionDeadlineMs;
    const auto answerWith = [connection, until] (const Answer& answer)
    {
        const auto bytes = encodeAnswer (answer);
        (void) sendAll (connection, bytes.getData(), bytes.getSize(), until + 1000);
    };

    const auto uid = peerUid (connection);
    if (! uid.has_value() || *uid != expectedUid)
    {
        Logger::warning ("Hand-over: refused a connection from user id "
                         + (uid.has_value() ? juce::String ((juce::uint64) *uid) : juce::String ("unknown")));
        answerWith (refused ("this Kavro belongs to another user"));
        return;
    }

    juce::MemoryBlock bytes;
    const auto end = readAll (connection, bytes, maxRequestBytes, until, wakeFds[0]);
    if (end == ReadEnd::woken)
        return;
    if (end == ReadEnd::tooLong)
    {
        answerWith (refused ("the command line is longer than " + juce::String ((int) maxRequestBytes) + " bytes"));
        return;
    }
    if (end != ReadEnd::whole)
    {
        answerWith (refused ("the command line did not arrive whole within " + juce::String (connectionDeadlineMs) + " ms"));
        return;
    }
    const auto request = decodeRequest (bytes.getData(), bytes.getSize());
    if (! request.has_value())
    {
        answerWith (refused ("what was sent is not a Kavro command line"));
        return;
    }

    // The message thread takes it; this thread waits for its answer, leaving off when told to
    // stop. A request this thread gave up on is not taken later: its sender was told it failed.
    enum Stage
    {
        waiting,
        taking,
        abandoned
    };
    struct Pending
    {
        std::atomic<int> stage { waiting };
        juce::WaitableEvent done;
        Answer answer;
    };
    auto pending = std::make_shared<Pending>();
    const bool posted = juce::MessageManager::callAsync ([pending, taker = take, request = *request]
    {
        if (int expected = waiting; ! pending->stage.compare_exchange_strong (expected, taking))
            return;
        pending->answer = taker != nullptr ? taker (request) : refused ("this Kavro takes no command line");
        pending->done.signal();
    });
    if (! posted)
    {
        answerWith (refused ("this Kavro is closing"));
        return;
    }
    for (const auto answerUntil = now() + (juce::uint32) answerDeadlineMs; ! pending->done.wait (50);)
    {
        if (threadShouldExit())
        {
            pending->stage = abandoned;
            return;
        }
        // Once the message thread has begun to take it, its answer comes at once.
        if (int expected = waiting; msLeft (answerUntil) == 0 && pending->stage.compare_exchange_strong (expected, abandoned))
        {
            answerWith (refused ("the running Kavro did not answer within " + juce::String (answerDeadlineMs / 1000) + " s"));
            return;
        }
    }
    const auto answer = pending->answer;
    const auto sendUntil = now() + (juce::uint32) connectionDeadlineMs;
    const auto bytesOut = encodeAnswer (answer);
    (void) sendAll (connection, bytesOut.getData(), bytesOut.getSize(), sendUntil);
}
} // namespace kavrodaw
