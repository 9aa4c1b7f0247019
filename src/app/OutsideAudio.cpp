#include "app/OutsideAudio.h"

#include "app/CompressedAudioLength.h"
#include "app/OutsideText.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace kavrodaw
{
namespace
{
    constexpr int fourCC (const char (&name)[5]) noexcept
    {
        return (int) ((juce::uint32) (unsigned char) name[0] | ((juce::uint32) (unsigned char) name[1] << 8)
                      | ((juce::uint32) (unsigned char) name[2] << 16) | ((juce::uint32) (unsigned char) name[3] << 24));
    }

    /** Byte changes laid over a stream: what juce's readers see of a file whose
        unchecked chunks are renamed or whose lying length field is cleared. */
    using Patches = std::vector<std::pair<juce::int64, juce::uint8>>;

    void patchChunkType (Patches& patches, juce::int64 chunkStart)
    {
        for (int k = 0; k < 4; ++k)
            patches.emplace_back (chunkStart + k, (juce::uint8) "JUNK"[k]);
    }

    class PatchedInputStream final : public juce::InputStream
    {
    public:
        PatchedInputStream (juce::InputStream* sourceToUse, Patches patchesToUse)
            : source (sourceToUse, false), patches (std::move (patchesToUse))
        {
            std::sort (patches.begin(), patches.end());
        }

        void takeOwnershipOfSource() { source.set (source.release(), true); }

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto start = source->getPosition();
            const auto got = source->read (destBuffer, maxBytesToRead);

            if (got > 0)
            {
                auto* bytes = static_cast<juce::uint8*> (destBuffer);
                auto it = std::lower_bound (patches.begin(), patches.end(), std::make_pair (start, (juce::uint8) 0));

                for (; it != patches.end() && it->first < start + got; ++it)
                    bytes[it->first - start] = it->second;
            }
            return got;
        }

    private:
        juce::OptionalScopedPointer<juce::InputStream> source;
        Patches patches;
    };

    /** What the walk over a file's chunks found, as juce's reader will find it. */
    struct PcmFacts
    {
        int numChannels = 0;
        int bitsPerSample = 0;
        int bytesPerFrame = 0;
        bool isFloat = false;
        bool hasData = false;
        juce::int64 dataStart = 0;
        juce::int64 dataBytes = 0;
        juce::String refusal;
        /** An XML metadata chunk that failed the check, and why. */
        juce::String refusedMetadata;
    };

    bool isReadableSampleFormat (const PcmFacts& f) noexcept
    {
        const bool sizeKnown = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
        return f.numChannels >= 1 && f.numChannels <= OutsideAudio::maxChannels && sizeKnown
            && (! f.isFloat || f.bitsPerSample == 32) && f.bytesPerFrame == f.numChannels * f.bitsPerSample / 8;
    }

    bool metadataChunkTooLarge (juce::int64 chunkStart, juce::uint32 length, juce::int64 totalLength) noexcept
    {
        return (juce::int64) length > OutsideAudio::maxMetadataChunkBytes || chunkStart + 8 + (juce::int64) length > totalLength;
    }

    /** Walks a RIFF or RF64 WAVE file's chunks the way juce's reader does, collecting
        the format and data facts and renaming the metadata chunks it must not parse. */
    PcmFacts scanWav (juce::InputStream& in, Patches& patches)
    {
        PcmFacts facts;
        const auto total = in.getTotalLength();
        juce::uint64 end = 0;
        juce::int64 rf64DataLength = 0;
        bool isRF64 = false;

        const auto first = in.readInt();
        if (first == fourCC ("RF64"))
        {
            in.skipNextBytes (4);
            isRF64 = true;
        }
        else if (first == fourCC ("RIFF"))
        {
            const auto len = (juce::uint64) (juce::uint32) in.readInt();
            end = len + (juce::uint64) in.getPosition();
        }
        else
        {
            facts.refusal = "not a RIFF file";
            return facts;
        }

        const auto startOfRiff = in.getPosition();
        if (in.readInt() != fourCC ("WAVE"))
        {
            facts.refusal = "not a WAVE file";
            return facts;
        }

        if (isRF64 && in.readInt() == fourCC ("ds64"))
        {
            const auto length = (juce::uint32) in.readInt();
            if (length < 28)
            {
                facts.refusal = "damaged RF64 size chunk";
                return facts;
            }
            const auto chunkEnd = in.getPosition() + length + (length & 1);
            end = (juce::uint64) in.readInt64() + (juce::uint64) startOfRiff;
            rf64DataLength = in.readInt64();
            in.setPosition (chunkEnd);
        }

        while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
        {
            const auto chunkStart = in.getPosition();
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readInt();
            auto chunkEnd = in.getPosition() + length + (length & 1);

            if (type == fourCC ("fmt "))
            {
                const auto format = (unsigned short) in.readShort();
                facts.numChannels = (unsigned short) in.readShort();
                const auto sampleRate = in.readInt();
                const auto bytesPerSecond = in.readInt();
                in.skipNextBytes (2);
                facts.bitsPerSample = (unsigned short) in.readShort();
                facts.isFloat = false;

                if (facts.bitsPerSample > 64 && sampleRate != 0)
                {
                    facts.bytesPerFrame = bytesPerSecond / sampleRate;
                    if (facts.numChannels != 0)
                        facts.bitsPerSample = (int) (8 * (unsigned int) facts.bytesPerFrame / (unsigned int) facts.numChannels);
                }
                else
                {
                    facts.bytesPerFrame = facts.numChannels * facts.bitsPerSample / 8;
                }

                if (format == 3)
                {
                    facts.isFloat = true;
                }
                else if (format == 0xfffe)
                {
                    if (length < 40)
                    {
                        facts.bytesPerFrame = 0;
                    }
                    else
                    {
                        static const juce::uint8 pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
                        static const juce::uint8 ieee[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
                        static const juce::uint8 ambisonic[16] = { 1, 0, 0, 0, 0x21, 7, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };
                        juce::uint8 subFormat[16] {};
                        in.skipNextBytes (8);
                        in.read (subFormat, 16);

                        if (std::memcmp (subFormat, ieee, 16) == 0)
                            facts.isFloat = true;
                        else if (std::memcmp (subFormat, pcm, 16) != 0 && std::memcmp (subFormat, ambisonic, 16) != 0)
                            facts.bytesPerFrame = 0;
                    }
                }
                else if (format >= 0x674f && format <= 0x6771)
                {
                    facts.refusal = "Ogg Vorbis inside a WAV file is not read";
                    return facts;
                }
                else if (format != 1)
                {
                    facts.bytesPerFrame = 0;
                }
            }
            else if (type == fourCC ("data"))
            {
                auto dataLength = (juce::int64) length;
                if (isRF64)
                {
                    dataLength = rf64DataLength;
                    if (rf64DataLength > 0)
                        chunkEnd = in.getPosition() + rf64DataLength + (rf64DataLength & 1);
                }
                facts.hasData = true;
                facts.dataStart = in.getPosition();
                facts.dataBytes = dataLength;
            }
            else if (type == fourCC ("axml") || type == fourCC ("iXML"))
            {
                const auto* chunkName = type == fourCC ("axml") ? "axml chunk: " : "iXML chunk: ";
                if (metadataChunkTooLarge (chunkStart, length, total))
                {
                    patchChunkType (patches, chunkStart);
                    // Metadata past any sample's is made, not written; one cut short by the file's end is only damaged.
                    if ((juce::int64) length > OutsideAudio::maxMetadataChunkBytes && facts.refusedMetadata.isEmpty())
                        facts.refusedMetadata = chunkName + juce::String ("larger than ") + juce::String (OutsideAudio::maxMetadataChunkBytes)
                                                + " bytes";
                }
                else if (length > 0)
                {
                    // The parser sees the chunk decoded as juce decodes it; it sees it only when it passes.
                    juce::MemoryBlock block;
                    in.readIntoMemoryBlock (block, (ssize_t) length);
                    if (block.getSize() > 0)
                        if (const auto checked = OutsideText::checkXml (OutsideText::decodeText (block)); checked.failed())
                        {
                            patchChunkType (patches, chunkStart);
                            if (facts.refusedMetadata.isEmpty())
                                facts.refusedMetadata = chunkName + checked.getErrorMessage();
                        }
                }
            }
            else if (type == fourCC ("bext") || type == fourCC ("smpl") || type == fourCC ("inst") || type == fourCC ("INST")
                     || type == fourCC ("cue ") || type == fourCC ("LIST") || type == fourCC ("acid") || type == fourCC ("Trkn"))
            {
                // juce allocates these by their declared length.
                if (length > 0 && metadataChunkTooLarge (chunkStart, length, total))
                    patchChunkType (patches, chunkStart);
            }
            else if (chunkEnd <= in.getPosition())
            {
                break;
            }

            in.setPosition (chunkEnd);
        }
        return facts;
    }

    /** The same walk over an AIFF or AIFC file. */
    PcmFacts scanAiff (juce::InputStream& in, Patches& patches, juce::int64& declaredFrames)
    {
        PcmFacts facts;
        const auto total = in.getTotalLength();

        if (in.readInt() != fourCC ("FORM"))
        {
            facts.refusal = "not an AIFF file";
            return facts;
        }

        const auto len = in.readIntBigEndian();
        const auto end = in.getPosition() + len;
        const auto kind = in.readInt();
        if (kind != fourCC ("AIFF") && kind != fourCC ("AIFC"))
        {
            facts.refusal = "not an AIFF file";
            return facts;
        }

        bool hasVersion = false, hasType = false;
        while (in.getPosition() < end)
        {
            const auto chunkStart = in.getPosition();
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readIntBigEndian();
            const auto chunkEnd = in.getPosition() + length;
            bool seenAsUnknown = false; // juce's reader breaks off after some chunks it does not know

            if (type == fourCC ("FVER"))
            {
                hasVersion = true;
                const auto version = in.readIntBigEndian();
                if (version != 0 && version != (int) 0xa2805140)
                    break;
            }
            else if (type == fourCC ("COMM"))
            {
                hasType = true;
                const auto channels = (unsigned int) in.readShortBigEndian();
                declaredFrames = in.readIntBigEndian();
                const auto bits = (unsigned int) in.readShortBigEndian();
                facts.numChannels = channels > 0xffff ? -1 : (int) channels;
                facts.bitsPerSample = bits > 0xffff ? -1 : (int) bits;
                facts.bytesPerFrame = (int) ((channels * bits) >> 3);
                facts.isFloat = false;
                in.skipNextBytes (10);
                if (length > 18)
                {
                    const auto compression = in.readInt();
                    facts.isFloat = compression == fourCC ("fl32") || compression == fourCC ("FL32");
                }
            }
            else if (type == fourCC ("SSND"))
            {
                facts.hasData = true;
                const auto offset = in.readIntBigEndian();
                facts.dataStart = in.getPosition() + 4 + offset;
                facts.dataBytes = (juce::int64) length;
            }
            else if (type == fourCC ("INST"))
            {
                if (metadataChunkTooLarge (chunkStart, length, total))
                    seenAsUnknown = true;
            }
            else if (type == fourCC ("cate"))
            {
                // Its tag reader looks past a short chunk's end; Kavro reads no category tags.
                seenAsUnknown = true;
            }
            else if (type == fourCC ("MARK") || type == fourCC ("COMT") || type == fourCC ("basc"))
            {
            }
            else
            {
                seenAsUnknown = true;
            }

            if (seenAsUnknown)
            {
                if (type == fourCC ("INST") || type == fourCC ("cate"))
                    patchChunkType (patches, chunkStart);

                if ((hasVersion && facts.hasData && hasType) || chunkEnd < in.getPosition() || in.isExhausted())
                    break;
            }

            in.setPosition (chunkEnd + (chunkEnd & 1));
        }
        return facts;
    }

    /** The number of whole frames the file's bytes really hold after the data chunk's start. */
    juce::int64 framesInFile (const PcmFacts& facts, juce::int64 totalLength) noexcept
    {
        const auto available = juce::jmax ((juce::int64) 0, totalLength - facts.dataStart);
        return juce::jmax ((juce::int64) 0, juce::jmin (facts.dataBytes, available)) / facts.bytesPerFrame;
    }

    /** Runs a juce reader over the patched stream; the stream's ownership follows juce's rules. */
    template <typename Format>
    juce::AudioFormatReader* openPatched (Format& format, juce::InputStream* source, bool deleteStreamIfOpeningFails,
                                          Patches patches, juce::int64 startPosition)
    {
        source->setPosition (startPosition);
        auto* patched = new PatchedInputStream (source, std::move (patches)); // handed to the reader, which owns it
        auto* reader = format.Format::createReaderFor (patched, true);

        if (reader == nullptr)
        {
            if (deleteStreamIfOpeningFails)
                delete source;
            return nullptr;
        }

        patched->takeOwnershipOfSource();
        return reader;
    }

    juce::AudioFormatReader* refuse (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    }

    class GuardedWavFormat final : public juce::WavAudioFormat
    {
    public:
        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
        {
            if (source == nullptr)
                return nullptr;

            const auto start = source->getPosition();
            const auto total = source->getTotalLength();
            Patches patches;
            const auto facts = scanWav (*source, patches);

            if (total <= 0 || facts.refusal.isNotEmpty() || ! facts.hasData || ! isReadableSampleFormat (facts))
                return refuse (source, deleteStreamIfOpeningFails);

            auto* reader = openPatched<juce::WavAudioFormat> (*this, source, deleteStreamIfOpeningFails, std::move (patches), start);
            if (reader != nullptr)
            {
                reader->lengthInSamples = juce::jmin (reader->lengthInSamples, framesInFile (facts, total));
                if (facts.refusedMetadata.isNotEmpty())
                    reader->metadataValues.set (OutsideAudio::refusedMetadataKey, facts.refusedMetadata);
            }
            return reader;
        }
    };

    class GuardedAiffFormat final : public juce::AiffAudioFormat
    {
    public:
        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
        {
            if (source == nullptr)
                return nullptr;

            const auto start = source->getPosition();
            const auto total = source->getTotalLength();
            Patches patches;
            juce::int64 declaredFrames = 0;
            const auto facts = scanAiff (*source, patches, declaredFrames);

            if (total <= 0 || facts.refusal.isNotEmpty() || ! facts.hasData || facts.dataStart < 0 || ! isReadableSampleFormat (facts))
                return refuse (source, deleteStreamIfOpeningFails);

            auto* reader = openPatched<juce::AiffAudioFormat> (*this, source, deleteStreamIfOpeningFails, std::move (patches), start);
            if (reader != nullptr)
                reader->lengthInSamples = juce::jlimit ((juce::int64) 0, framesInFile (facts, total), reader->lengthInSamples);
            return reader;
        }
    };

    /** The most frames a FLAC file's STREAMINFO may claim per byte of the file before its
        frames are counted; real music stays far below, long digital silence may not. */
    constexpr juce::int64 flacTrustedFramesPerByte = 64;

    class GuardedFlacFormat final : public juce::FlacAudioFormat
    {
    public:
        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
        {
            if (source == nullptr)
                return nullptr;

            const auto start = source->getPosition();
            const auto total = source->getTotalLength();
            Patches patches;

            // "fLaC", then the STREAMINFO block: its 36-bit frame count starts in the low
            // nibble of byte 21. A count the bytes cannot back is cleared, so that juce's
            // reader counts the frames the file really holds by decoding it to its end.
            juce::uint8 head[26] {};
            if (source->read (head, (int) sizeof (head)) == (int) sizeof (head) && std::memcmp (head, "fLaC", 4) == 0
                && (head[4] & 0x7f) == 0)
            {
                const auto declared = ((juce::int64) (head[21] & 0x0f) << 32) | ((juce::int64) head[22] << 24)
                                    | ((juce::int64) head[23] << 16) | ((juce::int64) head[24] << 8) | (juce::int64) head[25];
                if (total <= 0 || declared > total * flacTrustedFramesPerByte)
                {
                    patches.emplace_back (start + 21, (juce::uint8) (head[21] & 0xf0));
                    for (int k = 22; k < 26; ++k)
                        patches.emplace_back (start + k, (juce::uint8) 0);
                }
            }

            return openPatched<juce::FlacAudioFormat> (*this, source, deleteStreamIfOpeningFails, std::move (patches), start);
        }
    };

    /** A compressed format whose reader reports the frames its data really holds: counted
        from the stream's packets or frame headers before juce's reader opens it (juce takes
        the length from a header or a guess from the file size and fills the rest with
        silence). Where the stream cannot be counted, the length is bounded by what its bytes
        could carry. */
    template <typename Format, juce::int64 maxFramesPerByte>
    class CountedFormat final : public Format
    {
    public:
        using Counter = std::optional<juce::int64> (*) (juce::InputStream&);

        explicit CountedFormat (Counter counterToUse) : counter (counterToUse) {}

        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
        {
            if (source == nullptr)
                return nullptr;

            const auto start = source->getPosition();
            const auto total = source->getTotalLength();
            const auto counted = counter (*source);
            if (! source->setPosition (start))
                return refuse (source, deleteStreamIfOpeningFails);

            auto* reader = Format::createReaderFor (source, deleteStreamIfOpeningFails);
            if (reader == nullptr)
                return nullptr;

            if (counted)
                reader->lengthInSamples = *counted;
            else
                reader->lengthInSamples = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, total) * maxFramesPerByte,
                                                        reader->lengthInSamples);
            return reader;
        }

    private:
        Counter counter;
    };
} // namespace

