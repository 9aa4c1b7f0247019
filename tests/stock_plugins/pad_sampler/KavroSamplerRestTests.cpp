#include "PadSamplerTestSupport.h"

#include "support/AllocationCounter.h"

#include <memory>
#include <string>
#include <vector>

namespace kavrodaw::test::pad
{
using stock::KavroSamplerPlugin;

namespace
{
constexpr double rate = 48000.0;
constexpr float floorLevel = 1.0e-6f;     // -120 dBFS
constexpr float reverbResidue = 1.6e-5f;  // -96 dBFS

/** A pad sound with the reverb and delay sends under test. */
struct SendCase
{
    std::string name;
    float sendReverb, sendDelay;
    bool looped;      // held in a loop, then let go into a long release
    int noteOffAt;    // sample of the note-off, -1 for none
    float restsBelow; // what the effects may still play, running on, when they rest
};

struct SendRig
{
    FixtureFolder folder;
    juce::File noise = folder.write ("noise.wav", 9600, rate, 2, [] (int i, int c)
    {
        return (float) (0.5 * std::sin (0.21 * i + c) * std::sin (0.0023 * i) + 0.2 * std::sin (1.3 * ((i * 7 + c) % 331)));
    });

    std::unique_ptr<KavroSamplerPlugin> make (const SendCase& c, int block, bool mayRest) const
    {
        auto p = std::make_unique<KavroSamplerPlugin>();
        p->prepareToPlay (rate, block);
        p->setSendEffectsMayRest (mayRest);
        p->loadSampleForPad (0, noise);
        setParam (*p, "p0_send_reverb", c.sendReverb);
        setParam (*p, "p0_send_delay", c.sendDelay);

        if (c.looped)
        {
            setParam (*p, "p0_playback_mode", 1.0f);
            setParam (*p, "p0_loop_enabled", 1.0f);
            setParam (*p, "p0_release_ms", 10000.0f);
        }

        return p;
    }
};

/** One block through the plug-in; its samples are appended to out. */
void renderBlock (KavroSamplerPlugin& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Rendered& out)
{
    p.processBlock (buffer, midi);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        out.left.push_back (buffer.getSample (0, i));
        out.right.push_back (buffer.getSample (1, i));
    }
}

/** Where the rests began: the first sample of the first block after which one of the effects,
    and both of them, rested (-1: never). */
struct Rests
{
    int first = -1, both = -1;
};

/** Plays the case's note from sample 0 until both effects have rested for `after` samples (or
    `limit` samples have passed). */
Rests playUntilRest (KavroSamplerPlugin& p, const SendCase& c, int block, int after, int limit, Rendered& out)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    Rests rests;

    for (int start = 0; start < limit; start += block)
    {
        midi.clear();

        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 120), 0);

        if (c.noteOffAt >= start && c.noteOffAt < start + block)
            midi.addEvent (juce::MidiMessage::noteOff (1, 36), c.noteOffAt - start);

        renderBlock (p, buffer, midi, out);

        if (p.isAnySendEffectResting() && rests.first < 0)
            rests.first = start + block;

        if (p.areSendEffectsResting() && rests.both < 0)
            rests.both = start + block;

        if (rests.both >= 0 && start + block >= rests.both + after)
            break;
    }

    return rests;
}

const std::vector<SendCase>& cases()
{
    static const std::vector<SendCase> all {
        // The reverb's tail ends in a residue of about -106 dBFS that it would play for ever.
        { "both sends, one-shot", 1.0f, 1.0f, false, -1, reverbResidue },
        { "reverb only, 10 s release", 0.8f, 0.0f, true, 24000, reverbResidue },
        { "delay only", 0.0f, 1.0f, false, -1, floorLevel },
    };
    return all;
}
} // namespace

