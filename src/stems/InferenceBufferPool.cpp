#include "stems/InferenceBufferPool.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace kavrodaw::stems
{
namespace
{
    /** The bytes a buffer of so many floats is mapped with: whole pages, at least one; 0 for a
        size no mapping can have (a model's shape is read from its files). */
    size_t mappedBytes (long long floats)
    {
        const auto page = (size_t) std::max (4096L, ::sysconf (_SC_PAGESIZE));
        if ((unsigned long long) floats > (std::numeric_limits<size_t>::max() - page) / sizeof (float))
            return 0;
        const auto bytes = (size_t) floats * sizeof (float);
        return std::max (page, (bytes + page - 1) / page * page);
    }
} // namespace

// Each buffer is a mapping of fresh anonymous pages: page-aligned (so 64-byte aligned) and
// zero-filled by the system, which commits a page only when it is first written. The pool
// the engine prepares for the default model at start-up (eight buffers of some 16 MB) so
// costs neither the time to clear it nor the memory until a separation uses it.
InferenceBufferPool::InferenceBufferPool (int count, long long floats)
    : floatsPerBuffer (floats < 0 ? 0 : floats)
{
    const auto bytes = mappedBytes (floatsPerBuffer);
    for (int i = 0; i < count; ++i)
    {
        Slot slot;
        if (auto* memory = bytes == 0 ? MAP_FAILED : ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); memory != MAP_FAILED)
            slot.data = static_cast<float*> (memory);
        slots.push_back (slot);
    }
}

InferenceBufferPool::~InferenceBufferPool()
{
    const auto bytes = mappedBytes (floatsPerBuffer);
    for (auto& s : slots)
        if (s.data != nullptr)
            ::munmap (s.data, bytes);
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
