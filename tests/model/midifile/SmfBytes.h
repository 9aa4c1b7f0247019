#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <vector>

namespace kavrodaw::test
{
/** Builds Standard MIDI File bytes by hand, so tests can say exactly what a file holds. */
struct SmfBytes
{
    using Bytes = std::vector<juce::uint8>;

    static void put16 (Bytes& out, int value)
    {
        out.push_back ((juce::uint8) ((value >> 8) & 0xff));
        out.push_back ((juce::uint8) (value & 0xff));
    }

    static void put32 (Bytes& out, juce::uint32 value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back ((juce::uint8) ((value >> shift) & 0xff));
    }

    static void putVarLen (Bytes& out, juce::uint32 value)
    {
        juce::uint8 groups[5];
        int count = 0;
        do
        {
            groups[count++] = (juce::uint8) (value & 0x7f);
            value >>= 7;
        } while (value != 0);
        while (count > 1)
            out.push_back ((juce::uint8) (groups[--count] | 0x80));
        out.push_back (groups[0]);
    }

    /** A track body: events as (delta, raw bytes); an end-of-track event is appended. */
    struct Track
    {
        Bytes body;

        Track& event (juce::uint32 delta, std::initializer_list<int> raw)
        {
            putVarLen (body, delta);
            for (auto b : raw)
                body.push_back ((juce::uint8) b);
            return *this;
        }

        Track& meta (juce::uint32 delta, int type, const Bytes& payload)
        {
            putVarLen (body, delta);
            body.push_back (0xff);
            body.push_back ((juce::uint8) type);
            putVarLen (body, (juce::uint32) payload.size());
            body.insert (body.end(), payload.begin(), payload.end());
            return *this;
        }

        Track& text (juce::uint32 delta, int type, const juce::String& text)
        {
            const auto* utf8 = text.toRawUTF8();
            return meta (delta, type, Bytes (utf8, utf8 + text.getNumBytesAsUTF8()));
        }
    };

    static Bytes file (int format, int division, const std::vector<Track>& tracks, juce::uint32 endDelta = 0)
    {
        Bytes out { 'M', 'T', 'h', 'd' };
        put32 (out, 6);
        put16 (out, format);
        put16 (out, (int) tracks.size());
        put16 (out, division);

        for (auto track : tracks)
        {
            track.meta (endDelta, 0x2f, {});
            out.insert (out.end(), { 'M', 'T', 'r', 'k' });
            put32 (out, (juce::uint32) track.body.size());
            out.insert (out.end(), track.body.begin(), track.body.end());
        }
        return out;
    }

    static juce::MemoryBlock block (const Bytes& bytes)
    {
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }
};
} // namespace kavrodaw::test
