#include "engine/files/CheckedAudioFileWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <vector>

namespace kavrodaw
{
namespace
{
    struct WriterTest : ::testing::Test
    {
        juce::TemporaryFile tempFolder;
        juce::File folder;

        void SetUp() override
        {
            folder = tempFolder.getFile();
            ASSERT_TRUE (folder.createDirectory().wasOk());
        }
        void TearDown() override { folder.deleteRecursively(); }

        int filesIn (const juce::File& dir) const { return dir.getNumberOfChildFiles (juce::File::findFiles, "*"); }
    };

    std::vector<std::vector<float>> ramp (int numSamples)
    {
        std::vector<std::vector<float>> s (2, std::vector<float> ((size_t) numSamples));
        for (int i = 0; i < numSamples; ++i)
        {
            s[0][(size_t) i] = 0.8f * std::sin ((float) i * 0.01f);
            s[1][(size_t) i] = -0.5f * std::cos ((float) i * 0.003f);
        }
        return s;
    }
} // namespace

TEST (CheckedAudioFileWriterNames, FormatsAndExtensions)
{
    EXPECT_EQ (CheckedAudioFileWriter::normaliseFormat ("  wav "), "WAV");
    EXPECT_EQ (CheckedAudioFileWriter::normaliseFormat ("Flac"), "FLAC");
    EXPECT_EQ (CheckedAudioFileWriter::normaliseFormat ("mp3"), "");
    const juce::File base ("/tmp/x/mix");
    EXPECT_EQ (CheckedAudioFileWriter::withFormatExtension (base, "FLAC").getFileName(), "mix.flac");
    EXPECT_EQ (CheckedAudioFileWriter::withFormatExtension (base.withFileExtension ("wav"), "WAV").getFileName(), "mix.wav");
    EXPECT_EQ (CheckedAudioFileWriter::withFormatExtension (base.withFileExtension ("wav"), "AIFF").getFileName(), "mix.aiff");
}

TEST_F (WriterTest, RoundTripsEveryFormatAndReplacesOnlyOnCommit)
{
    struct Case { const char* format; int bits; int expectedBits; };
    for (const auto c : { Case { "WAV", 24, 24 }, Case { "AIFF", 16, 16 }, Case { "FLAC", 32, 24 }, Case { "wav", 32, 32 } })
    {
        const auto target = folder.getChildFile ("mix").withFileExtension (juce::String (c.format).toLowerCase());
        ASSERT_TRUE (target.replaceWithText ("old"));

        const int n = 5000;
        const auto samples = ramp (n);
        const float* ch[] = { samples[0].data(), samples[1].data() };
        {
            CheckedAudioFileWriter w;
            ASSERT_TRUE (w.open (target, c.format, 48000.0, 2, c.bits).wasOk()) << c.format;
            ASSERT_TRUE (w.write (ch, 3000));
            ASSERT_TRUE (w.write (ch, 0));
            EXPECT_EQ (target.loadFileAsString(), "old");  // untouched while writing
            const float* rest[] = { ch[0] + 3000, ch[1] + 3000 };
            ASSERT_TRUE (w.write (rest, n - 3000));
            ASSERT_TRUE (w.commit().wasOk());
        }
        EXPECT_EQ (filesIn (folder), 1) << "no temporary file stays behind";

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
        ASSERT_NE (reader, nullptr) << c.format;
        EXPECT_EQ ((int) reader->lengthInSamples, n);
        EXPECT_EQ ((int) reader->bitsPerSample, c.expectedBits) << c.format;
        EXPECT_EQ (reader->sampleRate, 48000.0);
        juce::AudioBuffer<float> back (2, n);
        reader->read (&back, 0, n, 0, true, true);
        const float tolerance = c.expectedBits == 16 ? 1.0e-4f : 1.0e-6f;
        for (int i = 0; i < n; i += 97)
        {
            ASSERT_NEAR (back.getSample (0, i), samples[0][(size_t) i], tolerance) << c.format << " " << i;
            ASSERT_NEAR (back.getSample (1, i), samples[1][(size_t) i], tolerance) << c.format << " " << i;
        }
        target.deleteFile();
    }
}

// The estimate was 64 KiB over every file (0.6 % of a stem of a few bars), so a disk that
// holds an export exactly refused it: it is each written file's size, to the byte.
TEST_F (WriterTest, TheEstimateIsTheSizeOfTheFileWritten)
{
    struct Case { const char* format; int channels, bits, frames; };
    const Case cases[] = { { "WAV", 2, 16, 48000 }, { "WAV", 2, 24, 96001 }, { "WAV", 2, 32, 1 }, { "WAV", 1, 24, 4801 },
                           { "WAV", 2, 24, 0 },     { "AIFF", 2, 24, 96001 }, { "AIFF", 1, 24, 4801 }, { "AIFF", 2, 16, 10 },
                           { "WAV", 1, 16, 3 } };
    const auto samples = ramp (96001);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " " + juce::String (c.channels) + " ch " + juce::String (c.bits) + " bits "
                      + juce::String (c.frames) + " frames");
        const auto target = folder.getChildFile ("size").withFileExtension (juce::String (c.format).toLowerCase());
        CheckedAudioFileWriter w;
        ASSERT_TRUE (w.open (target, c.format, 48000.0, c.channels, c.bits).wasOk());
        const float* ch[] = { samples[0].data(), samples[1].data() };
        ASSERT_TRUE (w.write (ch, c.frames));
        ASSERT_TRUE (w.commit().wasOk());
        EXPECT_EQ (target.getSize(), CheckedAudioFileWriter::estimatedBytes (c.frames, c.channels, c.bits, c.format));
        target.deleteFile();
    }

    // FLAC compresses: its estimate bounds what it writes of a signal.
    const auto flac = folder.getChildFile ("size.flac");
    CheckedAudioFileWriter w;
    ASSERT_TRUE (w.open (flac, "FLAC", 48000.0, 2, 24).wasOk());
    const float* ch[] = { samples[0].data(), samples[1].data() };
    ASSERT_TRUE (w.write (ch, 96001));
    ASSERT_TRUE (w.commit().wasOk());
    EXPECT_LE (flac.getSize(), CheckedAudioFileWriter::estimatedBytes (96001, 2, 24, "FLAC"));
}

