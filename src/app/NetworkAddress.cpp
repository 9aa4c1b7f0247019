#include "app/NetworkAddress.h"

#include "app/Logger.h"

#include <mutex>
#include <set>

namespace kavrodaw
{
UrlParts splitUrl (const juce::String& url)
{
    UrlParts parts;
    const auto text = url.trim();
    const int schemeEnd = text.indexOf ("://");
    if (schemeEnd <= 0)
        return parts;

    parts.scheme = text.substring (0, schemeEnd).toLowerCase();
    if (parts.scheme != "http" && parts.scheme != "https")
        return parts;

    const auto afterScheme = text.substring (schemeEnd + 3);
    int authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    if (authorityEnd < 0)
        authorityEnd = afterScheme.length();

    auto authority = afterScheme.substring (0, authorityEnd);
    parts.rest = afterScheme.substring (authorityEnd);

    if (authority.containsChar ('@'))
    {
        parts.hasUserInfo = true;
        authority = authority.fromLastOccurrenceOf ("@", false, false);
    }

    if (authority.startsWithChar ('['))
    {
        const int close = authority.indexOfChar (']');
        if (close < 0)
            return parts;
        parts.host = authority.substring (1, close);
        const auto tail = authority.substring (close + 1);
        if (tail.isNotEmpty())
        {
            if (! tail.startsWithChar (':'))
                return parts;
            parts.port = tail.substring (1);
        }
    }
    else
    {
        if (authority.containsChar ('['))
            return parts;
        parts.host = authority.upToFirstOccurrenceOf (":", false, false);
        if (authority.containsChar (':'))
            parts.port = authority.fromFirstOccurrenceOf (":", false, false);
    }

    if (parts.port.isNotEmpty() && (! parts.port.containsOnly ("0123456789") || parts.port.length() > 5))
        return parts;
    if (parts.host.isEmpty() || parts.host.containsAnyOf (" \t\r\n\\"))
        return parts;

    parts.host = parts.host.toLowerCase();
    parts.valid = true;
    return parts;
}

bool isLoopbackHost (const juce::String& hostText)
{
    auto host = hostText.trim().toLowerCase();
    if (host.startsWithChar ('[') && host.endsWithChar (']'))
        host = host.substring (1, host.length() - 1);

    if (host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1")
        return true;

    const auto octets = juce::StringArray::fromTokens (host, ".", "");
    if (octets.size() != 4 || host.endsWithChar ('.'))
        return false;

    for (const auto& octet : octets)
        if (octet.isEmpty() || octet.length() > 3 || ! octet.containsOnly ("0123456789") || octet.getIntValue() > 255)
            return false;

    return octets[0] == "127";
}

bool isLoopbackAuthority (const juce::String& authorityText)
{
    const auto authority = authorityText.trim();
    if (authority.isEmpty() || authority.containsChar ('@'))
        return false;

    const auto parts = splitUrl ("http://" + authority);
    return parts.valid && parts.rest.isEmpty() && isLoopbackHost (parts.host);
}

bool isLoopbackUrl (const juce::String& url)
{
    const auto parts = splitUrl (url);
    return parts.valid && ! parts.hasUserInfo && isLoopbackHost (parts.host);
}

bool isOwnOrListedOrigin (const juce::String& originText, int servicePort, const juce::StringArray& listed)
{
    const auto origin = originText.trim();
    const auto parts = splitUrl (origin);
    if (parts.valid && ! parts.hasUserInfo && parts.scheme == "http" && (parts.rest.isEmpty() || parts.rest == "/")
        && isLoopbackHost (parts.host) && servicePort > 0 && parts.port == juce::String (servicePort))
        return true;

    const auto withoutSlash = [] (juce::String s) { return s.trim().trimCharactersAtEnd ("/"); };
    if (withoutSlash (origin).isEmpty())
        return false;
    for (const auto& allowed : listed)
        if (withoutSlash (allowed).equalsIgnoreCase (withoutSlash (origin)))
            return true;
    return false;
}

bool mayCarryCredentials (const juce::String& url)
{
    const auto parts = splitUrl (url);
    if (! parts.valid || parts.hasUserInfo)
        return false;
    return parts.scheme == "https" || isLoopbackHost (parts.host);
}

juce::String originOf (const juce::String& url)
{
    const auto parts = splitUrl (url);
    if (! parts.valid)
        return "(not an http address)";

    const auto host = parts.host.containsChar (':') ? "[" + parts.host + "]" : parts.host;
    return parts.scheme + "://" + host + (parts.port.isNotEmpty() ? ":" + parts.port : juce::String());
}

juce::String chooseBaseUrl (const juce::String& what, const juce::StringArray& candidates, const juce::String& fallback)
{
    for (const auto& candidate : candidates)
    {
        const auto base = candidate.trim();
        if (base.isEmpty())
            continue;

        if (mayCarryCredentials (base))
            return base;

        static std::mutex lock;
        static std::set<juce::String> warned;
        bool firstTime = false;
        {
            std::lock_guard<std::mutex> guard (lock);
            firstTime = warned.insert (what + "\n" + base).second;
        }
        if (firstTime)
            Logger::warning (what + ": ignoring the base address " + originOf (base)
                             + " (only https, or http on 127.0.0.1, localhost or [::1]); using " + fallback);
        return fallback;
    }

    return fallback;
}
} // namespace kavrodaw
