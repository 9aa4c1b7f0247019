#include "youtube/ExtractionPipeline.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideAudio.h"
#include "app/OutsideText.h"
#include "youtube/ProcessRunner.h"
#include "youtube/VideoResult.h"

namespace kavrodaw::youtube
{
namespace
{
    constexpr int downloadCycleMs = 100;
    constexpr int metadataCycleMs = 50;
    constexpr size_t maxMetadataBytes = 32 * 1024 * 1024;
    constexpr int logExcerptChars = 2000;
    const juce::String defaultWatchBase ("https://www.youtube.com");

    juce::String joined (const juce::StringArray& arguments)
    {
        return arguments.joinIntoString (" ");
    }

    void logToolOutput (const juce::String& heading, const juce::String& output)
    {
        Logger::error (heading + "\n" + output.substring (0, logExcerptChars));
    }

    /** Whole seconds of "hh:mm:ss.xx"; the seconds' fraction is dropped. Less than three parts: -1. */
    double secondsOfClock (const juce::String& text, bool keepFraction)
    {
        const auto parts = juce::StringArray::fromTokens (text.trim(), ":", "");
        if (parts.size() < 3)
            return -1.0;
        const double seconds = parts[2].getDoubleValue();
        if (keepFraction)
            return parts[0].getDoubleValue() * 3600.0 + parts[1].getDoubleValue() * 60.0 + seconds;
        return parts[0].getIntValue() * 3600.0 + parts[1].getIntValue() * 60.0 + (double) (int) seconds;
    }

    /** The reason ffmpeg gives for a failure: its last line naming one, with the input's folder left out. */
    bool namesFailure (const juce::String& line)
    {
        return line.containsIgnoreCase ("error") || line.contains ("Invalid data") || line.contains ("No such file");
    }

