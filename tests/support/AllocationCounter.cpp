#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <new>

// The test and benchmark binaries replace the global operator new and interpose
// glibc's malloc family, so that both C++ allocations and JUCE's HeapBlock
// (which calls malloc) are counted per thread. Sanitizer builds own the allocator
// themselves, so there nothing is replaced and counting is unavailable.

#if ! KAVRO_SANITIZED
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
__attribute__ ((tls_model ("initial-exec"))) thread_local std::uint64_t threadAllocations = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local std::uint64_t threadFrees = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local std::size_t threadLargest = 0;

inline void countFree (void* p) noexcept
{
    if (p != nullptr)
        ++threadFrees;
}
std::atomic<std::uint64_t> processAllocations { 0 };

inline void count() noexcept
{
    ++threadAllocations;
    processAllocations.fetch_add (1, std::memory_order_relaxed);
}

inline void count (std::size_t size) noexcept
{
    count();
    if (size > threadLargest)
        threadLargest = size;
}

void* allocateOrThrow (std::size_t size)
{
    count (size);
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    count (size);
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace kavrodaw::test
{
std::uint64_t AllocationCounter::getThreadCount() noexcept { return threadAllocations; }
std::uint64_t AllocationCounter::getThreadFreeCount() noexcept { return threadFrees; }
std::uint64_t AllocationCounter::getProcessCount() noexcept { return processAllocations.load(); }
std::size_t AllocationCounter::exchangeThreadLargest (std::size_t size) noexcept
{
    const auto previous = threadLargest;
    threadLargest = size;
    return previous;
}
bool AllocationCounter::isAvailable() noexcept { return true; }
} // namespace kavrodaw::test

extern "C"
{
void* malloc (std::size_t size)
{
    count (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    count (n > 0 && size > SIZE_MAX / n ? SIZE_MAX : n * size);
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    count (size);
    countFree (p);
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    count (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    count (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    count (size);
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12;
}

void free (void* p)
{
    countFree (p);
    __libc_free (p);
}
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }

void operator delete (void* p) noexcept { countFree (p); __libc_free (p); }
void operator delete[] (void* p) noexcept { countFree (p); __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { countFree (p); __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { countFree (p); __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { countFree (p); __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countFree (p); __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countFree (p); __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countFree (p); __libc_free (p); }
#else
namespace kavrodaw::test
{
std::uint64_t AllocationCounter::getThreadCount() noexcept { return 0; }
std::uint64_t AllocationCounter::getThreadFreeCount() noexcept { return 0; }
std::uint64_t AllocationCounter::getProcessCount() noexcept { return 0; }
std::size_t AllocationCounter::exchangeThreadLargest (std::size_t) noexcept { return 0; }
bool AllocationCounter::isAvailable() noexcept { return false; }
} // namespace kavrodaw::test
#endif
