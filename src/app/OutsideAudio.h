#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kavrodaw
{
/** The one way in for audio files that Kavro did not just write itself: clips,
    dropped files, sampler samples and wavetables.

    Its one format manager holds WAV, AIFF, FLAC, Ogg Vorbis and MP3 readers that
    look at a file before juce's readers do; no other manager reads outside files
    (a check over the sources refuses any other juce::AudioFormatManager):
    - a WAV file's XML metadata chunks ("axml", "iXML") reach juce's XML parser
      only when they pass OutsideText::checkXml; any metadata chunk that fails,
      is larger than maxMetadataChunkBytes or runs past the end of the file is
      hidden from juce (read as a "JUNK" chunk) and its facts are dropped; one
      that failed the check is named under refusedMetadataKey;
    - a PCM file (WAV, RF64, AIFF) has more than maxChannels channels, a sample
      size juce cannot read or no data chunk is refused, and its length is the
      number of whole frames its data chunk really holds in the file, whatever
      the header says;
    - a FLAC file that claims far more frames than its bytes could carry is
      counted by decoding it to the end of its real data; Ogg Vorbis and MP3
      streams are counted from their packets and frame headers up to the end of
      their real data, whatever their last page or Xing header claims, so a file
      cut short, followed by junk or claiming a huge length reports the frames
      it holds.
    So every reader made through the manager reports a length it can fill
    with real data, and no header makes juce allocate more than the file holds.

    Any thread; each call works on its own stream.
*/
class OutsideAudio final
{
public:
    /** More channels than any audio file of ours or a studio's carries. */
    static constexpr int maxChannels = 64;

    /** Metadata chunks larger than this are not read. */
    static constexpr juce::int64 maxMetadataChunkBytes = 1024 * 1024;

    /** The metadata value a reader carries when the file held an XML metadata chunk
        that failed the check (a document type, an entity, nesting past the limit...)
        or was larger than maxMetadataChunkBytes: the reason. Such a chunk is never
        parsed; a catalogue refuses the file. */
    static constexpr const char* refusedMetadataKey = "kavro.refusedMetadata";

    /** The one format manager with the guarded readers (and juce's writers, through
        the same formats), made once for the process. For what takes a manager, such
        as a waveform thumbnail; to open a file, use open. */
    static juce::AudioFormatManager& formats();

    /** Opens a regular file through the guarded formats; null with a reason when the
        file is not a regular file or no format reads it. */
    [[nodiscard]] static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, juce::String& error);

    /** The reason a reader's file had a metadata chunk refused; empty when none was. */
    static juce::String refusedMetadata (const juce::AudioFormatReader& reader);

private:
    OutsideAudio() = delete;

    static void registerFormats (juce::AudioFormatManager& formats);
};
} // namespace kavrodaw
