#include "stems/InferenceBufferPool.h"

#include <cstdlib>
#include <cstring>

namespace kavrodaw::stems
{
InferenceBufferPool::InferenceBufferPool (int count, long long floats)
    : floatsPerBuffer (floats < 0 ? 0 : floats)
{
    const auto bytes = (size_t) floatsPerBuffer * sizeof (float);
    // aligned_alloc needs a size that is a multiple of the alignment, and at least one byte.
    const auto rounded = ((bytes + 63) / 64) * 64 + (bytes == 0 ? 64 : 0);
    for (int i = 0; i < count; ++i)
    {
        Slot slot;
        slot.data = static_cast<float*> (std::aligned_alloc (64, rounded));
        if (slot.data != nullptr)
            std::memset (slot.data, 0, rounded);
        slots.push_back (slot);
    }
}

InferenceBufferPool::~InferenceBufferPool()
{
    for (auto& s : slots)
        std::free (s.data);
}

InferenceBufferPool::Buffer InferenceBufferPool::acquire (long long minFloats)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (floatsPerBuffer < minFloats)
        return {};
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (! slots[i].inUse && slots[i].data != nullptr)
        {
            slots[i].inUse = true;
            return { slots[i].data, floatsPerBuffer, (int) i };
        }
    }
    return {};
}

void InferenceBufferPool::release (Buffer& buffer)
{
    if (buffer.data == nullptr && buffer.slot < 0)
        return;
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (buffer.slot >= 0 && buffer.slot < (int) slots.size())
            slots[(size_t) buffer.slot].inUse = false;
    }
    buffer = {};
}

int InferenceBufferPool::availableCount() const
{
    std::lock_guard<std::mutex> lock (mutex);
    int n = 0;
    for (const auto& s : slots)
        n += (! s.inUse && s.data != nullptr) ? 1 : 0;
    return n;
}

//==============================================================================
InferenceWorker::InferenceWorker (IInferenceBackend& b, InferenceBufferPool& p, const ModelConfig& c)
    : backend (b), pool (p), config (c),
      inputCount (elementCount (c.inputShape)), outputCount (elementCount (c.outputShape))
{
    input = pool.acquire (inputCount);
    output = pool.acquire (outputCount);
    io.inputs.push_back ({ config.inputName.toStdString(), { config.inputShape }, input.data, inputCount * (std::int64_t) sizeof (float) });
    io.outputs.push_back ({ config.outputName.toStdString(), { config.outputShape }, output.data, outputCount * (std::int64_t) sizeof (float) });
    thread = std::thread ([this] { run(); });
}

InferenceWorker::~InferenceWorker()
{
    shutdown();
    pool.release (input);
    pool.release (output);
}

void InferenceWorker::submitChunk (int chunkIndex, const float* data, long long count)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (input.data != nullptr && data != nullptr && count > 0)
            std::memcpy (input.data, data, (size_t) std::min (count, input.size) * sizeof (float));
        chunk = chunkIndex;
        hasWork = true;
        resultReady = false;
    }
    workSignal.notify_one();
}

bool InferenceWorker::waitForResult (int& chunkIndex, float*& out)
{
    std::unique_lock<std::mutex> lock (mutex);
    resultSignal.wait (lock, [this] { return resultReady || stopRequested; });
    if (! resultReady)
        return false;
    resultReady = false;
    chunkIndex = chunk;
    out = output.data;
    return lastSuccess;
}

void InferenceWorker::shutdown()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopRequested = true;
    }
    workSignal.notify_all();
    resultSignal.notify_all();
    if (thread.joinable())
        thread.join();
}

void InferenceWorker::run()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            workSignal.wait (lock, [this] { return hasWork || stopRequested; });
            if (stopRequested)
                return;
            hasWork = false;
        }

        bool ok = false;
        if (input.data != nullptr && output.data != nullptr)
        {
            std::memset (output.data, 0, (size_t) outputCount * sizeof (float));
            ok = backend.runInference (io);
        }

        {
            std::lock_guard<std::mutex> lock (mutex);
            lastSuccess = ok;
            resultReady = true;
        }
        resultSignal.notify_all();
    }
}
} // namespace kavrodaw::stems
