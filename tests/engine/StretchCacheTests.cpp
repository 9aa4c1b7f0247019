#include "engine/clips/StretchCache.h"
#include "engine/processors/PanLaw.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace stretch_cache
{
    /** A decoded mono file of noise, as the file manager would hold it. */
    std::shared_ptr<const AudioFileManager::CachedFile> noiseFile (const juce::String& path, int length, int seed)
    {
        auto file = std::make_shared<AudioFileManager::CachedFile>();
        file->path = path;
        file->sampleRate = 48000.0;
        file->numChannels = 1;
        file->lengthInSamples = length;
        file->buffer.setSize (1, length);
        juce::Random random (seed);
        for (int i = 0; i < length; ++i)
            file->buffer.setSample (0, i, random.nextFloat() - 0.5f);
        return file;
    }

    constexpr int sourceLength = 24000;
    constexpr juce::int64 copyBytes = 2 * sourceLength * (juce::int64) sizeof (float); // ratio 0.5 doubles the length

    // Stretching file after file past the limit keeps the bytes held under it: copies
    // nothing holds go, least recently requested first; a held copy stays and is
    // handed out again rather than rebuilt; with every copy in use, new ones are refused.
    TEST (StretchCache, StaysUnderItsByteLimitAndKeepsCopiesInUse)
    {
        StretchCache cache (2, copyBytes * 3); // room for three copies
        std::vector<std::shared_ptr<const AudioFileManager::CachedFile>> files;
        for (int i = 0; i < 12; ++i)
            files.push_back (noiseFile ("/noise-" + juce::String (i) + ".wav", sourceLength, i));

        const auto inPlay = cache.request (files[0], 0.5); // as published render data would hold it
        ASSERT_NE (inPlay, nullptr);

        std::vector<std::weak_ptr<const StretchCache::Entry>> seen;
        for (size_t i = 1; i < files.size(); ++i)
        {
            auto entry = cache.request (files[i], 0.5);
            ASSERT_NE (entry, nullptr);
            seen.push_back (entry);
            ASSERT_TRUE (cache.waitUntilIdle (20000));
            EXPECT_LE (cache.getBytesHeld(), cache.getLimitBytes());
        }

        EXPECT_EQ (cache.getNumEntries(), 3);
        EXPECT_NE (inPlay->getIfReady(), nullptr);
        EXPECT_EQ (cache.request (files[0], 0.5), inPlay); // kept, not rebuilt
        EXPECT_TRUE (seen.front().expired());               // the oldest free copy went first
        EXPECT_FALSE (seen.back().expired());

        // Least recently requested, not least recently made: touch 10, then make room for 1.
        ASSERT_NE (cache.request (files[10], 0.5), nullptr);
        ASSERT_NE (cache.request (files[1], 0.5), nullptr);
        EXPECT_TRUE (seen[10].expired());  // file 11, made after file 10 but not asked for since
        EXPECT_FALSE (seen[9].expired());  // file 10
        ASSERT_TRUE (cache.waitUntilIdle (20000));

        // Everything held: a new copy is refused (the clip plays varispeed) and the bound holds.
        const auto a = cache.request (files[1], 0.5);
        const auto b = cache.request (files[10], 0.5);
        EXPECT_EQ (cache.request (files[5], 0.5), nullptr);
        EXPECT_LE (cache.getBytesHeld(), cache.getLimitBytes());

        // Lowering the limit drops what nothing holds, never what is in use.
        cache.setLimitBytes (copyBytes);
        EXPECT_EQ (cache.getBytesHeld(), copyBytes * 3);
        EXPECT_EQ (cache.request (files[0], 0.5), inPlay);
    }

    TEST (StretchCache, TheLimitComesFromTheEnvironmentWhenValid)
    {
        struct Case
        {
            const char* value;
            juce::int64 expected;
        };
        const Case cases[] = { { "64", (juce::int64) 64 << 20 }, { "", StretchCache::defaultLimitBytes },
                               { "0", StretchCache::defaultLimitBytes }, { "-5", StretchCache::defaultLimitBytes },
                               { "12abc", StretchCache::defaultLimitBytes } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.value);
            ::setenv (StretchCache::limitVariable, c.value, 1);
            EXPECT_EQ (StretchCache::limitFromEnvironment(), c.expected);
        }
        ::unsetenv (StretchCache::limitVariable);
        EXPECT_EQ (StretchCache (1).getLimitBytes(), StretchCache::defaultLimitBytes);
        EXPECT_EQ (StretchCache (1, 1000).getLimitBytes(), 1000);
    }

    // Through the engine: a pitch-preserving clip keeps playing its stretched copy while
    // many other files are stretched past the limit; once its render data is retired
    // (the clip removed) the copy may go.
    TEST (StretchCache, AClipInPlayKeepsItsCopyUntilItsRenderDataIsRetired)
    {
        EngineFixture f (48000.0, 512);
        auto& cache = f.engine.getStretchCache();
        cache.setLimitBytes (copyBytes * 2);

        auto& track = f.addTrack (model::TrackType::audio);
        const auto path = f.writeSamples ("noise", [] {
            std::vector<float> v (sourceLength);
            juce::Random random (99);
            for (auto& x : v)
                x = random.nextFloat() - 0.5f;
            return v;
        }());
        auto& clip = f.addAudioClip (track, path, 0.0, 4.0);
        auto data = *clip.getAudioData();
        data.timeStretchRatio = 0.5;
        data.preservePitch = true;
        clip.setAudioData (data);
        f.rebuild();
        ASSERT_TRUE (cache.waitUntilIdle (20000));

        const auto& processor = *f.engine.getProcessors().front();
        auto copy = processor.getRenderData()->audioClips.at (0).stretch;
        ASSERT_NE (copy, nullptr);
        const std::weak_ptr<const StretchCache::Entry> watch = copy;

        for (int i = 0; i < 8; ++i)
        {
            (void) cache.request (noiseFile ("/other-" + juce::String (i) + ".wav", sourceLength, 100 + i), 0.5);
            ASSERT_TRUE (cache.waitUntilIdle (20000));
            EXPECT_LE (cache.getBytesHeld(), cache.getLimitBytes());
        }

        f.engine.refreshRenderData();
        EXPECT_EQ (processor.getRenderData()->audioClips.at (0).stretch, copy); // the same copy, not a rebuilt one
        ASSERT_NE (copy->getIfReady(), nullptr);

        // It still plays the stretched copy: at 48 kHz each output sample is one of its samples.
        play (f);
        const auto out = f.render (4096);
        float left, right;
        panGains (0.0f, left, right);
        int mismatches = 0;
        for (int n = 0; n < 4096; ++n)
            mismatches += out[0][(size_t) n] != copy->buffer.getSample (0, n) * left ? 1 : 0;
        EXPECT_EQ (mismatches, 0);
        f.engine.getTransportController()->stop();

        // Removed: the next render data no longer holds it; after the old data is retired
        // (the next publication collects it) the copy can make room.
        ASSERT_TRUE (track.removeClip (clip.getId()));
        f.engine.refreshRenderData();
        f.render (512);
        f.engine.refreshRenderData();
        EXPECT_EQ (copy.use_count(), 2); // the test's own reference and the cache's
        copy.reset();
        EXPECT_FALSE (watch.expired());  // nothing asked for room yet

        (void) cache.request (noiseFile ("/after.wav", sourceLength, 7), 0.5);
        (void) cache.request (noiseFile ("/after-2.wav", sourceLength, 8), 0.5);
        EXPECT_TRUE (watch.expired());
        ASSERT_TRUE (cache.waitUntilIdle (20000));
        EXPECT_LE (cache.getBytesHeld(), cache.getLimitBytes());
    }
} // namespace stretch_cache
} // namespace kavrodaw::test
