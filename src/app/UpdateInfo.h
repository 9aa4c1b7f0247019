#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** The record of an offered update, as the update manifest describes it for
    this platform. A default record has empty texts and size 0.
*/
struct UpdateInfo
{
    juce::String version;       // the manifest's version text, e.g. "1.2.0"
    juce::String releaseDate;   // shown unchanged; may be empty
    juce::String releaseNotes;  // may be empty
    juce::String url;           // the package's download address
    juce::String sha256;        // the package's expected SHA-256 as hexadecimal text
    juce::int64 size = 0;       // the package's size in bytes; 0 when not given

    bool operator== (const UpdateInfo&) const = default;
};
} // namespace kavrodaw
