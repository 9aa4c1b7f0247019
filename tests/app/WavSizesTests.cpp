#include "app/WavSizes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

namespace kavrodaw::test
{
namespace
{
    /** A 24-bit mono WAV of frames frames as the program's writers write it (a RIFF file). */
    juce::MemoryBlock riffWav (int frames)
    {
        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 1, 24, {}, 0));
            std::vector<float> ramp ((size_t) frames);
            for (size_t i = 0; i < ramp.size(); ++i)
                ramp[i] = (float) i / (float) frames;
            const float* channels[] = { ramp.data() };
            EXPECT_TRUE (writer->writeFromFloatArrays (channels, 1, frames));
        }
        return bytes;
    }

    /** The same audio laid out as a WAV over 4 GiB is (RF64, its sizes in "ds64"), whose
        header claims claimedFrames; its header is 104 bytes too. */
    juce::MemoryBlock rf64Wav (int frames, juce::int64 claimedFrames)
    {
        const auto riff = riffWav (frames);
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28 + 24); // room to spare, which keeps the header at the RIFF file's 104 bytes
        out.writeInt64 (claimedFrames * 3 + 96);
        out.writeInt64 (claimedFrames * 3);
        out.writeInt64 (0);
        out.writeInt (0);
        out.writeRepeatedByte (0, 24);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (48000);
        out.writeInt (48000 * 3);
        out.writeShort (3);
        out.writeShort (24);
        out.write ("data", 4);
        out.writeInt (-1);
        out.write (static_cast<const char*> (riff.getData()) + 104, riff.getSize() - 104);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock fitted (juce::MemoryBlock wav, const WavFit& fit)
    {
        wav.setSize ((size_t) fit.end);
        for (const auto& size : fit.sizes)
            for (int i = 0; i < (size.wide ? 8 : 4); ++i)
                static_cast<juce::uint8*> (wav.getData())[size.at + i] = (juce::uint8) ((size.value >> (8 * i)) & 0xff);
        return wav;
    }
} // namespace

// A take cut short by a full disk kept a header that counted audio the disk never got. Cut at
// any byte, a fitted file is read as exactly the whole frames it still holds (an even number
// of bytes of them), by the readers' own WAV reader, and its first samples are as written.
TEST (WavSizes, AWavCutShortIsFittedToTheWholeFramesItHolds)
{
    struct Case
    {
        const char* name;
        bool rf64;
        int cutAfter; // bytes of audio left
        juce::int64 frames;
    };
    const Case cases[] = {
        { "whole frames, an even count", false, 3 * 1000, 1000 },
        { "a frame cut in two", false, 3 * 1000 + 2, 1000 },
        { "an odd count of frames, which would need a pad byte", false, 3 * 1001 + 1, 1000 },
        { "no whole frame", false, 2, 0 },
        { "over 4 GiB (RF64), a frame cut in two", true, 3 * 1000 + 1, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto wav = c.rf64 ? rf64Wav (4000, 4000) : riffWav (4000);
        wav.setSize (104 + (size_t) c.cutAfter); // the file as the disk kept it
        juce::MemoryInputStream cut (wav, false);
        const auto fit = wavFitToItsData (cut, 3);
        ASSERT_TRUE (fit.has_value());
        const auto mended = fitted (wav, *fit);
        EXPECT_EQ ((juce::int64) mended.getSize(), 104 + c.frames * 3);

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (mended, true), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        if (! c.rf64)
        {
            juce::MemoryInputStream check (mended, false);
            EXPECT_TRUE (checkWavSizes (check).wasOk());
        }
        if (c.frames > 2)
        {
            juce::AudioBuffer<float> samples (1, 3);
            ASSERT_TRUE (reader->read (&samples, 0, 3, 0, true, false));
            EXPECT_NEAR (samples.getSample (0, 2), 2.0f / 4000.0f, 1e-6f);
        }
    }

    // What is no WAV is left alone.
    juce::MemoryBlock text ("not a wave file at all", 22);
    juce::MemoryInputStream input (text, false);
    EXPECT_FALSE (wavFitToItsData (input, 3).has_value());
}
} // namespace kavrodaw::test
