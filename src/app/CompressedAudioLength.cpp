#include "app/CompressedAudioLength.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstring>
#include <vector>

namespace kavrodaw::compressed_length
{
namespace
{
    /** libogg's and libvorbis's decoder states, cleared whatever way the count ends. */
    struct VorbisCounterState
    {
        ogg_sync_state sync {};
        ogg_stream_state stream {};
        vorbis_info info {};
        vorbis_comment comment {};
        bool streamOpen = false;

        VorbisCounterState() { ogg_sync_init (&sync); }

        ~VorbisCounterState()
        {
            closeLink();
            ogg_sync_clear (&sync);
        }

        void openLink (int serial)
        {
            closeLink();
            ogg_stream_init (&stream, serial);
            vorbis_info_init (&info);
            vorbis_comment_init (&comment);
            streamOpen = true;
        }

        void closeLink()
        {
            if (! streamOpen)
                return;
            vorbis_comment_clear (&comment);
            vorbis_info_clear (&info);
            ogg_stream_clear (&stream);
            streamOpen = false;
        }
    };

    /** One MPEG audio frame header, as the decoder reads it. */
    struct MpegHeader
    {
        int layer = 0, lsf = 0, sampleRateIndex = 0, numChannels = 0;
        bool mpeg25 = false, freeFormat = false;
        int frameBytes = 0, frames = 0; // the whole frame's bytes, header included; frames of audio it decodes to

        bool sameStreamAs (const MpegHeader& other) const noexcept
        {
            return layer == other.layer && lsf == other.lsf && mpeg25 == other.mpeg25
                && sampleRateIndex == other.sampleRateIndex && numChannels == other.numChannels;
        }
    };

    std::optional<MpegHeader> parseMpegHeader (juce::uint32 h) noexcept
    {
        const auto layer = (int) (4 - ((h >> 17) & 3));
        const auto bitrateIndex = (int) ((h >> 12) & 15);
        const auto rateBits = (int) ((h >> 10) & 3);

        if ((h & 0xffe00000) != 0xffe00000 || layer == 4 || bitrateIndex == 15 || rateBits == 3 || (h & 3) == 2)
            return std::nullopt;

        static constexpr int kilobitsPerSecond[2][3][16] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
        };
        static constexpr int sampleRates[] = { 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000 };

        MpegHeader header;
        header.layer = layer;
        header.mpeg25 = (h & (1u << 20)) == 0;
        header.lsf = header.mpeg25 ? 1 : ((h & (1u << 19)) != 0 ? 0 : 1);
        header.sampleRateIndex = rateBits + (header.mpeg25 ? 6 : header.lsf * 3);
        header.numChannels = ((h >> 6) & 3) == 3 ? 1 : 2;
        header.freeFormat = bitrateIndex == 0;

        const auto rate = sampleRates[header.sampleRateIndex];
        const auto kbps = kilobitsPerSecond[header.lsf][layer - 1][bitrateIndex];
        const auto padding = (int) ((h >> 9) & 1);

        switch (layer)
        {
            case 1:  header.frameBytes = (12000 * kbps / rate + padding) * 4; header.frames = 384; break;
            case 2:  header.frameBytes = 144000 * kbps / rate + padding; header.frames = 1152; break;
            default: header.frameBytes = 144000 * kbps / (rate << header.lsf) + padding; header.frames = header.lsf != 0 ? 576 : 1152; break;
        }
        return header;
    }

    /** Reads a file's bytes at any offset through one buffer. */
    class ByteWindow
    {
    public:
        explicit ByteWindow (juce::InputStream& source) : in (source), total (source.getTotalLength()) {}

        juce::int64 size() const noexcept { return total; }

        bool read (juce::int64 position, void* dest, int numBytes)
        {
            if (position < 0 || total < 0 || position + numBytes > total)
                return false;
            if (position < bufferStart || position + numBytes > bufferStart + (juce::int64) buffer.size())
            {
                buffer.resize ((size_t) juce::jmin ((juce::int64) bufferBytes, total - position));
                if (! in.setPosition (position) || in.read (buffer.data(), (int) buffer.size()) != (int) buffer.size())
                {
                    buffer.clear();
                    return false;
                }
                bufferStart = position;
            }
            std::memcpy (dest, buffer.data() + (position - bufferStart), (size_t) numBytes);
            return true;
        }

        std::optional<MpegHeader> headerAt (juce::int64 position)
        {
            juce::uint8 b[4];
            if (! read (position, b, 4))
                return std::nullopt;
            return parseMpegHeader (((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3]);
        }

    private:
        static constexpr int bufferBytes = 1 << 16;
        juce::InputStream& in;
        juce::int64 total;
        juce::int64 bufferStart = 0;
        std::vector<juce::uint8> buffer;
    };

    /** The decoder looks this far for a frame header before it gives up. */
    constexpr juce::int64 mpegSyncWindow = 32768;

    bool isXingFrame (ByteWindow& bytes, juce::int64 position, const MpegHeader& header)
    {
        if (header.layer != 3)
            return false;
        const auto offset = header.lsf == 0 ? (header.numChannels == 1 ? 21 : 36) : (header.numChannels == 1 ? 13 : 21);
        char tag[4];
        return bytes.read (position + offset, tag, 4) && (std::memcmp (tag, "Xing", 4) == 0 || std::memcmp (tag, "Info", 4) == 0);
    }

