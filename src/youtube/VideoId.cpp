#include "youtube/VideoId.h"

#include <string_view>

namespace kavrodaw::youtube
{
namespace
{
    bool isIdChar (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }

    /** Where `needle` (ASCII) first occurs in `text`, letters matched in either case; npos when nowhere. */
    size_t findIgnoringCase (std::string_view text, std::string_view needle)
    {
        const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
        for (size_t i = 0; i + needle.size() <= text.size(); ++i)
        {
            size_t k = 0;
            while (k < needle.size() && lower (text[i + k]) == lower (needle[k]))
                ++k;
            if (k == needle.size())
                return i;
        }
        return std::string_view::npos;
    }

    /** One link form: the marker that must occur (case matters), where the id starts (found
        ignoring case) and the characters it is cut before, in turn. */
    struct LinkForm
    {
        std::string_view marker, start, stops;

        /** The id of this form in the text (UTF-8), white space trimmed; empty when its start is missing. */
        juce::String cutOut (std::string_view text) const
        {
            const auto at = findIgnoringCase (text, start);
            if (at == std::string_view::npos)
                return {};
            // Cutting before each stop in turn ends the id at the first stop of all.
            const auto from = at + start.size();
            const auto end = std::min (text.find_first_of (stops, from), text.size());
            return juce::String::fromUTF8 (text.data() + from, (int) (end - from)).trim();
        }
    };

    constexpr LinkForm linkForms[] {
        { "youtube.com/watch", "v=", "&#" },
        { "youtu.be/", "youtu.be/", "?&#" },
        { "youtube.com/embed/", "/embed/", "?/" },
    };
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
    // White space around the text holds no marker and is trimmed off the id, so the text is read as it is.
    const std::string_view utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    for (const auto& form : linkForms)
        if (utf8.find (form.marker) != std::string_view::npos)
            if (auto id = form.cutOut (utf8); id.length() >= 11)
                return id;
    return {};
}

juce::String usableVideoId (const juce::String& text)
{
    auto id = extractVideoId (text);
    return isValidVideoId (id) ? id : juce::String();
}
} // namespace kavrodaw::youtube
