#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace kavrodaw::spatial
{
/** Answers companion discovery probes on a UDP port with the event server's port.

    The "DAW-Discovery" thread polls the socket every 50 ms at most and answers
    "KAVRO_DAW_DISCOVER" (white space trimmed, case kept) with "KAVRO_DAW_HERE:" and
    the WebSocket port; anything else gets no answer. A beacon serves one run: start
    and stop once. start and stop belong to the message thread.
*/
class DiscoveryBeacon final
{
public:
    DiscoveryBeacon();
    ~DiscoveryBeacon();

    /** Binds the UDP port (0 picks a free one) on the address ("0.0.0.0" every
        interface, "127.0.0.1" loopback) and starts answering with wsPort. A port in
        use logs a warning and leaves the beacon stopped. */
    void start (int wsPort, int udpPort, const juce::String& bindAddress = "0.0.0.0");
    void stop();
    bool isRunning() const noexcept { return running.load(); }
    /** The UDP port bound by start; 0 when none is. */
    int getUdpPort() const noexcept { return udpPort.load(); }

private:
    class ListenThread;

    std::unique_ptr<ListenThread> listenThread;
    juce::DatagramSocket socket { false };
    std::atomic<bool> running { false };
    std::atomic<int> udpPort { 0 };
    int wsPort = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiscoveryBeacon)
};
} // namespace kavrodaw::spatial
