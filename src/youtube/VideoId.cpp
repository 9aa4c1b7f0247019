#include "youtube/VideoId.h"

namespace kavrodaw::youtube
{
namespace
{
    bool isIdChar (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }
} // namespace

bool isValidVideoId (const juce::String& id)
{
    if (id.length() != 11)
        return false;
    for (auto p = id.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isIdChar (*p))
            return false;
    return true;
}

juce::String extractVideoId (const juce::String& text)
{
    const auto lowerText = text.toLowerCase();
    if (! (lowerText.contains ("youtu.be/") || lowerText.contains ("youtube.com/")))
        return {};

    for (const auto* marker : { "youtu.be/", "v=", "/shorts/", "/embed/", "/live/" })
    {
        const int markerLength = (int) std::strlen (marker);
        int from = 0;
        while ((from = lowerText.indexOf (from, marker)) >= 0)
        {
            const int start = from + markerLength;
            int end = start;
            while (end < text.length() && isIdChar (text[end]))
                ++end;
            if (end - start == 11)
                return text.substring (start, end);
            from = start;
        }
    }
    return {};
}
} // namespace kavrodaw::youtube
