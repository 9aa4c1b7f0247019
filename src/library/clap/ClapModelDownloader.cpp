#include "library/clap/ClapModelDownloader.h"

#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "cloud/HttpStream.h"
#include "library/clap/AssetManifestFetcher.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <algorithm>

namespace kavrodaw::library
{
class ClapModelDownloader::Job final : public juce::Thread
{
public:
    explicit Job (ClapModelDownloader& d) : juce::Thread ("ClapModelDownload"), owner (d) {}
    ~Job() override
    {
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }
    void run() override { owner.runJob(); }

private:
    ClapModelDownloader& owner;
};

ClapModelDownloader::ClapModelDownloader (std::vector<ClapModelManager::FileSpec> s, juce::File target,
                                          ClapModelManager::DownloadCallbacks c)
    : specs (std::move (s)), targetDir (std::move (target)), callbacks (std::move (c)),
      canceller (std::make_unique<cloud::RequestCanceller>())
{
}

ClapModelDownloader::~ClapModelDownloader()
{
    cancel();
    job.reset();
}

void ClapModelDownloader::start()
{
    if (! targetDir.isDirectory() && ! targetDir.createDirectory())
    {
        finish (false, "Could not create CLAP model directory: " + targetDir.getFullPathName());
        return;
    }
    bool anyMissing = false;
    for (const auto& spec : specs)
        anyMissing = anyMissing || ! ClapModelManager::isPresent (targetDir, spec);
    if (! anyMissing)
    {
        finish (true, {});
        return;
    }
    running.store (true);
    job = std::make_unique<Job> (*this);
    job->startThread();
}

void ClapModelDownloader::cancel()
{
    silenced->store (true);
    cancelled.store (true);
    canceller->cancel();
    if (job != nullptr)
    {
        job->signalThreadShouldExit();
        job->waitForThreadToExit (-1); // the transfer was cut: the thread ends at once
    }
    running.store (false);
}

void ClapModelDownloader::finish (bool success, const juce::String& message)
{
    running.store (false);
    if (! callbacks.onFinished || silenced->load())
        return;
    juce::MessageManager::callAsync ([callback = callbacks.onFinished, success, message, gate = silenced]
                                     {
                                         if (! gate->load())
                                             callback (success, message);
                                     });
}

void ClapModelDownloader::postProgress (const juce::String& name, double fraction, bool force)
{
    if (! callbacks.onProgress || silenced->load())
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (! force && now - lastProgressMs < 100)
        return;
    lastProgressMs = now;
    juce::MessageManager::callAsync ([callback = callbacks.onProgress, name, fraction, gate = silenced]
                                     {
                                         if (! gate->load())
                                             callback (name, fraction);
                                     });
}

void ClapModelDownloader::runJob()
{
    // A list without digests (the built-in one) is replaced by the published manifest's.
    const bool anyWithoutDigest = std::any_of (specs.begin(), specs.end(), [] (const auto& s) { return s.sha256.isEmpty(); });
    if (anyWithoutDigest)
        if (auto published = ClapModelManager::fetchManifestSpecs (canceller.get()))
            specs = std::move (*published);

    std::vector<ClapModelManager::FileSpec> pending;
    for (const auto& spec : specs)
        if (! ClapModelManager::isPresent (targetDir, spec))
            pending.push_back (spec);

    lastProgressMs = juce::Time::getMillisecondCounter() - 1000;
    for (size_t i = 0; i < pending.size(); ++i)
    {
        if (cancelled.load())
            return finish (false, "Download cancelled");
        const auto& spec = pending[i];
        if (spec.url.isEmpty())
            return finish (false, "No download URL configured for " + spec.filename);
        if (spec.sha256.isEmpty())
            return finish (false, "No published SHA-256 digest for " + spec.filename
                                      + ", so it cannot be checked; the download was refused. Please retry later or install the model files manually into "
                                      + targetDir.getFullPathName() + ".");
        juce::String error;
        if (! downloadOne (spec, (int) i, (int) pending.size(), error))
            return finish (false, error);
    }
    finish (true, {});
}

bool ClapModelDownloader::downloadOne (const ClapModelManager::FileSpec& spec, int index, int count, juce::String& error)
{
    const auto destination = targetDir.getChildFile (spec.filename);
    const auto part = targetDir.getChildFile (spec.filename + ".part");
    part.deleteFile();
    Logger::info ("ClapModelDownloader: downloading " + spec.filename + " from " + spec.url);

    const auto failed = "Download failed for " + spec.filename + ". Check your internet connection and try again.";
    const auto corrupt = "Downloaded file " + spec.filename + " looks truncated or corrupt. Please retry.";

    juce::String reason;
    auto stream = AssetManifestFetcher::openAllowed (spec.url, canceller.get(), reason);
    if (stream == nullptr)
    {
        if (cancelled.load())
            return error = "Download cancelled", false;
        Logger::warning ("ClapModelDownloader: " + spec.filename + ": " + reason);
        error = failed;
        return false;
    }

    const auto total = stream->getTotalLength();
    juce::int64 received = 0;
    bool tooLong = false, cut = false;
    const auto written = AtomicFileWriter::write (part, [&] (juce::OutputStream& out)
    {
        juce::HeapBlock<char> chunk (65536);
        for (;;)
        {
            if (cancelled.load())
                return false;
            const int got = stream->read (chunk.get(), 65536);
            if (got <= 0)
                break;
            received += got;
            if (received > spec.sizeBytes)
            {
                tooLong = true;
                return false;
            }
            if (! out.write (chunk.get(), (size_t) got))
                return false;
            const double fraction = total >= 1 ? (double) received / (double) total : 0.0;
            postProgress (spec.filename, (juce::jlimit (0.0, 1.0, fraction) + index) / count, false);
        }
        cut = ! stream->finishedCleanly();
        return ! cut && received == spec.sizeBytes;
    });

    if (cancelled.load())
    {
        part.deleteFile();
        return error = "Download cancelled", false;
    }
    if (written.failed())
    {
        part.deleteFile();
        if (cut && ! tooLong)
        {
            Logger::warning ("ClapModelDownloader: transfer of " + spec.filename + " was cut after " + juce::String (received) + " bytes");
            error = failed;
        }
        else if (tooLong || received != spec.sizeBytes)
            error = corrupt;
        else
            error = "Could not write " + part.getFullPathName() + ": " + written.getErrorMessage();
        return false;
    }

    juce::String digest;
    {
        juce::FileInputStream in (part);
        if (in.openedOk())
            digest = juce::SHA256 (in).toHexString();
    }
    if (digest != spec.sha256)
    {
        Logger::warning ("ClapModelDownloader: SHA-256 mismatch for " + spec.filename + " expected=" + spec.sha256 + " got=" + digest);
        part.deleteFile();
        error = "SHA-256 mismatch for " + spec.filename + ".\n\nExpected: " + spec.sha256 + "\nGot: " + digest
                + "\n\nThe file may have been corrupted in transit. Please retry.";
        return false;
    }
    if (! part.moveFileTo (destination))
    {
        part.deleteFile();
        error = "Could not install " + spec.filename + " into " + targetDir.getFullPathName();
        return false;
    }
    postProgress (spec.filename, (double) (index + 1) / count, false);
    return true;
}
} // namespace kavrodaw::library
