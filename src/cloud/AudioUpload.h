#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Audio sent to a generation service: the source of an edit, as FLAC in base64. */
namespace kavrodaw::cloud
{
/** The longest source sent: longer audio is refused, so that a request's memory stays bounded. */
inline constexpr double maxUploadSeconds = 600.0;

/** The file's audio as base64 text of a 16-bit FLAC stream at its own sample
    rate and channel count; empty text for a file that is not a regular audio
    file that decodes (its raw bytes are never sent), that FLAC cannot hold,
    or that lasts longer than maxUploadSeconds. Any thread. */
juce::String encodeAudioFileAsFlacBase64 (const juce::File& file);

namespace detail
{
/** The reader's whole audio encoded as 16-bit FLAC (the format's first quality
    option), the stream finished before its bytes are taken, as standard base64
    with padding and no line breaks; empty text when FLAC refuses the reader. */
juce::String flacEncodeFromReader (juce::AudioFormatReader& reader);
} // namespace detail
} // namespace kavrodaw::cloud
