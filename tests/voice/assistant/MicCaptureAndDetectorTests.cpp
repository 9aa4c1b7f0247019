#include "voice/MicCaptureRingBuffer.h"
#include "voice/WakeWordDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace kavrodaw::voice
{
namespace
{
    std::vector<float> sine (int rate, int count, float amplitude, float hz = 440.0f)
    {
        std::vector<float> s ((size_t) count);
        for (int i = 0; i < count; ++i)
            s[(size_t) i] = amplitude * std::sin (2.0f * std::numbers::pi_v<float> * hz * (float) i / (float) rate);
        return s;
    }

    void writeMono (MicCaptureRingBuffer& ring, const std::vector<float>& samples)
    {
        const float* channels[] = { samples.data() };
        ring.write (channels, 1, (int) samples.size());
    }

    std::vector<float> readAll (MicCaptureRingBuffer& ring)
    {
        std::vector<float> out ((size_t) ring.getCapacity());
        out.resize ((size_t) ring.read (out.data(), (int) out.size()));
        return out;
    }

    struct Recorder
    {
        explicit Recorder (WakeWordDetector& d)
        {
            d.onEvent = [this, &d] (WakeWordDetector::Event e)
            {
                events.push_back (e);
                countAtEvent.push_back (d.getAccumulatedSampleCount());
            };
        }
        std::vector<WakeWordDetector::Event> events;
        std::vector<int> countAtEvent;
    };

    using E = WakeWordDetector::Event;
} // namespace

TEST (MicCaptureRingBuffer, HoldsAtLeastSixteenSlotsAndWrapsWhereverBlocksEnd)
{
    EXPECT_EQ (MicCaptureRingBuffer (10).getCapacity(), 16);
    EXPECT_EQ (MicCaptureRingBuffer (-3).getCapacity(), 16);

    for (const int block : { 1, 7, 8192 })
    {
        MicCaptureRingBuffer ring (10000);
        std::vector<float> sent, got;
        for (int round = 0; round < 30; ++round)
        {
            std::vector<float> chunk ((size_t) block);
            for (auto& v : chunk)
                v = (float) (sent.size() + (size_t) (&v - chunk.data())) * 1.0e-4f;
            sent.insert (sent.end(), chunk.begin(), chunk.end());
            writeMono (ring, chunk);
            const auto part = readAll (ring);
            got.insert (got.end(), part.begin(), part.end());
        }
        EXPECT_EQ (got, sent) << "block " << block;
    }
}

TEST (MicCaptureRingBuffer, AveragesChannelsAndTurnsBadSamplesIntoSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> plus { 0.5f, 0.25f, nan, 1.0f }, minus { -0.5f, 0.25f, 0.0f, inf };
    const float* stereo[] = { plus.data(), minus.data() };

    MicCaptureRingBuffer ring (64);
    ring.write (stereo, 2, 4);
    EXPECT_EQ (readAll (ring), (std::vector<float> { 0.0f, 0.25f, 0.0f, 0.0f }));

    writeMono (ring, { 0.5f, -0.75f });
    EXPECT_EQ (readAll (ring), (std::vector<float> { 0.5f, -0.75f }));

    std::vector<std::vector<float>> many (32, std::vector<float> (3, 0.0f));
    std::vector<const float*> pointers;
    for (size_t c = 0; c < many.size(); ++c)
    {
        many[c][1] = (float) c;
        pointers.push_back (many[c].data());
    }
    ring.write (pointers.data(), 32, 3);
    EXPECT_EQ (readAll (ring), (std::vector<float> { 0.0f, 15.5f, 0.0f }));

    ring.write (stereo, 0, 4);
    ring.write (nullptr, 1, 4);
    ring.write (stereo, 1, 0);
    EXPECT_EQ (ring.getNumAvailable(), 0);
    float dummy[4];
    EXPECT_EQ (ring.read (nullptr, 4), 0);
    EXPECT_EQ (ring.read (dummy, 0), 0);
}

TEST (MicCaptureRingBuffer, ResetIsCarriedOutByTheNextWriteAndOverrunsWrapTheCount)
{
    MicCaptureRingBuffer ring (16);
    writeMono (ring, std::vector<float> (5, 0.1f));
    ring.reset();
    float out[16];
    EXPECT_EQ (ring.read (out, 16), 0) << "nothing reads until the writer has reset";
    writeMono (ring, std::vector<float> (3, 0.2f));
    EXPECT_EQ (ring.getNumAvailable(), 0) << "the write that resets stores nothing";
    writeMono (ring, std::vector<float> (3, 0.3f));
    EXPECT_EQ (readAll (ring), std::vector<float> (3, 0.3f));

    writeMono (ring, std::vector<float> (16, 0.4f));
    EXPECT_EQ (ring.getNumAvailable(), 0) << "a full lap reads as empty";
}

TEST (MicCaptureRingBuffer, AnAudioThreadWritingWhileTheVoiceThreadReadsLosesAndReordersNothing)
{
    constexpr int blocks = 4000, block = 256;
    MicCaptureRingBuffer ring (block * blocks + 16); // room for all of it: no overrun by design
    std::thread audio ([&ring]
    {
        std::vector<float> chunk ((size_t) block);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
                chunk[(size_t) i] = (float) (b * block + i);
            const float* channels[] = { chunk.data() };
            ring.write (channels, 1, block);
            if (b % 64 == 0)
                std::this_thread::yield();
        }
    });

    std::vector<float> got, buffer (4096);
    for (int spins = 0; got.size() < (size_t) (blocks * block) && spins < 50'000'000; ++spins)
    {
        const auto n = ring.read (buffer.data(), (int) buffer.size());
        got.insert (got.end(), buffer.begin(), buffer.begin() + n);
        if (n == 0)
            std::this_thread::yield();
    }
    audio.join();

    ASSERT_EQ (got.size(), (size_t) (blocks * block));
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ (got[i], (float) i) << "at " << i;
}

