#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kavrodaw::backend
{
/** Token buckets by key: each key may spend up to `burst` at once and earns
    them back at `perMinute`. Thread-safe; times come from the caller's clock.
*/
class RateLimiter final
{
public:
    struct Rule
    {
        double burst = 10;
        double perMinute = 10;
    };

    /** Spends one token when one is left; false means refused. */
    bool take (const std::string& key, Rule rule, int64_t nowMs);

    /** True when a token is left, without spending it (for counting only failures). */
    bool hasToken (const std::string& key, Rule rule, int64_t nowMs);

private:
    struct Bucket
    {
        double tokens = 0;
        int64_t updatedMs = 0;
    };

    std::mutex lock;
    std::unordered_map<std::string, Bucket> buckets;

    Bucket& refill (const std::string& key, Rule rule, int64_t nowMs);
};
} // namespace kavrodaw::backend
