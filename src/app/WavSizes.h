#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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

/** What a RIFF WAVE cut short (its writing failed, as on a full disk) becomes when it is
    fitted to the audio it really holds: it ends at end, after the last whole frame of
    bytesPerFrame bytes that is there (one frame fewer when that would leave an odd data
    length, which needs a pad byte), and its RIFF size (at byte 4) and its "data" chunk's
    size (at dataSizeAt) say exactly that. Fitting only shortens the file and overwrites
    bytes it has, so it needs no room on the disk. None when the stream holds no RIFF WAVE
    with a "data" chunk (an RF64 file included). */
struct WavFit
{
    juce::int64 end = 0;
    juce::uint32 riffSize = 0;
    juce::int64 dataSizeAt = 0;
    juce::uint32 dataSize = 0;
};

[[nodiscard]] std::optional<WavFit> wavFitToItsData (juce::InputStream& input, int bytesPerFrame);
} // namespace kavrodaw
