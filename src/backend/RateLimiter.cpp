#include "backend/RateLimiter.h"

namespace kavrodaw::backend
{
RateLimiter::Bucket& RateLimiter::refill (const std::string& key, Rule rule, int64_t nowMs)
{
    // Full buckets carry no information; dropping them keeps the table small under many keys.
    if (buckets.size() > 10000)
    {
        for (auto it = buckets.begin(); it != buckets.end();)
            it = nowMs - it->second.updatedMs > 3600 * 1000 ? buckets.erase (it) : std::next (it);
    }
    auto [it, inserted] = buckets.try_emplace (key);
    auto& bucket = it->second;
    if (inserted)
    {
        bucket.tokens = rule.burst;
        bucket.updatedMs = nowMs;
        return bucket;
    }
    const auto elapsedMs = std::max<int64_t> (0, nowMs - bucket.updatedMs);
    bucket.tokens = std::min (rule.burst, bucket.tokens + (double) elapsedMs * rule.perMinute / 60000.0);
    bucket.updatedMs = std::max (bucket.updatedMs, nowMs);
    return bucket;
}

bool RateLimiter::take (const std::string& key, Rule rule, int64_t nowMs)
{
    std::lock_guard<std::mutex> guard (lock);
    auto& bucket = refill (key, rule, nowMs);
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

bool RateLimiter::hasToken (const std::string& key, Rule rule, int64_t nowMs)
{
    std::lock_guard<std::mutex> guard (lock);
    return refill (key, rule, nowMs).tokens >= 1.0;
}
} // namespace kavrodaw::backend
