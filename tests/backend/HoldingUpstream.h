#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrodaw::test
{
/** Polls the condition (without the message loop) until it holds; false after timeoutMs. */
bool waitWithoutMessageLoop (const std::function<bool()>& condition, int timeoutMs);

/** An upstream on 127.0.0.1 that takes every request and never answers it, and counts
    the calls still alive: a call ends only when its caller closes the connection. It
    shows whether the service ends its upstream calls when their own clients leave. */
class HoldingUpstream final
{
public:
    HoldingUpstream();
    ~HoldingUpstream();

    int getPort() const noexcept { return port; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    /** Calls whose request came in whole. */
    int getCallsReceived() const noexcept { return received.load(); }
    /** Calls whose caller has not closed its connection yet. */
    int getCallsAlive() const noexcept { return alive.load(); }

private:
    void acceptLoop();
    void hold (int fd);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> received { 0 }, alive { 0 };
    std::thread acceptor;
    std::mutex lock;
    std::vector<std::thread> holders;
};
} // namespace kavrodaw::test
