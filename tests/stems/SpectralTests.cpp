#include "stems/ChunkProcessor.h"
#include "stems/SpectralProcessor.h"

#include "StemTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::stems
{
TEST (SpectralProcessor, FrameCounts)
{
    const SpectralProcessor sp ({ 4096, 1024, "hann", 0 });
    const std::pair<int, int> frames[] = { { 4095, 1 }, { 4096, 1 }, { 5120, 2 }, { 5119, 1 }, { 0, 1 }, { 16384, 13 } };
    for (const auto& [length, count] : frames)
        EXPECT_EQ (sp.getNumFrames (length), count) << length;
    EXPECT_EQ (sp.getSpectralElementCount (8192), 2LL * 5 * 2049);
}

TEST (SpectralProcessor, ForwardThenInverseRestoresTheSignal)
{
    for (const int nFft : { 4096, 6144, 1536 })
    {
        const SpectralProcessor sp ({ nFft, 1024, "hann", 0 });
        const int length = 16384;
        const auto signal = test::testSignal (1, length);
        std::vector<float> spectrum ((size_t) sp.getSpectralElementCount (length));
        std::vector<float> back ((size_t) length, 1.0f);
        sp.forward (signal.getReadPointer (0), length, spectrum.data());
        sp.inverse (spectrum.data(), sp.getNumFrames (length), back.data(), length);

        // Compared wherever the frames' squared windows add up to more than 1e-8.
        std::vector<double> windowSum ((size_t) length, 0.0);
        for (int f = 0; f < sp.getNumFrames (length); ++f)
            for (int k = 0; k < nFft && f * 1024 + k < length; ++k)
                windowSum[(size_t) (f * 1024 + k)] += std::pow (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * k / (nFft - 1))), 2.0);
        // Float rounding grows as the sum shrinks: tight where the frames overlap well, loose at the very edges.
        float worst = 0.0f, worstEdge = 0.0f;
        int compared = 0;
        for (int i = 0; i < length; ++i)
        {
            const auto err = std::abs (back[(size_t) i] - signal.getSample (0, i));
            if (windowSum[(size_t) i] > 1.0e-3)
                worst = std::max (worst, err);
            else if (windowSum[(size_t) i] > 1.0e-8)
                worstEdge = std::max (worstEdge, err);
            compared += windowSum[(size_t) i] > 1.0e-8 ? 1 : 0;
        }
        const int covered = (sp.getNumFrames (length) - 1) * 1024 + nFft;
        EXPECT_GT (compared, covered - 2 * 64) << "only the outermost samples fall below the threshold";
        EXPECT_LT (worstEdge, 5.0e-3f) << nFft;
        EXPECT_LT (worst, 1.0e-4f) << nFft;
        EXPECT_EQ (back[0], 0.0f) << "the window sum is 0 at the first sample";
    }
}

TEST (SpectralProcessor, SixThousandPointFramesMatchNumpy)
{
    const juce::File python ("/usr/bin/python3");
    if (! python.existsAsFile())
        GTEST_SKIP() << "python3 with numpy is needed for the reference transform";

    const int n = 6144;
    const auto signal = test::testSignal (1, n, 5);
    juce::TemporaryFile in (".f32"), out (".f64");
    ASSERT_TRUE (in.getFile().replaceWithData (signal.getReadPointer (0), (size_t) n * sizeof (float)));

    juce::ChildProcess child;
    const juce::String script = "import numpy as np,sys; x=np.fromfile(sys.argv[1],dtype=np.float32).astype(np.float64);"
                                "np.fft.rfft(x).astype(np.complex128).view(np.float64).tofile(sys.argv[2])";
    ASSERT_TRUE (child.start (juce::StringArray { python.getFullPathName(), "-c", script, in.getFile().getFullPathName(),
                                                  out.getFile().getFullPathName() }));
    const auto log = child.readAllProcessOutput();
    if (child.getExitCode() != 0)
        GTEST_SKIP() << "numpy not available: " << log;

    juce::MemoryBlock reference;
    ASSERT_TRUE (out.getFile().loadFileAsData (reference));
    ASSERT_EQ (reference.getSize(), (size_t) (n / 2 + 1) * 2 * sizeof (double));
    const auto* ref = static_cast<const double*> (reference.getData());

    RealFft fft (n);
    std::vector<float> spectrum ((size_t) (n + 2));
    fft.forward (signal.getReadPointer (0), spectrum.data());

    double err = 0.0, norm = 0.0;
    for (int k = 0; k < n + 2; ++k)
    {
        err += (spectrum[(size_t) k] - ref[k]) * (spectrum[(size_t) k] - ref[k]);
        norm += ref[k] * ref[k];
    }
    EXPECT_LT (std::sqrt (err / norm), 1.0e-5);

    std::vector<float> back ((size_t) n);
    fft.inverse (spectrum.data(), back.data());
    for (int i = 0; i < n; i += 97)
        EXPECT_NEAR (back[(size_t) i], signal.getSample (0, i), 1.0e-5f) << "the inverse scales once";
}

TEST (SpectralProcessor, LayoutOneDropsTheLastBinAndFrame)
{
    // Bins 513 and frames 33 computed; the model's shape keeps 512 bins and 32 frames.
    const auto config = test::spectralConfig (1024, 256, 512, 32);
    const SpectralProcessor sp (config.stft);
    const int L = 256 * 32;
    ASSERT_EQ (sp.getNumFrames (L + 1024), 33);

    juce::AudioBuffer<float> input (2, L);
    input.clear();
    for (int i = 0; i < L; ++i)
        input.setSample (0, i, std::sin (0.5f * (float) i) + 0.25f * std::sin (0.05f * (float) i));

    const auto count = elementCount (config.inputShape);
    std::vector<float> tensor ((size_t) count, 7.0f);
    ChunkProcessor::fillSpectralInputTensor (sp, input, 0, L, config, tensor.data(), count);
    float energy = 0.0f;
    for (std::int64_t i = 0; i < 512 * 32; ++i)
        energy += std::abs (tensor[(size_t) i]);
    EXPECT_GT (energy, 0.0f);
    for (std::int64_t i = 2 * 512 * 32; i < count; ++i)
        ASSERT_EQ (tensor[(size_t) i], 0.0f) << "channel 1 is silent";

    // One stem out (no input given): row 1 stays silent; the first row is near the source in the middle.
    std::vector<float> rows ((size_t) (2 * 2 * L), 0.0f);
    auto single = config;
    ChunkProcessor::unpackSpectralOutput (sp, tensor.data(), nullptr, single, L, rows.data());
    for (int i = 0; i < L; ++i)
        ASSERT_EQ (rows[(size_t) (2 * L + i)], 0.0f);
    float worst = 0.0f;
    for (int i = 1024; i < L - 1024; ++i)
        worst = std::max (worst, std::abs (rows[(size_t) i] - input.getSample (0, i)));
    EXPECT_LT (worst, 0.05f) << "the dropped bin and frame only touch the edges";
}
} // namespace kavrodaw::stems
