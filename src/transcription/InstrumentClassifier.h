#pragma once

#include "transcription/TranscriptionTypes.h"

namespace kavrodaw::transcription
{
struct ClassificationResult
{
    InstrumentType type = InstrumentType::Unknown;
    float confidence = 0.0f;
    float monophonicScore = 0.0f;
    float polyphonicScore = 0.0f;
    float percussiveScore = 0.0f;
};

/** Monophonic, polyphonic or percussive, from a weighted score over four
    averaged features of the first seconds of the audio.
*/
class InstrumentClassifier final
{
public:
    static ClassificationResult classify (const juce::AudioBuffer<float>& buffer, double sampleRate, float maxSeconds);

    static float computeSpectralFlatness (const float* magnitudes, int numBins);
    static float computeHNR (const float* magnitudes, int numBins);
    static int estimatePolyphony (const float* magnitudes, int numBins, double binHz);
    static float computeOnsetDensity (const juce::AudioBuffer<float>& buffer, double sampleRate, float maxSeconds);

    /** The decision from three raw scores (clamped and normalised here); ties go to percussive, then monophonic. */
    static ClassificationResult decide (float monophonic, float polyphonic, float percussive);

private:
    InstrumentClassifier() = delete;
};
} // namespace kavrodaw::transcription
