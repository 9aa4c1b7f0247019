#include "stock_plugins/StockSamples.h"

#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "app/OutsideText.h"

namespace kavrodaw::stock
{
namespace
{
detail::DecodeResult padFail (const juce::String& line)
{
    return { nullptr, line };
}
} // namespace

detail::DecodeResult detail::loadFileIntoBuffers (const juce::File& file)
{
    auto result = decodeSampleFile (file);

    if (result.sample == nullptr)
        Logger::error ("KavroSampler::loadFileIntoBuffers -- " + result.error);
    else
        Logger::info ("KavroSampler::loadFileIntoBuffers -- loaded " + juce::String (result.sample->numFrames) + " frames from "
                      + file.getFileName());

    return result;
}

detail::DecodeResult detail::decodeSampleFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! OutsideText::isRegularFile (file))
        return padFail ("file not readable: " + file.getFullPathName());

    // The guarded readers report only the frames the file really holds.
    juce::String error;
    auto reader = OutsideAudio::open (file, error);

    if (reader == nullptr)
        return padFail ("no reader for: " + file.getFullPathName());

    const auto rate = reader->sampleRate;

    // A header rate that is not a number or outside every real rate is a damaged or crafted file.
    if (! std::isfinite (rate) || rate < 1000.0 || rate > 768000.0)
        return padFail ("no reader for: " + file.getFullPathName());

    if (reader->lengthInSamples < 1)
        return padFail ("empty file: " + file.getFullPathName());

    auto frames = juce::jmin ((juce::int64) reader->lengthInSamples, (juce::int64) (60.0 * rate));
    const auto fileSize = file.getSize();
    const auto formatName = reader->getFormatName();

    // Whatever readers the caller passed: an uncompressed file never holds more frames than its bytes carry.
    if ((formatName.startsWithIgnoreCase ("WAV") || formatName.startsWithIgnoreCase ("AIFF")) && reader->bitsPerSample > 0)
    {
        const auto bytesPerFrame = (juce::int64) juce::jmax (1u, reader->numChannels) * (juce::int64) ((reader->bitsPerSample + 7) / 8);
        frames = juce::jmin (frames, fileSize / juce::jmax ((juce::int64) 1, bytesPerFrame));
    }

    if (frames < 1)
        return padFail ("empty file: " + file.getFullPathName());

    auto data = std::make_shared<SamplerSampleData>();

    try
    {
        data->left.assign ((size_t) frames, 0.0f);
        data->right.assign ((size_t) frames, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return padFail ("out of memory for: " + file.getFullPathName());
    }

    const auto channels = (int) juce::jlimit (1u, 2u, reader->numChannels);
    float* destinations[2] = { data->left.data(), data->right.data() };

    if (! reader->read (destinations, channels, 0, (int) frames))
        return padFail ("read failed: " + file.getFullPathName());

    // A decoded NaN or infinity would poison every voice and effect after it.
    for (auto* channel : { &data->left, &data->right })
        for (auto& v : *channel)
            if (! std::isfinite (v))
                v = 0.0f;

    if (channels == 1)
        data->right = data->left;

    data->numFrames = (int) frames;
    data->path = file.getFullPathName();
    data->sampleRate = rate;
    data->numChannels = channels;
    data->fileSizeBytes = fileSize;

    return { std::move (data), {} };
}

float readCubicLoopXFade (const float* samples, int numSamples, double position, int loopStart, int loopEnd, int xfadeFrames) noexcept
{
    return detail::padCubicLoopXFade (samples, numSamples, position, loopStart, loopEnd, xfadeFrames);
}
} // namespace kavrodaw::stock
