#pragma once

#include "stems/SeparationEngine.h"
#include "stems/StemResultCache.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrodaw::stems
{
/** Runs one separation at a time for a panel, the result cache in front of
    the engine: a cached result is reported at once, otherwise one separation
    runs at the requested quality and a completed result is stored. Starting
    again, cancelling or destroying the controller abandons the run in flight;
    nothing of it is reported afterwards. Message thread only.
*/
class TwoPassController final
{
public:
    struct Callbacks
    {
        std::function<void (SeparationResult)> onDraftComplete;
        std::function<void (SeparationResult)> onRefinedComplete;
        std::function<void (JobHandle, float)> onProgress;
    };

    TwoPassController (SeparationEngine& engine, StemResultCache& cache);
    ~TwoPassController();

    void start (const SeparationRequest& request, SeparationQuality quality, Callbacks callbacks);
    void cancel();

    bool running = false;

    JobHandle getRefinedHandle() const noexcept { return refinedHandle; }

private:
    void startDraftPass();
    void onDraftDone (SeparationResult result);
    void startRefinedPass();
    void onRefinedDone (SeparationResult result);
    void abandon();

    SeparationEngine& engine;
    StemResultCache& cache;
    SeparationRequest request;
    SeparationQuality finalQuality = SeparationQuality::Standard;
    Callbacks callbacks;
    JobHandle draftHandle;
    JobHandle refinedHandle;
    bool cancelled = false;
    std::atomic<int> generation { 0 };
    juce::String sourceHash;
    std::mutex mutex;
    /** Shared with every engine callback: false once the controller is gone. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwoPassController)
};
} // namespace kavrodaw::stems
