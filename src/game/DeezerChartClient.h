#pragma once

#include "game/JobThreads.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kavrodaw::game
{
/** One song of the roulette. */
struct SongEntry
{
    juce::String title;
    juce::String artist;
    juce::String genre;
    juce::String decade;
    juce::String mood;
    juce::String coverUrl;
    juce::String previewUrl;
};

/** Fetches the top tracks of one genre chart of the Deezer public chart API (no key)
    as song records. Each request runs on a worker of this client; its result reaches
    the caller on the message thread. The API's base address is the "deezerBaseUrl"
    setting (https, or http on this machine), else the service's HTTPS root.

    cancelAll raises the flag of every request started so far and cuts its
    connection; the destructor cancels and waits for the workers. A result already
    posted still arrives: callers that use themselves in their callbacks guard that.
*/
class DeezerChartClient final
{
public:
    using OnSuccess = std::function<void (std::vector<SongEntry>)>;
    using OnError = std::function<void (juce::String)>;

    static constexpr const char* defaultBaseUrl = "https://api.deezer.com";
    static constexpr int connectTimeoutMs = 8000;
    /** A whole request, reading included. */
    static constexpr int totalTimeoutMs = 30000;
    /** Largest chart answer read; a longer one counts as unreadable. */
    static constexpr size_t maxBodyBytes = 4 * 1024 * 1024;

    DeezerChartClient() = default;

    static int genreIdForName (const juce::String& name);
    /** The label written into the entries of a chart; empty for a chart without one. */
    static juce::String labelForChart (int chartId);
    static juce::String baseUrl();
    static juce::String buildChartUrl (int chartId, int limit);
    static std::vector<SongEntry> parseChartJson (const juce::var& root);

    /** Returns at once; later, on the message thread, one of the callbacks (when set and not cancelled in time). */
    void fetchChart (int chartId, int limit, OnSuccess onSuccess, OnError onError);

    void cancelAll();

    int getNumRunning() const { return jobs.getNumRunning(); }

private:
    CancellableJobs jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeezerChartClient)
};
} // namespace kavrodaw::game
