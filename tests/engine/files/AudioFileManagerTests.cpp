#include "engine/files/AudioFileManager.h"

#include "support/AllocationCounter.h"
#include "support/HostileAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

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
TEST (AudioFileManager, AFileReadOnAWorkerEntersTheCacheOnlyWhenHandedOver)
{
    Folder folder;
    const std::vector<float> samples { 0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f };
    const auto bytes = makeFloatWav (samples);
    const auto good = folder.root.getChildFile ("take_96bpm.wav");
    ASSERT_TRUE (good.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto text = folder.root.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    struct Listener : juce::ChangeListener
    {
        int changes = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    } listener;
    AudioFileManager cache;
    cache.addChangeListener (&listener);

    // The reading and the analysis run off the message thread and leave the cache alone.
    AudioFileManager::DecodedFile decoded, refused, missing;
    std::thread worker ([&]
    {
        decoded = cache.decodeFile (good);
        refused = cache.decodeFile (text);
        missing = cache.decodeFile (folder.root.getChildFile ("gone.wav"));
    });
    worker.join();
    ASSERT_NE (decoded.file, nullptr) << decoded.error;
    EXPECT_FALSE (cache.isLoaded (good.getFullPathName()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (listener.changes, 0) << "reading tells no one";
    EXPECT_EQ (decoded.file->buffer.getSample (0, 1), 0.0f) << "the same repairs as a load";
    EXPECT_EQ (decoded.file->beatInfo.bpm, 96.0f) << "the same tempo reading as a load";
    for (const auto* failed : { &refused, &missing })
    {
        EXPECT_EQ (failed->file, nullptr);
        EXPECT_TRUE (failed->error.isNotEmpty());
    }

    // The hand-over publishes the entry as it is; a second one for the same path keeps the first.
    const auto* first = decoded.file.get();
    EXPECT_TRUE (cache.adoptDecodedFile (decoded));
    EXPECT_EQ (cache.getFileInfo (good.getFullPathName()), first);
    EXPECT_TRUE (cache.adoptDecodedFile (cache.decodeFile (good)));
    EXPECT_EQ (cache.getFileInfo (good.getFullPathName()), first);
    EXPECT_TRUE (cache.getLastError().isEmpty());

    EXPECT_FALSE (cache.adoptDecodedFile (refused));
    EXPECT_EQ (cache.getLastError(), refused.error);
    EXPECT_FALSE (cache.isLoaded (text.getFullPathName()));

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (listener.changes, 1) << "the hand-over announces the new entry";
    cache.removeChangeListener (&listener);
}
} // namespace kavrodaw::test
