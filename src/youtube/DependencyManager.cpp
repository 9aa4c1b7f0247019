#include "youtube/DependencyManager.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/UserFolders.h"
#include "cloud/HttpStream.h"
#include "youtube/ProcessRunner.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace kavrodaw::youtube
{
namespace
{
    constexpr double freshDays = 30.0;
    constexpr int chunkBytes = 65536;
    constexpr int verifyTimeoutMs = 5000;
    constexpr int workerStopWaitMs = 5000;

    const juce::String ytDlpName ("yt-dlp");
    const juce::String ffmpegName ("ffmpeg");

    juce::String settingsPrefix (const juce::String& tool)
    {
        return tool == ytDlpName ? "youtubeYtDlp" : "youtubeFfmpeg";
    }

    juce::String displayName (const juce::String& tool)
    {
        return tool == ytDlpName ? ytDlpName : juce::String ("FFmpeg");
    }

    /** True for a zip entry name that stays inside the folder it is unpacked in. */
    bool isSafeEntryName (const juce::String& name)
    {
        if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('\\') || name.containsChar (':'))
            return false;
        for (const auto& part : juce::StringArray::fromTokens (name.replaceCharacter ('\\', '/'), "/", ""))
            if (part == "..")
                return false;
        return true;
    }

    juce::String lastPathComponent (const juce::String& name)
    {
        return name.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    }

    bool hasSource (const DependencyManager::ToolSource& source)
    {
        return source.url.trim().isNotEmpty() && source.sha256.trim().isNotEmpty();
    }

    /** What is missing and how to install it, plainly. */
    juce::String missingToolsText (const juce::StringArray& tools)
    {
        const auto list = tools.joinIntoString (" and ");
        return list + (tools.size() > 1 ? " are" : " is") + " not installed. Install Debian's "
               + (tools.size() > 1 ? "packages " : "package ") + list + " (apt-get install " + tools.joinIntoString (" ")
               + "), or give a download address and SHA-256 in the settings.";
    }
} // namespace

//==============================================================================
class DependencyManager::DownloadWorker final : public juce::Thread
{
public:
    DownloadWorker (DependencyManager& ownerToUse, ToolSource ytDlpSourceToUse, ToolSource ffmpegSourceToUse,
                    ProgressCallback progress, CompletionCallback completion)
        : juce::Thread ("YT-DependencyDownload"),
          owner (ownerToUse),
          ytDlpSource (std::move (ytDlpSourceToUse)),
          ffmpegSource (std::move (ffmpegSourceToUse)),
          onProgress (std::move (progress)),
          onComplete (std::move (completion)),
          alive (owner.alive)
    {
    }

    ~DownloadWorker() override
    {
        stop();
        stopThread (workerStopWaitMs);
    }

    /** Asks the thread to end and cuts a transfer in progress; returns at once. */
    void stop()
    {
        stopping.store (true);
        signalThreadShouldExit();
        canceller.cancel();
    }

    void run() override
    {
        const auto ytDlp = owner.getYtDlpPath();
        const auto ffmpeg = owner.getFfmpegPath();
        Logger::info ("DependencyManager::DownloadWorker: starting (yt-dlp=" + ytDlp.getFullPathName()
                      + ", ffmpeg=" + ffmpeg.getFullPathName() + ")");

        const bool ytDlpNeeded = owner.needsUpdate (ytDlp);
        const bool ffmpegNeeded = owner.needsUpdate (ffmpeg);
        if (! ytDlpNeeded && ! ffmpegNeeded)
        {
            Logger::info ("DependencyManager::DownloadWorker: binaries already present and fresh");
            finish (true, {});
            return;
        }

        // A tool with no pinned source is never fetched: the user installs the package.
        juce::StringArray unsourced;
        if (ytDlpNeeded && ! hasSource (ytDlpSource))
            unsourced.add (ytDlpName);
        if (ffmpegNeeded && ! hasSource (ffmpegSource))
            unsourced.add (ffmpegName);
        if (! unsourced.isEmpty())
        {
            finish (false, missingToolsText (unsourced));
            return;
        }

        for (const auto& [needed, name, source, target] :
             { std::tuple { ytDlpNeeded, ytDlpName, ytDlpSource, owner.ytDlpFile() },
               std::tuple { ffmpegNeeded, ffmpegName, ffmpegSource, owner.ffmpegFile() } })
        {
            if (! needed)
                continue;
            if (threadShouldExit())
                return;
            Logger::info ("DependencyManager::DownloadWorker: downloading " + name + " from " + kavrodaw::originOf (source.url));
            if (! downloadFile (source, target, name))
            {
                if (threadShouldExit())
                    return;
                finish (false, "Failed to download " + displayName (name));
                return;
            }
        }

        const bool ytDlpRuns = verifyBinary (owner.getYtDlpPath(), "--version");
        const bool ffmpegRuns = ytDlpRuns && verifyBinary (owner.getFfmpegPath(), "-version");
        if (threadShouldExit())
            return; // a stopped worker reports nothing
        if (! ytDlpRuns)
            finish (false, "yt-dlp binary verification failed");
        else if (! ffmpegRuns)
            finish (false, "FFmpeg binary verification failed");
        else
            finish (true, {});
    }

private:
    void post (std::function<void()> call)
    {
        juce::MessageManager::callAsync ([alive = alive, call = std::move (call)]
                                         {
                                             if (alive->load())
                                                 call();
                                         });
    }

