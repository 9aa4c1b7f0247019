// Two tracks that play one take, hard left and hard right, the right one through the test's
// latent LV2 effect (its output 480 samples late, which the framework's LV2 host reports as its
// latency only once it has run). The effect is bypassed, enabled, removed and added again while
// the song plays, on the road an agent's tool and the mixer take (the insert's record changed,
// the project's change message sent): every sample the device plays, and every sample of a
// bounce made meanwhile, has the two channels equal, so the compensation follows the insert at
// once and no audio its delay held from before is heard.

#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/PluginState.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace kavrodaw::test
{
namespace aligned
{
    constexpr const char* latentUri = "urn:kavro:test:lv2-restore#latent";

    std::optional<juce::PluginDescription> findLatent (plugins::PluginManager& manager)
    {
        auto* lv2 = manager.findFormat ("LV2");
        if (lv2 == nullptr)
            return std::nullopt;
        const auto bundles = juce::File (KAVRO_TEST_LV2_RESTORE_LIBRARY).getParentDirectory().getParentDirectory();
        (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundles.getFullPathName()), true, false);
        juce::OwnedArray<juce::PluginDescription> found;
        lv2->findAllTypesForFile (found, latentUri);
        return found.isEmpty() ? std::nullopt : std::optional<juce::PluginDescription> (*found[0]);
    }

    std::unique_ptr<model::PluginState> stateFor (const juce::PluginDescription& d)
    {
        auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                           d.pluginFormatName);
        state->setSlotIndex (0);
        return state;
    }

    /** A take no shift of a few hundred samples resembles: noise from a fixed seed. */
    std::vector<float> noise (size_t length)
    {
        std::vector<float> samples (length);
        juce::Random random (1848);
        for (auto& s : samples)
            s = random.nextFloat() - 0.5f;
        return samples;
    }

    /** What a stretch of stereo output showed: samples whose channels differ, and its peak. */
    struct Pair
    {
        juce::int64 samples = 0, misaligned = 0;
        juce::int64 firstMisaligned = -1;
        float peak = 0.0f;

        void add (const float* left, const float* right, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                peak = std::max (peak, std::abs (left[i]));
                if (std::abs (left[i] - right[i]) > 1.0e-4f)
                {
                    if (misaligned++ == 0)
                        firstMisaligned = samples + i;
                }
            }
            samples += n;
        }
    };

    std::ostream& operator<< (std::ostream& o, const Pair& p)
    {
        return o << p.misaligned << " of " << p.samples << " samples differ between the tracks (first at " << p.firstMisaligned
                 << "), peak " << p.peak;
    }
} // namespace aligned

TEST (EngineStress, TwoTracksOfOneTakeStayAlignedThroughALatentInsertsBypassEnableRemovalAndAddWhilePlaying)
{
    EngineFixture f (48000.0, 256);
    const auto latent = aligned::findLatent (*f.plugins);
    ASSERT_TRUE (latent.has_value()) << "the test's LV2 effects were not built: " << KAVRO_TEST_LV2_RESTORE_LIBRARY;
    f.plugins->addPluginToKnownList (*latent);

    const auto take = aligned::noise (48000 * 30);
    const auto path = f.writeSamples ("take", take);
    const double beats = (double) take.size() / 24000.0; // 120 bpm
    auto& a = f.addTrack (model::TrackType::audio, "A");
    auto& b = f.addTrack (model::TrackType::audio, "B");
    a.setPan (-1.0f);
    b.setPan (1.0f);
    f.addAudioClip (a, path, 0.0, beats);
    f.addAudioClip (b, path, 0.0, beats);
    f.rebuild();

    std::shared_ptr<TrackProcessor> processor;
    for (const auto& p : f.engine.getProcessors())
        if (&p->getTrack() == &b)
            processor = p;
    ASSERT_NE (processor, nullptr);
    auto& chain = processor->getPluginChain();

    // An edit as a tool or the mixer makes it: the record changes, the project says so, and the
    // engine brings the chain in line on the message thread while the device plays.
    const auto edit = [&] (const std::function<void()>& change, const std::function<bool()>& done)
    {
        change();
        f.project.sendChangeMessage();
        ASSERT_TRUE (pumpUntil (done));
        pumpPostedMessages();
    };
    // Blocks played with the message thread's upkeep between them, as it runs beside a device.
    const auto playBlocks = [&] (int blocks)
    {
        aligned::Pair pair;
        for (int i = 0; i < blocks; ++i)
        {
            f.device.runBlock();
            pair.add (f.device.getOutput (0), f.device.getOutput (1), f.device.blockSize);
            if (i % 8 == 0)
                pumpFor (1);
        }
        return pair;
    };
    const auto bounce = [&] (const char* name)
    {
        aligned::Pair pair;
        const auto file = f.appData.getRoot().getChildFile (juce::String (name) + ".wav");
        const bool written = f.engine.bounceToFile (file, model::TimeRange { 0.0, 0, 8.0, 0 }, 48000.0, 32, "WAV", {}, nullptr, false,
                                                    std::nullopt, std::nullopt,
                                                    [&] (const float* const* channels, int n) { pair.add (channels[0], channels[1], n); });
        EXPECT_TRUE (written) << name;
        return pair;
    };
    const auto host = [&] { return chain.getPluginHost (0); };

    play (f);
    // The insert added while the song plays.
    edit ([&] { b.addPlugin (aligned::stateFor (*latent)); }, [&] { return host() != nullptr; });
    EXPECT_EQ (chain.getTotalLatencySamples(), 480) << "the insert's latency is known as it comes in";

    struct Step
    {
        const char* label;
        std::function<void()> change;
        std::function<bool()> done;
        bool bounceAfter;
    };
    const auto bypass = [&] (bool on)
    {
        return [&b, on] { b.getInsertChain().atSlot (0)->setBypassed (on); };
    };
    const Step steps[] {
        { "added while playing", [] {}, [] { return true; }, true },
        { "bypassed", bypass (true), [&] { return host() != nullptr && host()->isBypassed(); }, true },
        { "enabled again", bypass (false), [&] { return host() != nullptr && ! host()->isBypassed(); }, true },
        { "removed", [&] { (void) b.removePlugin (0); }, [&] { return host() == nullptr; }, true },
        { "added again", [&] { b.addPlugin (aligned::stateFor (*latent)); }, [&] { return host() != nullptr; }, true },
        { "bypassed again", bypass (true), [&] { return host() != nullptr && host()->isBypassed(); }, false },
        { "enabled at once", bypass (false), [&] { return host() != nullptr && ! host()->isBypassed(); }, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        edit (step.change, step.done);
        // Two seconds of playing: every sample, from the first block after the edit on.
        const auto live = playBlocks (375);
        EXPECT_EQ (live.misaligned, 0) << "live: " << live;
        EXPECT_GT (live.peak, 0.1f) << "the take sounds";
        if (step.bounceAfter)
        {
            const auto bounced = bounce (step.label);
            EXPECT_EQ (bounced.misaligned, 0) << "bounce: " << bounced;
            EXPECT_GT (bounced.peak, 0.1f) << "the take sounds in the bounce";
            // The device plays on after the bounce handed the processors back.
            const auto after = playBlocks (100);
            EXPECT_EQ (after.misaligned, 0) << "live after the bounce: " << after;
        }
    }
}
} // namespace kavrodaw::test
