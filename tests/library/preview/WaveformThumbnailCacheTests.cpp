#include "library/preview/WaveformThumbnailCache.h"

#include "../LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    struct ThumbFolder
    {
        juce::TemporaryFile tf;
        juce::File root = tf.getFile();
        ThumbFolder() { root.createDirectory(); }
        ~ThumbFolder() { root.deleteRecursively(); }
        juce::File cacheDir() const { return root.getChildFile ("cache"); }

        juce::File ramp (const juce::String& name, int numSamples, float offset = 0.0f)
        {
            juce::AudioBuffer<float> b (1, numSamples);
            for (int i = 0; i < numSamples; ++i)
                b.setSample (0, i, offset + (float) i / (float) (numSamples * 2));
            auto f = root.getChildFile (name);
            EXPECT_TRUE (test::writeWavBuffer (f, b, 44100.0));
            return f;
        }
    };

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m;
    }
} // namespace

TEST (WaveformThumbnailCache, OutlinesCoverBucketsAsTheFileLengthAllows)
{
    ThumbFolder folder;
    WaveformThumbnailCache cache (folder.cacheDir());

    // 100 samples: one sample per bucket, buckets 100-127 stay 0; all positive so minPeaks are 0.
    const auto hundred = cache.generatePeaks (folder.ramp ("hundred.wav", 100, 0.01f));
    ASSERT_TRUE (hundred.valid);
    EXPECT_NEAR (hundred.maxPeaks[99], 0.01f + 99.0f / 200.0f, 1e-6f);
    EXPECT_EQ (hundred.maxPeaks[100], 0.0f);
    for (float v : hundred.minPeaks)
        EXPECT_EQ (v, 0.0f);

    // 1000 samples: 7 per bucket; bucket 127 ends at sample 895.
    const auto thousand = cache.generatePeaks (folder.ramp ("thousand.wav", 1000));
    EXPECT_NEAR (thousand.maxPeaks[127], 895.0f / 2000.0f, 1e-6f);

    auto empty = folder.root.getChildFile ("empty.wav");
    ASSERT_TRUE (test::writeWavBuffer (empty, juce::AudioBuffer<float> (1, 0), 44100.0));
    EXPECT_FALSE (cache.generatePeaks (empty).valid);
    EXPECT_FALSE (cache.ensureThumbnail (empty.getFullPathName()));
    EXPECT_FALSE (cache.ensureThumbnail (folder.root.getChildFile ("nope.wav").getFullPathName()));
    EXPECT_FALSE (cache.ensureThumbnail ("relative.wav"));
    EXPECT_EQ (cache.getCacheSize(), 0);
    EXPECT_FALSE (cache.isDirty());
}