    void postProgress (const juce::String& name, double fraction, const juce::String& message)
    {
        if (onProgress)
            post ([callback = onProgress, progress = Progress { name, fraction, message }] { callback (progress); });
    }

    void finish (bool ok, const juce::String& error)
    {
        if (ok)
            Logger::info ("DependencyManager::DownloadWorker: ready");
        else
            Logger::error ("DependencyManager::DownloadWorker: failed -- " + error);
        post ([callback = onComplete, ok, error] { callback (ok, error); });
    }

    bool downloadFile (const ToolSource& source, const juce::File& destination, const juce::String& name)
    {
        (void) destination.getParentDirectory().createDirectory(); // a folder that cannot be made fails the write below
        postProgress (name, 0.0, "Downloading " + name + "...");

        const auto url = source.url.trim();
        if (! kavrodaw::mayCarryCredentials (url))
        {
            Logger::error ("DependencyManager: refused to download " + name + ": the address must be https, or http on this machine");
            return false;
        }

        cloud::HttpStream::Options requestOptions;
        requestOptions.connectTimeoutMs = owner.options.connectTimeoutMs;
        requestOptions.canceller = &canceller;
        cloud::HttpStream stream (url, requestOptions);
        const bool connected = stream.connect();
        const int status = stream.getStatusCode();
        if (! connected || status < 200 || status > 299)
        {
            Logger::error ("DependencyManager: HTTP " + juce::String (status) + " downloading " + name);
            return false;
        }

        const auto total = stream.getTotalLength();
        const auto limit = owner.options.maxDownloadBytes;
        if (total > limit)
        {
            Logger::error ("DependencyManager: " + name + " is larger than " + juce::String (limit) + " bytes; refused");
            return false;
        }

        juce::MemoryBlock body;
        juce::HeapBlock<char> chunk (chunkBytes);
        for (;;)
        {
            if (threadShouldExit())
                return false;
            const int got = stream.read (chunk.get(), chunkBytes);
            if (got <= 0)
                break;
            if ((juce::int64) body.getSize() + got > limit)
            {
                Logger::error ("DependencyManager: " + name + " is larger than " + juce::String (limit) + " bytes; refused");
                return false;
            }
            body.append (chunk.get(), (size_t) got);
            if (total >= 1)
                postProgress (name, (double) body.getSize() / (double) total, "Downloading " + name + "...");
        }

        if (threadShouldExit() || ! stream.finishedCleanly())
        {
            Logger::error ("DependencyManager: the download of " + name + " was cut off");
            return false;
        }
        if (body.isEmpty())
            return false;

        const auto actual = juce::SHA256 (body).toHexString();
        if (! actual.equalsIgnoreCase (source.sha256.trim()))
        {
            Logger::error ("DependencyManager: SHA-256 of " + name + " is " + actual + ", not the expected value; discarded");
            return false;
        }

        // The bytes are the expected ones: only now do they become an executable file.
        AtomicFileWriter::Options executable;
        executable.newFileMode = 0755;
        executable.forceMode = true;

        if (name == ffmpegName)
        {
            if (! extractFfmpegFromArchive (body, destination, executable))
                return false;
        }
        else
        {
            const auto written = AtomicFileWriter::write (destination, [&body] (juce::OutputStream& out)
                                                          { return out.write (body.getData(), body.getSize()); }, executable);
            if (written.failed())
            {
                Logger::error ("DependencyManager: failed to write " + destination.getFullPathName() + ": " + written.getErrorMessage());
                return false;
            }
        }

        postProgress (name, 1.0, name + " ready");
        return true;
    }

