#include "PluginTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "stock_plugins/synth/KavroSynthPlugin.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace kavrodaw::test
{
namespace
{
juce::PluginDescription synthDescription()
{
    juce::PluginDescription d;
    plugins::InternalStockPlugins::fillSynthDescription (d);
    return d;
}

void setPlain (plugins::PluginHost& host, const juce::String& name, float plain)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (host.getParameter (name));
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}
} // namespace

TEST (KavroSynthHost, ANoteStartsAtTheSameSampleAtEveryRateAndBlockSize)
{
    PluginTestContext ctx;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int block : { 1, 64, 317, 512, 2048 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (block));
            plugins::PluginHost host;
            ASSERT_TRUE (host.loadPlugin (*ctx.manager, synthDescription(), rate, block));
            setPlain (host, "Oscillator engine", 1); // saw: the first sample is already loud

            const int length = 8192;
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            int first = -1;

            for (int start = 0; start < length && first < 0; start += block)
            {
                midi.clear();
                if (3000 >= start && 3000 < start + block)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3000 - start);

                buffer.clear();
                host.processBlock (buffer, midi);

                for (int i = 0; i < block && first < 0; ++i)
                    if (buffer.getSample (0, i) != 0.0f)
                        first = start + i;
            }

            EXPECT_EQ (first, 3000);
        }
    }
}

TEST (KavroSynthHost, NoAllocationOnTheAudioThreadWhileTheMessageThreadChangesEverything)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";

    PluginTestContext ctx;
    plugins::PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, synthDescription(), 48000.0, 512));
    std::unique_ptr<juce::AudioProcessorEditor> editor (host.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* synth = dynamic_cast<stock::KavroSynthPlugin*> (editor->getAudioProcessor());
    ASSERT_NE (synth, nullptr);
    const auto state = host.getState();

    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> allocations { 0 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        std::mt19937 rng (11);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        for (int block = 0; block < 1000; ++block)
        {
            midi.clear();

            for (int e = 0; e < 4; ++e)
            {
                const auto note = 40 + (int) (rng() % 40);
                const auto at = (int) (rng() % 512);
                midi.addEvent (rng() % 2 == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90)
                                              : juce::MidiMessage::noteOff (1, note), at);
            }

            const auto n = 1 + (int) (rng() % 512);
            buffer.setSize (2, n, false, false, true);
            // Automation arrives on the audio thread too.
            host.setParameterByIndexRealtime ((int) (rng() % 75), (float) (rng() % 100) / 99.0f);
            host.setParameterByIndexRealtime (61, 0.0f); // keep it audible

            ScopedAllocationCount count;
            host.processBlock (buffer, midi);
            allocations += count.get();
            ++blocks;
        }

        done = true;
    });

    std::mt19937 rng (5);

    while (! done)
    {
        switch (rng() % 4)
        {
            case 0: host.selectProgram ((int) (rng() % 18)); break;
            case 1: host.setState (state); break;
            case 2: synth->requestPanic(); break;
            default: synth->setLfo1UserKnots ({ 0.1f, -0.4f, 0.9f, 0, 0.3f, -1, 0.5f, 0.2f }); break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    audio.join();
    editor.reset();
    EXPECT_EQ (blocks.load(), 1000);
    EXPECT_EQ (allocations.load(), 0u);
}
} // namespace kavrodaw::test
