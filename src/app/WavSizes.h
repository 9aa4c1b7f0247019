#pragma once

#include <juce_core/juce_core.h>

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
} // namespace kavrodaw
