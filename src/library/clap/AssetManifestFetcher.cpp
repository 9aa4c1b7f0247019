#include "library/clap/AssetManifestFetcher.h"

#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "cloud/HttpStream.h"

namespace kavrodaw::library
{
namespace
{
    juce::String textOf (const juce::var& object, const char* key)
    {
        const auto v = object.getProperty (key, {});
        return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
    }

    juce::int64 int64Of (const juce::var& object, const char* key)
    {
        const auto v = object.getProperty (key, {});
        if (v.isInt() || v.isInt64() || v.isBool())
            return (juce::int64) v;
        if (v.isDouble())
        {
            const double d = (double) v;
            if (! std::isfinite (d))
                return 0;
            return (juce::int64) juce::jlimit (-9.0e18, 9.0e18, d);
        }
        if (v.isString())
            return v.toString().getLargeIntValue();
        return 0;
    }
} // namespace

bool AssetManifestFetcher::isLowerHex64 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

bool AssetManifestFetcher::isAllowedAddress (const juce::String& url)
{
    return kavrodaw::mayCarryCredentials (url);
}

std::unique_ptr<cloud::HttpStream> AssetManifestFetcher::openAllowed (const juce::String& startUrl, cloud::RequestCanceller* canceller,
                                                                      juce::String& error)
{
    juce::String url = startUrl;
    for (int hop = 0; hop <= 3; ++hop)
    {
        if (! isAllowedAddress (url))
        {
            error = "Refused address (https only): " + kavrodaw::originOf (url);
            return nullptr;
        }
        cloud::HttpStream::Options options;
        options.connectTimeoutMs = 10000;
        options.idleTimeoutMs = 30000;
        options.canceller = canceller;
        auto stream = std::make_unique<cloud::HttpStream> (url, options);
        if (! stream->connect())
        {
            error = stream->wasCancelled() ? juce::String ("Cancelled") : "Failed to connect to " + url;
            return nullptr;
        }
        const int status = stream->getStatusCode();
        if (status >= 300 && status < 400)
        {
            auto location = stream->getResponseHeader ("Location").trim();
            if (location.isEmpty())
            {
                error = "Redirect without a location from " + url;
                return nullptr;
            }
            if (location.startsWith ("/"))
            {
                const auto parts = kavrodaw::splitUrl (url);
                location = parts.scheme + "://" + (parts.host.contains (":") ? "[" + parts.host + "]" : parts.host)
                           + (parts.port.isNotEmpty() ? ":" + parts.port : juce::String()) + location;
            }
            url = location;
            continue;
        }
        if (status < 200 || status >= 300)
        {
            error = "HTTP " + juce::String (status) + " from " + url;
            return nullptr;
        }
        return stream;
    }
    error = "Too many redirects from " + startUrl;
    return nullptr;
}

AssetManifestFetcher::Result AssetManifestFetcher::fetch (const juce::String& url, const juce::String& expectedCategory,
                                                          cloud::RequestCanceller* canceller)
{
    Logger::info ("AssetManifestFetcher: fetching " + url);
    Result result;
    auto stream = openAllowed (url, canceller, result.error);
    if (stream == nullptr)
        return result;

    juce::MemoryBlock body;
    bool tooLarge = false;
    if (! stream->readRemaining (body, maxManifestBytes, &tooLarge))
    {
        result.error = tooLarge ? "Manifest larger than " + juce::String ((int) maxManifestBytes) + " bytes from " + url
                                : "Incomplete response from " + url;
        return result;
    }
    if (body.getSize() == 0)
    {
        result.error = "Empty response from " + url;
        return result;
    }
    juce::String text;
    if (const auto decoded = OutsideText::decodeUtf8 (body.getData(), body.getSize(), text); decoded.failed())
    {
        result.error = "Unreadable response from " + url + ": " + decoded.getErrorMessage();
        return result;
    }
    return parse (text, expectedCategory);
}

AssetManifestFetcher::Result AssetManifestFetcher::parse (const juce::String& text, const juce::String& expectedCategory)
{
    Result result;
    juce::var json;
    if (OutsideText::parseJson (text, OutsideText::JsonType::object, json, (juce::int64) maxManifestBytes).failed()
        || ! json.isObject())
    {
        result.error = "Manifest is not valid JSON";
        return result;
    }

    AssetManifest m;
    m.manifestVersion = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                                            int64Of (json, "manifest_version"));
    m.category = textOf (json, "category");
    m.assetVersion = textOf (json, "asset_version");
    m.publishedAt = textOf (json, "published_at");
    m.displayName = textOf (json, "display_name");
    m.description = textOf (json, "description");
    m.icon = textOf (json, "icon");
    m.minAppVersion = textOf (json, "min_app_version");
    m.totalBytes = int64Of (json, "total_bytes");
    if (const auto lic = json.getProperty ("license", {}); lic.isObject())
        m.license = AssetManifest::License { textOf (lic, "id"), textOf (lic, "url") };
    if (const auto* files = json.getProperty ("files", {}).getArray())
        for (const auto& f : *files)
        {
            if (! f.isObject())
                continue;
            m.files.push_back ({ textOf (f, "filename"), textOf (f, "path"), int64Of (f, "size_bytes"), textOf (f, "sha256"),
                                 textOf (f, "role") });
        }
    return validate (m, expectedCategory);
}