void OutsideAudio::registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new GuardedWavFormat(), true); // the manager owns its formats
    formats.registerFormat (new GuardedAiffFormat(), false);
    formats.registerFormat (new GuardedFlacFormat(), false);
    // Where a stream cannot be counted: an Ogg Vorbis packet of silence takes a few bytes for
    // up to 1024 frames; an MP3 frame of 1152 frames takes at least 72 bytes.
    formats.registerFormat (new CountedFormat<juce::OggVorbisAudioFormat, 512> (&compressed_length::countVorbisFrames), false);
    formats.registerFormat (new CountedFormat<juce::MP3AudioFormat, 32> (&compressed_length::countMpegFrames), false);
}

juce::AudioFormatManager& OutsideAudio::formats()
{
    // Made once, never changed after: readers are made from it on any thread.
    struct Shared
    {
        Shared() { registerFormats (manager); }
        juce::AudioFormatManager manager;
    };
    static Shared shared;
    return shared.manager;
}

std::unique_ptr<juce::AudioFormatReader> OutsideAudio::open (const juce::File& file, juce::String& error)
{
    error.clear();

    if (! OutsideText::isRegularFile (file))
    {
        error = "not a readable file: " + file.getFullPathName();
        return {};
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    try
    {
        reader.reset (formats().createReaderFor (file));
    }
    catch (...)
    {
        reader.reset();
    }

    if (reader == nullptr)
        error = "no audio format reads " + file.getFullPathName();
    return reader;
}

juce::String OutsideAudio::refusedMetadata (const juce::AudioFormatReader& reader)
{
    return reader.metadataValues.getValue (refusedMetadataKey, {});
}
} // namespace kavrodaw
