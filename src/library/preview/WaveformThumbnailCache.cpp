#include "library/preview/WaveformThumbnailCache.h"

#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "library/catalogue/SampleFileReading.h"

namespace kavrodaw::library
{
namespace
{
    // "KWAVTMB0" read from the most to the least significant byte.
    constexpr juce::uint64 magic = ((juce::uint64) 'K' << 56) | ((juce::uint64) 'W' << 48) | ((juce::uint64) 'A' << 40)
                                 | ((juce::uint64) 'V' << 32) | ((juce::uint64) 'T' << 24) | ((juce::uint64) 'M' << 16)
                                 | ((juce::uint64) 'B' << 8) | (juce::uint64) '0';
    constexpr int maxKeyBytes = 4096;
    constexpr int peakBytes = WaveformThumbnailCache::numBuckets * (int) sizeof (float);

    void writeFloats (juce::OutputStream& out, const std::array<float, WaveformThumbnailCache::numBuckets>& values)
    {
       #if JUCE_LITTLE_ENDIAN
        out.write (values.data(), (size_t) peakBytes);
       #else
        char bytes[peakBytes];
        for (int i = 0; i < WaveformThumbnailCache::numBuckets; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, &values[(size_t) i], sizeof (bits));
            const auto le = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (bytes + i * 4, &le, 4);
        }
        out.write (bytes, (size_t) peakBytes);
       #endif
    }

    void readFloats (const char* bytes, int available, std::array<float, WaveformThumbnailCache::numBuckets>& values)
    {
        values.fill (0.0f);
        for (int i = 0; i < WaveformThumbnailCache::numBuckets && (i + 1) * 4 <= available; ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (bytes + i * 4);
            std::memcpy (&values[(size_t) i], &bits, 4);
        }
    }
} // namespace

class WaveformThumbnailCache::GenerateThread final : public juce::Thread
{
public:
    GenerateThread (WaveformThumbnailCache& c, std::shared_ptr<const juce::StringArray> p)
        : juce::Thread ("WaveformThumbGen"), cache (c), paths (std::move (p))
    {
    }
    ~GenerateThread() override
    {
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

    void run() override
    {
        if (paths != nullptr)
            for (const auto& path : *paths)
            {
                if (threadShouldExit())
                    return;
                cache.ensureThumbnail (path);
            }
        if (! threadShouldExit())
            cache.saveToDisk();
    }

private:
    WaveformThumbnailCache& cache;
    std::shared_ptr<const juce::StringArray> paths;
};

WaveformThumbnailCache::WaveformThumbnailCache (const juce::File& directory)
    : cacheDirectory (directory)
{
}

WaveformThumbnailCache::~WaveformThumbnailCache()
{
    {
        const std::lock_guard<std::mutex> gl (generatorLock);
        if (generator != nullptr)
        {
            generator->signalThreadShouldExit();
            if (! generator->waitForThreadToExit (5000))
                Logger::warning ("WaveformThumbnailCache: generator still busy after 5000 ms; waiting for its current file");
        }
        // Released generators stop between files; each is waited for to its end.
        for (auto& r : released)
            r->signalThreadShouldExit();
        for (auto& r : released)
            r->waitForThreadToExit (-1);
        if (generator != nullptr)
            generator->waitForThreadToExit (-1);
        released.clear();
        generator.reset();
    }
    if (isDirty())
        saveToDisk();
}

juce::File WaveformThumbnailCache::getCacheDir() const
{
    if (cacheDirectory != juce::File())
        return cacheDirectory;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".kavrodaw").getChildFile ("thumbcache");
}

juce::File WaveformThumbnailCache::getCacheFile() const
{
    return getCacheDir().getChildFile ("waveforms.cache");
}

WaveformThumbnailCache::PeakData WaveformThumbnailCache::getThumbnail (const juce::String& path) const
{
    const juce::ScopedReadLock sl (lock);
    const auto it = thumbnails.find (path);
    return it != thumbnails.end() ? it->second : PeakData {};
}

bool WaveformThumbnailCache::hasThumbnail (const juce::String& path) const
{
    const juce::ScopedReadLock sl (lock);
    const auto it = thumbnails.find (path);
    return it != thumbnails.end() && it->second.valid;
}

