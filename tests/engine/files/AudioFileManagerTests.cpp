#include "engine/files/AudioFileManager.h"
#include "engine/files/CheckedAudioFileWriter.h"

#include "support/AllocationCounter.h"
#include "support/HostileAudio.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <tuple>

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
    // Three seconds: a one-shot (under two) would get no tempo from its name.
    std::vector<float> samples { 0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f };
    samples.resize (44100 * 3, 0.0f);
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
    kavrodaw::test::pumpPostedMessages(); // a change message would have arrived by now
    EXPECT_EQ (listener.changes, 0) << "reading tells no one";
    EXPECT_EQ (decoded.file->buffer.getSample (0, 1), 0.0f) << "the same repairs as a load";
    EXPECT_EQ (decoded.file->beatInfo.bpm, 96.0f) << "the same tempo reading as a load";

    // A one-shot keeps no tempo, whatever its name says: it is never stretched.
    const auto kick = folder.root.getChildFile ("kick_128bpm.wav");
    const auto shortBytes = makeFloatWav (std::vector<float> (22050, 0.25f));
    ASSERT_TRUE (kick.replaceWithData (shortBytes.getData(), shortBytes.getSize()));
    const auto oneShot = cache.decodeFile (kick);
    ASSERT_NE (oneShot.file, nullptr);
    EXPECT_EQ (oneShot.file->beatInfo, BeatInfo {});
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

    kavrodaw::test::pumpPostedMessages(); // the change message was posted by the hand-over
    EXPECT_EQ (listener.changes, 1) << "the hand-over announces the new entry";
    cache.removeChangeListener (&listener);
}

TEST (AudioFileManager, ARendersEntryMadeFromItsSamplesIsWhatReadingTheFileBackGives)
{
    Folder folder;
    // Both clip edges and past them, values between two 24-bit steps either way, tiny and
    // denormal values, then four seconds of a tone with a beat for the tempo analysis.
    std::vector<float> edges { -1.5f, -1.0f, -0.99999994f, 1.0f, 1.5f, 0.99999994f, 0.5f + 0.3f / 8388608.0f,
                               -0.5f - 0.7f / 8388608.0f, 1.0e-9f, -1.0e-9f, 1.0e-40f, 0.0f, -0.0f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    const int length = 4 * 48000;
    juce::AudioBuffer<float> rendered (2, length);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float click = i % 24000 < 200 ? 0.6f : 0.0f; // 120 BPM
            rendered.setSample (c, i, i < (int) edges.size() ? edges[(size_t) i] * (c == 0 ? 1.0f : -1.0f)
                                                            : click + 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        }

    const auto file = folder.root.getChildFile ("Chords Audio.wav");
    CheckedAudioFileWriter writer;
    ASSERT_TRUE (writer.open (file, "WAV", 48000.0, 2, 24).wasOk());
    ASSERT_TRUE (writer.write (rendered.getArrayOfReadPointers(), length));
    ASSERT_TRUE (writer.commit().wasOk());

    AudioFileManager cache;
    const auto read = cache.decodeFile (file);
    ASSERT_NE (read.file, nullptr) << read.error;

    juce::AudioBuffer<float> stored (rendered);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            stored.setSample (c, i, AudioFileManager::asStoredIn24BitPcm (stored.getSample (c, i)));
    const auto made = cache.decodedFrom24BitWav (file, std::move (stored), 48000.0);
    ASSERT_NE (made.file, nullptr) << made.error;

    const auto& a = *read.file;
    const auto& b = *made.file;
    const auto facts = [] (const AudioFileManager::CachedFile& f)
    {
        return std::tuple (f.path.toStdString(), f.sampleRate, f.lengthInSamples, f.numChannels, f.durationSeconds, f.bitsPerSample,
                           f.formatName.toStdString(), f.beatInfo.bpm, f.beatInfo.phaseSeconds, f.beatInfo.isValid);
    };
    EXPECT_EQ (facts (b), facts (a));
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            if (std::memcmp (a.buffer.getReadPointer (c) + i, b.buffer.getReadPointer (c) + i, sizeof (float)) != 0 && ++differing < 5)
                ADD_FAILURE() << "channel " << c << " sample " << i << ": read " << a.buffer.getSample (c, i) << ", made "
                              << b.buffer.getSample (c, i) << " from " << rendered.getSample (c, i);
    EXPECT_EQ (differing, 0);

    EXPECT_EQ (cache.decodedFrom24BitWav (file, {}, 48000.0).file, nullptr) << "no samples";
    EXPECT_EQ (cache.decodedFrom24BitWav (file, juce::AudioBuffer<float> (2, 8), 0.0).file, nullptr) << "no rate";
}
} // namespace kavrodaw::test
