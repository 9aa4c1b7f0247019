#pragma once

#include "stems/InferenceBackend.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrodaw::stems
{
/** A fixed set of equally sized, 64-byte-aligned, zero-filled float buffers, lent and given back. */
class InferenceBufferPool final
{
public:
    struct Buffer
    {
        float* data = nullptr;
        long long size = 0;
        int slot = -1;
    };

    InferenceBufferPool (int count, long long floatsPerBuffer);
    ~InferenceBufferPool();

    Buffer acquire (long long minFloats);
    void release (Buffer& buffer);
    int availableCount() const;
    long long getFloatsPerBuffer() const noexcept { return floatsPerBuffer; }
    int getSlotCount() const noexcept { return (int) slots.size(); }

private:
    struct Slot
    {
        float* data = nullptr;
        bool inUse = false;
    };

    std::vector<Slot> slots;
    const long long floatsPerBuffer;
    mutable std::mutex mutex;

    JUCE_DECLARE_NON_COPYABLE (InferenceBufferPool)
};

/** Runs one backend's inferences on a thread of its own, one chunk at a time. */
class InferenceWorker final
{
public:
    InferenceWorker (IInferenceBackend& backend, InferenceBufferPool& pool, const ModelConfig& config);
    ~InferenceWorker();

    void submitChunk (int chunkIndex, const float* data, long long count);
    bool waitForResult (int& chunkIndex, float*& output);
    void shutdown();

    /** The buffer holding the submitted chunk's input (valid until the next submit). */
    const float* getInputBuffer() const noexcept { return input.data; }

private:
    void run();

    IInferenceBackend& backend;
    InferenceBufferPool& pool;
    const ModelConfig config;
    const long long inputCount, outputCount;
    InferenceBufferPool::Buffer input, output;
    InferenceIO io; // built once: the same tensors describe every chunk

    std::mutex mutex;
    std::condition_variable workSignal, resultSignal;
    bool hasWork = false, resultReady = false, stopRequested = false;
    int chunk = -1;
    bool lastSuccess = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (InferenceWorker)
};
} // namespace kavrodaw::stems