    juce::String endingText (ProcessRunner::Ending ending, const juce::String& tool, int limitMs)
    {
        if (ending == ProcessRunner::Ending::timedOut)
            return tool + " stopped responding (nothing for " + juce::String ((limitMs + 999) / 1000) + " s) and was ended";
        return {};
    }
} // namespace

ExtractionPipeline::ExtractionPipeline (const juce::File& ytDlpFile, const juce::File& ffmpegFile)
    : ExtractionPipeline (ytDlpFile, ffmpegFile, Limits {})
{
}

ExtractionPipeline::ExtractionPipeline (const juce::File& ytDlpFile, const juce::File& ffmpegFile, Limits limitsToUse)
    : ytDlp (ytDlpFile), ffmpeg (ffmpegFile), limits (limitsToUse), watchBase (watchPageBaseUrl())
{
    Logger::info ("ExtractionPipeline v2: yt-dlp=" + ytDlp.getFullPathName() + " ffmpeg=" + ffmpeg.getFullPathName());
}

juce::String ExtractionPipeline::watchPageBaseUrl()
{
    auto base = kavrodaw::chooseBaseUrl ("Video watch page", { AppSettings::getText (juce::Identifier ("youtubeWatchBaseUrl")) },
                                    defaultWatchBase);
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base;
}

juce::String ExtractionPipeline::linkFor (const juce::String& videoIdOrLink) const
{
    if (videoIdOrLink.startsWithIgnoreCase ("http"))
        return videoIdOrLink;
    return watchBase + "/watch?v=" + videoIdOrLink;
}

double ExtractionPipeline::parseYtDlpProgress (const juce::String& line)
{
    if (! line.contains ("[download]") || ! line.contains ("%"))
        return -1.0;
    const auto afterTag = line.fromFirstOccurrenceOf ("[download]", false, false);
    if (! afterTag.containsChar ('%'))
        return -1.0;
    const double value = afterTag.upToFirstOccurrenceOf ("%", false, false).trim().getDoubleValue();
    if (value < 0.0 || value > 100.0)
        return -1.0;
    return value / 100.0;
}

double ExtractionPipeline::parseFfmpegProgress (const juce::String& line, int durationSeconds)
{
    if (durationSeconds <= 0)
        return -1.0;

    if (line.startsWith ("out_time_us="))
    {
        const auto micros = line.fromFirstOccurrenceOf ("=", false, false).getLargeIntValue();
        const double fraction = (double) micros / 1000000.0 / durationSeconds;
        return std::min (fraction, 1.0);
    }

    if (line.contains ("time="))
    {
        const auto clock = line.fromFirstOccurrenceOf ("time=", false, false).upToFirstOccurrenceOf (" ", false, false);
        const double seconds = secondsOfClock (clock, true);
        if (seconds < 0.0)
            return -1.0;
        return std::min (seconds / durationSeconds, 1.0);
    }
    return -1.0;
}

int ExtractionPipeline::parseProbeDuration (const juce::String& output)
{
    if (! output.contains ("Duration:"))
        return 0;
    const auto value = output.fromFirstOccurrenceOf ("Duration:", false, false).upToFirstOccurrenceOf (",", false, false);
    return (int) std::max (0.0, secondsOfClock (value, false));
}

juce::String ExtractionPipeline::errorTextOf (const juce::String& line)
{
    if (! line.contains ("ERROR:") && ! line.contains ("error:"))
        return {};
    return line.fromFirstOccurrenceOf (":", false, false).trim();
}

//==============================================================================
ProcessRunner::Result ExtractionPipeline::runTool (const juce::StringArray& arguments, const ProcessRunner::Options& options,
                                                  const juce::String& startFailure)
{
    auto run = ProcessRunner::run (arguments, options);
    if (run.ending == ProcessRunner::Ending::notStarted)
    {
        lastError = startFailure;
        Logger::error ("ExtractionPipeline: " + lastError + " (" + run.startError + ")");
    }
    return run;
}

ProcessRunner::Options ExtractionPipeline::streamingOptions (const std::atomic<bool>& cancel,
                                                             std::function<void (const juce::String&)> onLine) const
{
    ProcessRunner::Options options;
    options.cancel = &cancel;
    options.cycleMs = downloadCycleMs;
    options.idleTimeoutMs = limits.toolSilenceMs;
    options.onLine = std::move (onLine);
    return options;
}

ExtractionPipeline::Metadata ExtractionPipeline::fetchMetadata (const juce::String& videoIdOrLink, const std::atomic<bool>* cancel)
{
    const juce::StringArray arguments { ytDlp.getFullPathName(), "--dump-json", "--no-download", "--no-warnings",
                                        "--ffmpeg-location", ffmpeg.getParentDirectory().getFullPathName(), "--",
                                        linkFor (videoIdOrLink) };
    Logger::info ("ExtractionPipeline: fetching metadata: " + joined (arguments));

    ProcessRunner::Options options;
    options.timeoutMs = limits.metadataTimeoutMs;
    options.cancel = cancel;
    options.cycleMs = metadataCycleMs;
    options.maxOutputBytes = maxMetadataBytes;
    const auto run = runTool (arguments, options, "Failed to start yt-dlp for metadata");
    if (run.ending == ProcessRunner::Ending::notStarted || run.ending == ProcessRunner::Ending::cancelled)
        return {};

    Logger::info ("ExtractionPipeline: metadata response length = " + juce::String (run.output.length()));

    // The JSON is one line; anything the tool printed before or after it is not part of it.
    auto text = run.output;
    const int brace = text.indexOfChar ('{');
    if (brace > 0)
        text = text.substring (brace);
    text = text.upToFirstOccurrenceOf ("\n", false, false);

    juce::var parsed;
    if (brace >= 0 && ! run.outputCut && OutsideText::parseJson (text, OutsideText::JsonType::object, parsed, (juce::int64) maxMetadataBytes).wasOk())
    {
        Metadata metadata;
        metadata.title = parsed.getProperty ("title", {}).toString();
        metadata.uploader = parsed.getProperty ("uploader", {}).toString();
        metadata.durationSeconds = (int) (double) parsed.getProperty ("duration", 0);
        metadata.ext = parsed.getProperty ("ext", {}).toString();
        return metadata;
    }

    lastError = "yt-dlp returned invalid metadata";
    if (run.ending == ProcessRunner::Ending::timedOut)
        lastError = "yt-dlp did not return metadata within " + juce::String (limits.metadataTimeoutMs / 1000) + " s";
    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        if (const auto reason = errorTextOf (line); reason.isNotEmpty())
        {
            lastError = reason;
            break;
        }
    }
    Logger::error ("ExtractionPipeline: metadata parse failed: " + lastError);
    logToolOutput ("yt-dlp output:", run.output);
    return {};
}

