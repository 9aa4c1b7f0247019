#include "stems/StemResultCache.h"

#include "app/AtomicFileWriter.h"

#include <gtest/gtest.h>

namespace kavrodaw::stems
{
namespace
{
    class CacheTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile tempDir;
        juce::File root, cacheDir, stemsDir;

        void SetUp() override
        {
            root = tempDir.getFile();
            ASSERT_TRUE (root.createDirectory());
            cacheDir = root.getChildFile ("stem_cache");
            stemsDir = root.getChildFile ("song_stems");
            ASSERT_TRUE (stemsDir.createDirectory());
        }
        void TearDown() override { root.deleteRecursively(); }

        SeparationResult completed (const juce::String& model, const juce::String& content)
        {
            SeparationResult r;
            r.status = JobStatus::Completed;
            r.modelId = model;
            for (const auto& [name, type] : { std::pair { "vocals", StemType::Vocals }, std::pair { "drums", StemType::Drums } })
            {
                const auto f = stemsDir.getChildFile (juce::String ("song_") + name + ".wav");
                f.replaceWithText (content + name);
                r.stems.push_back ({ type, f });
            }
            return r;
        }

        juce::var index() const { return juce::JSON::parse (cacheDir.getChildFile (StemResultCache::indexFileName)); }
    };

    TEST_F (CacheTest, IdentityAndKeys)
    {
        const auto f = root.getChildFile ("a.wav");
        EXPECT_EQ (StemResultCache::hashSourceFile (f), "");
        f.replaceWithText ("abc");
        const auto first = StemResultCache::hashSourceFile (f);
        EXPECT_EQ (juce::StringArray::fromTokens (first, "_", "").size(), 3);
        EXPECT_TRUE (first.startsWith (juce::String::toHexString ((juce::int64) f.getFullPathName().hashCode64()) + "_3_"));
        f.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
        EXPECT_NE (StemResultCache::hashSourceFile (f), first);
        EXPECT_EQ (StemResultCache::makeKey ("abc", "demucs-v4", SeparationQuality::High), "abc|demucs-v4|2");
    }

    TEST_F (CacheTest, StoreLookupReplaceAndEvict)
    {
        StemResultCache cache (cacheDir);
        EXPECT_TRUE (cacheDir.isDirectory());

        // Failed results, results without stems and empty hashes store nothing.
        SeparationResult failed;
        cache.store ("h1", failed, SeparationQuality::Standard);
        auto noStems = completed ("m", "x");
        noStems.stems.clear();
        cache.store ("h1", noStems, SeparationQuality::Standard);
        cache.store ("", completed ("m", "x"), SeparationQuality::Standard);
        EXPECT_FALSE (cacheDir.getChildFile (StemResultCache::indexFileName).exists());
        EXPECT_FALSE (cache.lookup ("", "m", SeparationQuality::Standard).has_value());

        cache.store ("h1", completed ("m", "first"), SeparationQuality::Standard);
        const auto stamp = cache.lookup ("h1", "m", SeparationQuality::Standard)->timestamp;
        juce::Thread::sleep (5);
        cache.store ("h1", completed ("m", "second"), SeparationQuality::Standard);
        EXPECT_EQ (cache.size(), 1);
        const auto hit = cache.lookup ("h1", "m", SeparationQuality::Standard);
        ASSERT_TRUE (hit.has_value());
        EXPECT_GT (hit->timestamp, stamp);
        ASSERT_EQ (hit->stems.size(), 2u);
        EXPECT_EQ (hit->stems[0].type, StemType::Vocals);
        EXPECT_TRUE (hit->stems[0].file.isAChildOf (cacheDir));
        EXPECT_EQ (hit->stems[0].file.loadFileAsString(), "secondvocals");
        EXPECT_TRUE (stemsDir.getChildFile ("song_vocals.wav").existsAsFile()); // copies: the originals stay

        // Draft and High of one source and model keep their own files.
        cache.store ("h1", completed ("m", "draft"), SeparationQuality::Draft);
        cache.store ("h1", completed ("m", "high"), SeparationQuality::High);
        EXPECT_EQ (cache.lookup ("h1", "m", SeparationQuality::Draft)->stems[0].file.loadFileAsString(), "draftvocals");
        EXPECT_EQ (cache.lookup ("h1", "m", SeparationQuality::High)->stems[0].file.loadFileAsString(), "highvocals");
        EXPECT_FALSE (cache.lookup ("h1", "other", SeparationQuality::High).has_value());

        // The index: one line, CR LF, keys in order.
        const auto text = cacheDir.getChildFile (StemResultCache::indexFileName).loadFileAsString();
        EXPECT_TRUE (text.endsWith ("]\r\n"));
        EXPECT_TRUE (text.startsWith (R"([{"sourceHash": "h1", "modelId": "m", "quality": 1, "timestamp": )")) << text;
        EXPECT_EQ (index().size(), 3);

        // A stem deleted by hand: the entry is skipped, not removed.
        hit->stems[1].file.deleteFile();
        EXPECT_FALSE (cache.lookup ("h1", "m", SeparationQuality::Standard).has_value());
        EXPECT_EQ (index().size(), 3);

        // A hash without entries still rewrites the index.
        const auto indexFile = cacheDir.getChildFile (StemResultCache::indexFileName);
        indexFile.setLastModificationTime (juce::Time (1000000));
        cache.evict ("nothing");
        EXPECT_GT (indexFile.getLastModificationTime().toMilliseconds(), 1000000);

        cache.store ("h2", completed ("m", "two"), SeparationQuality::Standard);
        cache.evict ("h1");
        EXPECT_EQ (cache.size(), 1);
        EXPECT_TRUE (cache.lookup ("h2", "m", SeparationQuality::Standard).has_value());
        EXPECT_EQ (cache.lookup ("h2", "m", SeparationQuality::Standard)->sourceHash, "h2");

        cache.evictOlderThan (juce::RelativeTime::hours (1));
        EXPECT_EQ (cache.size(), 1);
        cache.evictOlderThan (juce::RelativeTime::milliseconds (-1000));
        EXPECT_EQ (cache.size(), 0);

        cache.store ("h3", completed ("m", "three"), SeparationQuality::Standard);
        cache.clear();
        EXPECT_EQ (cache.size(), 0);
        EXPECT_EQ (indexFile.loadFileAsString(), "[]\r\n");
        EXPECT_EQ (cacheDir.findChildFiles (juce::File::findDirectories, false).size(), 0);
    }

