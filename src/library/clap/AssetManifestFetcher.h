#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::cloud
{
class HttpStream;
class RequestCanceller;
} // namespace kavrodaw::cloud

namespace kavrodaw::library
{
/** The published description of a downloadable model: category, version, total size
    and every file with its relative path, size and SHA-256 digest.
*/
struct AssetManifest
{
    struct License
    {
        juce::String id, url;
    };
    struct File
    {
        juce::String filename, path;
        juce::int64 sizeBytes = 0;
        juce::String sha256, role;
    };

    int manifestVersion = 0;
    juce::String category, assetVersion, publishedAt, displayName, description, icon;
    std::optional<License> license;
    juce::String minAppVersion;
    juce::int64 totalBytes = 0;
    std::vector<File> files;
};

/** Fetches, parses and strictly validates a model manifest.

    Fetching speaks https only (plain http only to a loopback host), follows at most
    3 redirects and only to such addresses, needs a 2xx answer and reads at most
    maxManifestBytes. The reply is parsed through the guarded JSON entry point.
*/
class AssetManifestFetcher final
{
public:
    struct Result
    {
        bool ok = false;
        juce::String error;
        AssetManifest manifest;
    };

    static constexpr size_t maxManifestBytes = 1024 * 1024;
    static constexpr juce::int64 maxTotalBytes = 5368709120LL;

    static Result fetch (const juce::String& manifestUrl, const juce::String& expectedCategory,
                         cloud::RequestCanceller* canceller = nullptr);
    static Result parse (const juce::String& jsonText, const juce::String& expectedCategory);
    static Result validate (const AssetManifest& manifest, const juce::String& expectedCategory);
    static juce::String resolveFileUrl (const juce::String& manifestUrl, const juce::String& relativePath);
    static bool isLowerHex64 (const juce::String& text);

    /** True for an address a model file or manifest may come from: https, or http to a loopback host; no user info. */
    static bool isAllowedAddress (const juce::String& url);

    /** Opens a GET on url, following up to 3 redirects to allowed addresses; a connected
        stream with a 2xx status, or null with the reason.
    */
    static std::unique_ptr<cloud::HttpStream> openAllowed (const juce::String& url, cloud::RequestCanceller* canceller,
                                                           juce::String& error);
};
} // namespace kavrodaw::library
