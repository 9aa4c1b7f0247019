#pragma once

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