    TEST_F (CacheTest, HostileIndexesAndIdsStayInsideTheCache)
    {
        const auto outside = root.getChildFile ("precious.wav");
        outside.replaceWithText ("keep me");
        const auto indexFile = cacheDir.getChildFile (StemResultCache::indexFileName);

        // An index listing a file outside the cache, an empty hash, junk elements.
        cacheDir.createDirectory();
        indexFile.replaceWithText ("[{\"sourceHash\": \"evil\", \"modelId\": \"m\", \"quality\": 1, \"timestamp\": 0, \"stems\": [{\"type\": 0, \"file\": \""
                                   + outside.getFullPathName() + "\"}]}, {\"sourceHash\": \"\", \"modelId\": \"m\"}, 7, \"x\","
                                   + "{\"sourceHash\": \"ok\", \"modelId\": \"m\", \"quality\": 1, \"timestamp\": 5, \"stems\": [{\"type\": 2, \"file\": \""
                                   + cacheDir.getChildFile ("ok_m_1/bass.wav").getFullPathName() + "\"}]}]");
        {
            StemResultCache cache (cacheDir);
            EXPECT_EQ (cache.size(), 1);
            cache.evict ("evil");
            cache.evictOlderThan (juce::RelativeTime::milliseconds (-1000));
            cache.clear();
        }
        EXPECT_EQ (outside.loadFileAsString(), "keep me");

        // Ids with path characters make folder names inside the cache.
        StemResultCache cache (cacheDir);
        const auto folder = cache.folderFor ("../../h", "../x", SeparationQuality::High);
        EXPECT_TRUE (folder.isAChildOf (cacheDir));
        EXPECT_EQ (folder.getParentDirectory(), cacheDir);
        cache.store ("../../h", completed ("../x", "v"), SeparationQuality::High);
        EXPECT_TRUE (cache.lookup ("../../h", "../x", SeparationQuality::High).has_value());
        EXPECT_FALSE (root.getChildFile ("song_vocals.wav").exists());

        // A cache folder entry that links outside: clear removes the link, not what it points at.
        const auto link = cacheDir.getChildFile ("link");
        ASSERT_TRUE (root.createSymbolicLink (link, true));
        cache.clear();
        EXPECT_FALSE (link.exists());
        EXPECT_EQ (outside.loadFileAsString(), "keep me");

        // Random bytes and deep JSON: kept aside with a time stamp, the cache starts empty.
        for (const juce::String& junk : { juce::String ("\x01\x02garbage{{"), juce::String::repeatedString ("[", 5000) })
        {
            indexFile.replaceWithText (junk);
            StemResultCache fresh (cacheDir);
            EXPECT_EQ (fresh.size(), 0);
            const auto aside = cacheDir.findChildFiles (juce::File::findFiles, false, "cache_index.corrupt-*");
            EXPECT_EQ (aside.size(), 1);
            for (const auto& f : aside)
                f.deleteFile();
        }
    }

    TEST_F (CacheTest, PanelsOnOneFolderShareOneObject)
    {
        auto a = StemResultCache::forDirectory (cacheDir);
        auto b = StemResultCache::forDirectory (root.getChildFile ("song_stems/../stem_cache"));
        EXPECT_EQ (a.get(), b.get());
        a->store ("h", completed ("m", "v"), SeparationQuality::Standard);
        EXPECT_TRUE (b->lookup ("h", "m", SeparationQuality::Standard).has_value());
        EXPECT_NE (StemResultCache::forDirectory (root.getChildFile ("other")).get(), a.get());
    }

    TEST_F (CacheTest, AFullDiskStoresNothingAndKeepsTheOldIndex)
    {
        StemResultCache cache (cacheDir);
        cache.store ("h", completed ("m", "v"), SeparationQuality::Standard);
        const auto before = cacheDir.getChildFile (StemResultCache::indexFileName).loadFileAsString();
        AtomicFileWriter::setByteLimitForTesting (10);
        cache.store ("h2", completed ("m", "w"), SeparationQuality::Standard);
        AtomicFileWriter::setByteLimitForTesting (-1);
        EXPECT_EQ (cacheDir.getChildFile (StemResultCache::indexFileName).loadFileAsString(), before);
    }
} // namespace
} // namespace kavrodaw::stems
