#include "spatial/DiscoveryBeacon.h"

#include "app/Logger.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrodaw::spatial
{
namespace
{
    /** Sends one datagram to the beacon and returns the reply, or empty when none comes within the wait. */
    juce::String probe (int port, const juce::String& text, int waitMs)
    {
        juce::DatagramSocket socket;
        if (! socket.bindToPort (0, "127.0.0.1"))
            return "<no socket>";
        socket.write ("127.0.0.1", port, text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        if (socket.waitUntilReady (true, waitMs) <= 0)
            return {};
        char buffer[512] = {};
        const int n = socket.read (buffer, (int) sizeof (buffer) - 1, false);
        return n > 0 ? juce::String (buffer, (size_t) n) : juce::String();
    }
} // namespace

TEST (DiscoveryBeacon, AProbeIsAnsweredWithThePortAndOtherTextIsNot)
{
    DiscoveryBeacon beacon;
    beacon.start (9877, 0, "127.0.0.1");
    ASSERT_TRUE (beacon.isRunning());
    const int port = beacon.getUdpPort();
    ASSERT_GT (port, 0);

    EXPECT_EQ (probe (port, "KAVRO_DAW_DISCOVER\n", test::generousWaitMs), "KAVRO_DAW_HERE:9877");
    EXPECT_EQ (probe (port, "  KAVRO_DAW_DISCOVER  ", test::generousWaitMs), "KAVRO_DAW_HERE:9877");
    // Text that is not the probe gets no answer; the beacon still answers the next probe.
    EXPECT_EQ (probe (port, "kavro_daw_discover", 300), juce::String());
    EXPECT_EQ (probe (port, "KAVRO_DAW_DISCOVER", test::generousWaitMs), "KAVRO_DAW_HERE:9877");
}

TEST (DiscoveryBeacon, APortInUseLeavesItStoppedAndStopLogsOnce)
{
    juce::StringArray lines;
    Logger::setSink ([&] (const juce::String& line) { lines.add (line); });
    // A socket without address reuse, as another program would hold the port.
    const int holder = ::socket (AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE (holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::getsockname (holder, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const int heldPort = ntohs (address.sin_port);

    DiscoveryBeacon taken;
    taken.start (9877, heldPort, "127.0.0.1");
    EXPECT_FALSE (taken.isRunning());
    taken.stop();

    DiscoveryBeacon beacon;
    beacon.start (1234, 0, "127.0.0.1");
    ASSERT_TRUE (beacon.isRunning());
    beacon.stop();
    beacon.stop();
    EXPECT_FALSE (beacon.isRunning());
    Logger::setSink ({});

    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("[WARN] DiscoveryBeacon: failed to bind UDP port " + juce::String (heldPort)));
    int stopped = 0;
    for (const auto& line : lines)
        stopped += line.contains ("DiscoveryBeacon: stopped") ? 1 : 0;
    EXPECT_EQ (stopped, 1);
    ::close (holder);
}
} // namespace kavrodaw::spatial
