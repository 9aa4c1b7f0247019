#include "app/WavSizes.h"

#include <cstring>

namespace kavrodaw
{
namespace
{
    struct ChunkWalk
    {
        bool isRiffWave = false;
        bool isRf64 = false;          // an "RF64" file, whose sizes stand in its "ds64" chunk
        juce::int64 riffSize = 0;
        juce::int64 ds64At = -1;      // where the "ds64" chunk's header starts
        juce::int64 dataHeaderAt = -1; // where the "data" chunk's header starts
        juce::String problem;
    };

    /** Walks the chunks up to and including "data"; sizes are checked against the stream's
        length. An "RF64" file is walked only when rf64Too (its 32-bit sizes say nothing). */
    ChunkWalk walkChunks (juce::InputStream& input, bool checkSizes, bool rf64Too = false)
    {
        ChunkWalk walk;
        const auto total = input.getTotalLength();
        char id[4] = {};
        if (! input.setPosition (0) || input.read (id, 4) != 4)
            return walk;
        walk.isRf64 = rf64Too && std::memcmp (id, "RF64", 4) == 0;
        if (std::memcmp (id, "RIFF", 4) != 0 && ! walk.isRf64)
            return walk;
        walk.riffSize = (juce::int64) (juce::uint32) input.readInt();
        if (input.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
            return walk;
        walk.isRiffWave = true;
        if (checkSizes && walk.riffSize + 8 > total)
        {
            walk.problem = "its RIFF size claims " + juce::String (walk.riffSize + 8) + " bytes; the file holds " + juce::String (total);
            return walk;
        }

        juce::int64 position = 12;
        while (position + 8 <= total)
        {
            if (! input.setPosition (position) || input.read (id, 4) != 4)
                break;
            const auto size = (juce::int64) (juce::uint32) input.readInt();
            if (std::memcmp (id, "ds64", 4) == 0 && walk.ds64At < 0)
                walk.ds64At = position;
            if (std::memcmp (id, "data", 4) == 0)
            {
                walk.dataHeaderAt = position;
                if (checkSizes && position + 8 + size > total)
                    walk.problem = "its data chunk claims " + juce::String (size) + " bytes; the file holds "
                                   + juce::String (total - position - 8) + " after its header";
                return walk;
            }
            if (checkSizes && position + 8 + size > total)
            {
                walk.problem = "its \"" + juce::String (id, 4) + "\" chunk runs past the end of the file";
                return walk;
            }
            position += 8 + size + (size & 1);
        }
        walk.problem = "it has no data chunk";
        return walk;
    }

    void putLittleEndian (juce::MemoryBlock& block, size_t at, juce::uint32 value)
    {
        auto* bytes = static_cast<juce::uint8*> (block.getData()) + at;
        for (int i = 0; i < 4; ++i)
            bytes[i] = (juce::uint8) ((value >> (8 * i)) & 0xff);
    }
} // namespace

juce::Result checkWavSizes (juce::InputStream& input)
{
    const auto walk = walkChunks (input, true);
    if (! walk.isRiffWave || walk.problem.isEmpty())
        return juce::Result::ok();
    return juce::Result::fail ("The WAV does not match its size: " + walk.problem + ".");
}

bool correctStreamedWavSizes (juce::MemoryBlock& wav)
{
    const auto total = (juce::int64) wav.getSize();
    if (total > (juce::int64) 0xffffffffu)
        return false;
    juce::MemoryInputStream input (wav, false);
    const auto walk = walkChunks (input, false);
    if (! walk.isRiffWave || walk.dataHeaderAt < 0 || walk.dataHeaderAt + 8 > total)
        return false;
    putLittleEndian (wav, 4, (juce::uint32) (total - 8));
    putLittleEndian (wav, (size_t) walk.dataHeaderAt + 4, (juce::uint32) (total - walk.dataHeaderAt - 8));
    return true;
}

std::optional<WavFit> wavFitToItsData (juce::InputStream& input, int bytesPerFrame)
{
    const auto total = input.getTotalLength();
    const auto walk = walkChunks (input, false, true);
    if (bytesPerFrame < 1 || ! walk.isRiffWave || walk.dataHeaderAt < 0 || walk.dataHeaderAt + 8 > total)
        return std::nullopt;
    // An RF64 file's sizes are 64 bits wide, in its "ds64" chunk: its RIFF size, then its data's.
    if (walk.isRf64 && (walk.ds64At < 0 || walk.ds64At + 8 + 24 > walk.dataHeaderAt))
        return std::nullopt;

    auto dataBytes = (total - walk.dataHeaderAt - 8) / bytesPerFrame * bytesPerFrame;
    if ((dataBytes & 1) != 0)
        dataBytes -= bytesPerFrame;
    WavFit fit;
    fit.end = walk.dataHeaderAt + 8 + dataBytes;
    if (walk.isRf64)
    {
        fit.sizes = { { walk.ds64At + 8, (juce::uint64) (fit.end - 8), true },
                      { walk.ds64At + 16, (juce::uint64) dataBytes, true },
                      { walk.ds64At + 24, (juce::uint64) (dataBytes / bytesPerFrame), true } };
        return fit;
    }
    if (fit.end > (juce::int64) 0xffffffffu)
        return std::nullopt;
    fit.sizes = { { 4, (juce::uint64) (fit.end - 8), false }, { walk.dataHeaderAt + 4, (juce::uint64) dataBytes, false } };
    return fit;
}
} // namespace kavrodaw
