#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

namespace kavrodaw::music
{
/** The power (squared magnitude) of every non-negative frequency of a real frame,
    through a complex transform of half the frame's length: about twice as fast as a
    full-length transform of the same frame. Allocates when made, never in compute;
    one object per thread.
*/
class PowerSpectrum
{
public:
    /** Frames of 2^order samples (order 2 or more). */
    explicit PowerSpectrum (int order);

    int getSize() const noexcept { return size; }

    /** power[k] = |X[k]|² for k = 0 … size ÷ 2 (size ÷ 2 + 1 values) of the frame's size samples. */
    void compute (const float* frame, float* power) noexcept;

private:
    int size;
    juce::dsp::FFT half;
    std::vector<juce::dsp::Complex<float>> packed, spectrum;
    std::vector<std::complex<float>> twiddles;
};
} // namespace kavrodaw::music
