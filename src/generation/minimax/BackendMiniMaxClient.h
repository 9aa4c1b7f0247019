#pragma once

#include "generation/InFlightCall.h"

namespace kavrodaw::generation::minimax
{
/** A song, or a cover of a recording, asked of the MiniMax music model. */
struct MiniMaxRequest
{
    juce::String prompt;
    double bpm = 0.0;
    bool isInstrumental = false;
    juce::String lyrics;
    bool lyricsOptimizer = true;
    double durationHint = 0.0;
    /** The source recording of a cover, as base64; empty for a new song. */
    juce::String coverAudioBase64;
};

struct MiniMaxResult
{
    bool success = false;
    juce::String audioUrl;
    double duration = 0.0;
    int sampleRate = 44100;
    juce::String traceId;
    juce::String error;
    /** The downloaded audio, set by downloadAudio. */
    juce::File localFile;
};

/** MiniMax songs and covers as jobs on Kavro's backend service
    ("/inference/minimax/music", server-sent events), and the download of the
    audio the job names.

    generate and downloadAudio block a worker thread; cancelInFlightRequest,
    from any thread, ends this object's job or download in flight at once.
    One request at a time per object.
*/
class BackendMiniMaxClient final
{
public:
    static constexpr const char* jobPath = "/inference/minimax/music";
    static constexpr int timeoutMs = 300000;
    static constexpr int downloadTimeoutMs = 30000;

    /** The largest audio file downloaded. */
    static constexpr juce::int64 defaultMaxDownloadBytes = (juce::int64) 200 * 1024 * 1024;

    BackendMiniMaxClient();
    ~BackendMiniMaxClient();

    MiniMaxResult generate (const MiniMaxRequest& request);

    /** Fetches the result's audioUrl (https, or http on this machine) into a new
        file in the folder; true with localFile set only when the whole body came
        with a 2xx status, within the size limit and as long as any Content-Length
        said. Nothing is left behind on failure.
    */
    bool downloadAudio (MiniMaxResult& result, const juce::File& folder);

    void cancelInFlightRequest();

    /** The size limit of downloads (defaultMaxDownloadBytes unless changed). */
    void setMaxDownloadBytes (juce::int64 limit) { maxDownloadBytes = limit; }

    static juce::String buildRequestJson (const MiniMaxRequest& request);
    static MiniMaxResult parseOutput (const juce::var& output);
    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

private:
    generation::InFlightCall calls;
    juce::int64 maxDownloadBytes = defaultMaxDownloadBytes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackendMiniMaxClient)
};
} // namespace kavrodaw::generation::minimax
