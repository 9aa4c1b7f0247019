#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** The parts of an absolute http or https address that the address rules look at. */
struct UrlParts
{
    juce::String scheme;   // lower-cased
    juce::String host;     // lower-cased, without the brackets of an IPv6 literal
    juce::String port;     // digits, or empty
    juce::String rest;     // path, query and fragment, from the first '/', '?' or '#'
    bool hasUserInfo = false;
    bool valid = false;
};

/** Splits "scheme://host[:port][/rest]"; anything else gives valid == false. */
UrlParts splitUrl (const juce::String& url);

/** True for 127.0.0.0/8 written as a dotted quad, "localhost" and the IPv6 "::1"
    (with or without brackets); case is ignored.
*/
bool isLoopbackHost (const juce::String& host);

/** The value of a Host header ("127.0.0.1:47615", "[::1]", "localhost") names a
    loopback host, with an optional port of digits.
*/
bool isLoopbackAuthority (const juce::String& authority);

/** An http or https address whose host is a loopback host. */
bool isLoopbackUrl (const juce::String& url);

/** An Origin header that a service on 127.0.0.1 accepts: its own origin (http, a loopback
    host and the service's own port, nothing after it) or one of the listed origins
    (compared without case; a trailing '/' is ignored). A page on another local port is
    another site: it is refused unless listed. The app itself sends no Origin.
*/
bool isOwnOrListedOrigin (const juce::String& origin, int servicePort, const juce::StringArray& listed);

/** True when bearer tokens and keys may be sent to this address: https to any
    host, or http to a loopback host. Addresses carrying user info never may.
*/
bool mayCarryCredentials (const juce::String& url);

/** "scheme://host[:port]" of an address, for log lines (never user info or path). */
juce::String originOf (const juce::String& url);

/** The base address a client uses: the first non-blank candidate (trimmed) when
    mayCarryCredentials allows it; a refused one logs one warning per distinct
    value, naming `what`, and gives the fallback; no candidate gives the fallback.
*/
juce::String chooseBaseUrl (const juce::String& what, const juce::StringArray& candidates, const juce::String& fallback);
} // namespace kavrodaw
