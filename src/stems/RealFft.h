#pragma once

#include <memory>
#include <vector>

namespace kavrodaw::stems
{
/** A real-input FFT of exactly n points (n even, at least 2).

    Powers of two use juce's FFT. Other sizes use a mixed-radix transform
    (radix 4, 2, 3, 5 and a generic one for other primes) of n / 2 complex points,
    with the usual split of a real signal into even and odd samples, so that a
    6144-point frame (3 x 2^11) is transformed exactly, not padded to 8192.

    forward: n reals in, n / 2 + 1 complex values out (interleaved re, im),
    unnormalised. inverse: n / 2 + 1 complex values in, n reals out, scaled by
    1 / n once, so that inverse (forward (x)) == x. One instance serves one
    thread at a time (it keeps scratch space).
*/
class RealFft final
{
public:
    explicit RealFft (int size);
    ~RealFft();

    int getSize() const noexcept { return n; }
    void forward (const float* input, float* spectrum) const;
    void inverse (const float* spectrum, float* output) const;

    /** Whether n's prime factors are all 2, 3 or 5 (sizes this transform does fast). */
    static bool isFastSize (int size);

private:
    struct Impl;
    const int n;
    std::unique_ptr<Impl> impl;
};
} // namespace kavrodaw::stems
