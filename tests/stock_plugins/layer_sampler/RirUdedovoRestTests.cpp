#include "LayerSamplerTestSupport.h"

#include "support/AllocationCounter.h"

#include <cmath>
#include <string>
#include <vector>

namespace kavrodaw::test::layer
{
namespace
{
constexpr int blockSize = 480;
constexpr float floorLevel = 1.0e-6f;    // -120 dBFS
constexpr float reverbResidue = 1.6e-5f; // -96 dBFS: where juce::Reverb's tail stops falling

struct FxCase
{
    std::string name;
    bool reverb, delay;
    float restsBelow; // what the effects may still play, running on, when they rest
};

const std::vector<FxCase>& cases()
{
    static const std::vector<FxCase> all {
        { "reverb, largest room", true, false, reverbResidue },
        { "delay, 90 % feedback", false, true, floorLevel },
        // The residue the reverb would play for ever goes round the delay's feedback too: ten times
        // louder at 90 %, at most.
        { "reverb into delay", true, true, 10.0f * reverbResidue },
    };
    return all;
}

struct FxRig : Rig
{
    FxRig (const FxCase& c, const juce::File& sample, bool mayRest)
    {
        plugin->setEffectsMayRest (mayRest);
        plugin->loadSampleForLayer (0, sample);
        flatEnvelope (*plugin);
        set (*plugin, "zod_gfx_reverb_bypass", c.reverb ? 0.0f : 1.0f);
        set (*plugin, "zod_gfx_reverb_mix", 0.5f);
        set (*plugin, "zod_gfx_reverb_room", 1.0f);
        set (*plugin, "zod_gfx_delay_bypass", c.delay ? 0.0f : 1.0f);
        set (*plugin, "zod_gfx_delay_mix", 0.5f);
        set (*plugin, "zod_gfx_delay_feedback", 0.9f);
        set (*plugin, "zod_gfx_delay_time_ms", 250.0f);
        prepare (48000.0, blockSize);
    }

    bool resting (const FxCase& c) const
    {
        return (! c.reverb || plugin->isReverbResting()) && (! c.delay || plugin->isDelayResting());
    }

    bool anyResting() const { return plugin->isReverbResting() || plugin->isDelayResting(); }

    /** One note (on at 0, off at 4800) and what follows, both channels interleaved. */
    std::vector<float> play (int total, int* firstRest = nullptr, int* allRest = nullptr, const FxCase* c = nullptr)
    {
        std::vector<float> out;

        for (int done = 0; done < total; done += blockSize)
        {
            if (done == 0)
                noteOn (60, 120);

            if (done <= 4800 && 4800 < done + blockSize)
                noteOff (60, 1, 4800 - done);

            block();

            for (int i = 0; i < blockSize; ++i)
            {
                out.push_back (sample (0, i));
                out.push_back (sample (1, i));
            }

            if (firstRest != nullptr && *firstRest < 0 && anyResting())
                *firstRest = 2 * (done + blockSize);

            if (allRest != nullptr && *allRest < 0 && resting (*c))
                *allRest = 2 * (done + blockSize);
        }

        return out;
    }
};

float peakFrom (const std::vector<float>& x, int from)
{
    float p = 0.0f;

    for (size_t i = (size_t) juce::jmax (0, from); i < x.size(); ++i)
        p = juce::jmax (p, std::abs (x[i]));

    return p;
}
} // namespace

TEST (RirUdedovoRest, TailsPlayAsBeforeWhileTheySoundThenTheEffectsRestInExactSilence)
{
    TempWav burst (48000.0, 2, 4800, [] (int c, int i) { return 0.5f * (float) std::sin (0.13 * i + c) * (float) std::sin (0.0021 * i); });

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        FxRig resting (c, burst.file(), true), running (c, burst.file(), false);
        const auto total = 40 * 48000;
        int firstRest = -1, allRest = -1;
        const auto rested = resting.play (total, &firstRest, &allRest, &c);
        const auto reference = running.play (total);

        ASSERT_GT (allRest, 0) << "the effects never rest";
        ASSERT_GT (firstRest, 0);

        int firstDifference = -1;
        float dropped = 0.0f;

        for (size_t i = 0; i < rested.size(); ++i)
        {
            const auto d = std::abs (rested[i] - reference[i]);

            if (d != 0.0f && firstDifference < 0)
                firstDifference = (int) i;

            dropped = juce::jmax (dropped, d);
        }

        EXPECT_TRUE (firstDifference < 0 || firstDifference >= firstRest) << "bit for bit until a rest begins, not at " << firstDifference;
        EXPECT_LT (dropped, c.restsBelow) << "the rest cut a tail still sounding";
        EXPECT_EQ (peakFrom (rested, allRest), 0.0f) << "exact silence once resting";
        EXPECT_GT (allRest, 2 * 48000) << "the largest room rings for more than a second";
    }
}

TEST (RirUdedovoRest, ANoteAfterTheRestSoundsAsInAFreshInstance)
{
    TempWav burst (48000.0, 2, 4800, [] (int c, int i) { return 0.5f * (float) std::sin (0.13 * i + c) * (float) std::sin (0.0021 * i); });

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        FxRig played (c, burst.file(), true), fresh (c, burst.file(), true);
        played.play (40 * 48000);
        ASSERT_TRUE (played.resting (c));

        const auto again = played.play (3 * 48000);
        const auto first = fresh.play (3 * 48000);
        ASSERT_GT (peakFrom (first, 0), 0.05f);
        EXPECT_TRUE (again == first);

        // Going to rest again, and waking, allocate nothing.
        juce::MidiBuffer note;
        note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 120), 0);
        const ScopedAllocationCount count;

        for (int i = 0; i < 40 * 48000 / blockSize; ++i)
            played.block();

        const auto restedAgain = played.resting (c);
        played.plugin->processBlock (played.buffer, note);
        EXPECT_TRUE (restedAgain);
        EXPECT_FALSE (played.plugin->isReverbResting() || played.plugin->isDelayResting());

        if (AllocationCounter::isAvailable())
            EXPECT_EQ (count.get(), 0u);
    }
}
} // namespace kavrodaw::test::layer
