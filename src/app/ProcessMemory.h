#pragma once

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace kavrodaw
{
/** The process's heap policy, set once at start-up before any thread runs.

    By default the C library hands freed memory at the top of its heap back to
    the system as soon as a little of it is free, and serves every block above
    128 KB from a mapping of its own that is returned on free. An edit that
    rewrites large note lists or buffers and is then undone frees tens of
    megabytes, and the next edit takes the same pages back from the system, one
    page fault each: on a virtual machine that is most of the edit's time. Here blocks
    below 32 MB come from the heap and up to 256 MB of freed heap stays with the
    process for reuse; larger blocks (long audio buffers) are still mapped and
    returned when freed. */
inline void keepFreedMemoryForReuse() noexcept
{
#if defined(__GLIBC__)
    mallopt (M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt (M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}
} // namespace kavrodaw
