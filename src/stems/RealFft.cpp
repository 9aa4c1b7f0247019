#include "stems/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace kavrodaw::stems
{
namespace
{
    struct Cpx
    {
        float r, i;
    };

    inline Cpx cmul (Cpx a, Cpx b) noexcept { return { a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r }; }
    inline Cpx cadd (Cpx a, Cpx b) noexcept { return { a.r + b.r, a.i + b.i }; }
    inline Cpx csub (Cpx a, Cpx b) noexcept { return { a.r - b.r, a.i - b.i }; }

    /** A complex mixed-radix transform of m points in one direction (unnormalised). */
    class ComplexFft
    {
    public:
        ComplexFft (int size, bool inv) : m (size), inverse (inv)
        {
            twiddles.resize ((size_t) m);
            for (int k = 0; k < m; ++k)
            {
                const double phase = (inverse ? 2.0 : -2.0) * juce::MathConstants<double>::pi * k / m;
                twiddles[(size_t) k] = { (float) std::cos (phase), (float) std::sin (phase) };
            }
            int rest = m, p = 4;
            const int root = (int) std::floor (std::sqrt ((double) m));
            do
            {
                while (rest % p != 0)
                {
                    p = p == 4 ? 2 : (p == 2 ? 3 : p + 2);
                    if (p > root)
                        p = rest;
                }
                rest /= p;
                factors.push_back (p);
                factors.push_back (rest);
            } while (rest > 1);
            int largest = 1;
            for (size_t f = 0; f < factors.size(); f += 2)
                largest = std::max (largest, factors[f]);
            scratch.resize ((size_t) largest);
        }

        void run (const Cpx* in, Cpx* out) const { work (out, in, 1, factors.data()); }

    private:
        void work (Cpx* out, const Cpx* f, size_t fstride, const int* fac) const
        {
            const int p = fac[0], sub = fac[1];
            Cpx* const begin = out;
            Cpx* const end = out + p * sub;
            if (sub == 1)
            {
                for (; out != end; ++out, f += fstride)
                    *out = *f;
            }
            else
            {
                for (; out != end; out += sub, f += fstride)
                    work (out, f, fstride * (size_t) p, fac + 2);
            }
            switch (p)
            {
                case 2: bfly2 (begin, fstride, sub); break;
                case 3: bfly3 (begin, fstride, sub); break;
                case 4: bfly4 (begin, fstride, sub); break;
                default: bflyGeneric (begin, fstride, sub, p); break;
            }
        }

        void bfly2 (Cpx* out, size_t fstride, int sub) const
        {
            Cpx* out2 = out + sub;
            const Cpx* tw = twiddles.data();
            for (int k = 0; k < sub; ++k, ++out, ++out2, tw += fstride)
            {
                const Cpx t = cmul (*out2, *tw);
                *out2 = csub (*out, t);
                *out = cadd (*out, t);
            }
        }

        void bfly3 (Cpx* out, size_t fstride, int sub) const
        {
            const size_t m2 = 2 * (size_t) sub;
            const Cpx* tw1 = twiddles.data();
            const Cpx* tw2 = twiddles.data();
            const float epi3 = twiddles[fstride * (size_t) sub].i;
            for (int k = 0; k < sub; ++k, ++out, tw1 += fstride, tw2 += 2 * fstride)
            {
                const Cpx s1 = cmul (out[sub], *tw1);
                const Cpx s2 = cmul (out[m2], *tw2);
                const Cpx s3 = cadd (s1, s2);
                Cpx s0 = csub (s1, s2);
                out[sub] = { out[0].r - 0.5f * s3.r, out[0].i - 0.5f * s3.i };
                s0 = { s0.r * epi3, s0.i * epi3 };
                out[0] = cadd (out[0], s3);
                out[m2] = { out[sub].r + s0.i, out[sub].i - s0.r };
                out[sub] = { out[sub].r - s0.i, out[sub].i + s0.r };
            }
        }

        void bfly4 (Cpx* out, size_t fstride, int sub) const
        {
            const size_t m2 = 2 * (size_t) sub, m3 = 3 * (size_t) sub;
            const Cpx* tw1 = twiddles.data();
            const Cpx* tw2 = twiddles.data();
            const Cpx* tw3 = twiddles.data();
            for (int k = 0; k < sub; ++k, ++out, tw1 += fstride, tw2 += 2 * fstride, tw3 += 3 * fstride)
            {
                const Cpx s0 = cmul (out[sub], *tw1);
                const Cpx s1 = cmul (out[m2], *tw2);
                const Cpx s2 = cmul (out[m3], *tw3);
                const Cpx s5 = csub (out[0], s1);
                Cpx o0 = cadd (out[0], s1);
                const Cpx s3 = cadd (s0, s2);
                const Cpx s4 = csub (s0, s2);
                out[m2] = csub (o0, s3);
                out[0] = cadd (o0, s3);
                if (inverse)
                {
                    out[sub] = { s5.r - s4.i, s5.i + s4.r };
                    out[m3] = { s5.r + s4.i, s5.i - s4.r };
                }
                else
                {
                    out[sub] = { s5.r + s4.i, s5.i - s4.r };
                    out[m3] = { s5.r - s4.i, s5.i + s4.r };
                }
            }
        }

        void bflyGeneric (Cpx* out, size_t fstride, int sub, int p) const
        {
            Cpx* s = scratch.data();
            for (int u = 0; u < sub; ++u)
            {
                for (int q = 0, k = u; q < p; ++q, k += sub)
                    s[q] = out[k];
                for (int q1 = 0, k = u; q1 < p; ++q1, k += sub)
                {
                    size_t twidx = 0;
                    Cpx acc = s[0];
                    for (int q = 1; q < p; ++q)
                    {
                        twidx += fstride * (size_t) k;
                        twidx %= (size_t) m;
                        acc = cadd (acc, cmul (s[q], twiddles[twidx]));
                    }
                    out[k] = acc;
                }
            }
        }

        const int m;
        const bool inverse;
        std::vector<Cpx> twiddles;
        std::vector<int> factors;
        mutable std::vector<Cpx> scratch;
    };

    int powerOfTwoOrder (int size)
    {
        int order = 0;
        while ((1 << order) < size)
            ++order;
        return (1 << order) == size ? order : -1;
    }
} // namespace

struct RealFft::Impl
{
    // Powers of two.
    std::unique_ptr<juce::dsp::FFT> juceFft;
    mutable std::vector<float> work;

    // Other even sizes: n / 2 complex points plus the split twiddles e^(-2 pi i k / n).
    std::unique_ptr<ComplexFft> forwardFft, inverseFft;
    std::vector<Cpx> split;
    mutable std::vector<Cpx> packed, transformed;
};

RealFft::RealFft (int size) : n (std::max (2, size + (size & 1))), impl (std::make_unique<Impl>())
{
    if (const int order = powerOfTwoOrder (n); order >= 0)
    {
        impl->juceFft = std::make_unique<juce::dsp::FFT> (order);
        impl->work.assign ((size_t) (2 * n), 0.0f);
        return;
    }
    const int half = n / 2;
    impl->forwardFft = std::make_unique<ComplexFft> (half, false);
    impl->inverseFft = std::make_unique<ComplexFft> (half, true);
    impl->split.resize ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
    {
        const double phase = -2.0 * juce::MathConstants<double>::pi * k / n;
        impl->split[(size_t) k] = { (float) std::cos (phase), (float) std::sin (phase) };
    }
    impl->packed.resize ((size_t) half);
    impl->transformed.resize ((size_t) half);
}

RealFft::~RealFft() = default;

bool RealFft::isFastSize (int size)
{
    if (size < 2)
        return false;
    for (int p : { 2, 3, 5 })
        while (size % p == 0)
            size /= p;
    return size == 1;
}

void RealFft::forward (const float* input, float* spectrum) const
{
    if (impl->juceFft != nullptr)
    {
        auto& w = impl->work;
        std::copy (input, input + n, w.begin());
        std::fill (w.begin() + n, w.end(), 0.0f);
        impl->juceFft->performRealOnlyForwardTransform (w.data(), true);
        std::copy (w.begin(), w.begin() + (n + 2), spectrum);
        return;
    }

    const int half = n / 2;
    auto* z = impl->packed.data();
    for (int k = 0; k < half; ++k)
        z[k] = { input[2 * k], input[2 * k + 1] };
    impl->forwardFft->run (z, impl->transformed.data());
    const auto* Z = impl->transformed.data();
    for (int k = 0; k <= half; ++k)
    {
        const Cpx a = Z[k % half];
        const Cpx b = { Z[(half - k) % half].r, -Z[(half - k) % half].i }; // conj (Z[half - k])
        const Cpx even = { 0.5f * (a.r + b.r), 0.5f * (a.i + b.i) };
        const Cpx d = { 0.5f * (a.r - b.r), 0.5f * (a.i - b.i) };
        const Cpx odd = { d.i, -d.r }; // d / i
        const Cpx x = cadd (even, cmul (impl->split[(size_t) k], odd));
        spectrum[2 * k] = x.r;
        spectrum[2 * k + 1] = x.i;
    }
}

void RealFft::inverse (const float* spectrum, float* output) const
{
    if (impl->juceFft != nullptr)
    {
        auto& w = impl->work;
        std::copy (spectrum, spectrum + (n + 2), w.begin());
        std::fill (w.begin() + (n + 2), w.end(), 0.0f);
        // juce's real inverse transform already scales by 1 / n.
        impl->juceFft->performRealOnlyInverseTransform (w.data());
        std::copy (w.begin(), w.begin() + n, output);
        return;
    }

    const int half = n / 2;
    auto* z = impl->packed.data();
    for (int k = 0; k < half; ++k)
    {
        const Cpx a = { spectrum[2 * k], spectrum[2 * k + 1] };
        const Cpx b = { spectrum[2 * (half - k)], -spectrum[2 * (half - k) + 1] }; // conj (X[half - k])
        const Cpx even = { 0.5f * (a.r + b.r), 0.5f * (a.i + b.i) };
        const Cpx d = { 0.5f * (a.r - b.r), 0.5f * (a.i - b.i) };
        const Cpx w = impl->split[(size_t) k];
        const Cpx odd = cmul (d, { w.r, -w.i }); // d / w
        z[k] = { even.r - odd.i, even.i + odd.r }; // even + i odd
    }
    impl->inverseFft->run (z, impl->transformed.data());
    const float scale = 1.0f / (float) half;
    const auto* t = impl->transformed.data();
    for (int k = 0; k < half; ++k)
    {
        output[2 * k] = t[k].r * scale;
        output[2 * k + 1] = t[k].i * scale;
    }
}
} // namespace kavrodaw::stems
