#include "engine/files/AudioFileManager.h"

#include "support/AllocationCounter.h"
#include "support/HostileAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavrodaw::test
{
namespace
{
    struct Folder
    {
        juce::TemporaryFile temp { "file-cache" };
        juce::File root = temp.getFile();
        Folder() { (void) root.createDirectory(); }
        ~Folder() { (void) root.deleteRecursively(); }
    };
} // namespace

TEST (AudioFileManager, HostileFilesAreRefusedOrCachedOnlyAsFarAsTheirBytesGo)
{
    Folder folder;
    const auto table = makeHostileAudioFiles();
    const auto files = writeHostileAudioFiles (folder.root, table);
    AudioFileManager cache;

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].label);
        const ScopedLargestAllocation largest;
        const auto path = files[i].getFullPathName();

        if (cache.loadFile (files[i]))
        {
            const auto* buffer = cache.getCachedBuffer (path);
            ASSERT_NE (buffer, nullptr);
            EXPECT_LE (buffer->getNumSamples(), table[i].maxFrames);
            EXPECT_TRUE (cache.getLastError().isEmpty());
        }
        else
        {
            EXPECT_FALSE (cache.isLoaded (path));
            EXPECT_TRUE (cache.getLastError().isNotEmpty());
        }

        if (AllocationCounter::isAvailable())
        {
            EXPECT_LT (largest.get(), hostileAllocationCap);
        }
    }
}

TEST (AudioFileManager, NonFiniteSamplesAreCachedAsSilence)
{
    Folder folder;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples { 0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.25f };
    const auto file = folder.root.getChildFile ("nan.wav");
    const auto bytes = makeFloatWav (samples);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    AudioFileManager cache;
    ASSERT_TRUE (cache.loadFile (file)) << cache.getLastError();
    const auto* buffer = cache.getCachedBuffer (file.getFullPathName());
    ASSERT_NE (buffer, nullptr);
    ASSERT_EQ (buffer->getNumSamples(), 5);
    const float expected[] = { 0.5f, 0.0f, 0.0f, 0.0f, -0.25f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (buffer->getSample (0, i), expected[i]) << i;
}
} // namespace kavrodaw::test
