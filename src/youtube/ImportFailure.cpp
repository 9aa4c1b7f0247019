#include "youtube/ImportFailure.h"

namespace kavrodaw::youtube
{
namespace
{
    bool mentionsAny (const juce::String& text, std::initializer_list<const char*> words)
    {
        for (const auto* word : words)
            if (text.containsIgnoreCase (word))
                return true;
        return false;
    }
} // namespace

juce::String plainImportFailure (const juce::String& rawError)
{
    const auto raw = rawError.trim();
    if (raw.isEmpty())
        return "the downloader gave no reason";

    // The video's own state first: a 404 or a private video is not a network fault.
    if (mentionsAny (raw, { "Video unavailable", "Private video", "This video is not available", "has been removed",
                            "members-only", "Sign in to confirm your age", "HTTP Error 404", "HTTP Error 403" }))
        return "YouTube would not give out this video (it may be private, removed or blocked here)";

    if (mentionsAny (raw, { "name resolution", "Name or service not known", "getaddrinfo", "Could not resolve host",
                            "Network is unreachable", "No route to host", "Connection refused", "Connection reset",
                            "urlopen error", "Unable to download", "timed out", "Failed to establish a new connection" }))
        return "YouTube could not be reached: check the network connection";

    if (mentionsAny (raw, { "did not return metadata within", "stopped responding" }))
        return "YouTube did not answer in time";

    // Kavro's own word for missing tools already says what to install.
    if (raw.contains ("not installed"))
        return raw.trimCharactersAtEnd (".");

    if (raw.containsIgnoreCase ("Failed to start"))
        return "the download tools could not run";

    if (raw.containsIgnoreCase ("FFmpeg"))
        return "the downloaded audio could not be converted";

    if (raw.containsIgnoreCase ("Invalid video id"))
        return "the link holds no video id YouTube knows";

    return "the downloader stopped with an error";
}
} // namespace kavrodaw::youtube
