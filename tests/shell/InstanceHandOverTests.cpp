#include "shell/InstanceHandOver.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    using Request = InstanceHandOver::Request;
    using Answer = InstanceHandOver::Answer;

    /** A fresh folder with the socket path in it, removed afterwards. */
    struct SocketFolder
    {
        SocketFolder()
        {
            // Short: a socket's path has room for 107 bytes.
            folder = juce::File ("/tmp").getChildFile ("kavro-ho-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            EXPECT_TRUE (folder.createDirectory().wasOk());
        }
        ~SocketFolder() { (void) folder.deleteRecursively(); }

        juce::File socket() const { return folder.getChildFile ("h.socket"); }
        juce::File folder;
    };

    /** Takes requests as the running program would, on the message thread, and records them. */
    struct RecordingTaker
    {
        InstanceHandOver::Listener::Taker make()
        {
            return [this] (const Request& request)
            {
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                taken.push_back (request);
                return answer;
            };
        }

        std::vector<Request> taken;
        bool onMessageThread = false;
        Answer answer { true, "it opens the song" };
    };

    /** Hands over from a thread of its own, as a second start does, while this test's message
        loop serves the running side. */
    Answer handOverFromAnotherThread (const juce::File& socket, const Request& request, int timeoutMs = 20000,
                                      uid_t uid = ::geteuid())
    {
        std::optional<Answer> answer;
        std::atomic<bool> done { false };
        std::thread sender ([&]
        {
            answer = InstanceHandOver::handOver (socket, request, timeoutMs, uid);
            done = true;
        });
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, timeoutMs + 30000));
        sender.join();
        return answer.value_or (Answer { false, "the sender did not end" });
    }

    /** Connects as a process that speaks no hand-over: sends the bytes (none: silent), ends its
        writing, and returns what it was answered. */
    juce::String rawExchange (const juce::File& socket, const juce::MemoryBlock& bytes, bool endWriting = true)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socket.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        EXPECT_EQ (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        if (bytes.getSize() > 0)
        {
            EXPECT_EQ (::send (fd, bytes.getData(), bytes.getSize(), MSG_NOSIGNAL), (ssize_t) bytes.getSize());
        }
        if (endWriting)
            ::shutdown (fd, SHUT_WR);
        juce::MemoryOutputStream reply;
        char buffer[512];
        for (ssize_t got; (got = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            reply.write (buffer, (size_t) got);
        ::close (fd);
        return reply.toUTF8();
    }
} // namespace

TEST (InstanceHandOver, ARequestReadsBackAsItWasAndAnythingElseIsNoRequest)
{
    const Request request { juce::File ("/home/ada/songs"), { "--no-sentry", "Other Song.kdaw", "", "Straße ♪.kdaw" } };
    const auto bytes = InstanceHandOver::encodeRequest (request);
    const auto back = InstanceHandOver::decodeRequest (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, request);

    const auto bytesOf = [] (std::initializer_list<const char*> fields)
    {
        juce::MemoryOutputStream out;
        for (const auto* field : fields)
        {
            out.write (field, std::strlen (field));
            out.writeByte (0);
        }
        return out.getMemoryBlock();
    };
    auto unterminated = bytesOf ({ "kavro-handover 1", "/home/ada" });
    unterminated.setSize (unterminated.getSize() - 1);
    auto tooLong = bytesOf ({ "kavro-handover 1", "/home/ada" });
    tooLong.append (juce::String::repeatedString ("a", (int) InstanceHandOver::maxRequestBytes).toRawUTF8(), InstanceHandOver::maxRequestBytes);
    tooLong.append ("", 1);
    const struct
    {
        const char* label;
        juce::MemoryBlock bytes;
    } refused[] = {
        { "another format", bytesOf ({ "kavro-handover 2", "/home/ada", "a.kdaw" }) },
        { "no working folder", bytesOf ({ "kavro-handover 1" }) },
        { "a working folder that is no absolute path", bytesOf ({ "kavro-handover 1", "songs", "a.kdaw" }) },
        { "not ended by its last field's end", unterminated },
        { "text that is not UTF-8", bytesOf ({ "kavro-handover 1", "/home/ada", "\xff\xfe.kdaw" }) },
        { "longer than a request may be", tooLong },
        { "nothing", {} },
    };
    for (const auto& c : refused)
        EXPECT_FALSE (InstanceHandOver::decodeRequest (c.bytes.getData(), c.bytes.getSize()).has_value()) << c.label;
}

TEST (InstanceHandOver, TheRunningSideTakesTheRequestOnTheMessageThreadAndItsAnswerGoesBack)
{
    SocketFolder place;
    RecordingTaker taker;
    {
        InstanceHandOver::Listener listener (place.socket(), taker.make(), ::geteuid());
        ASSERT_TRUE (listener.start().wasOk());

        struct stat info {};
        ASSERT_EQ (::lstat (place.socket().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISSOCK (info.st_mode));
        EXPECT_EQ (info.st_mode & 0777, 0600u) << "the user's alone";
        EXPECT_EQ (info.st_uid, ::geteuid());

        const Request request { place.folder, { "--no-sentry", "Other.kdaw" } };
        const auto answer = handOverFromAnotherThread (place.socket(), request);
        EXPECT_TRUE (answer.accepted) << answer.text;
        EXPECT_EQ (answer.text, "it opens the song");
        ASSERT_EQ (taker.taken.size(), 1u);
        EXPECT_EQ (taker.taken[0], request);
        EXPECT_TRUE (taker.onMessageThread);

        // A refusal reaches the sender with its reason.
        taker.answer = { false, "there is no project file /x/Gone.kdaw" };
        const auto refusal = handOverFromAnotherThread (place.socket(), { place.folder, { "Gone.kdaw" } });
        EXPECT_FALSE (refusal.accepted);
        EXPECT_EQ (refusal.text, "there is no project file /x/Gone.kdaw");
    }

    // Gone with the listener: a later sender hears that nothing answers, within its time.
    EXPECT_FALSE (place.socket().exists());
    const auto nobody = handOverFromAnotherThread (place.socket(), { place.folder, {} }, 300);
    EXPECT_FALSE (nobody.accepted);
    EXPECT_TRUE (nobody.text.startsWith ("nothing answers at " + place.socket().getFullPathName())) << nobody.text;
    EXPECT_EQ (taker.taken.size(), 2u);
}

TEST (InstanceHandOver, ASenderWaitsForAProgramThatIsStillStarting)
{
    SocketFolder place;
    RecordingTaker taker;
    std::optional<Answer> answer;
    std::atomic<bool> done { false };
    std::thread sender ([&]
    {
        answer = InstanceHandOver::handOver (place.socket(), { place.folder, { "Song.kdaw" } }, 60000, ::geteuid());
        done = true;
    });
    // The socket comes only once the sender has found it missing.
    pumpFor (300);
    InstanceHandOver::Listener listener (place.socket(), taker.make(), ::geteuid());
    ASSERT_TRUE (listener.start().wasOk());
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 60000));
    sender.join();
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (answer->accepted) << answer->text;
    EXPECT_EQ (taker.taken.size(), 1u);
}

