#pragma once

#include "library/clap/ClapModelManager.h"

#include <atomic>
#include <memory>

namespace kavrodaw::cloud
{
class RequestCanceller;
}

namespace kavrodaw::library
{
/** Downloads the CLAP model files that are missing from the install folder, one after
    the other, on one job thread of its own.

    Each file goes to "<name>.part", must arrive with exactly its listed size and its
    SHA-256 digest, and only then is renamed to its name; a rejected or cut file leaves
    nothing behind, and files verified earlier stay, so a retry fetches only what is
    missing. Files without a digest are refused. Addresses must be https (http only to
    a loopback host), redirects too. Progress is posted to the message thread at most
    ten times a second; the end of the job once. After cancel (and so after
    destruction) no callback runs any more, not even one already posted.
*/
class ClapModelDownloader final
{
public:
    ClapModelDownloader (std::vector<ClapModelManager::FileSpec> specs, juce::File targetDir,
                         ClapModelManager::DownloadCallbacks callbacks);
    ~ClapModelDownloader();

    void start();
    void cancel();

    bool isRunning() const noexcept { return running.load(); }

private:
    class Job;
    void runJob();
    bool downloadOne (const ClapModelManager::FileSpec& spec, int index, int count, juce::String& error);
    void finish (bool success, const juce::String& message);
    void postProgress (const juce::String& name, double fraction, bool force);

    std::vector<ClapModelManager::FileSpec> specs;
    juce::File targetDir;
    ClapModelManager::DownloadCallbacks callbacks;
    std::unique_ptr<cloud::RequestCanceller> canceller;
    std::unique_ptr<Job> job;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> running { false };
    std::shared_ptr<std::atomic<bool>> silenced = std::make_shared<std::atomic<bool>> (false);
    juce::uint32 lastProgressMs = 0;

    JUCE_DECLARE_NON_COPYABLE (ClapModelDownloader)
};
} // namespace kavrodaw::library