TEST (SamplerSendRest, TailsPlayAsBeforeWhileAboveTheFloorThenRestInExactSilence)
{
    const SendRig rig;

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        constexpr int block = 480;
        auto resting = rig.make (c, block, true);
        auto running = rig.make (c, block, false);

        Rendered rested;
        const auto rests = playUntilRest (*resting, c, block, (int) (4 * rate), (int) (40 * rate), rested);
        ASSERT_GT (rests.both, 0) << "the send effects never rest";
        ASSERT_GT (rests.first, 0);

        // The reference runs on silence as ever, for as long.
        const auto reference = render (*running, (int) rested.left.size(), block, [&c] (int start, int n, juce::MidiBuffer& m)
        {
            if (start == 0)
                m.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 120), 0);

            if (c.noteOffAt >= start && c.noteOffAt < start + n)
                m.addEvent (juce::MidiMessage::noteOff (1, 36), c.noteOffAt - start);
        });

        int firstDifference = -1;
        float dropped = 0.0f;

        for (size_t i = 0; i < rested.left.size(); ++i)
        {
            const auto d = juce::jmax (std::abs (rested.left[i] - reference.left[i]), std::abs (rested.right[i] - reference.right[i]));

            if (d != 0.0f && firstDifference < 0)
                firstDifference = (int) i;

            dropped = juce::jmax (dropped, d);
        }

        EXPECT_TRUE (firstDifference < 0 || firstDifference >= rests.first) << "bit for bit until a rest begins, not at " << firstDifference;
        EXPECT_LT (dropped, c.restsBelow) << "the rest cut a tail still sounding";
        EXPECT_EQ (rested.peak (rests.both), 0.0f) << "exact silence once both rest";
        EXPECT_LT (reference.peak (rests.both), c.restsBelow);
        EXPECT_GT (reference.peak (rests.both - block, rests.both), 0.0f) << "the tail was still going when the rest began";

        if (c.looped)
            EXPECT_GT (rests.both, 24000 + (int) (1.0 * rate)) << "the long release keeps the reverb awake";
    }
}

TEST (SamplerSendRest, ANoteAfterTheRestSoundsAsInAFreshInstance)
{
    const SendRig rig;

    for (const auto& c : cases())
    {
        for (const int offset : { 0, 173 })
        {
            SCOPED_TRACE (c.name + " at offset " + std::to_string (offset));
            constexpr int block = 512;
            auto played = rig.make (c, block, true);
            Rendered before;
            ASSERT_GT (playUntilRest (*played, c, block, block, (int) (40 * rate), before).both, 0);

            // A released voice past its sample's end waits out its release in silence: the note is over
            // once it has.
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer none;

            for (int i = 0; i < (int) (20 * rate) / block && played->getActiveVoiceCountForPad (0) > 0; ++i)
                renderBlock (*played, buffer, none, before);

            ASSERT_EQ (played->getActiveVoiceCountForPad (0), 0);
            ASSERT_TRUE (played->areSendEffectsResting());

            const auto length = (int) (3 * rate);
            const auto score = Score().on (offset, 36, 120).off (c.noteOffAt < 0 ? -1 : offset + c.noteOffAt, 36).asMidiAt();
            const auto again = render (*played, length, block, score);
            auto fresh = rig.make (c, block, true);
            const auto first = render (*fresh, length, block, score);

            ASSERT_GT (first.peak(), 0.01f);
            EXPECT_TRUE (again.left == first.left && again.right == first.right);

            // Going to rest again, and waking, allocate nothing.
            juce::MidiBuffer note;
            note.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 120), 0);
            const ScopedAllocationCount count;

            for (int i = 0; i < (int) (20 * rate) / block; ++i)
                played->processBlock (buffer, none);

            const auto restedAgain = played->areSendEffectsResting();
            played->processBlock (buffer, note);
            EXPECT_TRUE (restedAgain);

            if (AllocationCounter::isAvailable())
                EXPECT_EQ (count.get(), 0u);
        }
    }
}
} // namespace kavrodaw::test::pad
