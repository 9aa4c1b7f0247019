#include "support/HostileAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kavrodaw::test
{
namespace
{
    struct Bytes
    {
        juce::MemoryOutputStream out;

        Bytes& tag (const char* fourCC) { out.write (fourCC, 4); return *this; }
        Bytes& le32 (juce::uint32 v) { out.writeInt ((int) v); return *this; }
        Bytes& le16 (juce::uint16 v) { out.writeShort ((short) v); return *this; }
        Bytes& be32 (juce::uint32 v) { out.writeIntBigEndian ((int) v); return *this; }
        Bytes& be16 (juce::uint16 v) { out.writeShortBigEndian ((short) v); return *this; }
        Bytes& le64 (juce::uint64 v) { out.writeInt64 ((juce::int64) v); return *this; }
        Bytes& text (const juce::String& s) { out.write (s.toRawUTF8(), s.getNumBytesAsUTF8()); return *this; }
        Bytes& fill (size_t n, juce::uint8 v) { out.writeRepeatedByte (v, n); return *this; }
        juce::MemoryBlock block() { return out.getMemoryBlock(); }
    };

    void fmtChunk (Bytes& b, juce::uint16 format, juce::uint16 channels, juce::uint32 rate, juce::uint16 bits)
    {
        const auto frameBytes = (juce::uint32) channels * bits / 8;
        b.tag ("fmt ").le32 (16).le16 (format).le16 (channels).le32 (rate).le32 (rate * frameBytes).le16 ((juce::uint16) frameBytes).le16 (bits);
    }

    /** RIFF/WAVE of 16-bit mono: a chunk before the data, then eight real frames. */
    juce::MemoryBlock wavWithChunk (const char* chunkType, const juce::MemoryBlock& chunk)
    {
        Bytes body;
        fmtChunk (body, 1, 1, 44100, 16);
        body.tag (chunkType).le32 ((juce::uint32) chunk.getSize());
        body.out.write (chunk.getData(), chunk.getSize());
        if (chunk.getSize() % 2 != 0)
            body.fill (1, 0);
        body.tag ("data").le32 (16);
        for (int i = 0; i < 8; ++i)
            body.le16 ((juce::uint16) (1000 * i));

        Bytes file;
        file.tag ("RIFF").le32 ((juce::uint32) body.out.getDataSize() + 4).tag ("WAVE");
        file.out.write (body.out.getData(), body.out.getDataSize());
        return file.block();
    }

    juce::MemoryBlock textBlock (const juce::String& s)
    {
        return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
    }

    juce::MemoryBlock nestedElements (int depth)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < depth; ++i)
            out.write ("<a>", 3);
        for (int i = 0; i < depth; ++i)
            out.write ("</a>", 4);
        return out.getMemoryBlock();
    }

    /** A FLAC file of real frames whose STREAMINFO claims another frame count. */
    juce::MemoryBlock flacClaiming (int realFrames, juce::uint64 claimedFrames)
    {
        juce::MemoryBlock bytes;
        {
            juce::FlacAudioFormat flac;
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, 44100.0, 1, 16, {}, 0)); // owns the stream
            juce::AudioBuffer<float> audio (1, juce::jmax (1, realFrames));
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
            if (writer != nullptr && realFrames > 0)
                writer->writeFromAudioSampleBuffer (audio, 0, realFrames);
        }

        // STREAMINFO's 36-bit frame count: the low nibble of byte 21 and bytes 22 to 25.
        if (bytes.getSize() >= 26)
        {
            auto* b = static_cast<juce::uint8*> (bytes.getData());
            b[21] = (juce::uint8) ((b[21] & 0xf0) | ((claimedFrames >> 32) & 0x0f));
            for (int k = 0; k < 4; ++k)
                b[22 + k] = (juce::uint8) (claimedFrames >> (24 - 8 * k));
        }
        return bytes;
    }
} // namespace

juce::MemoryBlock makeFloatWav (const std::vector<float>& samples, int sampleRate)
{
    Bytes b;
    const auto dataBytes = (juce::uint32) samples.size() * 4;
    b.tag ("RIFF").le32 (4 + 24 + 8 + dataBytes).tag ("WAVE");
    fmtChunk (b, 3, 1, (juce::uint32) sampleRate, 32);
    b.tag ("data").le32 (dataBytes);
    for (const auto v : samples)
        b.out.writeFloat (v);
    return b.block();
}

