#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace kavrodaw::library
{
/** The opening of a sample file, with the limits that keep a lying header harmless.

    Only regular files are opened (a FIFO or device named ".wav" never is). A
    reader is accepted only with at least one channel and a finite sample rate
    above 0; its length is read as 0 when negative and cut to what the file's size
    can hold, so a header that claims 2^40 frames never makes a caller reserve them.
*/
struct SampleFileReading
{
    /** A reader on the file with the basic formats, or null (missing, not a regular
        file, no format takes it, no channel, or a rate that is not a finite value above 0).
    */
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file);

    /** The frames a caller may read: the reader's length, never negative, cut to what
        fileSizeBytes can hold (uncompressed PCM: bytes per frame; compressed: 64 frames per byte).
    */
    static juce::int64 plausibleLength (const juce::AudioFormatReader& reader, juce::int64 fileSizeBytes);

    /** The sample rate used for computing lengths: the reader's rate limited to 1000..768000 Hz. */
    static double clampedRate (const juce::AudioFormatReader& reader);

    /** What readPrefix gives. */
    struct Decoded
    {
        juce::AudioBuffer<float> buffer;   // at most maxChannels channels
        double sampleRate = 0.0;           // the file's rate, limited as clampedRate
        int bitsPerSample = 0;
        bool ok = false;                   // false: missing, unreadable, out of memory or stopped
        bool stopped = false;              // shouldStop said so between two chunks
        bool outOfMemory = false;
    };

    /** Decodes the file's first maxSeconds (at most maxChannels channels) in chunks of 65536
        frames, asking shouldStop (when set) before each chunk. Never throws.
    */
    static Decoded readPrefix (const juce::File& file, double maxSeconds, int maxChannels,
                               const std::function<bool()>& shouldStop = {});

    /** The same from an open reader. */
    static Decoded readPrefix (juce::AudioFormatReader& reader, juce::int64 fileSizeBytes, double maxSeconds,
                               int maxChannels, const std::function<bool()>& shouldStop = {});
};
} // namespace kavrodaw::library
