#pragma once

#include "engine/files/BeatInfo.h"
#include "model/music/KeyResult.h"
#include "app/EpochReclaimer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <unordered_map>

namespace kavrodaw
{
/** The process's cache of decoded audio files, keyed by full path.

    Loading decodes a whole file into memory once, records its format facts and its
    tempo (from metadata, else from the file name, else by BeatDetector analysis).
    The cache is an immutable map published through the epoch reclaimer: the
    message thread copies the map, adds or removes one entry and publishes the copy,
    so lookups on the audio thread (inside the engine's read scope) never race an
    insertion. A cached buffer never changes while its entry exists; stretch workers
    and processors that need it beyond a lookup take a shared owner.

    Loads and removals run on the message thread; a change message follows each.
*/
class AudioFileManager final : public juce::ChangeBroadcaster
{
public:
    struct CachedFile
    {
        juce::String path;
        double sampleRate = 0.0;
        juce::int64 lengthInSamples = 0;
        int numChannels = 0;
        double durationSeconds = 0.0;
        int bitsPerSample = 0;
        juce::String formatName;
        BeatInfo beatInfo;
        revarev::KeyResult key;
        juce::AudioBuffer<float> buffer;
    };

    AudioFileManager();
    ~AudioFileManager() override;

    /** False when the path is not an existing file, no reader can be made, or the file
        is too long to hold (more than 2^31 − 1 samples per channel). True when already
        cached (nothing is reloaded) or after a successful load.
    */
    bool loadFile (const juce::File& file);

    BeatInfo getBeatInfo (const juce::String& path) const;
    const revarev::KeyResult* getKeyResult (const juce::String& path) const;

    /** The decoded buffer, or null. Real-time safe inside the engine's read scope. */
    const juce::AudioBuffer<float>* getCachedBuffer (const juce::String& path) const noexcept;

    /** The whole record, or null. Real-time safe inside the engine's read scope. */
    const CachedFile* getFileInfo (const juce::String& path) const noexcept;

    /** Message thread: a shared owner of the record, for workers that outlive a lookup. */
    std::shared_ptr<const CachedFile> getSharedFile (const juce::String& path) const;

    bool isLoaded (const juce::String& path) const;
    void unloadFile (const juce::String& path);
    void clearCache();

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    /** Tempo written in a file name (as in loop_128bpm or bpm-95), 0 when none in 40..300. */
    static float parseTempoFromFileName (const juce::String& nameWithoutExtension);

private:
    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    using Map = std::unordered_map<juce::String, std::shared_ptr<const CachedFile>, StringHash>;

    const CachedFile* findRealtime (const juce::String& path) const noexcept;
    void publishWith (const std::function<void (Map&)>& change);

    juce::AudioFormatManager formatManager;
    PublishedPointer<Map> map;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileManager)
};
} // namespace kavrodaw
