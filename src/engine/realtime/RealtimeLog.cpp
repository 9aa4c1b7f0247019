#include "engine/realtime/RealtimeLog.h"

#include "app/Logger.h"

#include <cstring>

namespace kavrodaw
{
RealtimeLog& RealtimeLog::getInstance()
{
    static RealtimeLog instance;
    return instance;
}

bool RealtimeLog::post (Level level, const char* prefix, const juce::String& text, const char* suffix) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock (writerLock);
    if (! tryLock.isLocked())
    {
        dropped.fetch_add (1);
        return false;
    }

    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        dropped.fetch_add (1);
        return false;
    }

    auto& r = records[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    r.level = level;
    const size_t prefixLength = std::min (std::strlen (prefix), sizeof (r.text) - 1);
    std::memcpy (r.text, prefix, prefixLength);
    r.text[prefixLength] = 0;

    size_t used = prefixLength;
    if (text.isNotEmpty())
        used += text.copyToUTF8 (r.text + used, sizeof (r.text) - used) - 1;

    const size_t suffixLength = std::min (std::strlen (suffix), sizeof (r.text) - 1 - used);
    std::memcpy (r.text + used, suffix, suffixLength);
    r.text[used + suffixLength] = 0;

    return true;
}

int RealtimeLog::drain()
{
    int count = 0;
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return 0;

    const auto scope = fifo.read (ready);
    const auto emit = [&] (int start, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            const auto& r = records[(size_t) (start + i)];
            const auto line = juce::String::fromUTF8 (r.text);
            switch (r.level)
            {
                case Level::info:    Logger::info (line); break;
                case Level::warning: Logger::warning (line); break;
                case Level::error:   Logger::error (line); break;
            }
            ++count;
        }
    };

    emit (scope.startIndex1, scope.blockSize1);
    emit (scope.startIndex2, scope.blockSize2);
    return count;
}
} // namespace kavrodaw
