#pragma once

#include "support/ScriptedHttpServer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <mutex>

namespace kavrodaw::test
{
/** A short 16-bit WAV file's bytes: a quiet sine at the given rate and channel count. */
inline juce::MemoryBlock makeWavBytes (double seconds, double sampleRate = 44100.0, int channels = 1)
{
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (bytes, false); // owned by the writer
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, (unsigned int) channels, 16, {}, 0));
        const auto frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (channels, juce::jmax (1, frames));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    return bytes;
}

/** Half a second of a quiet sine as a file's bytes in the format of the extension:
    "wav", "flac" or "ogg" written here, "mp3" read from the audio fixtures (where the
    test program names them in KAVRO_AUDIO_FIXTURES). */
inline juce::MemoryBlock makeAudioBytes (const juce::String& extension)
{
    if (extension == "wav")
        return makeWavBytes (0.5);
#ifdef KAVRO_AUDIO_FIXTURES
    if (extension == "mp3")
    {
        juce::MemoryBlock bytes;
        juce::File (KAVRO_AUDIO_FIXTURES).getChildFile ("tone_half_second.mp3").loadFileAsData (bytes);
        return bytes;
    }
#endif
    std::unique_ptr<juce::AudioFormat> format;
    if (extension == "flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false); // owned by the writer
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream, 44100.0, 1, 16, {}, extension == "ogg" ? 5 : 0));
        juce::AudioBuffer<float> buffer (1, 22050);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return bytes;
}

inline juce::String makeWavBase64 (double seconds, double sampleRate = 44100.0, int channels = 1)
{
    const auto bytes = makeWavBytes (seconds, sampleRate, channels);
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}
/** Replies a test changes between requests: each method and path answers with the
    response set last (a route would queue them instead). Answers every request of the
    server that no route takes; unknown ones get 404.
*/
class ReplyTable final
{
public:
    explicit ReplyTable (ScriptedHttpServer& server)
    {
        server.setFallback ([state = state] (const RecordedRequest& request)
        {
            std::lock_guard<std::mutex> guard (state->lock);
            const auto found = state->replies.find (request.method + " " + request.path);
            return found != state->replies.end() ? found->second : ScriptedResponse::text (404, "no such path");
        });
    }

    void set (const juce::String& method, const juce::String& path, ScriptedResponse response)
    {
        std::lock_guard<std::mutex> guard (state->lock);
        state->replies[method + " " + path] = std::move (response);
    }

private:
    struct State
    {
        std::mutex lock;
        std::map<juce::String, ScriptedResponse> replies;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace kavrodaw::test
