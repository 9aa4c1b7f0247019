#include "cloud/AudioUpload.h"

#include "app/OutsideAudio.h"

#include <memory>

namespace kavrodaw::cloud
{
namespace detail
{
juce::String flacEncodeFromReader (juce::AudioFormatReader& reader)
{
    if (reader.sampleRate <= 0.0 || reader.numChannels <= 0 || reader.lengthInSamples <= 0)
        return {};

    juce::FlacAudioFormat flac;
    juce::MemoryBlock encoded;
    {
        // The writer owns the stream; both go before the bytes are read, so the
        // encoder has written its last frame and the completed stream header.
        auto* stream = new juce::MemoryOutputStream (encoded, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (stream, reader.sampleRate, reader.numChannels, 16, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        if (! writer->writeFromAudioReader (reader, 0, reader.lengthInSamples))
            return {};
    }

    if (encoded.isEmpty())
        return {};
    return juce::Base64::toBase64 (encoded.getData(), encoded.getSize());
}
} // namespace detail

juce::String encodeAudioFileAsFlacBase64 (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::String error;
    const auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr || reader->sampleRate <= 0.0
        || (double) reader->lengthInSamples > maxUploadSeconds * reader->sampleRate)
        return {};

    return detail::flacEncodeFromReader (*reader);
}
} // namespace kavrodaw::cloud
