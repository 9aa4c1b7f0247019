// An agent's parameter step on a playing LV2 effect of the master, and Ctrl+Z and Ctrl+Shift+Z
// of it, write the state into a fresh instance of the plug-in: what is heard must be the
// plug-in at one of the settings written, never a fresh instance that has not yet heard the
// real input (the test's effect reaches its gain only on the signal it hears, as a
// compressor's gain reduction does). The device's blocks run on the test's thread between
// the steps, so that every block is measured.

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "engine/files/AudioFileManager.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "session/Session.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kavrodaw::test
{
namespace stateswap
{
    constexpr const char* followingUri = "urn:kavro:test:lv2-restore#following";
    constexpr const char* followingName = "Kavro Test LV2 Restore Following";
    constexpr int rampPeriod = 4096;

    float rampAt (juce::int64 n) { return n < 0 ? 0.0f : 0.5f * (float) ((n % rampPeriod) + 1) / (float) rampPeriod; }

    /** A session playing a track "Ramp" (a mono ramp clip) into a master holding the test's
        following gain, its engine on a fake device whose blocks the test runs, and the tools. */
    struct SwapBench
    {
        SwapBench() : device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            ai::registerBuiltInTools (registry);

            auto& manager = session.getPluginManager();
            if (auto* lv2 = manager.findFormat ("LV2"))
            {
                const auto bundles = juce::File (KAVRO_TEST_LV2_RESTORE_LIBRARY).getParentDirectory().getParentDirectory();
                (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundles.getFullPathName()), true, false);
                juce::OwnedArray<juce::PluginDescription> found;
                lv2->findAllTypesForFile (found, followingUri);
                if (! found.isEmpty())
                {
                    found[0]->name = followingName;
                    manager.addPluginToKnownList (*found[0]);
                    haveEffect = true;
                }
            }

            // Sixty seconds of the ramp, far more than the test plays.
            const auto file = appData.getRoot().getChildFile ("ramp.wav");
            {
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 32, {}, 0));
                if (writer == nullptr)
                    return;
                stream.release();
                juce::AudioBuffer<float> buffer (1, 48000 * 60);
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                    buffer.setSample (0, n, rampAt (n));
                writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            }
            auto* track = session.getProject().addTrack ("Ramp", model::TrackType::audio);
            auto clip = std::make_unique<model::Clip> ("Ramp", model::ClipType::audio, model::TimeRange { 0.0, 0, 120.0, 0 });
            model::AudioClipData data;
            data.sourceFilePath = file.getFullPathName();
            clip->setAudioData (data);
            (void) track->addClip (std::move (clip));
            if (auto* files = session.getAudioEngine().getFileManager())
                (void) files->loadFile (file);
            session.getAudioEngine().rebuildProcessors();
        }

        ~SwapBench() { session.getAudioEngine().audioDeviceStopped(); }

        bool perform (const juce::String& tool, const juce::String& json)
        {
            juce::String why;
            auto action = registry.createFromJson (tool, session.getProject(), &session.getPluginManager(), json, &why);
            EXPECT_NE (action, nullptr) << tool << ": " << why;
            const bool done = action != nullptr && session.getActionExecutor().perform (std::move (action));
            session.getAudioEngine().rebuildProcessors();
            return done;
        }

        /** Ctrl+Z or Ctrl+Shift+Z, and the engine's sync that follows it. */
        void step (bool undoing)
        {
            auto& executor = session.getActionExecutor();
            EXPECT_TRUE (undoing ? executor.undo() : executor.redo());
            session.getAudioEngine().rebuildProcessors();
        }

        /** Runs blocks for about the time, delivering what the message thread is posted
            meanwhile, and keeps the first output channel. */
        void play (double seconds)
        {
            const int blocks = juce::roundToInt (seconds * 48000.0 / 512.0);
            for (int b = 0; b < blocks; ++b)
            {
                device.runBlock();
                out.insert (out.end(), device.getOutput (0), device.getOutput (0) + 512);
                if (b % 4 == 0)
                    pumpPostedMessages();
            }
        }

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        bool haveEffect = false;
        std::vector<float> out;
    };
} // namespace stateswap

