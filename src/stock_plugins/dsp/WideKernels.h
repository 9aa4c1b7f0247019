#pragma once

namespace kavrodaw::stock::dsp::wide
{
/** 256-bit versions of the dynamics processors' per-chunk kernels, for processors with
    AVX2. Each does the same operations in the same order as its 128-bit form in
    StockDsp.h, eight values at a time, so the results are the same bit for bit.
    Callers check available() first.
*/

/** True when the processor runs these kernels (checked once). */
bool available() noexcept;

/** dsp::powersToDecibels over dsp::chunkSize values. */
void powersToDecibels (const float* power, float* db) noexcept;

/** dsp::decibelsToGains over dsp::chunkSize values. */
void decibelsToGains (const float* db, float* gain) noexcept;

/** The peak detector's powers: max (|left|, |right|)² for n samples, zeros up to dsp::chunkSize. */
void peakPowers (const float* left, const float* right, int n, float* power) noexcept;

/** samples[i] × gains[i] for n samples, in place. */
void multiply (float* samples, const float* gains, int n) noexcept;

/** dsp::containsNonFinite, 32 samples a step. */
bool containsNonFinite (const float* samples, int n) noexcept;
} // namespace kavrodaw::stock::dsp::wide
