#include "app/OutsideAudio.h"

#include "support/AllocationCounter.h"
#include "support/HostileAudio.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavrodaw;

namespace
{
struct Folder
{
    juce::TemporaryFile temp { "outside-audio" };
    juce::File root = temp.getFile();
    Folder() { (void) root.createDirectory(); }
    ~Folder() { (void) root.deleteRecursively(); }
};

juce::File writeFile (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

/** A file juce's own writer makes, with a metadata value where the format keeps one. */
juce::File writeGenuine (const juce::File& folder, const juce::String& name, juce::AudioFormat& format, int frames,
                         const juce::StringPairArray& metadata = {})
{
    const auto file = folder.getChildFile (name);
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.25f * std::sin (0.01f * (float) (i + ch)));

    auto stream = file.createOutputStream();
    EXPECT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, metadata, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
    {
        (void) stream.release(); // the writer owns it now
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, frames));
    }
    return file;
}
} // namespace

TEST (OutsideAudio, HostileFilesAreRefusedOrReadOnlyAsFarAsTheirBytesGo)
{
    Folder folder;
    const auto table = test::makeHostileAudioFiles();
    const auto files = test::writeHostileAudioFiles (folder.root, table);


    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].label);
        const test::ScopedLargestAllocation largest;
        juce::String error;
        const auto reader = OutsideAudio::open (files[i], error);

        if (reader == nullptr)
        {
            EXPECT_TRUE (error.isNotEmpty());
            continue;
        }

        EXPECT_LE (reader->lengthInSamples, table[i].maxFrames);
        EXPECT_LE (reader->numChannels, (unsigned int) OutsideAudio::maxChannels);
        if (reader->lengthInSamples > 0)
        {
            // Every reported frame is read without touching memory past the file's data.
            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
        }

        if (test::AllocationCounter::isAvailable())
        {
            EXPECT_LT (largest.get(), test::hostileAllocationCap);
        }
    }
}

TEST (OutsideAudio, MetadataThatFailsTheCheckIsNamedAndNeverParsed)
{
    Folder folder;
    const auto table = test::makeHostileAudioFiles();
    // The first three files carry XML metadata chunks that fail the check.
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (table[i].label);
        const auto file = writeFile (folder.root, "metadata" + juce::String ((int) i) + ".wav", table[i].bytes);
        juce::String error;
        const auto reader = OutsideAudio::open (file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_TRUE (OutsideAudio::refusedMetadata (*reader).contains ("chunk")) << OutsideAudio::refusedMetadata (*reader);
        EXPECT_EQ (reader->lengthInSamples, table[i].maxFrames) << "the audio is read all the same";
    }

    juce::WavAudioFormat wav;
    const auto plain = writeGenuine (folder.root, "plain.wav", wav, 100);
    juce::String error;
    const auto reader = OutsideAudio::open (plain, error);
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_TRUE (OutsideAudio::refusedMetadata (*reader).isEmpty());
}

TEST (OutsideAudio, GenuineFilesReadWholeWithTheirMetadata)
{
    Folder folder;

    juce::StringPairArray wavMetadata;
    wavMetadata.set (juce::WavAudioFormat::bwavDescription, "kick");
    wavMetadata.set ("acidTempo", "128");
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    struct Case
    {
        const char* name;
        juce::AudioFormat& format;
        juce::StringPairArray metadata;
        const char* key;
    };
    const Case cases[] = {
        { "take.wav", wav, wavMetadata, juce::WavAudioFormat::bwavDescription },
        { "take.aiff", aiff, {}, nullptr },
        { "take.flac", flac, {}, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeGenuine (folder.root, c.name, c.format, 30000, c.metadata);
        juce::String error;
        const auto reader = OutsideAudio::open (file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, 30000);
        EXPECT_EQ (reader->numChannels, 2u);

        juce::AudioBuffer<float> audio (2, 30000);
        ASSERT_TRUE (reader->read (&audio, 0, 30000, 0, true, true));
        EXPECT_NEAR (audio.getSample (1, 29999), 0.25f * std::sin (0.01f * 30000.0f), 1.0e-3f);
        if (c.key != nullptr)
        {
            EXPECT_EQ (reader->metadataValues[c.key], c.metadata[c.key]);
        }
    }
}

TEST (OutsideAudio, OnlyRegularFilesAreOpened)
{
    Folder folder;

    for (const auto& file : { folder.root, folder.root.getChildFile ("missing.wav") })
    {
        juce::String error;
        EXPECT_EQ (OutsideAudio::open (file, error), nullptr);
        EXPECT_TRUE (error.contains ("not a readable file"));
    }

    juce::String error;
    const auto noise = writeFile (folder.root, "noise.wav", juce::MemoryBlock ("RIFF1234WAVEnoise", 17));
    EXPECT_EQ (OutsideAudio::open (noise, error), nullptr);
    EXPECT_TRUE (error.contains ("no audio format"));
}

TEST (OutsideAudio, CompressedFilesReportTheFramesTheirDataHolds)
{
    Folder folder;

    const auto ogg = test::makeOggVorbis (200000); // pages of about 4 KiB
    auto oggWithJunk = ogg;
    oggWithJunk.append (test::makeTrailingJunk().getData(), test::makeTrailingJunk().getSize());
    const auto mp3 = test::makeSilentMp3 (12, false, 0, 300);
    auto mp3WithJunk = mp3;
    mp3WithJunk.append (test::makeTrailingJunk().getData(), test::makeTrailingJunk().getSize());
    auto mp3Cut = mp3;
    mp3Cut.setSize (mp3.getSize() - 417 * 2 - 100); // two frames and a quarter of a third gone

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 least, most;
        bool endsInSound; // the last frames reported are the sine, not silence made up
    };
    const Case cases[] = {
        { "whole.ogg", ogg, 200000, 200000, true },
        { "junk-after.ogg", oggWithJunk, 200000, 200000, true },
        { "cut.ogg", juce::MemoryBlock (ogg.getData(), ogg.getSize() * 6 / 10), 200000 / 4, 200000 - 1, true },
        // No final page trims the last block, so its padding is heard: at most one long block more.
        { "claims-2^40.ogg", test::withLastOggGranule (ogg, (juce::uint64) 1 << 40), 200000, 200000 + 2048, false },
        { "whole.mp3", mp3, 12 * 1152, 12 * 1152, false },
        { "junk-after.mp3", mp3WithJunk, 12 * 1152, 12 * 1152, false },
        { "cut.mp3", mp3Cut, 9 * 1152, 9 * 1152, false },
        { "xing-claims-10^8.mp3", test::makeSilentMp3 (12, false, 100000000), 12 * 1152, 12 * 1152, false },
        { "mpeg2.mp3", test::makeSilentMp3 (12, true), 12 * 576, 12 * 576, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeFile (folder.root, c.name, c.bytes);
        juce::String error;
        const auto reader = OutsideAudio::open (file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_GE (reader->lengthInSamples, c.least);
        EXPECT_LE (reader->lengthInSamples, c.most);

        const auto frames = (int) juce::jmin (reader->lengthInSamples, (juce::int64) 1000000);
        juce::AudioBuffer<float> audio ((int) reader->numChannels, frames);
        EXPECT_TRUE (reader->read (&audio, 0, frames, 0, true, true));
        if (c.endsInSound)
        {
            EXPECT_GT (audio.getMagnitude (0, frames - 256, 256), 0.1f);
        }
    }
}
