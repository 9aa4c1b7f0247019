#include "library/catalogue/SampleFileReading.h"

#include "app/OutsideAudio.h"

#include <cmath>
#include <new>

namespace kavrodaw::library
{
std::unique_ptr<juce::AudioFormatReader> SampleFileReading::open (const juce::File& file)
{
    juce::String error;
    auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr || reader->numChannels < 1)
        return nullptr;
    if (! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0)
        return nullptr;
    return reader;
}

double SampleFileReading::clampedRate (const juce::AudioFormatReader& reader)
{
    return juce::jlimit (1000.0, 768000.0, reader.sampleRate);
}

juce::int64 SampleFileReading::plausibleLength (const juce::AudioFormatReader& reader, juce::int64 fileSizeBytes)
{
    const auto length = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
    const auto size = juce::jmax ((juce::int64) 0, fileSizeBytes);
    const auto format = reader.getFormatName();
    const bool pcm = format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
    const juce::int64 bytesPerFrame = juce::jmax (1, (int) reader.numChannels * juce::jmax (8, (int) reader.bitsPerSample) / 8);
    const juce::int64 cap = pcm ? size / bytesPerFrame : size * 64;
    return juce::jmin (length, cap);
}

SampleFileReading::Decoded SampleFileReading::readPrefix (const juce::File& file, double maxSeconds, int maxChannels,
                                                          const std::function<bool()>& shouldStop)
{
    auto reader = open (file);
    if (reader == nullptr)
        return {};
    return readPrefix (*reader, file.getSize(), maxSeconds, maxChannels, shouldStop);
}

SampleFileReading::Decoded SampleFileReading::readPrefix (juce::AudioFormatReader& reader, juce::int64 fileSizeBytes,
                                                          double maxSeconds, int maxChannels,
                                                          const std::function<bool()>& shouldStop)
{
    Decoded result;
    result.sampleRate = clampedRate (reader);
    result.bitsPerSample = (int) reader.bitsPerSample;

    const int channels = juce::jlimit (1, juce::jmax (1, maxChannels), (int) reader.numChannels);
    const auto wanted = (juce::int64) (result.sampleRate * juce::jmax (0.0, maxSeconds));
    const auto length = juce::jmin (plausibleLength (reader, fileSizeBytes), wanted, (juce::int64) std::numeric_limits<int>::max());

    try
    {
        result.buffer.setSize (channels, (int) length);
        result.buffer.clear();
        constexpr int chunk = 65536;
        for (juce::int64 start = 0; start < length; start += chunk)
        {
            if (shouldStop && shouldStop())
            {
                result.stopped = true;
                return result;
            }
            const int count = (int) juce::jmin ((juce::int64) chunk, length - start);
            // Only the channels kept are read: the reader fills those destinations alone.
            reader.read (&result.buffer, (int) start, count, start, true, channels > 1);
        }
    }
    catch (const std::bad_alloc&)
    {
        result.buffer.setSize (0, 0);
        result.outOfMemory = true;
        return result;
    }

    result.ok = true;
    return result;
}
} // namespace kavrodaw::library
