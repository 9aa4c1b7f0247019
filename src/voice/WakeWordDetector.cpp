#include "voice/WakeWordDetector.h"

#include "app/Logger.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::voice
{
namespace
{
    constexpr int maxUtteranceSeconds = 30;
    constexpr int reservedUtteranceSeconds = 10;
} // namespace

WakeWordDetector::WakeWordDetector (int rate)
    : sampleRate (rate),
      silenceTimeoutSamples (rate * 1200 / 1000)
{
    accumulatedAudio.reserve ((size_t) std::max (rate, 1) * reservedUtteranceSeconds);
}

void WakeWordDetector::setSampleRate (int rate)
{
    sampleRate = std::max (rate, 1);
    silenceTimeoutSamples = sampleRate * 1200 / 1000;
    hpCoeff = std::exp (-1256.6371f / (float) sampleRate);
    Logger::info ("WakeWordDetector: sampleRate=" + juce::String (rate) + " silenceTimeout=" + juce::String (silenceTimeoutSamples)
                  + " hpCoeff=" + juce::String (hpCoeff, 4));
}

void WakeWordDetector::setSilenceTimeoutMs (int milliseconds)
{
    silenceTimeoutSamples = (int) ((long long) std::max (milliseconds, 100) * sampleRate / 1000);
}

void WakeWordDetector::setEnergyThreshold (float threshold)
{
    energyThreshold = std::max (threshold, 0.001f);
    Logger::info ("WakeWordDetector: energyThreshold=" + juce::String (energyThreshold, 5));
}

void WakeWordDetector::honourRequests()
{
    if (resetRequested.exchange (false, std::memory_order_acq_rel))
    {
        clearRequested.store (false, std::memory_order_relaxed);
        reset();
    }

    if (clearRequested.exchange (false, std::memory_order_acq_rel))
        clearAccumulatedAudio();
}

void WakeWordDetector::feedSamples (const float* samples, int numSamples)
{
    honourRequests();

    if (samples == nullptr || numSamples < 1)
        return;

    const auto maxUtterance = (size_t) sampleRate * maxUtteranceSeconds;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        const auto y = x - (1.0f - hpCoeff) * previousInput;
        previousInput = x;

        energyWindow[(size_t) windowIndex] = y;
        windowIndex = (windowIndex + 1) % windowSize;

        if (windowIndex == 0)
            evaluateWindow();

        if (inSpeech && accumulatedAudio.size() < maxUtterance)
            accumulatedAudio.push_back (x);
    }
}

void WakeWordDetector::evaluateWindow()
{
    double sum = 0.0, sumOfSquares = 0.0;

    for (auto y : energyWindow)
    {
        sum += y;
        sumOfSquares += (double) y * y;
    }

    const auto mean = sum / windowSize;
    const auto rms = (float) std::sqrt (std::max (0.0, sumOfSquares / windowSize - mean * mean));
    lastRms.store (rms, std::memory_order_relaxed);

    if (rms > energyThreshold)
    {
        silenceSamples = 0;

        if (inSpeech)
            return;

        inSpeech = true;
        accumulatedAudio.clear();
        Logger::info (">>> VAD: SPEECH STARTED (rms=" + juce::String (rms, 5) + " > thresh=" + juce::String (energyThreshold, 5) + ")");

        if (onEvent)
            onEvent (Event::SpeechStarted);

        return;
    }

    if (! inSpeech)
        return;

    silenceSamples += windowSize;

    if (silenceSamples >= silenceTimeoutSamples)
    {
        inSpeech = false;
        Logger::info (">>> VAD: SPEECH ENDED (silence " + juce::String (silenceSamples) + "/" + juce::String (silenceTimeoutSamples) + " samples, "
                      + juce::String ((int) accumulatedAudio.size()) + " samples accumulated)");

        if (onEvent)
            onEvent (Event::SpeechEnded);
    }
}

void WakeWordDetector::reset()
{
    inSpeech = false;
    silenceSamples = 0;
    windowIndex = 0;
    previousInput = 0.0f;
    std::fill (energyWindow.begin(), energyWindow.end(), 0.0f);
    accumulatedAudio.clear();
}

int WakeWordDetector::getAccumulatedAudio (float* destination, int maxSamples) const
{
    const auto n = std::min ((int) accumulatedAudio.size(), maxSamples);

    if (destination != nullptr && n > 0)
        std::copy_n (accumulatedAudio.begin(), n, destination);

    return std::max (n, 0);
}
} // namespace kavrodaw::voice
