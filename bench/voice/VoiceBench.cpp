#include <benchmark/benchmark.h>

#include "backend/LocalSpeechJob.h"
#include "support/AllocationCounter.h"
#include "voice/BackendSttClient.h"
#include "voice/MicCaptureRingBuffer.h"
#include "voice/VoiceResponsePlayer.h"
#include "voice/WakeWordDetector.h"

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

/** Ten minutes of microphone input at 48 kHz (2 s of tone, 3 s of quiet, over
    and over) through the ring in device blocks of 512 and on into the detector,
    as the audio and voice threads pass it. Reports the time per sample and the
    allocations of the ring's writes (the audio thread's share) and of the whole. */
void BM_VoiceMicRingAndDetectorTenMinutes (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512, totalSamples = rate * 600;
    std::vector<float> input ((size_t) rate * 5);
    for (size_t i = 0; i < (size_t) rate * 2; ++i)
        input[i] = 0.3f * (float) std::sin (0.0576 * (double) i);

    std::vector<float> readBuffer (4096);
    std::uint64_t ringAllocations = 0, allAllocations = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        voice::MicCaptureRingBuffer ring (1440000);
        voice::WakeWordDetector detector (16000);
        detector.setSampleRate (rate);
        detector.setSilenceTimeoutMs (2500);
        detector.setEnergyThreshold (0.025f);
        int utterances = 0;
        detector.onEvent = [&utterances] (voice::WakeWordDetector::Event e) { utterances += e == voice::WakeWordDetector::Event::SpeechEnded ? 1 : 0; };
        state.ResumeTiming();

        std::uint64_t ringCount = 0;
        const auto allBefore = test::AllocationCounter::getThreadCount();
        for (int done = 0; done < totalSamples; done += block)
        {
            const float* channels[] = { input.data() + (size_t) (done % (int) input.size()) };
            const auto before = test::AllocationCounter::getThreadCount();
            ring.write (channels, 1, block);
            ringCount += test::AllocationCounter::getThreadCount() - before;

            const auto n = ring.read (readBuffer.data(), (int) readBuffer.size());
            detector.feedSamples (readBuffer.data(), n);
        }
        allAllocations = test::AllocationCounter::getThreadCount() - allBefore;
        ringAllocations = ringCount;
        benchmark::DoNotOptimize (utterances);
    }

    state.counters["s_per_sample"] = benchmark::Counter ((double) totalSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["ring_allocations"] = (double) ringAllocations;
    state.counters["allocations"] = (double) allAllocations;
    state.SetLabel ("target < 20 ns per sample, no allocation");
}
BENCHMARK (BM_VoiceMicRingAndDetectorTenMinutes)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