TEST (WakeWordDetector, TuningFollowsTheRateAndClampsBadValues)
{
    WakeWordDetector d (16000);
    EXPECT_EQ (d.getSilenceTimeoutSamples(), 19200);
    EXPECT_FLOAT_EQ (d.getHighPassCoefficient(), 0.97f);
    EXPECT_FLOAT_EQ (d.getEnergyThreshold(), 0.005f);

    d.setSampleRate (16000);
    EXPECT_NEAR (d.getHighPassCoefficient(), 0.9245f, 1.0e-4f);
    d.setSampleRate (48000);
    EXPECT_NEAR (d.getHighPassCoefficient(), 0.9742f, 1.0e-4f);
    d.setSilenceTimeoutMs (2500);
    EXPECT_EQ (d.getSilenceTimeoutSamples(), 120000);
    d.setSampleRate (48000);
    EXPECT_EQ (d.getSilenceTimeoutSamples(), 57600) << "a new rate puts the time-out back to 1200 ms";

    d.setSilenceTimeoutMs (5);
    EXPECT_EQ (d.getSilenceTimeoutSamples(), 4800);
    d.setEnergyThreshold (0.0f);
    EXPECT_FLOAT_EQ (d.getEnergyThreshold(), 0.001f);
    d.setSampleRate (0);
    EXPECT_EQ (d.getSampleRate(), 1);
}

