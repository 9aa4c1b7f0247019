#include "spatial/DiscoveryBeacon.h"

#include "app/Logger.h"
#include "spatial/SpatialProtocol.h"

namespace kavrodaw::spatial
{
class DiscoveryBeacon::ListenThread final : public juce::Thread
{
public:
    explicit ListenThread (DiscoveryBeacon& b) : juce::Thread ("DAW-Discovery"), beacon (b) {}

    void run() override
    {
        const auto reply = buildDiscoveryReply (beacon.wsPort);
        char buffer[protocol::maxDatagramBytes + 1];
        while (! threadShouldExit())
        {
            // At most 50 ms between looks, so a probe is answered and stop is noticed quickly.
            if (beacon.socket.waitUntilReady (true, 50) <= 0)
                continue;
            juce::String senderAddress;
            int senderPort = 0;
            const int n = beacon.socket.read (buffer, protocol::maxDatagramBytes, false, senderAddress, senderPort);
            if (n <= 0 || ! isDiscoveryProbe (buffer, n))
                continue;
            // A send that fails is not retried: the client probes again.
            (void) beacon.socket.write (senderAddress, senderPort, reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
            Logger::info ("DiscoveryBeacon: replied to probe from " + senderAddress + ":" + juce::String (senderPort));
        }
    }

private:
    DiscoveryBeacon& beacon;
};

DiscoveryBeacon::DiscoveryBeacon() = default;

DiscoveryBeacon::~DiscoveryBeacon()
{
    stop();
}

void DiscoveryBeacon::start (int port, int wantedUdpPort, const juce::String& bindAddress)
{
    if (running.load())
        return;
    wsPort = port;
    // Without address reuse a port another program holds is reported taken, not shared with it.
    socket.setEnablePortReuse (false);
    if (! socket.bindToPort (wantedUdpPort, bindAddress))
    {
        Logger::warning ("DiscoveryBeacon: failed to bind UDP port " + juce::String (wantedUdpPort));
        return;
    }
    udpPort = socket.getBoundPort();
    running = true;
    listenThread = std::make_unique<ListenThread> (*this);
    listenThread->startThread();
    Logger::info ("DiscoveryBeacon: listening on UDP port " + juce::String (udpPort.load()) + ", advertising WS port "
                  + juce::String (wsPort));
}

void DiscoveryBeacon::stop()
{
    if (! running.exchange (false))
        return;
    listenThread->signalThreadShouldExit();
    listenThread->stopThread (2000);
    listenThread.reset();
    socket.shutdown();
    udpPort = 0;
    Logger::info ("DiscoveryBeacon: stopped");
}
} // namespace kavrodaw::spatial