    /** Streams the one ffmpeg entry of the zip into the destination. Archives with
        entries that would leave their folder, with more than one ffmpeg, or with
        the ffmpeg entry as a link are refused whole.
    */
    static bool extractFfmpegFromArchive (const juce::MemoryBlock& archive, const juce::File& destination,
                                          const AtomicFileWriter::Options& mode)
    {
        juce::MemoryInputStream archiveStream (archive, false);
        juce::ZipFile zip (archiveStream);
        if (zip.getNumEntries() == 0)
        {
            Logger::error ("DependencyManager: archive is empty or not a valid zip");
            return false;
        }

        int match = -1, matches = 0, files = 0, onlyFile = -1;
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            if (! isSafeEntryName (entry->filename))
            {
                Logger::error ("DependencyManager: archive entry \"" + entry->filename + "\" leaves its folder; archive refused");
                return false;
            }
            if (entry->filename.endsWithChar ('/'))
                continue;
            ++files;
            onlyFile = i;
            if (lastPathComponent (entry->filename).equalsIgnoreCase (ffmpegName))
            {
                match = i;
                ++matches;
            }
        }

        if (matches > 1)
        {
            Logger::error ("DependencyManager: archive holds more than one ffmpeg; archive refused");
            return false;
        }
        if (matches == 0 && files == 1)
            match = onlyFile;
        if (match < 0)
        {
            Logger::error ("DependencyManager: could not find ffmpeg in archive");
            return false;
        }
        if (zip.getEntry (match)->isSymbolicLink)
        {
            Logger::error ("DependencyManager: the ffmpeg entry of the archive is a link; archive refused");
            return false;
        }

        std::unique_ptr<juce::InputStream> entryStream (zip.createStreamForEntry (match));
        if (entryStream == nullptr)
        {
            Logger::error ("DependencyManager: could not read ffmpeg from the archive");
            return false;
        }
        const auto expected = zip.getEntry (match)->uncompressedSize;
        const auto written = AtomicFileWriter::write (destination, [&entryStream, expected] (juce::OutputStream& out)
                                                      { return out.writeFromInputStream (*entryStream, -1) == expected; }, mode);
        if (written.failed())
        {
            Logger::error ("DependencyManager: failed to extract ffmpeg: " + written.getErrorMessage());
            return false;
        }
        return true;
    }

    bool verifyBinary (const juce::File& file, const juce::String& argument) const
    {
        if (! file.existsAsFile())
            return false;
        ProcessRunner::Options options;
        options.timeoutMs = verifyTimeoutMs;
        options.cancel = &stopping;
        const auto run = ProcessRunner::run ({ file.getFullPathName(), argument }, options);
        if (run.ending == ProcessRunner::Ending::notStarted)
            return false;
        Logger::info ("DependencyManager: " + file.getFileName() + " " + argument + " -> " + run.output.trim().substring (0, 80));
        return run.output.isNotEmpty();
    }

    DependencyManager& owner;
    const ToolSource ytDlpSource, ffmpegSource;
    const ProgressCallback onProgress;
    const CompletionCallback onComplete;
    const std::shared_ptr<std::atomic<bool>> alive;
    cloud::RequestCanceller canceller;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadWorker)
};

//==============================================================================
DependencyManager::DependencyManager() : DependencyManager (Options {})
{
}

DependencyManager::DependencyManager (Options optionsToUse) : options (std::move (optionsToUse))
{
    searchPath = options.searchPath == "$PATH" ? juce::String (std::getenv ("PATH")) : options.searchPath;
}

DependencyManager::~DependencyManager()
{
    alive->store (false);
    for (auto& retired : retiredWorkers)
        retired->stop();
    if (worker != nullptr)
        worker->stop();
    // Each worker's destructor waits for its thread, which the cut transfer lets end promptly.
    worker.reset();
    retiredWorkers.clear();
}

