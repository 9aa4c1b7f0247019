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
