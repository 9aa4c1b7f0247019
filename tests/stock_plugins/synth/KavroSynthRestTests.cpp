#include "SynthTestSupport.h"

#include "support/AllocationCounter.h"

#include <memory>
#include <string>

namespace kavrodaw::test::synth
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr float floorLevel = 1.0e-6f;    // -120 dBFS
constexpr float reverbResidue = 1.6e-5f; // -96 dBFS: where juce::Reverb's tail stops falling

struct EffectsCase
{
    std::string name;
    bool delay, reverb;
    float delayFeedbackPct, reverbRoomPct;
    float restsBelow; // what the effects may still play, running on, when they rest
};

std::unique_ptr<KavroSynthPlugin> makeSynth (const EffectsCase& c, bool mayRest)
{
    auto s = std::make_unique<KavroSynthPlugin>();
    plainVoice (*s);
    set (*s, "fx_delay_bypass", c.delay ? 0.0f : 1.0f);
    set (*s, "fx_delay_time_ms", 300);
    set (*s, "fx_delay_feedback_pct", c.delayFeedbackPct);
    set (*s, "fx_delay_mix_pct", 50);
    set (*s, "fx_reverb_bypass", c.reverb ? 0.0f : 1.0f);
    set (*s, "fx_reverb_room", c.reverbRoomPct);
    set (*s, "fx_reverb_mix_pct", 100);
    s->prepareToPlay (rate, block);
    s->setEffectsMayRest (mayRest);
    return s;
}

bool effectsRest (const KavroSynthPlugin& s, const EffectsCase& c)
{
    return (! c.delay || s.isDelayResting()) && (! c.reverb || s.isReverbResting());
}

float peakOf (const Rendered& r, int from, int to)
{
    float p = 0.0f;

    for (int i = from; i < to; ++i)
        p = juce::jmax (p, std::abs (r.left[(size_t) i]), std::abs (r.right[(size_t) i]));

    return p;
}

const std::vector<EffectsCase>& cases()
{
    static const std::vector<EffectsCase> all {
        { "delay, 90 % feedback", true, false, 90.0f, 35.0f, floorLevel },
        { "reverb, largest room", false, true, 0.0f, 100.0f, reverbResidue },
        { "both", true, true, 60.0f, 60.0f, reverbResidue },
    };
    return all;
}

const std::vector<Event> oneNote { { 0, on (60, 110) }, { 4800, off (60) } };
} // namespace

TEST (KavroSynthRest, TailsAreNotCutWhileTheySoundThenTheEffectsRestInExactSilence)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        auto resting = makeSynth (c, true);
        auto running = makeSynth (c, false);
        const auto length = (int) (45 * rate);
        int restFrom = -1;
        const auto rested = render (*resting, length, block, oneNote, [&] (int start)
        {
            if (restFrom < 0 && start > 0 && effectsRest (*resting, c))
                restFrom = start;
        });
        const auto reference = render (*running, length, block, oneNote);

        ASSERT_GT (restFrom, 0) << "the effects never rest";
        ASSERT_LT (restFrom, length - (int) rate);
        EXPECT_EQ (peakOf (rested, restFrom, length), 0.0f) << "exact silence once resting";
        EXPECT_LT (peakOf (reference, restFrom, length), c.restsBelow) << "the rest cut a tail still sounding";
    }
}

TEST (KavroSynthRest, ANoteAfterTheRestSoundsAndEchoesAsInAFreshInstance)
{
    // The voices draw noise from a randomly seeded generator, so two instances never match to the
    // bit: the note, its echoes and its reverb are compared within a small fraction of a decibel.
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        auto played = makeSynth (c, true);
        const auto settle = (int) (45 * rate);
        render (*played, settle, block, oneNote);
        ASSERT_TRUE (effectsRest (*played, c));

        const auto again = render (*played, (int) (3 * rate), block, oneNote);
        EXPECT_FALSE (effectsRest (*played, c)) << "sound wakes the effects";
        auto fresh = makeSynth (c, true);
        const auto first = render (*fresh, (int) (3 * rate), block, oneNote);

        // Short windows over the first 10 ms, where a gliding gain would show, then 100 ms ones.
        const auto length = (int) (3 * rate);

        for (int from = 0, to = 96; from < length; from = to, to = juce::jmin (length, to + (to < 960 ? 96 : 4800)))
        {
            const auto a = peakOf (again, from, to), b = peakOf (first, from, to);
            if (b < 1.0e-3f)
                EXPECT_LT (a, 1.0e-3f) << "at " << from;
            else
                EXPECT_NEAR (a / b, 1.0f, 0.01f) << "at " << from;
        }

        // Going to rest again, and waking, allocate nothing.
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer none, note;
        note.addEvent (on (60, 110), 0);
        const ScopedAllocationCount count;

        for (int i = 0; i < settle / block; ++i)
            played->processBlock (buffer, none);

        const auto restedAgain = effectsRest (*played, c);
        played->processBlock (buffer, note);
        EXPECT_TRUE (restedAgain);
        EXPECT_FALSE (effectsRest (*played, c));

        if (AllocationCounter::isAvailable())
            EXPECT_EQ (count.get(), 0u);
    }
}
} // namespace kavrodaw::test::synth
