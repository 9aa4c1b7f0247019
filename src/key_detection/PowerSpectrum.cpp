#include "key_detection/PowerSpectrum.h"

#include <cmath>

namespace kavrodaw::music
{
PowerSpectrum::PowerSpectrum (int order)
    : size (1 << order), half (order - 1), packed ((size_t) size / 2), spectrum ((size_t) size / 2), twiddles ((size_t) size / 2 + 1)
{
    for (int k = 0; k <= size / 2; ++k)
    {
        const double angle = -juce::MathConstants<double>::twoPi * k / size;
        twiddles[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
}

void PowerSpectrum::compute (const float* frame, float* power) noexcept
{
    // Even samples as the real parts, odd ones as the imaginary parts of one half-length
    // transform; the even and odd spectra are then taken apart and joined by the twiddles.
    const int m = size / 2;
    for (int n = 0; n < m; ++n)
        packed[(size_t) n] = { frame[2 * n], frame[2 * n + 1] };
    half.perform (packed.data(), spectrum.data(), false);

    for (int k = 0; k <= m; ++k)
    {
        const auto zk = spectrum[(size_t) (k % m)];
        const auto zmk = std::conj (spectrum[(size_t) ((m - k) % m)]);
        const auto even = (zk + zmk) * 0.5f;
        const auto odd = (zk - zmk) * std::complex<float> (0.0f, -0.5f);
        power[k] = std::norm (even + twiddles[(size_t) k] * odd);
    }
}
} // namespace kavrodaw::music
