#include "shell/UpdateEndpoint.h"

#include "app/AppSettings.h"

#include <cstdlib>

namespace kavrodaw::update
{
juce::String getBaseUrl()
{
    juce::String base;

    if (const char* fromEnvironment = std::getenv (baseUrlEnvironmentVariable))
        base = juce::String::fromUTF8 (fromEnvironment).trim();

    if (base.isEmpty())
        base = AppSettings::getText (ids::updateBaseUrl).trim();

    if (base.isEmpty())
        base = websiteAddress;

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    return base;
}

juce::String getManifestUrl()
{
    return getBaseUrl() + "/api/updates/latest"
         + "?platform=" + juce::URL::addEscapeChars (platformName, true, true)
         + "&current=" + juce::URL::addEscapeChars (currentVersion, true, true);
}

bool isDottedVersion (const juce::String& version)
{
    auto parts = juce::StringArray::fromTokens (version, ".", "");

    if (version.isEmpty() || parts.size() > 4)
        return false;

    for (auto& part : parts)
        if (part.isEmpty() || part.length() > 9 || ! part.containsOnly ("0123456789"))
            return false;

    return true;
}

bool isSha256Hex (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

juce::String packageFileName (const juce::String& version, const juce::String& url)
{
    jassert (isDottedVersion (version));

    // The suffix is taken from a fixed list, never copied from the address, so
    // nothing the server sends reaches the file name except the checked version.
    static const char* const suffixes[] = { ".tar.gz", ".tar.xz", ".deb", ".rpm", ".AppImage", ".zip" };

    auto fileName = juce::URL (url).getFileName();

    for (auto* suffix : suffixes)
        if (fileName.endsWithIgnoreCase (suffix))
            return "Kavro-" + version + suffix;

    return "Kavro-" + version + ".pkg";
}
} // namespace kavrodaw::update