AssetManifestFetcher::Result AssetManifestFetcher::validate (const AssetManifest& m, const juce::String& expectedCategory)
{
    Result r;
    auto fail = [&r] (const juce::String& e) { r.error = e; return r; };

    if (m.manifestVersion != 1)
        return fail ("Unsupported manifest_version " + juce::String (m.manifestVersion) + " (max supported: 1)");
    if (m.category != expectedCategory)
        return fail ("Manifest category '" + m.category + "' does not match expected '" + expectedCategory + "'");
    {
        const auto parts = juce::StringArray::fromTokens (m.assetVersion, ".", "");
        bool good = parts.size() == 2 || parts.size() == 3;
        for (const auto& p : parts)
            good = good && p.isNotEmpty() && p.containsOnly ("0123456789");
        if (! good)
            return fail ("Invalid asset_version: " + m.assetVersion);
    }
    if (m.totalBytes <= 0)
        return fail ("total_bytes must be > 0");
    if (m.totalBytes > maxTotalBytes)
        return fail ("total_bytes " + juce::String (m.totalBytes) + " exceeds maximum " + juce::String (maxTotalBytes));
    if (m.files.empty())
        return fail ("Manifest has no files");

    juce::int64 sum = 0;
    for (const auto& f : m.files)
    {
        if (f.filename.isEmpty() || f.filename.length() > 200)
            return fail ("Invalid filename length: '" + f.filename + "'");
        for (auto p = f.filename.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 32 || *p > 126)
                return fail ("Filename contains non-ASCII chars: '" + f.filename + "'");
        if (f.filename.containsChar ('/') || f.filename.containsChar ('\\') || f.filename.contains (".."))
            return fail ("Filename contains path separators: '" + f.filename + "'");
        if (! f.path.startsWith ("files/"))
            return fail ("File path does not start with 'files/': " + f.path);
        const auto rest = f.path.substring (6);
        if (rest.indexOfChar ('/') != 64)
            return fail ("File path hash segment is not 64 chars: " + f.path);
        if (! isLowerHex64 (rest.substring (0, 64)))
            return fail ("File path hash is not lowercase hex: " + f.path);
        if (rest.substring (64) != "/" + f.filename) // nothing between the hash and the name (no "../")
            return fail ("File path does not end with filename: " + f.path);
        if (f.sizeBytes < 1)
            return fail ("File '" + f.filename + "' has invalid size_bytes");
        if (! isLowerHex64 (f.sha256))
            return fail ("File '" + f.filename + "' has invalid sha256: " + f.sha256);
        sum += f.sizeBytes;
        if (sum > maxTotalBytes)
            break; // the comparison below fails; no overflow on absurd sizes
    }
    if (sum != m.totalBytes)
        return fail ("Sum of file sizes (" + juce::String (sum) + ") != total_bytes (" + juce::String (m.totalBytes) + ")");

    r.ok = true;
    r.manifest = m;
    return r;
}

juce::String AssetManifestFetcher::resolveFileUrl (const juce::String& manifestUrl, const juce::String& relativePath)
{
    auto base = manifestUrl;
    if (base.endsWith ("/manifest.json"))
        base = base.dropLastCharacters (14);
    if (! base.endsWith ("/"))
        base << "/";
    return base + relativePath;
}
} // namespace kavrodaw::library