bool ExtractionPipeline::downloadAudio (const juce::String& videoIdOrLink, const juce::File& target, const ProgressCallback& callback,
                                        const std::atomic<bool>& cancel)
{
    (void) target.getParentDirectory().createDirectory(); // a folder that cannot be made fails the download below
    (void) target.deleteFile();

    const juce::StringArray arguments { ytDlp.getFullPathName(), "-f", "bestaudio", "--no-playlist", "--newline", "--no-warnings",
                                        "--ffmpeg-location", ffmpeg.getParentDirectory().getFullPathName(), "-o",
                                        target.getFullPathName(), "--", linkFor (videoIdOrLink) };
    Logger::info ("ExtractionPipeline: download cmd: " + joined (arguments));

    juce::String firstError;
    const auto options = streamingOptions (cancel, [&] (const juce::String& line)
                                           {
                                               if (firstError.isEmpty())
                                                   firstError = errorTextOf (line);
                                               if (callback)
                                                   if (const double fraction = parseYtDlpProgress (line); fraction >= 0.0)
                                                       callback ({ "downloading", fraction, line.trim() });
                                           });
    const auto run = runTool (arguments, options, "Failed to start yt-dlp process");
    if (run.ending == ProcessRunner::Ending::notStarted)
        return false;
    if (run.ending == ProcessRunner::Ending::cancelled)
    {
        (void) target.deleteFile();
        return false;
    }
    if (run.ending == ProcessRunner::Ending::timedOut)
    {
        (void) target.deleteFile();
        lastError = endingText (run.ending, "yt-dlp", limits.toolSilenceMs);
        Logger::error ("ExtractionPipeline download failed: " + lastError);
        return false;
    }

    if (target.existsAsFile() && target.getSize() > 0)
    {
        Logger::info ("ExtractionPipeline: download OK, size = " + juce::String (target.getSize()));
        return true;
    }

    // The downloader may have kept its own extension. Partial and temporary files
    // of an earlier run, and a WAV of the same id, are never taken for the download.
    auto candidates = target.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                  target.getFileNameWithoutExtension() + ".*");
    candidates.sort();
    for (const auto& candidate : candidates)
    {
        const auto extension = candidate.getFileExtension().toLowerCase();
        if (candidate == target || candidate.getSize() <= 0 || extension == ".wav" || extension == ".part" || extension == ".ytdl"
            || extension == ".tmp")
            continue;
        if (candidate.moveFileTo (target))
        {
            Logger::info ("ExtractionPipeline: renamed " + candidate.getFileName() + " -> " + target.getFileName());
            return true;
        }
    }

    lastError = firstError.isNotEmpty() ? firstError : juce::String ("yt-dlp download produced no output file");
    Logger::error ("ExtractionPipeline download failed: " + lastError);
    logToolOutput ("yt-dlp output:", run.output);
    return false;
}

