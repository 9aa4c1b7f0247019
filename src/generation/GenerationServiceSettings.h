#pragma once

#include "generation/GenerationEngine.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::generation
{
/** The generation data folder: "KavroDAW/generation" in the user's application-data folder. */
juce::File defaultGenerationDataFolder();

/** The default local generation server: Kavro's own backend service, whose
    "/generate" runs the ACE-Step job it is configured for.
*/
juce::String defaultLocalGenerationServerUrl();

/** Rebuilds the engine's backend set from the settings: the Lyria backend with
    the user's Google key (Pro when the preset says so, else Clip), else the
    default local generation server, else none (never the mock, which is for
    development only), so that at most one of them is present afterwards. Blocks for the probes (up to 15 s for Lyria), so it
    runs on the reconnection thread, never on the message thread.
*/
void reconnectGenerationEngineFromAppSettings (GenerationEngine& engine);

/** The one "GenerationReconnect" thread: runs the reconnection whenever asked
    (at start-up, after the settings were saved), one at a time; requests that
    come while one runs are served by one more run. The destructor cuts a probe
    in progress and joins the thread.
*/
class GenerationReconnector final : private juce::Thread
{
public:
    using Reconnect = std::function<void (GenerationEngine&)>;

    /** reconnect defaults to reconnectGenerationEngineFromAppSettings. */
    explicit GenerationReconnector (GenerationEngine& engine, Reconnect reconnect = {});
    ~GenerationReconnector() override;

    /** Asks for a reconnection; any thread. */
    void reconnectFromSettings();

    /** True from a request until its reconnection has finished. */
    bool isReconnecting() const noexcept { return requested || running; }

    /** Called on the message thread after each reconnection, while this object lives. */
    std::function<void()> onReconnected;

private:
    void run() override;

    GenerationEngine& engine;
    Reconnect reconnect;
    std::atomic<bool> requested { false }, running { false };
    juce::WaitableEvent wake;
    std::shared_ptr<GenerationReconnector*> alive = std::make_shared<GenerationReconnector*> (this);
    // What the thread hands its callbacks: made before the thread starts and never changed, so the
    // thread reads it while the destructor resets alive.
    const std::weak_ptr<GenerationReconnector*> weakAlive { alive };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationReconnector)
};
} // namespace kavrodaw::generation
