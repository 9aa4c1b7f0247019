#pragma once

#include "generation/ACEStepClient.h"

#include <map>
#include <memory>
#include <mutex>

namespace kavrodaw::generation
{
/** The generation backends under short names, and the choice of the one that
    serves a request: a named one, or the first connected one in name order
    ("hosted", "local", "lyria-clip", "lyria-pro", "mock").

    The map is guarded by a lock that is never held while a backend generates;
    a backend chosen for a request stays alive until its generate returns, even
    when it is removed or replaced meanwhile. Any thread.
*/
class GenerationRouter final
{
public:
    GenerationRouter() = default;

    /** Stores the backend under the name, destroying one stored there before; a null backend is ignored. */
    void addBackend (const juce::String& name, std::unique_ptr<ACEStepClient> backend);

    /** Destroys and removes the named backend (later, when a request still uses it); true when there was one. */
    bool removeBackend (const juce::String& name);

    /** The named backend or null; valid while it stays stored. */
    ACEStepClient* getBackend (const juce::String& name) const;

    /** The first connected backend in name order, or null. */
    ACEStepClient* getAvailableBackend() const;

    /** Blocking: "Backend not found: <name>", "Backend not connected: <name>", or the backend's result. */
    GenerationResult generateWith (const juce::String& name, const GenerationRequest& request);

    /** Blocking: the first connected backend's result, or "No available backends". */
    GenerationResult generateWithBestAvailable (const GenerationRequest& request);

    /** Asks every backend, connected or not, to give up its running request. */
    void cancelInFlightGeneration();

    int getNumBackends() const;
    juce::StringArray getBackendNames() const;

    /** A failed result for the request with the given text. */
    static GenerationResult failure (const GenerationRequest& request, const juce::String& message);

private:
    std::shared_ptr<ACEStepClient> find (const juce::String& name) const;
    std::shared_ptr<ACEStepClient> firstConnected() const;

    mutable std::mutex lock;
    std::map<juce::String, std::shared_ptr<ACEStepClient>> backends;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationRouter)
};
} // namespace kavrodaw::generation