juce::File DependencyManager::binDir() const
{
    return options.binDir != juce::File() ? options.binDir : kavroConfigFolder().getChildFile ("bin");
}

juce::File DependencyManager::ytDlpFile() const { return binDir().getChildFile (ytDlpName); }
juce::File DependencyManager::ffmpegFile() const { return binDir().getChildFile (ffmpegName); }

juce::File DependencyManager::installedTool (const juce::String& name) const
{
    return ProcessRunner::findOnPath (name, searchPath);
}

juce::File DependencyManager::getYtDlpPath() const
{
    const auto installed = installedTool (ytDlpName);
    return installed != juce::File() ? installed : ytDlpFile();
}

juce::File DependencyManager::getFfmpegPath() const
{
    const auto installed = installedTool (ffmpegName);
    return installed != juce::File() ? installed : ffmpegFile();
}

juce::String DependencyManager::getMissingToolsText() const
{
    auto sourceFor = options.sourceFor ? options.sourceFor : sourceFromSettings;
    juce::StringArray missing;
    for (const auto& [name, path] : { std::pair { ytDlpName, getYtDlpPath() }, std::pair { ffmpegName, getFfmpegPath() } })
        if (! path.existsAsFile() && ! hasSource (sourceFor (name)))
            missing.add (name);
    return missing.isEmpty() ? juce::String() : missingToolsText (missing);
}

juce::String DependencyManager::getSetupFailure() const
{
    const std::lock_guard<std::mutex> held (failureLock);
    return setupFailure;
}

bool DependencyManager::areBinariesPresent() const
{
    return getYtDlpPath().existsAsFile() && getFfmpegPath().existsAsFile();
}

bool DependencyManager::isFresh (const juce::File& tool) const
{
    if (! tool.existsAsFile())
        return false;
    if (! tool.isAChildOf (binDir()))
        return true; // the system's package manager keeps it current
    const auto ageDays = (juce::Time::getCurrentTime() - tool.getLastModificationTime()).inDays();
    return ageDays <= freshDays;
}

bool DependencyManager::needsUpdate (const juce::File& tool) const
{
    return ! isFresh (tool);
}

DependencyManager::ToolSource DependencyManager::sourceFromSettings (const juce::String& tool)
{
    const auto prefix = settingsPrefix (tool);
    return { AppSettings::getText (juce::Identifier (prefix + "Url")).trim(),
             AppSettings::getText (juce::Identifier (prefix + "Sha256")).trim() };
}

void DependencyManager::ensureAvailable (ProgressCallback onProgress, CompletionCallback onComplete)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> held (lock);

    if (state.load() == Ready && areBinariesPresent() && ! needsUpdate (getYtDlpPath()) && ! needsUpdate (getFfmpegPath()))
    {
        if (onComplete)
            juce::MessageManager::callAsync ([alive = alive, onComplete]
                                             {
                                                 if (alive->load())
                                                     onComplete (true, {});
                                             });
        return;
    }

    state.store (Working);
    {
        const std::lock_guard<std::mutex> failureHeld (failureLock);
        setupFailure.clear(); // a new attempt: the last one's reason no longer holds
    }
    auto wrapper = [this, onComplete = std::move (onComplete)] (bool ok, const juce::String& error)
    {
        // Posted with the alive flag: this runs only while the manager exists.
        {
            const std::lock_guard<std::mutex> held (failureLock);
            setupFailure = ok ? juce::String() : error.isNotEmpty() ? error : juce::String ("the download tools could not be set up");
        }
        state.store (ok ? Ready : Failed);
        if (onComplete)
            onComplete (ok, error);
    };

    // A worker still fetching is cut off and left to end by itself; workers that
    // have ended are let go here.
    if (worker != nullptr)
    {
        worker->stop();
        retiredWorkers.push_back (std::move (worker));
    }
    retiredWorkers.erase (std::remove_if (retiredWorkers.begin(), retiredWorkers.end(),
                                          [] (const auto& retired) { return ! retired->isThreadRunning(); }),
                          retiredWorkers.end());

    auto sourceFor = options.sourceFor ? options.sourceFor : sourceFromSettings;
    worker = std::make_unique<DownloadWorker> (*this, sourceFor (ytDlpName), sourceFor (ffmpegName), std::move (onProgress),
                                               std::move (wrapper));
    worker->startThread();
}
} // namespace kavrodaw::youtube
