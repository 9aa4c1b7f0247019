#include "youtube/VideoResult.h"

namespace kavrodaw::youtube
{
bool isValidVideoId (const juce::String& videoId)
{
    if (videoId.length() != 11)
        return false;

    for (auto c : videoId)
    {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (! allowed)
            return false;
    }
    return true;
}
} // namespace kavrodaw::youtube
