#include <benchmark/benchmark.h>

#include "backend/LocalSpeechJob.h"
#include "voice/BackendSttClient.h"
#include "voice/VoiceResponsePlayer.h"

#include <cmath>
#include <vector>

using namespace kavrodaw;

namespace
{
/** One block of 512 frames into 8 channels while a spoken clip and the thinking loop play. */
void BM_VoicePlayerBlockClipAndLoop (benchmark::State& state)
{
    voice::VoiceResponsePlayer player;
    player.prepareToPlay (48000.0, 512);
    std::vector<std::int16_t> pcm ((size_t) 24000 * 600);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (std::int16_t) (8000.0 * std::sin (0.01 * (double) i));
    (void) player.loadRawPcm (pcm.data(), pcm.size() * 2, 24000, 1);
    player.play();
    player.startThinkingLoop();

    juce::AudioBuffer<float> buffer (8, 512);
    for (auto _ : state)
    {
        player.processBlock (buffer, 512);
        benchmark::DoNotOptimize (buffer.getReadPointer (7));
        if (! player.isPlaying())
            player.play();
    }
    state.SetLabel ("target < 20 us");
}
BENCHMARK (BM_VoicePlayerBlockClipAndLoop)->Unit (benchmark::kMicrosecond);

/** 30 s of microphone audio at 48 kHz made into the speech-to-text request's body. */
void BM_SttEncodeAndBase64 (benchmark::State& state)
{
    std::vector<float> samples ((size_t) 48000 * 30);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * (float) std::sin (0.02 * (double) i);
    for (auto _ : state)
    {
        auto body = voice::BackendSttClient::buildRequestBody (samples.data(), (int) samples.size(), 48000);
        benchmark::DoNotOptimize (body.getCharPointer().getAddress());
    }
    state.SetLabel ("target < 30 ms");
}
BENCHMARK (BM_SttEncodeAndBase64)->Unit (benchmark::kMillisecond);

/** The local espeak-ng job speaking 200 words, start to corrected WAV. */
void BM_EspeakJob200Words (benchmark::State& state)
{
    if (! juce::File ("/usr/bin/espeak-ng").existsAsFile())
    {
        state.SkipWithError ("espeak-ng is not installed");
        return;
    }
    juce::String text;
    for (int i = 0; i < 14; ++i) // 14 words a sentence
        text << "The drums are muted and the bass is a little louder now, as you asked. ";
    auto* body = new juce::DynamicObject(); // owned by the var
    const juce::var bodyVar (body);
    body->setProperty ("text", text);
    body->setProperty ("voice", "af_heart");
    for (auto _ : state)
    {
        backend::Job job;
        const auto ended = backend::LocalSpeechJob::run (job, bodyVar);
        if (ended != "done")
            state.SkipWithError ("the job failed");
        job.finish();
    }
    state.SetLabel ("target < 1 s");
}
BENCHMARK (BM_EspeakJob200Words)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