TEST (InstanceHandOver, ALeftOverSocketIsReplacedAndAnythingElseAtThePathIsLeftAlone)
{
    {
        SCOPED_TRACE ("a socket left by a program that ended");
        SocketFolder place;
        const int stale = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        place.socket().getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        ASSERT_EQ (::bind (stale, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (stale);
        ASSERT_TRUE (place.socket().exists());

        RecordingTaker taker;
        InstanceHandOver::Listener listener (place.socket(), taker.make(), ::geteuid());
        ASSERT_TRUE (listener.start().wasOk());
        EXPECT_TRUE (handOverFromAnotherThread (place.socket(), { place.folder, {} }).accepted);
    }
    {
        SCOPED_TRACE ("a file of the user's");
        SocketFolder place;
        ASSERT_TRUE (place.socket().replaceWithText ("a note"));
        RecordingTaker taker;
        {
            InstanceHandOver::Listener listener (place.socket(), taker.make(), ::geteuid());
            const auto started = listener.start();
            EXPECT_TRUE (started.failed());
            EXPECT_TRUE (started.getErrorMessage().contains ("is there and is not a socket of this user's")) << started.getErrorMessage();
        }
        EXPECT_EQ (place.socket().loadFileAsString(), "a note");
    }
}

TEST (InstanceHandOver, EachSideTalksOnlyToTheUsersOwnProcess)
{
    SocketFolder place;
    RecordingTaker taker;
    {
        SCOPED_TRACE ("the running side expects another user: our sender is refused");
        InstanceHandOver::Listener listener (place.socket(), taker.make(), ::geteuid() + 1);
        ASSERT_TRUE (listener.start().wasOk());
        const auto answer = handOverFromAnotherThread (place.socket(), { place.folder, { "Song.kdaw" } });
        EXPECT_FALSE (answer.accepted);
        EXPECT_EQ (answer.text, "this Kavro belongs to another user");
    }
    {
        SCOPED_TRACE ("the sender expects another user: it sends nothing to ours");
        InstanceHandOver::Listener listener (place.socket(), taker.make(), ::geteuid());
        ASSERT_TRUE (listener.start().wasOk());
        const auto answer = handOverFromAnotherThread (place.socket(), { place.folder, { "Song.kdaw" } }, 20000, ::geteuid() + 1);
        EXPECT_FALSE (answer.accepted);
        EXPECT_TRUE (answer.text.contains ("is served by another user's process (user id " + juce::String ((juce::uint64) ::geteuid())))
            << answer.text;
    }
    EXPECT_TRUE (taker.taken.empty());
}

TEST (InstanceHandOver, WhatIsTooLongSilentOrNoRequestIsRefusedWithoutReachingTheProgram)
{
    SocketFolder place;
    RecordingTaker taker;
    InstanceHandOver::Listener listener (place.socket(), taker.make(), ::geteuid());
    ASSERT_TRUE (listener.start().wasOk());

    juce::StringArray many;
    for (int i = 0; i < 700; ++i)
        many.add (juce::String::repeatedString ("x", 100) + ".kdaw");
    const auto tooLong = handOverFromAnotherThread (place.socket(), { place.folder, many });
    EXPECT_FALSE (tooLong.accepted);
    EXPECT_EQ (tooLong.text, "the command line is longer than 65536 bytes");

    // These speak from this thread: the running side answers them from its own, without the message thread.
    EXPECT_EQ (rawExchange (place.socket(), juce::MemoryBlock ("GET / HTTP/1.0\r\n\r\n", 18)),
               "refused\nwhat was sent is not a Kavro command line");
    EXPECT_EQ (rawExchange (place.socket(), {}, false), "refused\nthe command line did not arrive whole within 2000 ms")
        << "a sender that never ends its request is let go at the deadline";

    // The program still takes the next one.
    EXPECT_TRUE (handOverFromAnotherThread (place.socket(), { place.folder, { "Song.kdaw" } }).accepted);
    EXPECT_EQ (taker.taken.size(), 1u);
}
} // namespace kavrodaw::test