TEST (PluginStateSwaps, AnAgentsStepOnAPlayingMasterEffectAndItsUndoAndRedoAreHeardOnlyAtTheSettingsWritten)
{
    stateswap::SwapBench bench;
    ASSERT_TRUE (bench.haveEffect) << "the test's LV2 effects were not built: " << KAVRO_TEST_LV2_RESTORE_LIBRARY;
    ASSERT_TRUE (bench.perform ("add_plugin", juce::String (R"({"bus_name":"Master","plugin_name":")") + stateswap::followingName + R"("})"));
    const auto setGain = [&] (float gain)
    {
        return bench.perform ("set_plugin_parameters", R"({"bus_name":"Master","slot_index":0,"parameters":{"Gain":)" + juce::String (gain) + "}}");
    };
    ASSERT_TRUE (setGain (0.1f)); // -20 dB
    bench.session.getAudioEngine().getTransportController()->setPosition (0.0);
    bench.session.getAudioEngine().getTransportController()->play();

    // It starts at unity, as a compressor starts without gain reduction, and reaches -20 dB
    // on what it hears; then the steps, with time between them to be heard.
    bench.play (1.0);
    const size_t settled = bench.out.size();
    std::vector<std::pair<size_t, float>> endsAt; // where a second of playing ended, and the gain then
    ASSERT_TRUE (setGain (0.2f));
    bench.play (1.0);
    endsAt.push_back ({ bench.out.size(), 0.2f });
    bench.step (true);
    bench.play (1.0);
    endsAt.push_back ({ bench.out.size(), 0.1f });
    bench.step (false);
    bench.play (1.0);
    endsAt.push_back ({ bench.out.size(), 0.2f });
    ASSERT_TRUE (setGain (0.1f));
    bench.play (0.1); // overtaken by the next step before it is heard
    ASSERT_TRUE (setGain (0.2f));
    bench.play (1.0);
    endsAt.push_back ({ bench.out.size(), 0.2f });

    // The ramp's offset in the output, from where it has settled.
    const auto& out = bench.out;
    int offset = -1;
    for (int d = 0; d < stateswap::rampPeriod && offset < 0; ++d)
    {
        bool fits = true;
        for (size_t n = settled - 2048; n < settled && fits; ++n)
        {
            const float x = stateswap::rampAt ((juce::int64) n - d);
            fits = x > 0.0f && std::abs (out[n] / x - out[settled - 1] / stateswap::rampAt ((juce::int64) settled - 1 - d)) < 1.0e-4f;
        }
        if (fits)
            offset = d;
    }
    ASSERT_GE (offset, 0) << "the ramp was not found in the output";
    const float law = out[settled - 1] / stateswap::rampAt ((juce::int64) settled - 1 - offset) / 0.1f;

    // Every block from there on: the ramp at the offset, at -20 dB or -14 dB, never above.
    int loud = 0, elsewhere = 0;
    std::array<int, 2> heard {};
    for (size_t n = settled; n < out.size(); ++n)
    {
        const float x = stateswap::rampAt ((juce::int64) n - offset);
        const float g = out[n] / x / law;
        const bool atLow = std::abs (g - 0.1f) < 1.0e-3f, atHigh = std::abs (g - 0.2f) < 2.0e-3f;
        heard[atLow ? 0 : 1] += (atLow || atHigh) ? 1 : 0;
        if (atLow || atHigh)
            continue;
        if (g > 0.2f && ++loud <= 5)
            ADD_FAILURE() << "sample " << n << " (block " << n / 512 << ") at " << juce::Decibels::gainToDecibels (g) << " dB";
        elsewhere += g <= 0.2f ? 1 : 0;
    }
    EXPECT_EQ (loud, 0) << "samples louder than the louder setting";
    EXPECT_EQ (elsewhere, 0) << "samples at neither setting";
    EXPECT_GT (heard[0], 48000) << "-20 dB was heard";
    EXPECT_GT (heard[1], 2 * 48000) << "-14 dB was heard";
    for (const auto& [end, gain] : endsAt)
    {
        const auto last = end - 1;
        EXPECT_NEAR (out[last] / stateswap::rampAt ((juce::int64) last - offset) / law, gain, 2.0e-3f)
            << "the setting of the step before plays within a second, at sample " << last;
    }
}
} // namespace kavrodaw::test