TEST (WakeWordDetector, CutsAnUtteranceAfter235QuietWindowsAt48kHz)
{
    WakeWordDetector d (16000);
    d.setSampleRate (48000);
    d.setSilenceTimeoutMs (2500);
    d.setEnergyThreshold (0.025f);
    Recorder r (d);

    d.feedSamples (std::vector<float> (4096, 0.0f).data(), 4096); // quiet: nothing
    EXPECT_TRUE (r.events.empty());

    const auto voice = sine (48000, 512 * 40, 0.3f);
    d.feedSamples (voice.data(), (int) voice.size());
    ASSERT_EQ (r.events, (std::vector<E> { E::SpeechStarted }));
    EXPECT_GT (d.getLastRms(), 0.025f);

    const std::vector<float> quiet (512, 0.0f);
    int windows = 0;
    while (r.events.size() < 2 && windows < 400)
    {
        d.feedSamples (quiet.data(), 512);
        ++windows;
    }
    ASSERT_EQ (r.events, (std::vector<E> { E::SpeechStarted, E::SpeechEnded }));
    EXPECT_EQ (windows, 235);
    EXPECT_EQ (d.getSilenceTimeoutSamples(), 120000);
    // The utterance starts with the sample that completes the first loud window
    // and ends just before the one that completes the last quiet window.
    EXPECT_EQ (d.getAccumulatedSampleCount(), 512 * 40 - 511 + 235 * 512 - 1);

    std::vector<float> copy ((size_t) d.getAccumulatedSampleCount());
    EXPECT_EQ (d.getAccumulatedAudio (nullptr, 1 << 30), d.getAccumulatedSampleCount());
    EXPECT_EQ (d.getAccumulatedAudio (copy.data(), 100), 100);
    EXPECT_FLOAT_EQ (copy[0], voice[511]) << "raw samples, not pre-filtered ones";
}

TEST (WakeWordDetector, SignalsThatAreNotSpeechStayQuiet)
{
    struct Case
    {
        const char* what;
        std::vector<float> signal;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withNan = sine (48000, 48000, 0.005f);
    for (size_t i = 0; i < withNan.size(); i += 3)
        withNan[i] = i % 2 == 0 ? nan : std::numeric_limits<float>::infinity();

    const Case cases[] = {
        { "silence", std::vector<float> (48000, 0.0f) },
        { "full-scale DC", std::vector<float> (48000, 1.0f) },
        { "negative DC", std::vector<float> (48000, -0.8f) },
        { "quiet hum with NaN and Inf", withNan },
        { "low hum", sine (48000, 48000, 0.01f, 50.0f) },
    };

    for (const auto& c : cases)
    {
        WakeWordDetector d (48000);
        d.setSampleRate (48000);
        d.setEnergyThreshold (0.025f);
        Recorder r (d);
        d.feedSamples (c.signal.data(), (int) c.signal.size());
        EXPECT_TRUE (r.events.empty()) << c.what;
        EXPECT_TRUE (std::isfinite (d.getLastRms())) << c.what;
    }
}

TEST (WakeWordDetector, OneLoudWindowStartsAnUtteranceAndLongSpeechKeepsItsFirst30Seconds)
{
    WakeWordDetector d (1000);
    d.setSampleRate (1000);
    d.setSilenceTimeoutMs (1000);
    Recorder r (d);

    auto click = sine (1000, 512, 0.5f, 100.0f);
    d.feedSamples (click.data(), 512);
    d.feedSamples (std::vector<float> (4096, 0.0f).data(), 4096);
    EXPECT_EQ (r.events, (std::vector<E> { E::SpeechStarted, E::SpeechEnded }));

    r.events.clear();
    const auto longSpeech = sine (1000, 40000, 0.5f, 100.0f);
    d.feedSamples (longSpeech.data(), (int) longSpeech.size());
    EXPECT_EQ (d.getAccumulatedSampleCount(), 30000);
    EXPECT_TRUE (d.isInSpeech());

    d.requestClear();
    d.feedSamples (nullptr, 0);
    EXPECT_EQ (d.getAccumulatedSampleCount(), 0) << "a clear asked for elsewhere is done before the next feed";
    EXPECT_TRUE (d.isInSpeech());

    d.requestReset();
    d.feedSamples (std::vector<float> (10, 0.0f).data(), 10);
    EXPECT_FALSE (d.isInSpeech());
    EXPECT_EQ (r.events, (std::vector<E> { E::SpeechStarted })) << "a reset ends speech without an event";
}
} // namespace kavrodaw::voice
