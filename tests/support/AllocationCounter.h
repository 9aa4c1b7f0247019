#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrodaw::test
{
/** Counts heap allocations made by the calling thread through the global
    operator new, which the test and benchmark binaries replace.
*/
struct AllocationCounter
{
    /** Allocations made on this thread since it started. */
    static std::uint64_t getThreadCount() noexcept;

    /** Frees (of non-null pointers) made by the calling thread since it started. */
    static std::uint64_t getThreadFreeCount() noexcept;

    /** Allocations made on every thread since the process started. */
    static std::uint64_t getProcessCount() noexcept;

    /** Sets the size of the largest allocation the calling thread has asked for
        and returns the one it replaces. */
    static std::size_t exchangeThreadLargest (std::size_t size) noexcept;

    /** False in sanitizer builds, where the allocator is not replaced and nothing is counted. */
    static bool isAvailable() noexcept;
};

/** Reads the calling thread's free count across a scope. */
class ScopedFreeCount
{
public:
    ScopedFreeCount() noexcept : start (AllocationCounter::getThreadFreeCount()) {}
    std::uint64_t get() const noexcept { return AllocationCounter::getThreadFreeCount() - start; }

private:
    std::uint64_t start;
};

/** The largest single allocation the calling thread asks for inside a scope
    (a failed one included), whatever it frees again. */
class ScopedLargestAllocation
{
public:
    ScopedLargestAllocation() noexcept : outer (AllocationCounter::exchangeThreadLargest (0)) {}
    ~ScopedLargestAllocation()
    {
        const auto inner = AllocationCounter::exchangeThreadLargest (0);
        AllocationCounter::exchangeThreadLargest (inner > outer ? inner : outer);
    }
    std::size_t get() const noexcept
    {
        const auto inner = AllocationCounter::exchangeThreadLargest (0);
        AllocationCounter::exchangeThreadLargest (inner);
        return inner;
    }

private:
    std::size_t outer;
};

/** Reads the calling thread's allocation count across a scope. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept : start (AllocationCounter::getThreadCount()) {}
    std::uint64_t get() const noexcept { return AllocationCounter::getThreadCount() - start; }

private:
    std::uint64_t start;
};
} // namespace kavrodaw::test