bool ExtractionPipeline::convertToWav (const juce::File& input, const juce::File& output, double sampleRate,
                                       const ProgressCallback& callback, const std::atomic<bool>& cancel)
{
    (void) output.getParentDirectory().createDirectory(); // checked through the write below

    // The duration makes the conversion's times into fractions.
    ProcessRunner::Options probeOptions;
    probeOptions.timeoutMs = limits.probeTimeoutMs;
    probeOptions.cancel = &cancel;
    probeOptions.cycleMs = metadataCycleMs;
    const auto probe = ProcessRunner::run ({ ffmpeg.getFullPathName(), "-i", input.getFullPathName(), "-f", "null", "-" }, probeOptions);
    if (probe.ending == ProcessRunner::Ending::cancelled)
        return false;
    const int durationSeconds = parseProbeDuration (probe.output);

    if (durationSeconds <= 0 && callback)
        callback ({ "converting", -1.0, "Converting..." });

    // ffmpeg writes beside the WAV; only a finished file that opens as audio moves into place.
    const auto converting = output.getSiblingFile (output.getFileNameWithoutExtension() + ".converting.wav");
    (void) converting.deleteFile();

    const juce::StringArray arguments { ffmpeg.getFullPathName(), "-y", "-i", input.getFullPathName(), "-ar",
                                        juce::String ((int) sampleRate), "-ac", "2", "-sample_fmt", "s16", "-f", "wav",
                                        "-progress", "pipe:1", converting.getFullPathName() };

    juce::String reason;
    const auto options = streamingOptions (cancel, [&] (const juce::String& line)
                                           {
                                               if (line.contains ("does not contain any stream"))
                                                   reason = input.getFileName() + " holds no audio that FFmpeg can read";
                                               else if (namesFailure (line))
                                                   reason = line.replace (input.getFullPathName(), input.getFileName()).trim();
                                               if (callback)
                                                   if (const double fraction = parseFfmpegProgress (line, durationSeconds); fraction >= 0.0)
                                                       callback ({ "converting", fraction, line.trim() });
                                           });
    const auto run = runTool (arguments, options, "Failed to start FFmpeg process");
    if (run.ending == ProcessRunner::Ending::notStarted)
        return false;
    if (run.ending == ProcessRunner::Ending::cancelled)
    {
        (void) converting.deleteFile();
        return false;
    }
    if (run.ending == ProcessRunner::Ending::timedOut)
        reason = endingText (run.ending, "FFmpeg", limits.toolSilenceMs);

    bool converted = false;
    if (run.ending == ProcessRunner::Ending::exited && converting.existsAsFile() && converting.getSize() > 0)
    {
        juce::String readError;
        const auto reader = OutsideAudio::open (converting, readError);
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels != 2 || reader->bitsPerSample != 16)
        {
            reason = "the converted file is not a 16-bit stereo WAV" + (readError.isNotEmpty() ? " (" + readError + ")" : juce::String());
        }
        else
        {
            juce::FileInputStream source (converting);
            const auto written = AtomicFileWriter::write (output, [&source] (juce::OutputStream& stream)
                                                          { return source.openedOk() && stream.writeFromInputStream (source, -1) == source.getTotalLength(); });
            if (written.wasOk())
                converted = true;
            else
                reason = "the WAV could not be written: " + written.getErrorMessage();
        }
    }
    (void) converting.deleteFile();

    if (converted)
        return true;

    lastError = "FFmpeg conversion failed" + (reason.isNotEmpty() ? ": " + reason : juce::String());
    logToolOutput ("ExtractionPipeline convert failed. FFmpeg output:", run.output);
    return false;
}

juce::File ExtractionPipeline::downloadAndConvert (const juce::String& videoId, const juce::File& folder, double sampleRate,
                                                   const ProgressCallback& callback, const std::atomic<bool>& cancel)
{
    if (! isValidVideoId (videoId))
    {
        lastError = "Invalid video id";
        return {};
    }
    // Imports run side by side: another one may create the folder, or one of its parents, at
    // the same moment, and a creation that lost that race fails although the folder is there.
    // It is tried again, and the folder counts once it exists.
    for (int attempt = 0; attempt < 3 && ! folder.isDirectory(); ++attempt)
        (void) folder.createDirectory();
    if (! folder.isDirectory())
    {
        lastError = "Cannot create the import folder " + folder.getFullPathName();
        Logger::error ("ExtractionPipeline: " + lastError);
        return {};
    }

    const auto wav = folder.getChildFile (videoId + ".wav");
    if (wav.existsAsFile() && wav.getSize() > 1000)
        return wav;

    const auto raw = folder.getChildFile (videoId + ".raw");
    if (! downloadAudio (videoId, raw, callback, cancel) || cancel.load())
        return {};

    const bool converted = convertToWav (raw, wav, sampleRate, callback, cancel);
    (void) raw.deleteFile();
    return converted ? wav : juce::File();
}
} // namespace kavrodaw::youtube
