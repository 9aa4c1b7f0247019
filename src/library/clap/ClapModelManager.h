#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::cloud
{
class RequestCanceller;
}

namespace kavrodaw::library
{
class ClapModelDownloader;

/** Knows the files of the CLAP model, where an installed copy may lie, where a
    download goes, and starts and cancels the download.

    The file list comes from the published manifest when one has been fetched in
    this process (fetchManifest, run off the message thread, fills a process-wide
    cache), otherwise from a built-in list without digests. Nothing here waits on
    the network except fetchManifest, so getInstalledDirectory is cheap on any thread.
    A download fetches the manifest first on its own thread when the list it was given
    has no digests, and refuses files without a published digest.
*/
class ClapModelManager final
{
public:
    struct FileSpec
    {
        juce::String filename;
        juce::String url;
        juce::int64 sizeBytes = 0;
        juce::String sha256;
    };

    struct DownloadCallbacks
    {
        std::function<void (const juce::String& fileName, double fraction)> onProgress;
        std::function<void (bool success, const juce::String& message)> onFinished;
    };

    ClapModelManager();
    ~ClapModelManager();

    juce::File getInstalledDirectory() const;
    juce::File getInstallTargetDirectory() const;
    bool isInstalled() const;
    juce::StringArray getMissingFiles() const;
    juce::int64 getApproximateDownloadSizeBytes() const;
    bool isDownloading() const;
    bool hasConfiguredUrls() const;
    const std::vector<FileSpec>& getFileSpecs() const;

    bool startDownload (DownloadCallbacks callbacks);
    void cancelDownload();

    /** Fetches the manifest (blocking: call it off the message thread), fills the process-wide
        cache and takes its file list; on failure logs and keeps the current list. True on success.
    */
    bool fetchManifest();

    /** Fetches the manifest (blocking) and on success fills the process-wide cache; the
        file list, or nothing (logged) on failure. The downloader calls it on its own thread.
    */
    static std::optional<std::vector<FileSpec>> fetchManifestSpecs (cloud::RequestCanceller* canceller = nullptr);

    /** base + "/manifest.json". */
    static juce::String manifestUrl();
    static juce::String resolveBaseUrl();
    static std::vector<FileSpec> buildHardcodedSpecs();

    /** Present: a regular file of exactly sizeBytes when the file entry has a digest, otherwise at least max(1024, size / 4). */
    static bool isPresent (const juce::File& folder, const FileSpec& spec);

    /** The folders looked at for an installed copy, in order; the first that exists is used. */
    static juce::Array<juce::File> lookupCandidates();
    static juce::File firstExistingLookupDir();

    /** Forgets the process-wide manifest (tests). */
    static void clearManifestCacheForTesting();

    /** The built-in default base address (a build setting). */
    static constexpr const char* defaultBaseUrl = "https://models.kavro.app/clap/v1";

private:
    void adoptCachedManifest() const;

    mutable std::vector<FileSpec> specs;
    mutable juce::uint64 adoptedGeneration = 0;
    std::unique_ptr<ClapModelDownloader> downloader;

    JUCE_DECLARE_NON_COPYABLE (ClapModelManager)
};
} // namespace kavrodaw::library
