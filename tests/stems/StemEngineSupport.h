#pragma once

#include "stems/SeparationEngine.h"
#include "cloud/BackendAuthClient.h"

#include "StemTestSupport.h"
#include "cloud/CloudTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kavrodaw::stems::test
{
/** What one request delivered on the message thread. */
struct Delivery
{
    std::vector<float> progress;
    std::vector<SeparationResult> results;
    std::shared_ptr<bool> completed = std::make_shared<bool> (false);

    SeparationEngine::ProgressCallback progressCallback()
    {
        return [this] (JobHandle, float f) { progress.push_back (f); };
    }
    SeparationEngine::CompletionCallback completionCallback()
    {
        return [this, done = completed] (SeparationResult r)
        {
            results.push_back (std::move (r));
            *done = true;
        };
    }
    bool waitForResult (int timeoutMs = 30000) const
    {
        return kavrodaw::test::pumpUntil ([this] { return ! results.empty(); }, timeoutMs);
    }
};

/** A backend maker whose backends are FakeBackends with the given gains; each
    backend's onRun sleeps for delayMs (so jobs can be caught running).
*/
inline SessionCache::BackendMaker fakeMaker (std::vector<float> gains, int delayMs = 0)
{
    return [gains, delayMs] (const ComputeDevice&, juce::String*) -> std::unique_ptr<IInferenceBackend>
    {
        auto b = std::make_unique<FakeBackend> (gains);
        if (delayMs > 0)
            b->onRun = [delayMs] (int) { juce::Thread::sleep (delayMs); };
        return b;
    };
}

/** Base64 of a small fake stem file's bytes. */
inline juce::String b64 (const juce::String& text)
{
    return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace kavrodaw::stems::test
