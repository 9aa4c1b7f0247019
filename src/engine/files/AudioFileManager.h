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
    A long file can be read on a worker instead: decodeFile does the reading and
    analysis on any thread, and adoptDecodedFile only hands the result to the cache.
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
        music::KeyResult key;
        juce::AudioBuffer<float> buffer;
    };

    AudioFileManager();
    ~AudioFileManager() override;

    /** One clip's decoded audio may take at most this much memory. */
    static constexpr juce::int64 maxClipBytes = (juce::int64) 4 * 1024 * 1024 * 1024;

    /** False when the path is not an existing regular file, no guarded reader reads it,
        or the file is too long to hold (more than 2^31 − 1 samples per channel, or more
        than maxClipBytes decoded); getLastError() then says why. True when already
        cached (nothing is reloaded) or after a successful load. Decoded samples that
        are not finite are stored as 0.
    */
    bool loadFile (const juce::File& file);

    /** A file read and analysed by decodeFile, ready to enter the cache. */
    struct DecodedFile
    {
        std::shared_ptr<const CachedFile> file; // null when the file could not be read
        juce::String error;                     // why, when it could not
    };

    /** Any thread: what loadFile reads, checks and analyses for a file, without
        touching the cache (the format list is only read). The same refusals as loadFile.
    */
    DecodedFile decodeFile (const juce::File& file);

    /** A sample as a 24-bit integer WAV stores it and decodeFile reads it back: rounded
        to the writer's 32-bit scale (clipped at full scale), cut to 24 bits, scaled back.
    */
    static float asStoredIn24BitPcm (float sample) noexcept;

    /** The same for a run of samples (in and out may be the same). */
    static void asStoredIn24BitPcm (const float* in, float* out, int numSamples) noexcept;

    /** Any thread: the entry decodeFile would make for a 24-bit WAV just written from
        these samples, made from the samples themselves (each as asStoredIn24BitPcm gives
        it) instead of reading the file back. Samples already converted are passed as
        they are; the same refusals for an empty or oversized buffer, the same tempo.
    */
    DecodedFile decodedFrom24BitWav (const juce::File& file, juce::AudioBuffer<float> storedSamples, double sampleRate);

    /** Message thread: the cheap second half of a load. Puts a decoded file into the
        cache and sends the change message; an entry already cached for the path stays
        as it is. True when the path is cached afterwards; false with the decode's error
        as getLastError() when the decode had failed.
    */
    bool adoptDecodedFile (DecodedFile decoded);

    /** Why the last loadFile or adoptDecodedFile returned false; empty after a successful one. */
    const juce::String& getLastError() const noexcept { return lastError; }

    BeatInfo getBeatInfo (const juce::String& path) const;
    const music::KeyResult* getKeyResult (const juce::String& path) const;

    /** The decoded buffer, or null. Real-time safe inside the engine's read scope. */
    const juce::AudioBuffer<float>* getCachedBuffer (const juce::String& path) const noexcept;

    /** The whole record, or null. Real-time safe inside the engine's read scope. */
    const CachedFile* getFileInfo (const juce::String& path) const noexcept;

    /** Message thread: a shared owner of the record, for workers that outlive a lookup. */
    std::shared_ptr<const CachedFile> getSharedFile (const juce::String& path) const;

    bool isLoaded (const juce::String& path) const;
    void unloadFile (const juce::String& path);
    void clearCache();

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
    bool refuseLoad (const juce::String& reason);
    /** The tempo from the metadata, else the file name, else the analysis of the samples. */
    void findTempo (CachedFile& cached, const juce::File& file, const juce::StringPairArray& metadata);

    PublishedPointer<Map> map;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileManager)
};
} // namespace kavrodaw
