#pragma once

#include "app/Version.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::update
{
/** The platform key the manifest is asked for and read under. */
inline constexpr const char* platformName = "linux";

/** The maker's web site, named in texts that send the user there. */
inline constexpr const char* websiteAddress = "https://kavro.app";

/** The environment variable that overrides the update server's base address. */
inline constexpr const char* baseUrlEnvironmentVariable = "KAVRO_UPDATE_BASE_URL";

namespace ids
{
    inline const juce::Identifier updateBaseUrl { "updateBaseUrl" };
}

/** The base address of the update server, without a trailing slash: the
    environment variable when set, else the "updateBaseUrl" setting when not
    blank, else the maker's web site.
*/
juce::String getBaseUrl();

/** The full manifest address for this platform and the running version. */
juce::String getManifestUrl();

/** True for one to four dot-separated groups of 1 to 9 decimal digits ("1",
    "0.3.1"); the only version texts that may become part of a file name.
*/
bool isDottedVersion (const juce::String& version);

/** True for exactly 64 hexadecimal digits, in either case. */
bool isSha256Hex (const juce::String& text);

/** The package's file name: "Kavro-" + version, then the package suffix of the
    download address when it is a known Linux package type, else ".pkg".
    The version must already have passed isDottedVersion.
*/
juce::String packageFileName (const juce::String& version, const juce::String& url);
} // namespace kavrodaw::update
