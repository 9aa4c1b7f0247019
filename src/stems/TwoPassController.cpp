#include "stems/TwoPassController.h"

namespace kavrodaw::stems
{
TwoPassController::TwoPassController (SeparationEngine& e, StemResultCache& c) : engine (e), cache (c) {}

TwoPassController::~TwoPassController()
{
    alive->store (false);
    std::lock_guard<std::mutex> guard (mutex);
    abandon();
}

void TwoPassController::abandon()
{
    cancelled = true;
    if (draftHandle.id != 0)
        engine.cancelJob (draftHandle);
    if (refinedHandle.id != 0)
        engine.cancelJob (refinedHandle);
    draftHandle = {};
    refinedHandle = {};
    running = false;
}

void TwoPassController::cancel()
{
    std::lock_guard<std::mutex> guard (mutex);
    abandon();
}

void TwoPassController::start (const SeparationRequest& newRequest, SeparationQuality quality, Callbacks newCallbacks)
{
    {
        std::lock_guard<std::mutex> guard (mutex);
        abandon();
    }

    std::lock_guard<std::mutex> guard (mutex);
    request = newRequest;
    finalQuality = quality;
    callbacks = std::move (newCallbacks);
    running = true;
    cancelled = false;
    ++generation;
    sourceHash = StemResultCache::hashSourceFile (request.sourceFile);

    if (const auto hit = cache.lookup (sourceHash, request.modelId, finalQuality))
    {
        SeparationResult result;
        result.status = JobStatus::Completed;
        result.stems = hit->stems;
        result.modelId = hit->modelId;
        running = false;
        if (callbacks.onDraftComplete)
            callbacks.onDraftComplete (result);
        if (callbacks.onRefinedComplete)
            callbacks.onRefinedComplete (result);
        return;
    }

    startRefinedPass();
}

void TwoPassController::startRefinedPass()
{
    if (cancelled)
        return;

    auto copy = request;
    copy.quality = finalQuality;
    const int g = generation.load();
    const auto token = alive;

    refinedHandle = engine.requestSeparation (
        copy,
        [this, g, token] (JobHandle handle, float fraction)
        {
            if (token->load() && generation.load() == g && ! cancelled && callbacks.onProgress)
                callbacks.onProgress (handle, fraction);
        },
        [this, g, token] (SeparationResult result)
        {
            if (token->load() && generation.load() == g)
                onRefinedDone (std::move (result));
        });
}

void TwoPassController::onRefinedDone (SeparationResult result)
{
    if (cancelled)
        return;
    running = false;
    refinedHandle = {};
    if (result.status == JobStatus::Completed)
        cache.store (sourceHash, result, finalQuality);
    if (callbacks.onRefinedComplete)
        callbacks.onRefinedComplete (result);
}

void TwoPassController::startDraftPass()
{
    if (cancelled)
        return;

    auto copy = request;
    copy.quality = SeparationQuality::Draft;
    const int g = generation.load();
    const auto token = alive;

    draftHandle = engine.requestSeparation (
        copy,
        [this, g, token] (JobHandle handle, float fraction)
        {
            if (token->load() && generation.load() == g && ! cancelled && callbacks.onProgress)
                callbacks.onProgress (handle, fraction);
        },
        [this, g, token] (SeparationResult result)
        {
            if (token->load() && generation.load() == g && ! cancelled)
                onDraftDone (std::move (result));
        });
}

void TwoPassController::onDraftDone (SeparationResult result)
{
    draftHandle = {};
    if (result.status == JobStatus::Completed)
    {
        cache.store (sourceHash, result, SeparationQuality::Draft);
        if (callbacks.onDraftComplete)
            callbacks.onDraftComplete (result);
        startRefinedPass();
        return;
    }
    running = false;
    if (callbacks.onDraftComplete)
        callbacks.onDraftComplete (result);
}
} // namespace kavrodaw::stems
