#include "support/HostileAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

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
    juce::uint32 oggChecksum (const juce::uint8* data, size_t size) noexcept
    {
        juce::uint32 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint32) data[i] << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        return crc;
    }
} // namespace

juce::MemoryBlock makeOggVorbis (int frames)
{
    juce::MemoryBlock bytes;
    juce::OggVorbisAudioFormat ogg;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (stream, 44100.0, 2, 16, {}, 4)); // owns the stream
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.25f * std::sin (0.03f * (float) (i + ch)));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    writer.reset(); // flushes the last page
    return bytes;
}

juce::MemoryBlock withLastOggGranule (const juce::MemoryBlock& ogg, juce::uint64 granule)
{
    juce::MemoryBlock bytes (ogg);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();

    size_t last = size;
    for (size_t i = 0; i + 27 <= size; ++i)
        if (std::memcmp (b + i, "OggS", 4) == 0)
            last = i;
    if (last == size)
        return bytes;

    auto* page = b + last;
    for (int k = 0; k < 8; ++k)
        page[6 + k] = (juce::uint8) (granule >> (8 * k));
    size_t pageBytes = 27u + page[26];
    for (int k = 0; k < page[26]; ++k)
        pageBytes += page[27 + k];
    std::memset (page + 22, 0, 4);
    const auto crc = oggChecksum (page, juce::jmin (pageBytes, size - last));
    for (int k = 0; k < 4; ++k)
        page[22 + k] = (juce::uint8) (crc >> (8 * k));
    return bytes;
}

juce::MemoryBlock makeSilentMp3 (int mpegFrames, bool mpeg2, juce::uint32 xingClaimedFrames, int id3TagBytes)
{
    // Mono, no checksum, no padding: MPEG-1 Layer III 128 kbit/s at 44.1 kHz is 417 bytes a
    // frame; MPEG-2 Layer III 64 kbit/s at 22.05 kHz is 208. Zero side information decodes to silence.
    const juce::uint8 header[4] = { 0xff, (juce::uint8) (mpeg2 ? 0xf3 : 0xfb), (juce::uint8) (mpeg2 ? 0x80 : 0x90), 0xc0 };
    const size_t frameBytes = mpeg2 ? 208 : 417;
    const size_t xingOffset = mpeg2 ? 13 : 21;

    Bytes b;
    if (id3TagBytes > 0)
    {
        b.text ("ID3").fill (1, 3).fill (1, 0).fill (1, 0);
        for (int shift = 21; shift >= 0; shift -= 7)
            b.fill (1, (juce::uint8) ((id3TagBytes >> shift) & 0x7f));
        b.fill ((size_t) id3TagBytes, 0);
    }

    const auto frame = [&] (bool xing)
    {
        std::vector<juce::uint8> f (frameBytes, 0);
        std::memcpy (f.data(), header, 4);
        if (xing)
        {
            std::memcpy (f.data() + xingOffset, "Xing", 4);
            f[xingOffset + 7] = 1; // flags: a frame count follows
            for (int k = 0; k < 4; ++k)
                f[xingOffset + 8 + (size_t) k] = (juce::uint8) (xingClaimedFrames >> (24 - 8 * k));
        }
        b.out.write (f.data(), f.size());
    };

    if (xingClaimedFrames > 0)
        frame (true);
    for (int i = 0; i < mpegFrames; ++i)
        frame (false);
    return b.block();
}

juce::MemoryBlock makeTrailingJunk()
{
    Bytes b;
    for (int i = 0; i < 1000; ++i)
        b.fill (1, (juce::uint8) (i * 37 % 251));
    for (int i = 0; i < 1000; ++i)
        b.fill (1, 0xff).fill (1, 0xfb).fill (1, 0x90).fill (1, 0xc0);
    return b.block();
}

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

    // Ogg Vorbis and MP3 whose headers claim far more than their data, or whose data is cut short.
    {
        const auto ogg = makeOggVorbis (6000);
        files.push_back ({ "Ogg Vorbis: the last page claiming 2^40 frames", "ogg", withLastOggGranule (ogg, (juce::uint64) 1 << 40), 6000 + 2048 });
        juce::MemoryBlock cut (ogg.getData(), ogg.getSize() / 2);
        files.push_back ({ "Ogg Vorbis: cut in half", "ogg", cut, 6000 });
    }
    files.push_back ({ "MP3: an Xing frame claiming 10^8 frames", "mp3", makeSilentMp3 (4, false, 100000000), 4 * 1152 });
    {
        auto mp3 = makeSilentMp3 (4);
        mp3.append (makeTrailingJunk().getData(), makeTrailingJunk().getSize());
        files.push_back ({ "MP3: trailing junk of frame headers", "mp3", mp3, 4 * 1152 });
    }
    {
        auto mp3 = makeSilentMp3 (4);
        mp3.setSize (mp3.getSize() - 200);
        files.push_back ({ "MP3: the last frame cut short", "mp3", mp3, 3 * 1152 });
    }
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