TEST (WaveformThumbnailCache, FileLayoutRoundTripsAndStopsAtDamage)
{
    ThumbFolder folder;
    {
        WaveformThumbnailCache cache (folder.cacheDir());
        ASSERT_TRUE (cache.saveToDisk());
        const auto bytes = bytesOf (cache.getCacheFile());
        ASSERT_EQ (bytes.getSize(), 12u);
        const auto* b = static_cast<const char*> (bytes.getData());
        EXPECT_EQ (juce::String (b, 8), "0BMTVAWK");
        EXPECT_EQ (b[7], 'K');
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 8), 0u);
    }

    const auto odd = folder.ramp (juce::CharPointer_UTF8 ("K\xc3\xa4se \xe6\x97\xa5\xe6\x9c\xac.wav"), 500, 0.05f);
    const auto plain = folder.ramp ("plain.wav", 700);
    {
        WaveformThumbnailCache cache (folder.cacheDir());
        EXPECT_TRUE (cache.ensureThumbnail (odd.getFullPathName()));
        EXPECT_TRUE (cache.ensureThumbnail (plain.getFullPathName()));
        EXPECT_TRUE (cache.isDirty());
        ASSERT_TRUE (cache.saveToDisk());
        EXPECT_FALSE (cache.isDirty());
        EXPECT_EQ (cache.getCacheFile().getSize(), 12 + 2 * (4 + 1024) + odd.getFullPathName().getNumBytesAsUTF8()
                                                        + plain.getFullPathName().getNumBytesAsUTF8());
    }
    WaveformThumbnailCache reloaded (folder.cacheDir());
    reloaded.loadFromDisk();
    EXPECT_EQ (reloaded.getCacheSize(), 2);
    EXPECT_TRUE (reloaded.hasThumbnail (odd.getFullPathName()));
    EXPECT_NEAR (reloaded.getThumbnail (odd.getFullPathName()).maxPeaks[0], 0.05f + 2.0f / 1000.0f, 1e-6f) << "three samples a bucket";
    EXPECT_FALSE (reloaded.isDirty()) << "loading changes nothing to save";

    // Hand-made files: duplicates (the later wins), key lengths -1 and 5000, a cut entry, another magic.
    auto entry = [] (juce::MemoryOutputStream& out, const juce::String& key, float firstMax, int keyLength = -2)
    {
        const auto utf8 = key.toUTF8();
        out.writeInt (keyLength == -2 ? (int) utf8.sizeInBytes() - 1 : keyLength);
        out.write (utf8.getAddress(), utf8.sizeInBytes() - 1);
        for (int i = 0; i < 128; ++i)
            out.writeFloat (-0.1f);
        out.writeFloat (firstMax);
        for (int i = 1; i < 128; ++i)
            out.writeFloat (0.1f);
    };
    auto fileOf = [&] (std::function<void (juce::MemoryOutputStream&)> body, int count)
    {
        juce::MemoryOutputStream out;
        out.write ("0BMTVAWK", 8);
        out.writeInt (count);
        body (out);
        folder.cacheDir().getChildFile ("waveforms.cache").replaceWithData (out.getData(), out.getDataSize());
        WaveformThumbnailCache c (folder.cacheDir());
        c.loadFromDisk();
        return std::make_pair (c.getCacheSize(), c.getThumbnail ("/a").maxPeaks[0]);
    };
    EXPECT_EQ (fileOf ([&] (auto& o) { entry (o, "/a", 0.3f); entry (o, "/a", 0.6f); }, 2), std::make_pair (1, 0.6f));
    EXPECT_EQ (fileOf ([&] (auto& o) { entry (o, "/a", 0.3f); entry (o, "/b", 0.6f, -1); }, 2), std::make_pair (1, 0.3f));
    EXPECT_EQ (fileOf ([&] (auto& o) { entry (o, "/a", 0.3f); entry (o, "/b", 0.6f, 5000); }, 2), std::make_pair (1, 0.3f));
    EXPECT_EQ (fileOf ([&] (auto& o) { entry (o, "/a", 0.3f); }, 40), std::make_pair (1, 0.3f)) << "count past the end";
    EXPECT_EQ (fileOf ([&] (auto& o)
                       {
                           juce::MemoryOutputStream e;
                           entry (e, "/a", 0.3f);
                           o.write (e.getData(), 4 + 2 + 512 + 2); // cut inside the max peaks
                       }, 1),
               std::make_pair (1, 0.0f));
    EXPECT_EQ (fileOf ([&] (auto& o) { entry (o, "/a", 0.3f); }, -5), std::make_pair (0, 0.0f));

    juce::MemoryOutputStream other;
    other.write ("XBMTVAWK", 8);
    other.writeInt (0);
    folder.cacheDir().getChildFile ("waveforms.cache").replaceWithData (other.getData(), other.getDataSize());
    test::LibraryLogCapture log;
    WaveformThumbnailCache c (folder.cacheDir());
    c.loadFromDisk();
    EXPECT_EQ (c.getCacheSize(), 0);
    EXPECT_EQ (log.all().size(), 0);
}

TEST (WaveformThumbnailCache, GeneratorsFillSaveAndNeverOutliveTheCache)
{
    ThumbFolder folder;
    auto paths = std::make_shared<juce::StringArray>();
    for (int i = 0; i < 40; ++i)
        paths->add (folder.ramp ("f" + juce::String (i) + ".wav", 2000 + i).getFullPathName());

    {
        WaveformThumbnailCache cache (folder.cacheDir());
        cache.generateAsync (paths);
        for (int i = 0; i < 3000 && ! cache.getCacheFile().existsAsFile(); ++i)
            juce::Thread::sleep (10);
        EXPECT_EQ (cache.getCacheSize(), 40);
        EXPECT_TRUE (cache.getCacheFile().existsAsFile());

        // Replacing generators quickly, then destroying: every generator is gone with the cache.
        for (int i = 0; i < 5; ++i)
            cache.generateAsync (paths);
        cache.clear();
        EXPECT_EQ (cache.getCacheSize(), 0);
        EXPECT_TRUE (cache.isDirty());
    }
    // clear() then destruction writes an empty cache.
    EXPECT_EQ (folder.cacheDir().getChildFile ("waveforms.cache").getSize(), 12);
}

TEST (WaveformThumbnailCache, DrawingUsesOnePointPerPixelUpTo128)
{
    ThumbFolder folder;
    WaveformThumbnailCache cache (folder.cacheDir());
    const auto f = folder.ramp ("a.wav", 4000, 0.2f);
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    EXPECT_FALSE (cache.drawThumbnail (g, f.getFullPathName(), { 0, 0, 200, 40 }, juce::Colours::white));
    ASSERT_TRUE (cache.ensureThumbnail (f.getFullPathName()));
    EXPECT_TRUE (cache.drawThumbnail (g, f.getFullPathName(), { 0, 0, 200, 40 }, juce::Colours::white));
    EXPECT_GT (image.getPixelAt (10, 15).getAlpha(), 0) << "above the centre line, inside the outline";
    EXPECT_EQ (image.getPixelAt (10, 35).getAlpha(), 0) << "a positive signal leaves the lower half empty";
    EXPECT_EQ (WaveformThumbnailCache::pointsForWidth (60), 60);
    EXPECT_EQ (WaveformThumbnailCache::pointsForWidth (1000), 128);
    EXPECT_EQ (WaveformThumbnailCache::pointsForWidth (1), 2);
}
} // namespace kavrodaw::library