std::vector<HostileAudioFile> makeHostileAudioFiles()
{
    std::vector<HostileAudioFile> files;

    // XML metadata that juce's recursive parser overflows its stack on.
    files.push_back ({ "axml: a self-referencing entity", "wav",
                       wavWithChunk ("axml", textBlock ("<!DOCTYPE r [<!ENTITY a \"x&a;\">]><r>&a;</r>")), 8 });
    files.push_back ({ "iXML: 200,000 nested elements", "wav", wavWithChunk ("iXML", nestedElements (200000)), 8 });
    files.push_back ({ "axml: a processing instruction inside an element", "wav",
                       wavWithChunk ("axml", textBlock ("<r><?></r>")), 8 });
    files.push_back ({ "iXML: broken UTF-8", "wav", wavWithChunk ("iXML", textBlock ("<r a=\"\xc3\">\xff</r>")), 8 });

    // Lengths that claim more than the file holds.
    {
        Bytes b; // 52 bytes: a data chunk of 2 GiB with 8 real bytes of 8-bit mono
        b.tag ("RIFF").le32 (0x7ffffff0).tag ("WAVE");
        fmtChunk (b, 1, 1, 8000, 8);
        b.tag ("data").le32 (0x7fffffe0).fill (8, 0x90);
        files.push_back ({ "WAV: a data chunk longer than the file", "wav", b.block(), 8 });
    }
    {
        Bytes b; // 8 channels of 32 bits claiming 4 GiB of data, 12 bytes present
        b.tag ("RIFF").le32 (0xfffffff0).tag ("WAVE");
        fmtChunk (b, 3, 8, 48000, 32);
        b.tag ("data").le32 (0xfffffff0).fill (12, 0);
        files.push_back ({ "WAV: 8 float channels claiming 4 GiB", "wav", b.block(), 0 });
    }
    {
        Bytes b; // RF64 whose size chunk claims 2^40 bytes of data
        b.tag ("RF64").le32 (0xffffffff).tag ("WAVE");
        b.tag ("ds64").le32 (28).le64 ((juce::uint64) 1 << 41).le64 ((juce::uint64) 1 << 40).le64 (0).le32 (0);
        fmtChunk (b, 1, 2, 44100, 16);
        b.tag ("data").le32 (0xffffffff).fill (16, 0x11);
        files.push_back ({ "RF64: a size chunk claiming 2^40 data bytes", "wav", b.block(), 4 });
    }
    {
        Bytes b; // metadata chunks juce allocates by their declared length
        b.tag ("RIFF").le32 (0x100).tag ("WAVE");
        fmtChunk (b, 1, 1, 44100, 16);
        b.tag ("data").le32 (4).le16 (1).le16 (2);
        b.tag ("smpl").le32 (0xfffffff0).fill (8, 0);
        files.push_back ({ "WAV: a sampler chunk claiming 4 GiB", "wav", b.block(), 2 });
    }
    {
        Bytes b;
        b.tag ("RIFF").le32 (0x100).tag ("WAVE");
        fmtChunk (b, 1, 1, 44100, 16);
        b.tag ("cue ").le32 (0x7ffffff0).fill (4, 0);
        b.tag ("data").le32 (4).le16 (1).le16 (2);
        files.push_back ({ "WAV: a cue chunk claiming 2 GiB", "wav", b.block(), 2 });
    }
    {
        Bytes b; // juce's reader would step through it zero frames at a time
        b.tag ("RIFF").le32 (0x100).tag ("WAVE");
        fmtChunk (b, 1, 4000, 44100, 16);
        b.tag ("data").le32 (16000).fill (16, 0);
        files.push_back ({ "WAV: 4000 channels", "wav", b.block(), 0 });
    }
    {
        Bytes b;
        b.tag ("RIFF").le32 (0x100).tag ("WAVE");
        fmtChunk (b, 1, 1, 44100, 12);
        b.tag ("data").le32 (16).fill (16, 0);
        files.push_back ({ "WAV: 12-bit samples", "wav", b.block(), 0 });
    }

    // AIFF: a common chunk claiming 2^31 frames and a sound chunk claiming 4 GiB, 4 bytes present.
    const auto aiff = [] (juce::uint16 channels, juce::uint16 bits, juce::uint32 soundLength, const char* extraChunk)
    {
        Bytes b;
        b.tag ("FORM").be32 (0x7ffffff0).tag ("AIFF");
        b.tag ("COMM").be32 (18).be16 (channels).be32 (0x7fffffff).be16 (bits);
        const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        b.out.write (rate44100, 10);
        if (extraChunk != nullptr)
            b.tag (extraChunk).be32 (1).fill (2, 'R');
        b.tag ("SSND").be32 (soundLength).be32 (0).be32 (0).fill (4, 0x22);
        return b.block();
    };
    files.push_back ({ "AIFF: lengths far past the file", "aiff", aiff (1, 16, 0xfffffff0, nullptr), 2 });
    files.push_back ({ "AIFF: zero bits per sample", "aiff", aiff (1, 0, 4, nullptr), 0 });
    files.push_back ({ "AIFF: a one-byte category chunk", "aiff", aiff (1, 16, 12, "cate"), 2 });
    {
        Bytes b; // no sound chunk at all: juce's reader would divide by the zero frame size
        b.tag ("FORM").be32 (30).tag ("AIFF");
        b.tag ("COMM").be32 (18).be16 (1).be32 (1000).be16 (0);
        const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        b.out.write (rate44100, 10);
        files.push_back ({ "AIFF: no sound chunk", "aiff", b.block(), 0 });
    }

    // FLAC: a STREAMINFO block alone claiming 39 M frames, and real frames under a claim of 2^35.
    {
        auto bytes = flacClaiming (0, 39000000);
        bytes.setSize (42); // "fLaC", the block header and STREAMINFO: no frames
        static_cast<juce::uint8*> (bytes.getData())[4] = 0x80; // the last metadata block
        files.push_back ({ "FLAC: STREAMINFO alone claiming 39 M frames", "flac", bytes, 0 });
    }
    files.push_back ({ "FLAC: 3000 real frames claiming 2^35", "flac", flacClaiming (3000, (juce::uint64) 1 << 35), 3000 });
    return files;
}

std::vector<juce::File> writeHostileAudioFiles (const juce::File& folder, const std::vector<HostileAudioFile>& files)
{
    std::vector<juce::File> written;
    (void) folder.createDirectory();
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto file = folder.getChildFile ("hostile-" + juce::String ((int) i) + "." + files[i].extension);
        (void) file.replaceWithData (files[i].bytes.getData(), files[i].bytes.getSize());
        written.push_back (file);
    }
    return written;
}
} // namespace kavrodaw::test
