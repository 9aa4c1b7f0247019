#pragma once

#include <atomic>
#include <functional>
#include <vector>

namespace kavrodaw::voice
{
/** An energy-based voice activity detector. It does not recognise words: it
    pre-filters the samples, measures the energy of 512-sample windows, decides
    when speech starts and when it has ended after enough quiet, and collects the
    raw samples of the utterance in between. The wake phrase is tested later, on
    the transcript.

    The level of a window is measured on its changing part (the window's mean is
    taken out), so a constant offset on the input never reads as speech.

    Fed on one thread (the voice thread); its callback runs there. Other threads
    ask for a reset or a clear through requestReset / requestClear, which the
    feeding thread honours before it feeds the next samples.
*/
class WakeWordDetector final
{
public:
    enum class Event
    {
        SpeechStarted = 0,
        SpeechEnded = 1
    };

    static constexpr int windowSize = 512;

    explicit WakeWordDetector (int sampleRate);

    /** Also puts the silence time-out back to 1200 ms. */
    void setSampleRate (int rate);
    void setSilenceTimeoutMs (int milliseconds);
    void setEnergyThreshold (float threshold);

    void feedSamples (const float* samples, int numSamples);

    /** Back to quiet without an event; the tuning and the last level are kept. */
    void reset();

    int getAccumulatedAudio (float* destination, int maxSamples) const;
    int getAccumulatedSampleCount() const { return (int) accumulatedAudio.size(); }
    void clearAccumulatedAudio() { accumulatedAudio.clear(); }

    /** Any thread: done by the feeding thread before its next feedSamples. */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_release); }
    void requestClear() noexcept { clearRequested.store (true, std::memory_order_release); }

    /** Carries out a requested reset or clear now; the feeding thread only. */
    void honourRequests();

    float getLastRms() const noexcept { return lastRms.load (std::memory_order_relaxed); }
    bool isInSpeech() const noexcept { return inSpeech; }
    int getSampleRate() const noexcept { return sampleRate; }
    int getSilenceTimeoutSamples() const noexcept { return silenceTimeoutSamples; }
    float getEnergyThreshold() const noexcept { return energyThreshold; }
    float getHighPassCoefficient() const noexcept { return hpCoeff; }

    std::function<void (Event)> onEvent;

private:
    void evaluateWindow();

    int sampleRate;
    float energyThreshold = 0.005f;
    int silenceTimeoutSamples;
    bool inSpeech = false;
    int silenceSamples = 0;
    std::vector<float> energyWindow = std::vector<float> (windowSize, 0.0f); // pre-filtered samples
    int windowIndex = 0;
    std::vector<float> accumulatedAudio;
    std::atomic<float> lastRms { 0.0f };
    float previousInput = 0.0f;
    float hpCoeff = 0.97f;

    std::atomic<bool> resetRequested { false };
    std::atomic<bool> clearRequested { false };
};
} // namespace kavrodaw::voice
