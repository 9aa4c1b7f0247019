#include "spatial/ClientFrameParser.h"

#include "spatial/CompanionClient.h"

#include <gtest/gtest.h>

namespace kavrodaw::spatial
{
namespace
{
    using Step = ClientFrameParser::Step;
    using test::CompanionClient;

    juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;
        for (const auto& p : parts)
            all.append (p.getData(), p.getSize());
        return all;
    }

    juce::MemoryBlock header (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock block;
        for (auto b : bytes)
        {
            const auto byte = (juce::uint8) b;
            block.append (&byte, 1);
        }
        return block;
    }

    juce::String textOf (const Step& step)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (step.payload.getData()), (int) step.payload.getSize());
    }
} // namespace

TEST (ClientFrameParser, TwoMessagesInOneReadComeOutInOrderAndASplitOneOnce)
{
    ClientFrameParser parser (64 * 1024);
    const auto both = join ({ CompanionClient::maskedText ("one"), CompanionClient::maskedText ("two") });
    parser.append (both.getData(), both.getSize());
    EXPECT_EQ (textOf (parser.next()), "one");
    EXPECT_EQ (textOf (parser.next()), "two");
    EXPECT_EQ (parser.next().kind, Step::needMoreBytes);

    const auto split = CompanionClient::maskedText (juce::String::repeatedString ("x", 300));
    for (size_t i = 0; i < split.getSize(); ++i)
    {
        parser.append (static_cast<const char*> (split.getData()) + i, 1);
        const auto step = parser.next();
        if (i + 1 < split.getSize())
            ASSERT_EQ (step.kind, Step::needMoreBytes) << i;
        else
            EXPECT_EQ (textOf (step).length(), 300);
    }
}

TEST (ClientFrameParser, FragmentsAreReassembledUpToTheLimit)
{
    ClientFrameParser parser (64 * 1024);
    const auto frames = join ({ CompanionClient::maskedText ("ab", false), CompanionClient::maskedFrame (9, "p", 1),
                                CompanionClient::maskedText ("cd", true, 0) });
    parser.append (frames.getData(), frames.getSize());
    EXPECT_EQ (parser.next().kind, Step::ping);  // a control frame may come between fragments
    EXPECT_EQ (textOf (parser.next()), "abcd");

    ClientFrameParser small (64 * 1024);
    const auto chunk = juce::String::repeatedString ("y", 40000);
    const auto over = join ({ CompanionClient::maskedText (chunk, false), CompanionClient::maskedText (chunk, true, 0) });
    small.append (over.getData(), over.getSize());
    const auto step = small.next();
    EXPECT_EQ (step.kind, Step::close);
    EXPECT_EQ (step.closeStatus, ClientFrameParser::closeTooBig);
    EXPECT_EQ (small.getBytesHeld(), 0u);
}

TEST (ClientFrameParser, HostileFramesCloseWithTheirStatus)
{
    const auto ping200 = CompanionClient::maskedFrame (9, std::string (200, 'p').data(), 200);
    const struct { const char* label; juce::MemoryBlock bytes; Step::Kind kind; int status; } cases[] = {
        { "announces 1 GB", header ({ 0x81, 0x80 | 127, 0, 0, 0, 0, 0x40, 0, 0, 0 }), Step::close, 1009 },
        { "announces 2^63", header ({ 0x81, 0x80 | 127, 0x80, 0, 0, 0, 0, 0, 0, 0 }), Step::close, 1009 },
        { "unmasked", header ({ 0x81, 0x02, 'h', 'i' }), Step::close, 1002 },
        { "binary", CompanionClient::maskedFrame (2, "\x01\x02", 2), Step::close, 1003 },
        { "close", CompanionClient::maskedFrame (8, "\x03\xe8", 2), Step::close, 1000 },
        { "ping of 200 bytes", ping200, Step::close, 1002 },
        { "continuation first", CompanionClient::maskedText ("x", true, 0), Step::close, 1002 },
        { "reserved opcode", CompanionClient::maskedFrame (3, "x", 1), Step::close, 1002 },
        { "ping of 125 bytes", CompanionClient::maskedFrame (9, std::string (125, 'p').data(), 125), Step::ping, 0 },
        { "pong ignored", CompanionClient::maskedFrame (10, "x", 1), Step::needMoreBytes, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ClientFrameParser parser (64 * 1024);
        parser.append (c.bytes.getData(), c.bytes.getSize());
        const auto step = parser.next();
        EXPECT_EQ (step.kind, c.kind);
        EXPECT_EQ ((int) step.closeStatus, c.status);
        if (c.kind == Step::ping)
        {
            EXPECT_EQ (step.payload.getSize(), 125u);
        }
        if (c.kind == Step::close)
        {
            EXPECT_EQ (parser.next().kind, Step::needMoreBytes); // nothing more after a close
        }
    }
}

TEST (ClientFrameParser, UpgradeRequestsAreJudgedByKeyOriginAndPairingCode)
{
    const auto plain = CompanionClient::upgradeRequest();
    const struct { const char* label; juce::String request; const char* code; int status; } cases[] = {
        { "plain", plain, "", 101 },
        { "no key", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "", 400 },
        { "not a GET", "POST / HTTP/1.1\r\nSec-WebSocket-Key: abc\r\n\r\n", "", 400 },
        { "garbage", "\x01\x02\x03\r\n\r\n", "", 400 },
        { "from a web page", CompanionClient::upgradeRequest ("/", "Origin: http://evil.example\r\n"), "", 403 },
        { "pairing code missing", plain, "123456", 403 },
        { "pairing code wrong", CompanionClient::upgradeRequest ("/?pair=123457"), "123456", 403 },
        { "pairing code right", CompanionClient::upgradeRequest ("/?x=1&pair=123456"), "123456", 101 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto decision = evaluateUpgradeRequest (c.request, c.code);
        EXPECT_EQ (decision.status, c.status);
        if (c.status == 101)
        {
            EXPECT_EQ (decision.key, CompanionClient::sampleKey);
        }
    }
}
} // namespace kavrodaw::spatial
