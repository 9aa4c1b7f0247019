#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kavrodaw::library
{
/** Small min/max waveform outlines (128 buckets) of the library's sample files,
    computed in the background and kept between runs in one file,
    "waveforms.cache" (by default in ".kavrodaw/thumbcache" of the home folder).

    File layout, little-endian: the magic "KWAVTMB0" as a 64-bit value (so the
    file starts with '0' and byte 7 is 'K'), a signed 32-bit entry count, then per
    entry a signed 32-bit key length (1..4096), the path in UTF-8 and 128 + 128
    floats. Loading stops at a bad key length or the end of the file.

    Readers take the read side of one reader-writer lock; inserts, loads and the
    snapshot of a save take the write side. Saves are serialised by their own lock
    and go through the checked temp-and-rename writer, so two saves never mix and a
    failed save leaves the old file as it was. A generator that does not stop within
    50 ms when replaced keeps running to the end of its current file and is joined
    by the destructor, so none outlives the cache.
*/
class WaveformThumbnailCache final
{
public:
    static constexpr int numBuckets = 128;

    struct PeakData
    {
        std::array<float, numBuckets> minPeaks {};
        std::array<float, numBuckets> maxPeaks {};
        bool valid = false;
    };

    /** cacheDirectory: where "waveforms.cache" lives; the default folder when empty. */
    explicit WaveformThumbnailCache (const juce::File& cacheDirectory = {});
    ~WaveformThumbnailCache();

    void loadFromDisk();
    /** True when the file was written (or nothing needed writing was refused). */
    bool saveToDisk();

    juce::File getCacheDir() const;
    juce::File getCacheFile() const;

    PeakData getThumbnail (const juce::String& path) const;
    bool hasThumbnail (const juce::String& path) const;
    bool ensureThumbnail (const juce::String& path);
    PeakData generatePeaks (const juce::File& file) const;
    bool drawThumbnail (juce::Graphics& g, const juce::String& path, juce::Rectangle<int> bounds, juce::Colour colour) const;
    int getCacheSize() const;
    bool isDirty() const;

    /** Replaces the background generator with one for these paths (message thread). */
    void generateAsync (std::shared_ptr<const juce::StringArray> paths);

    /** Stops the generator, removes every entry and marks the cache changed. */
    void clear();

    /** The outline points drawThumbnail uses for a row of this size: x and the top edge per point. */
    static int pointsForWidth (int width) { return juce::jlimit (2, numBuckets, width); }

private:
    class GenerateThread;
    void stopGenerator (int waitMs);

    juce::File cacheDirectory;
    mutable juce::ReadWriteLock lock;
    std::unordered_map<juce::String, PeakData> thumbnails;
    bool dirty = false;
    juce::uint64 changeCount = 0;

    std::mutex saveLock;
    std::mutex generatorLock; // message thread and destructor only
    std::unique_ptr<GenerateThread> generator;
    std::vector<std::unique_ptr<GenerateThread>> released;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformThumbnailCache)
};
} // namespace kavrodaw::library