    /** Where the stream goes on after bytes that are not a frame: a header of the same stream
        whose whole frame is present and followed by another, or -1. */
    juce::int64 findNextFrame (ByteWindow& bytes, juce::int64 from, const MpegHeader& previous)
    {
        const auto end = juce::jmin (bytes.size() - 4, from + mpegSyncWindow);
        for (auto p = from; p <= end; ++p)
        {
            const auto h = bytes.headerAt (p);
            if (! h || h->freeFormat || ! h->sameStreamAs (previous))
                continue;
            const auto next = bytes.headerAt (p + h->frameBytes);
            if (next && next->sameStreamAs (previous))
                return p;
        }
        return -1;
    }
} // namespace

std::optional<juce::int64> countVorbisFrames (juce::InputStream& in)
{
    VorbisCounterState state;
    int serial = 0;
    int headers = 0;
    bool linkEnded = false;
    bool anyLink = false;
    juce::int64 total = 0;

    // The link being counted: frames its packets complete, and what its pages' granule
    // positions say (the first one tells where the link's count starts, the last where the
    // decoder cuts the final block off). A granule that claims more than the packets hold is
    // not believed.
    long previousBlock = 0;
    juce::int64 linkFrames = 0, startGranule = -1, lastGranule = -1;
    const auto linkTotal = [&]
    {
        if (lastGranule < 0 || startGranule < 0)
            return linkFrames;
        return juce::jlimit ((juce::int64) 0, linkFrames, lastGranule - startGranule);
    };

    constexpr int chunkBytes = 1 << 16;
    for (;;)
    {
        auto* buffer = ogg_sync_buffer (&state.sync, chunkBytes);
        const auto got = buffer != nullptr ? in.read (buffer, chunkBytes) : 0;
        if (got <= 0)
            break;
        ogg_sync_wrote (&state.sync, got);

        ogg_page page;
        for (int result; (result = ogg_sync_pageout (&state.sync, &page)) != 0;)
        {
            if (result < 0)
                continue; // junk or a damaged page skipped

            if (ogg_page_bos (&page) != 0 && (! state.streamOpen || linkEnded))
            {
                // The first stream, or the next link of a chained file.
                if (headers == 3)
                    total += linkTotal();
                serial = ogg_page_serialno (&page);
                state.openLink (serial);
                headers = 0;
                previousBlock = 0;
                linkFrames = 0;
                startGranule = lastGranule = -1;
                linkEnded = false;
            }

            if (! state.streamOpen || linkEnded || ogg_page_serialno (&page) != serial || ogg_stream_pagein (&state.stream, &page) != 0)
                continue;

            ogg_packet packet;
            for (int out; (out = ogg_stream_packetout (&state.stream, &packet)) != 0;)
            {
                if (out < 0)
                    continue; // a gap: the packets after it still lap onto the last one decoded

                if (headers < 3)
                {
                    if (vorbis_synthesis_headerin (&state.info, &state.comment, &packet) != 0)
                        return anyLink ? std::optional<juce::int64> (total) : std::nullopt;
                    if (++headers == 3)
                        anyLink = true;
                    continue;
                }

                // Each audio packet completes the overlap of its block with the one before.
                const auto block = vorbis_packet_blocksize (&state.info, &packet);
                if (block <= 0)
                    continue;
                if (previousBlock > 0)
                    linkFrames += previousBlock / 4 + block / 4;
                previousBlock = block;
            }

            const auto granule = (juce::int64) ogg_page_granulepos (&page);
            if (headers == 3 && granule >= 0)
            {
                if (startGranule < 0)
                    startGranule = juce::jmax ((juce::int64) 0, granule - linkFrames);
                lastGranule = granule;
            }

            if (ogg_page_eos (&page) != 0)
                linkEnded = true;
        }
    }

    if (! anyLink)
        return std::nullopt;
    if (headers == 3)
        total += linkTotal();
    return total;
}

std::optional<juce::int64> countMpegFrames (juce::InputStream& in)
{
    ByteWindow bytes (in);
    auto position = in.getPosition();

    // An ID3v2 tag before the first frame, skipped as the decoder skips it.
    juce::uint8 tag[10];
    if (bytes.read (position, tag, 10) && std::memcmp (tag, "ID3", 3) == 0 && tag[4] != 0xff
        && ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) == 0)
    {
        position += 10 + (((juce::int64) tag[6] << 21) | ((juce::int64) tag[7] << 14) | ((juce::int64) tag[8] << 7) | tag[9]);
    }

    // The first frame header within the decoder's search window.
    std::optional<MpegHeader> previous;
    for (const auto end = juce::jmin (bytes.size() - 4, position + mpegSyncWindow); position <= end; ++position)
        if ((previous = bytes.headerAt (position)))
            break;

    if (! previous || previous->freeFormat)
        return std::nullopt;

    juce::int64 frames = 0;
    bool first = true;
    for (;;)
    {
        auto header = bytes.headerAt (position);
        if (! header || header->freeFormat || ! header->sameStreamAs (*previous))
        {
            position = findNextFrame (bytes, position + 1, *previous);
            if (position < 0)
                break;
            continue;
        }

        if (position + header->frameBytes > bytes.size())
            break; // the last frame is cut short

        if (! (first && isXingFrame (bytes, position, *header)))
            frames += header->frames;

        first = false;
        previous = header;
        position += header->frameBytes;
    }
    return frames;
}
} // namespace kavrodaw::compressed_length
