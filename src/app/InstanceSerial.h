#pragma once

#include <atomic>
#include <cstdint>

namespace kavrodaw
{
/** A number that no other object of the program has had: every construction and every copy
    takes the next one. A member of immutable data lets a cache tell new data from the old data
    it was made from, even when the new data sits at the old data's freed address.
*/
class InstanceSerial final
{
public:
    InstanceSerial() noexcept : value (next()) {}
    InstanceSerial (const InstanceSerial&) noexcept : value (next()) {}
    InstanceSerial& operator= (const InstanceSerial&) noexcept
    {
        value = next();
        return *this;
    }

    std::uint64_t get() const noexcept { return value; }

private:
    static std::uint64_t next() noexcept
    {
        static std::atomic<std::uint64_t> counter { 0 };
        return counter.fetch_add (1, std::memory_order_relaxed) + 1;
    }

    std::uint64_t value;
};
} // namespace kavrodaw
