// A track's instrument set, replaced and removed through the instrument service
// while a fake device plays the project from a thread of its own. Meant to be run
// under ThreadSanitizer as well as in the ordinary build (scripts/tsan-stress.sh).

#include "engine/support/EngineFixture.h"
#include "engine/support/ThreadedFakeDevice.h"
#include "session/InstrumentService.h"
#include "support/AllocationCounter.h"
#include "support/FakePluginFormat.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavrodaw::test
{
namespace
{
    double stressSeconds()
    {
        if (const char* text = std::getenv ("KAVRO_STRESS_SECONDS"))
            return juce::jlimit (0.5, 600.0, juce::String (text).getDoubleValue());
        return 3.0;
    }
} // namespace

TEST (InstrumentServiceStress, SetReplaceAndRemoveWhileTheDeviceThreadPlays)
{
    EngineFixture f (48000.0, 256);
    FakePluginFormat::setBehaviour ("other-synth", { .gain = 0.5f, .instrument = true });
    f.plugins->addPluginToKnownList (FakePluginFormat::describe ("other-synth"));

    // The other slot: an audio track that sounds in every block while the transport runs.
    auto& other = f.addTrack (model::TrackType::audio, "Other");
    f.addAudioClip (other, f.writeSine ("steady", 220.0, 60.0, 0.25f, 2), 0.0, 120.0);
    auto& keys = f.addTrack (model::TrackType::instrument, "Keys");
    f.rebuild();
    play (f);
    for (int i = 0; i < 8; ++i)
        f.device.runBlock();

    InstrumentService instruments (f.plugins.get(), &f.engine);
    const plugins::PluginDescription choices[] = { plugins::PluginDescription (FakePluginFormat::describe ("thru-synth")),
                                                 plugins::PluginDescription (FakePluginFormat::describe ("other-synth")) };

    ThreadedFakeDevice audio (f.device);
    audio.start();

    int sets = 0, removals = 0, withHost = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    // The time is a floor, not a bound: a busy machine takes longer over the steps the checks
    // below count on, and over the device thread's blocks beside them.
    constexpr int leastSteps = 48;
    const auto goOn = [&] (int step)
    {
        return juce::Time::getMillisecondCounterHiRes() < end || step < leastSteps || audio.getBlocks() <= 50;
    };
    for (int step = 0; goOn (step); ++step)
    {
        switch (step % 4)
        {
            case 0:
            case 1:
                EXPECT_TRUE (instruments.setInstrument (keys, choices[step % 2])); // set, then replace
                ++sets;
                break;
            case 2:
                if (instruments.withHost (keys, [] (plugins::PluginHost&) {}))
                    ++withHost;
                break;
            default:
                instruments.removeInstrument (keys);
                EXPECT_EQ (keys.getInstrumentPlugin(), nullptr);
                EXPECT_FALSE (keys.isInstrumentHostLoaded());
                ++removals;
                break;
        }
        pumpFor (1);
    }

    audio.stop();
    std::cout << "sets: " << sets << ", removals: " << removals << ", blocks: " << audio.getBlocks() << " ("
              << audio.getSoundingBlocks() << " sounding)" << std::endl;

    EXPECT_GT (sets, 20);
    EXPECT_GT (removals, 10);
    EXPECT_GE (withHost, removals) << "a host was there after every replace";
    EXPECT_GT (audio.getBlocks(), 50) << "the device thread kept calling";
    EXPECT_EQ (audio.getSoundingBlocks(), audio.getBlocks()) << "no block went without the other track";
    EXPECT_EQ (audio.getNonFiniteBlocks(), 0);

    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (audio.getBlocksThatAllocated(), 0) << audio.getAllocations() << " allocations on the audio thread";
    }
}
} // namespace kavrodaw::test
