#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kavrodaw
{
/** The one way in for audio files that Kavro did not just write itself: clips,
    dropped files, sampler samples and wavetables.

    registerFormats fills a format manager with WAV, AIFF, FLAC, Ogg Vorbis and
    MP3 readers that look at a file before juce's readers do:
    - a WAV file's XML metadata chunks ("axml", "iXML") reach juce's XML parser
      only when they pass OutsideText::checkXml; any metadata chunk that fails,
      is larger than maxMetadataChunkBytes or runs past the end of the file is
      hidden from juce (read as a "JUNK" chunk) and its facts are dropped;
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
    So every reader made through such a manager reports a length it can fill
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

    /** Registers the guarded readers (and juce's writers, through the same formats). */
    static void registerFormats (juce::AudioFormatManager& formats);

    /** Opens a regular file through the manager's formats; null with a reason when
        the file is not a regular file or no format reads it. */
    [[nodiscard]] static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats,
                                                                              const juce::File& file,
                                                                              juce::String& error);

private:
    OutsideAudio() = delete;
};
} // namespace kavrodaw