int WaveformThumbnailCache::getCacheSize() const
{
    const juce::ScopedReadLock sl (lock);
    return (int) thumbnails.size();
}

bool WaveformThumbnailCache::isDirty() const
{
    const juce::ScopedReadLock sl (lock);
    return dirty;
}

WaveformThumbnailCache::PeakData WaveformThumbnailCache::generatePeaks (const juce::File& file) const
{
    PeakData peaks;
    auto reader = library::SampleFileReading::open (file);
    if (reader == nullptr)
        return peaks;
    const auto length = library::SampleFileReading::plausibleLength (*reader, file.getSize());
    if (length < 1)
        return peaks;

    const juce::int64 samplesPerBucket = juce::jmax ((juce::int64) 1, length / numBuckets);
    const int readSize = (int) juce::jmin (samplesPerBucket, (juce::int64) 65536);
    juce::AudioBuffer<float> buffer (1, readSize);
    for (int b = 0; b < numBuckets; ++b)
    {
        const juce::int64 start = b * samplesPerBucket;
        const int count = (int) juce::jmin (length - start, samplesPerBucket, (juce::int64) readSize);
        if (count < 1)
            break;
        buffer.clear();
        reader->read (&buffer, 0, count, start, true, false);
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (0), count);
        peaks.minPeaks[(size_t) b] = juce::jmin (0.0f, range.getStart());
        peaks.maxPeaks[(size_t) b] = juce::jmax (0.0f, range.getEnd());
    }
    peaks.valid = true;
    return peaks;
}

bool WaveformThumbnailCache::ensureThumbnail (const juce::String& path)
{
    if (hasThumbnail (path))
        return true;
    const juce::File file (path);
    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
        return false;
    auto peaks = generatePeaks (file);
    if (! peaks.valid)
        return false;
    const juce::ScopedWriteLock sl (lock);
    thumbnails[path] = peaks;
    dirty = true;
    ++changeCount;
    return true;
}

bool WaveformThumbnailCache::saveToDisk()
{
    const std::lock_guard<std::mutex> saving (saveLock);
    getCacheDir().createDirectory();

    juce::MemoryBlock block;
    juce::MemoryOutputStream bytes (block, false);
    juce::uint64 snapshotChange = 0;
    int written = 0;
    {
        // A snapshot under the write side: painting waits, inserts wait.
        const juce::ScopedWriteLock sl (lock);
        snapshotChange = changeCount;
        bytes.preallocate (12 + thumbnails.size() * (size_t) (4 + 2 * peakBytes + 96));
        bytes.writeInt64 ((juce::int64) magic);
        bytes.writeInt (0); // the count, patched below
        for (const auto& [path, peaks] : thumbnails)
        {
            const auto utf8 = path.toUTF8();
            const auto keyBytes = (int) utf8.sizeInBytes() - 1;
            if (keyBytes < 1 || keyBytes > maxKeyBytes)
                continue; // a key the format cannot hold is left out, never written as a broken entry
            bytes.writeInt (keyBytes);
            bytes.write (utf8.getAddress(), (size_t) keyBytes);
            writeFloats (bytes, peaks.minPeaks);
            writeFloats (bytes, peaks.maxPeaks);
            ++written;
        }
    }
    bytes.flush();
    const auto size = bytes.getDataSize();
    const auto count = juce::ByteOrder::swapIfBigEndian ((juce::uint32) written);
    std::memcpy (static_cast<char*> (block.getData()) + 8, &count, 4);

    const auto result = AtomicFileWriter::write (getCacheFile(), [&block, size] (juce::OutputStream& out)
                                                 { return out.write (block.getData(), size); });
    if (result.failed())
        return false;

    {
        const juce::ScopedWriteLock sl (lock);
        dirty = changeCount != snapshotChange;
    }
    Logger::info ("WaveformThumbnailCache: saved " + juce::String (written) + " thumbnails to disk");
    return true;
}

