#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::youtube
{
/** Keeps the import's two outside tools, yt-dlp and ffmpeg, at hand.

    A tool installed on the system (found on PATH, as Debian's "yt-dlp" and
    "ffmpeg" packages put them) is ready as it is: nothing is downloaded or run to
    accept it. Otherwise the tool lives in the folder "bin" of the application-data
    folder and is fresh for 30 days after it was written. A missing or stale tool is
    downloaded on the worker thread "YT-DependencyDownload", but only from an
    address and SHA-256 value that the settings give ("youtubeYtDlpUrl" with
    "youtubeYtDlpSha256", "youtubeFfmpegUrl" with "youtubeFfmpegSha256"; the
    ffmpeg address serves a zip holding it). An address must be https, or http on
    this machine. The bytes are checked against the value before anything is
    written or marked executable, and a downloaded tool is run (to verify it
    answers "--version" or "-version") only after that check. Without an address
    and value the completion names the missing tool and its Debian package.

    ensureAvailable, the callbacks and destruction belong to the message thread;
    the path getters may be called from any thread. The message thread never waits
    for a download: a worker being replaced is told to stop (its transfer is cut)
    and left to end by itself; destruction waits for workers at most 5000 ms each.
*/
class DependencyManager final
{
public:
    enum State
    {
        Idle = 0,
        Working = 1,
        Ready = 2,
        Failed = 3
    };

    /** One step of a tool's download, for a status line. */
    struct Progress
    {
        juce::String tool;        // "yt-dlp" or "ffmpeg"
        double fraction = 0.0;    // of that tool's download
        juce::String message;     // "Downloading <tool>..." or "<tool> ready"
    };

    /** Where one tool may be downloaded from, and what its bytes must hash to. */
    struct ToolSource
    {
        juce::String url;
        juce::String sha256;   // hex, any case
    };

    struct Options
    {
        /** The tools folder; empty: "bin" in the application-data folder. */
        juce::File binDir;
        /** The folders searched for installed tools, as PATH; "$PATH": the process's own. */
        juce::String searchPath { "$PATH" };
        /** Set: used instead of the settings (tests). */
        std::function<ToolSource (const juce::String& tool)> sourceFor;
        juce::int64 maxDownloadBytes = 512 * 1024 * 1024;
        int connectTimeoutMs = 30000;
    };

    using ProgressCallback = std::function<void (const Progress&)>;
    using CompletionCallback = std::function<void (bool ok, const juce::String& error)>;

    DependencyManager();
    explicit DependencyManager (Options options);
    ~DependencyManager();

    /** Checks the tools and fetches what is missing; returns at once. Both callbacks
        run on the message thread; the completion at most once per call.
    */
    void ensureAvailable (ProgressCallback onProgress, CompletionCallback onComplete);

    /** What is missing and how to install it, when a tool is neither there nor can be fetched
        (no download address in the settings); empty otherwise. Message thread (reads settings). */
    juce::String getMissingToolsText() const;

    /** Why the last set-up failed (what is missing and how to install it, or the download that
        failed); empty before one has ended and after one succeeded. Any thread. */
    juce::String getSetupFailure() const;

    /** Both tools are there: installed on the system or as files in the tools folder (age not considered). */
    bool areBinariesPresent() const;

    /** A tool file that is missing or older than 30 days; an installed system tool never needs one. */
    bool needsUpdate (const juce::File& tool) const;

    /** The installed system tool, else the file in the tools folder (whether or not it exists). */
    juce::File getYtDlpPath() const;
    juce::File getFfmpegPath() const;

    State getState() const noexcept { return (State) state.load(); }

    /** The tools folder. */
    juce::File binDir() const;

    /** The settings' download source of a tool ("yt-dlp" or "ffmpeg"). */
    static ToolSource sourceFromSettings (const juce::String& tool);

private:
    class DownloadWorker;
    friend class DownloadWorker;

    juce::File ytDlpFile() const;
    juce::File ffmpegFile() const;
    juce::File installedTool (const juce::String& name) const;
    bool isFresh (const juce::File& tool) const;

    Options options;
    juce::String searchPath;
    std::atomic<int> state { Idle };
    mutable std::mutex failureLock;
    juce::String setupFailure; // guarded by failureLock
    std::unique_ptr<DownloadWorker> worker;
    std::vector<std::unique_ptr<DownloadWorker>> retiredWorkers;
    std::mutex lock;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DependencyManager)
};
} // namespace kavrodaw::youtube
