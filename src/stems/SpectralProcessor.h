#pragma once

#include "stems/ModelConfig.h"
#include "stems/RealFft.h"

#include <vector>

namespace kavrodaw::stems
{
/** Short-time Fourier transform and its inverse with a model's STFT parameters.

    Frames of exactly nFft samples, Hann-windowed for analysis and synthesis;
    nFft / 2 + 1 complex bins per frame, frame-major, each as (re, im). One
    instance serves one thread at a time.
*/
class SpectralProcessor final
{
public:
    explicit SpectralProcessor (const StftParams& params);

    int getNFft() const noexcept { return nFft; }
    int getHopLength() const noexcept { return hop; }
    int getNumBins() const noexcept { return bins; }

    int getNumFrames (int length) const;
    long long getSpectralElementCount (int length) const;

    void forward (const float* signal, int length, float* spectrum) const;
    void inverse (const float* spectrum, int numFrames, float* signal, int length) const;

private:
    int nFft, hop, bins;
    std::vector<float> window;
    RealFft fft;
    mutable std::vector<float> frame;
};
} // namespace kavrodaw::stems
