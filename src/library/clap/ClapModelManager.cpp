#include "library/clap/ClapModelManager.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "library/clap/AssetManifestFetcher.h"
#include "library/clap/ClapModelDownloader.h"

#include <mutex>

namespace kavrodaw::library
{
namespace
{
    /** The file list of the last manifest fetched in this process. */
    struct ManifestCache
    {
        std::mutex lock;
        std::vector<ClapModelManager::FileSpec> specs;
        juce::uint64 generation = 0; // 0: nothing fetched yet
    };

    ManifestCache& manifestCache()
    {
        static ManifestCache cache;
        return cache;
    }

    juce::File applicationDataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kavro");
    }
} // namespace

ClapModelManager::ClapModelManager()
{
    specs = buildHardcodedSpecs();
    adoptCachedManifest();
}

ClapModelManager::~ClapModelManager()
{
    if (downloader != nullptr)
        downloader->cancel();
    downloader.reset();
}

void ClapModelManager::clearManifestCacheForTesting()
{
    auto& cache = manifestCache();
    const std::lock_guard<std::mutex> sl (cache.lock);
    cache.specs.clear();
    cache.generation = 0;
}

void ClapModelManager::adoptCachedManifest() const
{
    auto& cache = manifestCache();
    const std::lock_guard<std::mutex> sl (cache.lock);
    if (cache.generation != 0 && cache.generation != adoptedGeneration)
    {
        specs = cache.specs;
        adoptedGeneration = cache.generation;
    }
}

juce::String ClapModelManager::resolveBaseUrl()
{
    auto base = juce::SystemStats::getEnvironmentVariable ("KAVRO_CLAP_MODEL_BASE_URL", {}).trim();
    if (base.isEmpty())
        base = defaultBaseUrl;
    while (base.endsWith ("/"))
        base = base.dropLastCharacters (1);
    return base;
}

juce::String ClapModelManager::manifestUrl()
{
    return resolveBaseUrl() + "/manifest.json";
}

std::vector<ClapModelManager::FileSpec> ClapModelManager::buildHardcodedSpecs()
{
    const auto base = resolveBaseUrl();
    std::vector<FileSpec> list;
    for (const auto& [name, size] : { std::pair<const char*, juce::int64> { "clap_audio_encoder.onnx", 162529280 },
                                      { "clap_text_encoder.onnx", 162529280 },
                                      { "vocab.json", 921600 },
                                      { "merges.txt", 460800 } })
        list.push_back ({ name, base + "/" + name, size, {} });
    return list;
}

std::optional<std::vector<ClapModelManager::FileSpec>> ClapModelManager::fetchManifestSpecs (cloud::RequestCanceller* canceller)
{
    const auto url = manifestUrl();
    const auto result = AssetManifestFetcher::fetch (url, "clap", canceller);
    if (! result.ok)
    {
        Logger::warning ("ClapModelManager: manifest fetch failed (" + result.error + "), using hardcoded specs");
        return std::nullopt;
    }
    Logger::info ("ClapModelManager: using manifest (asset_version=" + result.manifest.assetVersion + ")");
    std::vector<FileSpec> fresh;
    for (const auto& f : result.manifest.files)
        fresh.push_back ({ f.filename, AssetManifestFetcher::resolveFileUrl (url, f.path), f.sizeBytes, f.sha256 });
    auto& cache = manifestCache();
    const std::lock_guard<std::mutex> sl (cache.lock);
    cache.specs = fresh;
    ++cache.generation;
    return fresh;
}

bool ClapModelManager::fetchManifest()
{
    if (! fetchManifestSpecs().has_value())
        return false;
    adoptCachedManifest();
    return true;
}

bool ClapModelManager::isPresent (const juce::File& folder, const FileSpec& spec)
{
    if (folder == juce::File() || spec.filename.isEmpty())
        return false;
    const auto file = folder.getChildFile (spec.filename);
    if (! OutsideText::isRegularFile (file))
        return false;
    const auto size = file.getSize();
    if (spec.sha256.isNotEmpty())
        return size == spec.sizeBytes;
    return size >= juce::jmax ((juce::int64) 1024, spec.sizeBytes / 4);
}

juce::Array<juce::File> ClapModelManager::lookupCandidates()
{
    juce::Array<juce::File> list;
    const auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    list.add (exeFolder.getChildFile ("models").getChildFile ("clap"));
    list.add (applicationDataFolder().getChildFile ("models").getChildFile ("clap"));
    auto folder = exeFolder;
    for (int i = 0; i < 8; ++i)
    {
        list.add (folder.getChildFile ("resources").getChildFile ("models").getChildFile ("clap"));
        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }
    return list;
}

juce::File ClapModelManager::firstExistingLookupDir()
{
    for (const auto& f : lookupCandidates())
        if (f.isDirectory())
            return f;
    return {};
}

juce::File ClapModelManager::getInstalledDirectory() const
{
    adoptCachedManifest();
    const auto folder = firstExistingLookupDir();
    if (folder == juce::File())
        return {};
    for (const auto& spec : specs)
        if (! isPresent (folder, spec))
            return {};
    return folder;
}

juce::File ClapModelManager::getInstallTargetDirectory() const
{
    return applicationDataFolder().getChildFile ("models").getChildFile ("clap");
}

bool ClapModelManager::isInstalled() const
{
    return getInstalledDirectory() != juce::File();
}

juce::StringArray ClapModelManager::getMissingFiles() const
{
    adoptCachedManifest();
    const auto lookup = firstExistingLookupDir();
    const auto target = getInstallTargetDirectory();
    juce::StringArray missing;
    for (const auto& spec : specs)
        if (! isPresent (lookup, spec) && ! isPresent (target, spec))
            missing.add (spec.filename);
    return missing;
}

juce::int64 ClapModelManager::getApproximateDownloadSizeBytes() const
{
    adoptCachedManifest();
    juce::int64 sum = 0;
    for (const auto& spec : specs)
        sum += spec.sizeBytes;
    return sum;
}

bool ClapModelManager::isDownloading() const
{
    return downloader != nullptr && downloader->isRunning();
}

bool ClapModelManager::hasConfiguredUrls() const
{
    adoptCachedManifest();
    for (const auto& spec : specs)
        if (spec.url.isEmpty())
            return false;
    return true;
}

const std::vector<ClapModelManager::FileSpec>& ClapModelManager::getFileSpecs() const
{
    adoptCachedManifest();
    return specs;
}

bool ClapModelManager::startDownload (DownloadCallbacks callbacks)
{
    if (isDownloading())
        return false;
    adoptCachedManifest();
    if (! hasConfiguredUrls())
    {
        if (callbacks.onFinished)
            callbacks.onFinished (false, "CLAP model download URLs are not configured for this build. Please install the model files manually into "
                                             + getInstallTargetDirectory().getFullPathName() + ".");
        return false;
    }
    if (isInstalled())
    {
        if (callbacks.onFinished)
            callbacks.onFinished (true, {});
        return true;
    }
    if (downloader != nullptr)
        downloader->cancel();
    downloader = std::make_unique<ClapModelDownloader> (specs, getInstallTargetDirectory(), std::move (callbacks));
    downloader->start();
    return true;
}

void ClapModelManager::cancelDownload()
{
    if (downloader != nullptr)
        downloader->cancel();
}
} // namespace kavrodaw::library
