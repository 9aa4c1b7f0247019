#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::cloud
{
/** The client of the Freesound API v2: text search, similar sounds, preview
    downloads into a cache, and a full-quality download that needs OAuth.

    Every request runs on a worker of the process-wide set. Search results and
    search errors are posted to the message thread; preview outcomes come on
    the worker (or at once on the calling thread for a cached file or a missing
    address). cancelAll suppresses the results of searches in flight.
*/
class FreesoundClient final
{
public:
    struct SoundResult
    {
        int id = 0;
        juce::String name;
        juce::String description;
        juce::String username;
        juce::String license;
        double duration = 0.0;
        int sampleRate = 0;
        int channels = 0;
        juce::String previewLqUrl;
        juce::String previewHqUrl;
        juce::String downloadUrl;
        juce::StringArray tags;
        double avgRating = 0.0;
        int numDownloads = 0;
        std::optional<double> extraNumber;    // unused
        juce::String extraText;              // unused
        std::optional<int> extraInteger;      // unused

        /** The high-quality preview when there is one, else the low-quality one. */
        juce::String getPreviewUrl() const { return previewHqUrl.isNotEmpty() ? previewHqUrl : previewLqUrl; }
    };

    struct SearchResult
    {
        int count = 0;
        juce::String next;
        juce::String previous;
        std::vector<SoundResult> results;
    };

    using ResultCallback = std::function<void (const SearchResult&)>;
    using ErrorCallback = std::function<void (const juce::String&)>;
    using FileCallback = std::function<void (const juce::File&)>;

    static constexpr int searchTimeoutMs = 10000;
    static constexpr int previewTimeoutMs = 15000;
    static constexpr size_t maxSearchReplyBytes = 16 * 1024 * 1024;
    static constexpr size_t maxPreviewBytes = 50 * 1024 * 1024;

    FreesoundClient();
    ~FreesoundClient();

    void setApiKey (const juce::String& key);
    juce::String getApiKey() const { return apiKey; }

    void cancelAll();

    /** "~/.kavrodaw/freesound_cache" (not created here). */
    static juce::File getCacheDir();

    /** The cached preview of a sound id ("<id>_preview.ogg" or "<id>_preview.mp3"), if one exists. */
    static std::optional<juce::File> findCachedPreview (int soundId);

    /** The API address of a path with the key and the parameters (values percent-encoded). */
    juce::String buildUrl (const juce::String& path, const juce::StringPairArray& params) const;

    /** Percent-encodes UTF-8 bytes, leaving letters, digits and "_-.~()" as they are. */
    static juce::String percentEncode (const juce::String& text);

    static SearchResult parseSearchResponse (const juce::var& json);
    static SoundResult parseSoundObject (const juce::var& json);

    void textSearch (const juce::String& query, int page, const juce::String& filter, const juce::String& sort,
                     ResultCallback onResult, ErrorCallback onError);
    void similarSearch (int soundId, int pageSize, ResultCallback onResult, ErrorCallback onError);
    /** maxBytes: the largest preview taken (a longer download fails). */
    void downloadPreview (const SoundResult& sound, FileCallback onDone, ErrorCallback onError,
                          size_t maxBytes = maxPreviewBytes);
    void downloadFull (const SoundResult& sound, FileCallback onDone, ErrorCallback onError);

private:
    void startSearch (const juce::String& url, ResultCallback onResult, ErrorCallback onError);

    juce::String apiKey;
    std::shared_ptr<std::atomic<bool>> cancelToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreesoundClient)
};
} // namespace kavrodaw::cloud
