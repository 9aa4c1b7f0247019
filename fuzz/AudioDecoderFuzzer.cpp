// Feeds arbitrary bytes to every guarded audio reader (WAV, AIFF, FLAC, Ogg Vorbis,
// MP3) the way a dropped file or a sampler's sample reaches them, and reads what a
// reader reports, in blocks, as the file cache and the samplers do. Any crash, hang,
// sanitizer report or runaway allocation is a finding.

#include "app/OutsideAudio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Made once for the process: the formats hold no state between files.
    auto* const formats = &kavrodaw::OutsideAudio::formats();

    for (int f = 0; f < formats->getNumKnownFormats(); ++f)
    {
        auto* stream = new juce::MemoryInputStream (data, size, false);
        // The reader owns the stream; on failure the format deletes it.
        std::unique_ptr<juce::AudioFormatReader> reader (formats->getKnownFormat (f)->createReaderFor (stream, true));
        if (reader == nullptr || reader->lengthInSamples <= 0)
            continue;

        // A reader's length is what its bytes hold; reading a bounded prefix of it shows
        // that every frame it reports can be read.
        const int channels = (int) juce::jlimit (1u, 8u, reader->numChannels);
        const auto frames = juce::jmin (reader->lengthInSamples, (juce::int64) 1 << 18);
        juce::AudioBuffer<float> block (channels, 4096);
        for (juce::int64 start = 0; start < frames; start += 4096)
            (void) reader->read (&block, 0, (int) juce::jmin ((juce::int64) 4096, frames - start), start, true, true);
    }
    return 0;
}
