#include "youtube/VideoId.h"

namespace kavrodaw::youtube
{
namespace
{
    constexpr const char* mainDomain = "youtube.com";
    constexpr const char* shortLinkDomain = "youtu.be";

    bool isIdChar (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }

    /** One link form: the marker that must occur (case matters), where the id starts (found
        ignoring case) and the characters it is cut before, in turn. */
    struct LinkForm
    {
        juce::String marker, start;
        std::vector<juce::String> stops;

        juce::String cutOut (const juce::String& text) const
        {
            const int at = text.indexOfIgnoreCase (start);
            if (at < 0)
                return {};
            auto id = text.substring (at + start.length());
            for (const auto& stop : stops)
                id = id.upToFirstOccurrenceOf (stop, false, false);
            return id.trim();
        }
    };

    const std::vector<LinkForm>& linkForms()
    {
        static const std::vector<LinkForm> forms {
            { juce::String (mainDomain) + "/watch", "v=", { "&", "#" } },
            { juce::String (shortLinkDomain) + "/", juce::String (shortLinkDomain) + "/", { "?", "&", "#" } },
            { juce::String (mainDomain) + "/embed/", "/embed/", { "?", "/" } },
        };
        return forms;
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
    const auto trimmed = text.trim();
    for (const auto& form : linkForms())
        if (trimmed.contains (form.marker))
            if (auto id = form.cutOut (trimmed); id.length() >= 11)
                return id;
    return {};
}

juce::String usableVideoId (const juce::String& text)
{
    auto id = extractVideoId (text);
    return isValidVideoId (id) ? id : juce::String();
}
} // namespace kavrodaw::youtube