void WaveformThumbnailCache::loadFromDisk()
{
    const auto file = getCacheFile();
    if (! OutsideText::isRegularFile (file))
        return;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return;
    char head[12] = {};
    if (in.read (head, 8) != 8 || (juce::uint64) juce::ByteOrder::littleEndianInt64 (head) != magic)
        return;
    if (in.read (head + 8, 4) != 4)
        return;
    const int count = (int) juce::ByteOrder::littleEndianInt (head + 8);

    juce::HeapBlock<char> key (maxKeyBytes);
    char peaksBytes[2 * peakBytes];
    const juce::ScopedWriteLock sl (lock);
    for (int n = 0; n < count; ++n)
    {
        char lengthBytes[4];
        if (in.read (lengthBytes, 4) != 4)
            break;
        const int keyLength = (int) juce::ByteOrder::littleEndianInt (lengthBytes);
        if (keyLength < 1 || keyLength > maxKeyBytes)
            break;
        if (in.read (key.get(), keyLength) != keyLength)
            break;
        std::memset (peaksBytes, 0, sizeof (peaksBytes));
        const int got = juce::jmax (0, in.read (peaksBytes, (int) sizeof (peaksBytes)));
        PeakData peaks;
        readFloats (peaksBytes, got, peaks.minPeaks);
        readFloats (peaksBytes + peakBytes, juce::jmax (0, got - peakBytes), peaks.maxPeaks);
        peaks.valid = true;
        thumbnails[juce::String::fromUTF8 (key.get(), keyLength)] = peaks;
        if (got < (int) sizeof (peaksBytes))
            break;
    }
    Logger::info ("WaveformThumbnailCache: loaded " + juce::String ((int) thumbnails.size()) + " thumbnails from disk");
}

bool WaveformThumbnailCache::drawThumbnail (juce::Graphics& g, const juce::String& path, juce::Rectangle<int> bounds,
                                            juce::Colour colour) const
{
    const auto peaks = getThumbnail (path);
    if (! peaks.valid)
        return false;

    const int n = pointsForWidth (bounds.getWidth());
    const float step = (float) numBuckets / (float) n;
    const float a = 0.45f * (float) bounds.getHeight();
    const float y0 = (float) bounds.getY() + 0.5f * (float) bounds.getHeight();
    auto x = [&] (int p) { return (float) bounds.getX() + (float) p / (float) n * (float) bounds.getWidth(); };
    auto bucket = [&] (int p) { return (size_t) juce::jmin (numBuckets - 1, (int) ((float) p * step)); };

    juce::Path outline;
    outline.startNewSubPath (x (0), y0 - peaks.maxPeaks[bucket (0)] * a);
    for (int p = 1; p < n; ++p)
        outline.lineTo (x (p), y0 - peaks.maxPeaks[bucket (p)] * a);
    for (int p = n - 1; p >= 0; --p)
        outline.lineTo (x (p), y0 - peaks.minPeaks[bucket (p)] * a);
    outline.closeSubPath();

    g.setColour (colour.withAlpha (0.4f));
    g.fillPath (outline);
    g.setColour (colour.withAlpha (0.7f));
    g.strokePath (outline, juce::PathStrokeType (0.5f));
    return true;
}

void WaveformThumbnailCache::stopGenerator (int waitMs)
{
    // caller holds generatorLock
    if (generator == nullptr)
        return;
    generator->signalThreadShouldExit();
    if (! generator->waitForThreadToExit (waitMs))
        released.push_back (std::move (generator));
    generator.reset();
    // Released generators that have ended meanwhile go now.
    released.erase (std::remove_if (released.begin(), released.end(), [] (const auto& t) { return ! t->isThreadRunning(); }),
                    released.end());
}

void WaveformThumbnailCache::generateAsync (std::shared_ptr<const juce::StringArray> paths)
{
    const std::lock_guard<std::mutex> gl (generatorLock);
    stopGenerator (50);
    generator = std::make_unique<GenerateThread> (*this, std::move (paths));
    generator->startThread (juce::Thread::Priority::low);
}

void WaveformThumbnailCache::clear()
{
    {
        const std::lock_guard<std::mutex> gl (generatorLock);
        stopGenerator (50);
    }
    const juce::ScopedWriteLock sl (lock);
    thumbnails.clear();
    dirty = true;
    ++changeCount;
}
} // namespace kavrodaw::library
