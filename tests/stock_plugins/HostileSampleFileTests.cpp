#include "app/OutsideAudio.h"
#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"
#include "stock_plugins/synth/KavroSynthPlugin.h"
#include "support/AllocationCounter.h"
#include "support/HostileAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavrodaw::test
{
namespace
{
    struct Folder
    {
        juce::TemporaryFile temp { "hostile-samples" };
        juce::File root = temp.getFile();
        Folder() { (void) root.createDirectory(); }
        ~Folder() { (void) root.deleteRecursively(); }
    };
} // namespace

TEST (HostileSampleFiles, EveryStockDecoderRefusesOrBoundsThem)
{
    Folder folder;
    const auto table = makeHostileAudioFiles();
    const auto files = writeHostileAudioFiles (folder.root, table);

    stock::RirUdedovoPlugin layers;
    stock::KavroSynthPlugin synth;

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].label);
        {
            const ScopedLargestAllocation largest;
            const auto decoded = stock::detail::decodeSampleFile (files[i]);
            if (decoded.sample != nullptr)
            {
                EXPECT_LE (decoded.sample->numFrames, table[i].maxFrames);
            }
            else
            {
                EXPECT_TRUE (decoded.error.isNotEmpty());
            }
            if (AllocationCounter::isAvailable())
            {
                EXPECT_LT (largest.get(), hostileAllocationCap);
            }
        }
        {
            const ScopedLargestAllocation largest;
            layers.loadSampleForLayer (0, files[i]);
            juce::String path;
            int frames = 0;
            layers.peekSampleInfoForUi (0, path, frames);
            EXPECT_LE (frames, table[i].maxFrames);
            if (AllocationCounter::isAvailable())
            {
                EXPECT_LT (largest.get(), hostileAllocationCap);
            }
        }
        {
            const ScopedLargestAllocation largest;
            const auto before = synth.copyWavetable();
            if (! synth.importWavetableFromFile (files[i]))
            {
                EXPECT_EQ (synth.copyWavetable(), before);
            }
            if (AllocationCounter::isAvailable())
            {
                EXPECT_LT (largest.get(), hostileAllocationCap);
            }
        }
    }
}

TEST (HostileSampleFiles, NonFiniteSamplesDecodeAsSilence)
{
    Folder folder;
    const float inf = std::numeric_limits<float>::infinity();
    const auto bytes = makeFloatWav ({ 0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.25f }, 48000);
    const auto file = folder.root.getChildFile ("nan.wav");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto decoded = stock::detail::decodeSampleFile (file);
    ASSERT_NE (decoded.sample, nullptr) << decoded.error;
    const std::vector<float> expected { 0.5f, 0.0f, 0.0f, 0.0f, -0.25f };
    EXPECT_EQ (decoded.sample->left, expected);
    EXPECT_EQ (decoded.sample->right, expected);
}
} // namespace kavrodaw::test
