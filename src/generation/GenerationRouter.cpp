#include "generation/GenerationRouter.h"

#include <vector>

namespace kavrodaw::generation
{
GenerationResult GenerationRouter::failure (const GenerationRequest& request, const juce::String& message)
{
    GenerationResult result;
    result.requestId = request.requestId;
    result.errorMessage = message;
    return result;
}

void GenerationRouter::addBackend (const juce::String& name, std::unique_ptr<ACEStepClient> backend)
{
    if (backend == nullptr)
        return;
    std::shared_ptr<ACEStepClient> replaced;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto& slot = backends[name];
        replaced = std::move (slot);
        slot = std::move (backend);
    }
    // The replaced backend goes here, outside the lock (or later, with a request still using it).
}

bool GenerationRouter::removeBackend (const juce::String& name)
{
    std::shared_ptr<ACEStepClient> removed;
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto found = backends.find (name);
        if (found == backends.end())
            return false;
        removed = std::move (found->second);
        backends.erase (found);
    }
    return true;
}

std::shared_ptr<ACEStepClient> GenerationRouter::find (const juce::String& name) const
{
    std::lock_guard<std::mutex> guard (lock);
    const auto found = backends.find (name);
    return found != backends.end() ? found->second : nullptr;
}

std::shared_ptr<ACEStepClient> GenerationRouter::firstConnected() const
{
    std::lock_guard<std::mutex> guard (lock);
    for (const auto& [name, backend] : backends)
        if (backend->isConnected())
            return backend;
    return nullptr;
}

ACEStepClient* GenerationRouter::getBackend (const juce::String& name) const
{
    return find (name).get();
}

ACEStepClient* GenerationRouter::getAvailableBackend() const
{
    return firstConnected().get();
}

GenerationResult GenerationRouter::generateWith (const juce::String& name, const GenerationRequest& request)
{
    const auto backend = find (name);
    if (backend == nullptr)
        return failure (request, "Backend not found: " + name);
    if (! backend->isConnected())
        return failure (request, "Backend not connected: " + name);
    return backend->generate (request);
}

GenerationResult GenerationRouter::generateWithBestAvailable (const GenerationRequest& request)
{
    const auto backend = firstConnected();
    if (backend == nullptr)
        return failure (request, "No available backends");
    return backend->generate (request);
}

void GenerationRouter::cancelInFlightGeneration()
{
    std::vector<std::shared_ptr<ACEStepClient>> all;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (const auto& [name, backend] : backends)
            all.push_back (backend);
    }
    for (const auto& backend : all)
        backend->cancelInFlightRequest();
}

int GenerationRouter::getNumBackends() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) backends.size();
}

juce::StringArray GenerationRouter::getBackendNames() const
{
    std::lock_guard<std::mutex> guard (lock);
    juce::StringArray names;
    for (const auto& [name, backend] : backends)
        names.add (name);
    return names;
}
} // namespace kavrodaw::generation
