#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::compressed_length
{
/** Counts the frames an Ogg Vorbis stream really carries, from its packets' block
    sizes, without decoding them: pages that fail their checksum, junk between or
    after pages and a final page cut short add nothing. The last page's granule
    position trims the count as the decoder trims the final block, but never raises
    it. Chained streams are summed. Reads from the stream's position to its end;
    nullopt when no Vorbis headers were found. */
[[nodiscard]] std::optional<juce::int64> countVorbisFrames (juce::InputStream& in);

/** Counts the frames an MPEG audio stream really carries by walking its frame
    headers from the first one (after an ID3v2 tag) to the last whole frame: an
    Xing/Info frame adds nothing and its claimed count is ignored; a frame cut short,
    trailing junk and tags end the count. Reads from the stream's position; nullopt
    when no frame was found or the stream uses free-format bit rates. */
[[nodiscard]] std::optional<juce::int64> countMpegFrames (juce::InputStream& in);
} // namespace kavrodaw::compressed_length