TEST_F (WriterTest, RefusesBadSettingsAndUncreatableFoldersWithoutLeavingFiles)
{
    const auto target = folder.getChildFile ("mix.wav");
    CheckedAudioFileWriter w;
    EXPECT_TRUE (w.open (target, "mp3", 48000.0, 2, 24).failed());
    EXPECT_TRUE (w.open (target, "WAV", 48000.0, 2, 8).failed());
    EXPECT_TRUE (w.open (target, "WAV", 0.0, 2, 24).failed());

    // A regular file where the folder should be: no permission check involved, so it holds as root too.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_TRUE (w.open (blocker.getChildFile ("sub").getChildFile ("mix.wav"), "WAV", 48000.0, 2, 24).failed());
    EXPECT_FALSE (w.isOpen());
    EXPECT_EQ (filesIn (folder), 1);
    EXPECT_TRUE (w.commit().failed());
}

TEST_F (WriterTest, AbandonKeepsTheOldFile)
{
    const auto target = folder.getChildFile ("mix.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));
    const auto samples = ramp (100);
    const float* ch[] = { samples[0].data(), samples[1].data() };
    {
        CheckedAudioFileWriter w;
        ASSERT_TRUE (w.open (target, "WAV", 44100.0, 2, 16).wasOk());
        ASSERT_TRUE (w.write (ch, 100));
    } // destroyed without commit
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (filesIn (folder), 1);
}
} // namespace kavrodaw

namespace kavrodaw
{
TEST_F (WriterTest, NeverPutsAFileInThePlaceOfAFolderOrOtherNonFile)
{
    const auto samples = ramp (100);
    const float* ch[] = { samples[0].data(), samples[1].data() };

    // Refused at open: an empty folder, a folder with files, a named pipe, a link to a folder.
    const auto empty = folder.getChildFile ("empty.wav");
    const auto full = folder.getChildFile ("full.wav");
    const auto pipe = folder.getChildFile ("pipe.wav");
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    ASSERT_TRUE (full.createDirectory().wasOk());
    ASSERT_TRUE (full.getChildFile ("keep.txt").replaceWithText ("kept"));
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (full.createSymbolicLink (link, true));
    for (const auto& target : { empty, full, pipe, link })
    {
        SCOPED_TRACE (target.getFileName());
        CheckedAudioFileWriter w;
        const auto opened = w.open (target, "WAV", 48000.0, 2, 16);
        ASSERT_TRUE (opened.failed());
        EXPECT_TRUE (opened.getErrorMessage().contains (target.getFileName()) || opened.getErrorMessage().contains ("full.wav"))
            << opened.getErrorMessage();
        EXPECT_FALSE (w.isOpen());
    }
    EXPECT_TRUE (empty.isDirectory());
    EXPECT_EQ (full.getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_TRUE (CheckedAudioFileWriter::checkTarget (empty).getErrorMessage().endsWith ("empty.wav is a folder, not a file"));
    EXPECT_TRUE (CheckedAudioFileWriter::checkTarget (folder.getChildFile ("free.wav")).wasOk());

    // A folder that takes the name while the file is written: the commit fails and the folder stays.
    const auto late = folder.getChildFile ("late.wav");
    CheckedAudioFileWriter w;
    ASSERT_TRUE (w.open (late, "WAV", 48000.0, 2, 16).wasOk());
    ASSERT_TRUE (w.write (ch, 100));
    ASSERT_TRUE (late.createDirectory().wasOk());
    const auto committed = w.commit();
    EXPECT_TRUE (committed.failed());
    EXPECT_TRUE (committed.getErrorMessage().contains ("late.wav is a folder")) << committed.getErrorMessage();
    EXPECT_TRUE (late.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".late*"), 0) << "no temporary file stays";

    // A link to a regular file: the file it names is replaced, the link stays a link.
    const auto real = folder.getChildFile ("real.wav");
    const auto toReal = folder.getChildFile ("to-real.wav");
    ASSERT_TRUE (real.replaceWithText ("old"));
    ASSERT_TRUE (real.createSymbolicLink (toReal, true));
    CheckedAudioFileWriter viaLink;
    ASSERT_TRUE (viaLink.open (toReal, "WAV", 48000.0, 2, 16).wasOk());
    ASSERT_TRUE (viaLink.write (ch, 100));
    ASSERT_TRUE (viaLink.commit().wasOk());
    EXPECT_TRUE (toReal.isSymbolicLink());
    EXPECT_GT (real.getSize(), 100);
}
} // namespace kavrodaw
