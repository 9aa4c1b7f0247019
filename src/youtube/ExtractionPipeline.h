#pragma once

#include "youtube/ProcessRunner.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace kavrodaw::youtube
{
/** One progress event of a tool run. */
struct ExtractionProgress
{
    juce::String phase;     // "downloading" or "converting"
    double fraction = 0.0;  // 0 to 1 of that phase; -1 while it cannot be known
    juce::String message;   // the tool's line that gave it, trimmed
};

/** Drives the two outside tools for one import: yt-dlp reads a video's metadata and
    downloads its best audio stream, ffmpeg converts that to a 16-bit stereo WAV at
    the target rate. Progress lines become fractions, the cancel flag is looked at
    at least every 100 ms while a tool runs, and every tool run is bounded in time
    (the metadata read and the duration probe as a whole, the download and the
    conversion by their silence), so a hung tool ends with its process group killed.

    The tools run from argument vectors through ProcessRunner, never a shell; a
    link or id always follows "--". The finished WAV is checked (it must open as
    audio) and written into place through the checked file writer.

    One pipeline belongs to one thread (an import job's pool thread).
*/
class ExtractionPipeline final
{
public:
    struct Metadata
    {
        juce::String title;
        juce::String uploader;
        int durationSeconds = 0;
        juce::String ext;
    };

    struct Limits
    {
        int metadataTimeoutMs = 60000;
        int probeTimeoutMs = 120000;
        /** Silence allowed from the downloader and the converter. */
        int toolSilenceMs = 120000;
    };

    using ProgressCallback = std::function<void (const ExtractionProgress&)>;

    ExtractionPipeline (const juce::File& ytDlpFile, const juce::File& ffmpegFile);
    ExtractionPipeline (const juce::File& ytDlpFile, const juce::File& ffmpegFile, Limits limits);

    /** The title and other facts of a video; all empty when they could not be read
        (lastError says why). A set cancel flag ends the read at once.
    */
    Metadata fetchMetadata (const juce::String& videoIdOrLink, const std::atomic<bool>* cancel = nullptr);

    /** True when a non-empty file is at the target. */
    bool downloadAudio (const juce::String& videoIdOrLink, const juce::File& target, const ProgressCallback& callback,
                        const std::atomic<bool>& cancel);

    /** True when a WAV that opens as audio is at the output. */
    bool convertToWav (const juce::File& input, const juce::File& output, double sampleRate, const ProgressCallback& callback,
                       const std::atomic<bool>& cancel);

    /** The WAV of the video in the folder ("<id>.wav"), reused when one of more than
        1000 bytes is there; an empty File on failure or cancellation. Only a valid
        video id is accepted, as it names the files.
    */
    juce::File downloadAndConvert (const juce::String& videoId, const juce::File& folder, double sampleRate,
                                   const ProgressCallback& callback, const std::atomic<bool>& cancel);

    /** The text of the last failure; cancellation leaves it alone. */
    const juce::String& getLastError() const noexcept { return lastError; }

    /** The address the tools are given: a text starting with "http" (any case) as
        it is, anything else as the watch page of that id on the watch-page host.
    */
    juce::String linkFor (const juce::String& videoIdOrLink) const;

    /** A "[download] 45.3% ..." line as 0.453; -1 when the line carries no percentage in 0 to 100. */
    static double parseYtDlpProgress (const juce::String& line);

    /** An "out_time_us=" or "time=hh:mm:ss.xx" line as a fraction of the duration,
        capped at 1; -1 when the line carries no time or the duration is not positive.
    */
    static double parseFfmpegProgress (const juce::String& line, int durationSeconds);

    /** The whole seconds after the first "Duration:" in ffmpeg's output; 0 when
        there is none or it is not a time ("N/A").
    */
    static int parseProbeDuration (const juce::String& output);

    /** For a line holding "ERROR:" or "error:", the part after its first ':', trimmed; otherwise empty. */
    static juce::String errorTextOf (const juce::String& line);

    /** The watch-page host from the "youtubeWatchBaseUrl" setting (https, or http on
        this machine), else the video site's own.
    */
    static juce::String watchPageBaseUrl();

private:
    /** Runs a tool; one that cannot start sets lastError to startFailure (and logs why). */
    ProcessRunner::Result runTool (const juce::StringArray& arguments, const ProcessRunner::Options& options,
                                   const juce::String& startFailure);
    /** The download's and the conversion's options: cancel every cycle, bounded silence. */
    ProcessRunner::Options streamingOptions (const std::atomic<bool>& cancel, std::function<void (const juce::String&)> onLine) const;

    juce::File ytDlp, ffmpeg;
    Limits limits;
    juce::String lastError;
    juce::String watchBase;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtractionPipeline)
};
} // namespace kavrodaw::youtube
