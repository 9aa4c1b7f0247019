#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kavrodaw
{
/** The sizes in a RIFF WAVE header against the bytes really there.

    checkWavSizes walks the chunks of a stream that starts with "RIFF....WAVE" and
    fails when the RIFF size or any chunk's size, the "data" chunk's included,
    claims more bytes than the stream holds, or when no "data" chunk is found. A
    stream that is no RIFF WAVE at all passes: that is a question for the readers.

    correctStreamedWavSizes fixes a WAV that was written to a pipe, whose writer
    could not go back to fill in its sizes (it leaves placeholders): the RIFF size
    becomes the bytes after it and the "data" chunk's size the bytes after its
    header. False when the bytes hold no RIFF WAVE with a "data" chunk.
*/
[[nodiscard]] juce::Result checkWavSizes (juce::InputStream& input);

[[nodiscard]] bool correctStreamedWavSizes (juce::MemoryBlock& wav);

/** What a WAV cut short (its writing failed, as on a full disk) becomes when it is fitted
    to the audio it really holds: it ends at end, after the last whole frame of bytesPerFrame
    bytes that is there (one frame fewer when that would leave an odd data length, which
    needs a pad byte), and its sizes, each written little-endian where it stands, say exactly
    that: a RIFF file's RIFF and "data" sizes, an RF64 file's RIFF size, data size and frame
    count in its "ds64" chunk. Fitting only shortens the file and overwrites bytes it has, so
    it needs no room on the disk. None when the stream holds no RIFF or RF64 WAVE with a
    "data" chunk. */
struct WavFit
{
    struct Size
    {
        juce::int64 at = 0;
        juce::uint64 value = 0;
        bool wide = false; // 8 bytes; else 4
    };

    juce::int64 end = 0;
    std::vector<Size> sizes;
};

[[nodiscard]] std::optional<WavFit> wavFitToItsData (juce::InputStream& input, int bytesPerFrame);
} // namespace kavrodaw
