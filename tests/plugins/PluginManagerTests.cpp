#include "PluginTestSupport.h"
#include "support/MessagePump.h"

#include "model/PluginState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/Bus.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLoadMarker.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <gtest/gtest.h>

#include <utility>

namespace kavrodaw::test
{
using plugins::PluginCategory;
using plugins::PluginDescription;
using plugins::PluginManager;

namespace
{
juce::StringArray namesOf (const juce::Array<PluginDescription>& list)
{
    juce::StringArray names;

    for (const auto& d : list)
        names.add (d.name);

    return names;
}

PluginDescription vst3 (const juce::String& path, const juce::String& name, const juce::String& category = {},
                        const juce::String& maker = "Maker")
{
    PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = path;
    d.pluginFormatName = "VST3";
    d.category = category;
    d.manufacturerName = maker;
    d.uniqueId = name.hashCode();
    return d;
}
} // namespace

TEST (PluginManager, AFreshManagerListsTheEightStockPlugins)
{
    PluginTestContext ctx;
    const auto& m = *ctx.manager;

    EXPECT_EQ (namesOf (m.getAllPlugins()),
               juce::StringArray ({ "Kavro Compressor", "Kavro Parametric EQ", "Kavro Delay", "Kavro Reverb",
                                    "Kavro Sampler", "Kavro Gate", "ZOVad", "RIR Udedovo" }));
    EXPECT_EQ (namesOf (m.getInstruments()), juce::StringArray ({ "Kavro Sampler", "ZOVad", "RIR Udedovo" }));
    EXPECT_EQ (m.getEffects().size(), 5);
    EXPECT_EQ (m.getFormatNames(), juce::StringArray ({ "VST3", "LV2", "KavroInternal", "Fake" }));
    EXPECT_TRUE (namesOf (m.searchPlugins ("REV")).contains ("Kavro Reverb"));
    EXPECT_EQ (m.searchPlugins ("").size(), 8);

    juce::PluginDescription synth;
    plugins::InternalStockPlugins::fillSynthDescription (synth);
    EXPECT_EQ (synth.uniqueId, (int) 0x4b434d07);
    EXPECT_EQ (plugins::InternalStockPlugins::pluginKeyForFileOrId ("kavro.stock.synth"), PluginManager::makePluginKey (synth));
    EXPECT_TRUE (plugins::InternalStockPlugins::pluginKeyForFileOrId ("kavro.stock.flute").isEmpty());
}

TEST (PluginManager, StockPluginsProcessThroughTheHostAndKeepTheirParameters)
{
    PluginTestContext ctx;

    for (const auto& id : plugins::InternalStockPlugins::getAllIdentifiers())
    {
        SCOPED_TRACE (id);
        juce::PluginDescription d;
        ASSERT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (id, d));
        plugins::PluginHost host;
        ASSERT_TRUE (host.loadPlugin (*ctx.manager, d, 48000.0, 64));

        // A loud steady block: instruments stay silent, every effect gives finite audio.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, (i & 1) ? 0.9f : -0.9f);

            host.processBlock (buffer, midi);
        }

        if (d.isInstrument)
        {
            EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
            continue;
        }

        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 64)));

        if (id == "kavro.stock.compressor")
        {
            EXPECT_LT (buffer.getMagnitude (0, 64), 0.5f); // 17 dB over the threshold at 4:1
        }
        else if (id == "kavro.stock.eq")
        {
            EXPECT_NEAR (buffer.getMagnitude (0, 64), 0.9f, 1.0e-3f); // flat at its defaults
        }
        else if (id == "kavro.stock.delay")
        {
            EXPECT_NEAR (buffer.getMagnitude (0, 64), 0.675f, 1.0e-3f); // 25 % mix, no echo yet
        }

        auto* bypass = host.getParameter ("Bypass");
        ASSERT_NE (bypass, nullptr);
        host.setParameter ("Bypass", 1.0f);
        const auto state = host.getState();
        host.setParameter ("Bypass", 0.0f);
        host.setState (state);
        EXPECT_FLOAT_EQ (host.getParameterValue ("Bypass"), 1.0f);
    }

    juce::PluginDescription eq;
    plugins::InternalStockPlugins::fillEqDescription (eq);
    plugins::PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, eq, 48000.0, 64));
    EXPECT_EQ (host.getNumParameters(), 31);

    juce::String error;
    auto unknown = eq;
    unknown.fileOrIdentifier = "kavro.stock.flute";
    EXPECT_EQ (ctx.manager->createPluginInstance (unknown, 48000.0, 64, error), nullptr);
    EXPECT_TRUE (error.contains ("kavro.stock.flute"));
}

TEST (PluginManager, CategoryTextsMapBothWays)
{
    struct Case { int value; const char* text; };
    const Case toText[] = { { 0, "EQ" }, { 15, "Drum Machine" }, { 17, "Analyzer" }, { 18, "Other" }, { 200, "Other" } };

    for (const auto& c : toText)
        EXPECT_EQ (PluginManager::categoryToString ((PluginCategory) c.value), c.text) << c.value;

    EXPECT_EQ (PluginManager::stringToCategory ("dRuM mAcHiNe"), PluginCategory::DrumMachine);
    EXPECT_EQ (PluginManager::stringToCategory ("drum-machine"), PluginCategory::Other);
    EXPECT_EQ (PluginManager::stringToCategory ("PITCHCORRECTION"), PluginCategory::PitchCorrection);
}

TEST (PluginManager, CategorisationFollowsCategoryMakerAndNameRulesInOrder)
{
    PluginTestContext ctx;

    struct Case { const char* label; const char* category; const char* maker; const char* name; PluginCategory expected; };
    const Case cases[] = {
        { "dynamics category", "Fx|Dynamics", "Acme", "Synthy", PluginCategory::Compressor },
        { "upper-case EQ category", "EQ", "Acme", "Thing", PluginCategory::EQ },
        { "valhalla delay", "Fx", "Valhalla DSP", "Valhalla Delay", PluginCategory::Delay },
        { "valhalla mod", "Fx", "Valhalla DSP", "SuperMod", PluginCategory::Delay },
        { "valhalla other", "Fx", "Valhalla DSP", "Plate", PluginCategory::Reverb },
        { "fabfilter maker", "", "FabFilter", "Pro-L", PluginCategory::EQ },
        { "eq inside a word", "", "Acme", "Frequency Shifter", PluginCategory::EQ },
        { "eq before synth", "", "Acme", "Sequencer Synth", PluginCategory::EQ },
        { "comp inside a word", "", "Acme", "Composer", PluginCategory::Compressor },
        { "waves with q", "", "Acme", "Waves Q10", PluginCategory::EQ },
        { "room", "", "Acme", "Big Room", PluginCategory::Reverb },
        { "drums", "", "Acme", "Drumkit", PluginCategory::DrumMachine },
        { "sampler", "", "Acme", "Kontakt 7", PluginCategory::Sampler },
        { "nothing", "", "Acme", "Widget", PluginCategory::Other },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::PluginDescription d;
        d.category = c.category;
        d.manufacturerName = c.maker;
        d.name = c.name;
        EXPECT_EQ (ctx.manager->categorizePlugin (d), c.expected);
    }
}

TEST (PluginManager, FindPluginForStateTriesItsRulesInOrderAndNeverReturnsABlacklistedEntry)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    m.addPluginToKnownList (vst3 ("/p/Alpha.vst3", "Alpha"));
    m.addPluginToKnownList (vst3 ("/p/Beta.vst3", "Beta"));
    m.addPluginToKnownList (vst3 ("/p/Beta.vst3", "Beta Renamed"));
    EXPECT_EQ (m.getAllPlugins().size(), 10) << "an identifier already catalogued is not added again";

    struct Case { const char* label; model::PluginState state; const char* expected; };
    const Case cases[] = {
        { "identifier string", { vst3 ("/p/Alpha.vst3", "Alpha").createIdentifierString(), "x", "" }, "Alpha" },
        { "bundle path and name", { "/p/Beta.vst3", "BETA", "" }, "Beta" },
        { "only entry with that path", { "/p/Alpha.vst3", "Something", "" }, "Alpha" },
        { "empty identifier falls back to name and format", { "", "kavro reverb", "KavroInternal" }, "Kavro Reverb" },
        { "wrong format", { "", "Kavro Reverb", "VST3" }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto found = m.findPluginForState (c.state);
        EXPECT_EQ (found.has_value() ? found->name : juce::String(), c.expected);
    }

    m.blacklistPlugin ("/p/Alpha.vst3", "test");
    m.addToBlacklist (vst3 ("/p/Beta.vst3", "Beta"));
    EXPECT_FALSE (m.findPluginForState ({ "/p/Beta.vst3", "Beta", "" }).has_value());
    EXPECT_TRUE (m.isBlacklisted (vst3 ("/p/Alpha.vst3", "Alpha")));
}

// Maker A's "R9 Gain" went missing and maker B's plug-in of the same name was loaded in
// its place, shown as a normal insert, and saved under A's identifier with B's state.
TEST (PluginManager, AMissingPluginIsNeverFoundAsAnotherMakersPluginOfTheSameName)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    auto makerA = vst3 ("/a/R9 Gain.vst3", "R9 Gain", {}, "Maker A");
    makerA.uniqueId = 0x1234;
    auto makerB = vst3 ("/b/R9 Gain.vst3", "R9 Gain", {}, "Maker B");
    makerB.uniqueId = 0x5678;
    m.addPluginToKnownList (makerB);
    const model::PluginState ofA (makerA.createIdentifierString(), "R9 Gain", "VST3");
    EXPECT_FALSE (m.findPluginForState (ofA).has_value()) << "A is not installed: B is not A";

    // The same plug-in (its unique id) installed at another path is still found by its name.
    auto moved = makerA;
    moved.fileOrIdentifier = "/moved/R9 Gain.vst3";
    m.addPluginToKnownList (moved);
    const auto found = m.findPluginForState (ofA);
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->fileOrIdentifier, "/moved/R9 Gain.vst3");

    // Without an identifier, a name two makers' plug-ins share names neither.
    EXPECT_FALSE (m.findPluginForState ({ "", "R9 Gain", "VST3" }).has_value());
}

TEST (PluginManager, LoadingAProjectMarksOnlyThePluginsTheCatalogueCannotSupply)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    const auto reverb = *m.findPlugin ("Kavro Reverb", "KavroInternal");
    const auto synth = *m.findPlugin ("ZOVad", "KavroInternal");

    const auto file = ctx.appData.getRoot().getChildFile ("plugins.kdaw");
    {
        model::Project saved;
        auto* track = saved.addTrack ("Keys", model::TrackType::instrument);
        auto* known = track->addPlugin (std::make_unique<model::PluginState> (PluginManager::makeStablePluginStateId (reverb),
                                                                              reverb.name, reverb.pluginFormatName));
        known->setPluginMissing (true); // a stale mark from an earlier session is cleared
        track->addPlugin (std::make_unique<model::PluginState> ("/gone/Vanished.vst3", "Vanished", "VST3"));
        track->setInstrumentPlugin (std::make_unique<model::PluginState> (PluginManager::makeStablePluginStateId (synth),
                                                                          synth.name, synth.pluginFormatName));
        saved.getMasterBus()->addPlugin (std::make_unique<model::PluginState> ("", "Kavro Nothing", "KavroInternal"));
        ASSERT_TRUE (saved.save (file));
    }

    model::Project project;
    ASSERT_TRUE (project.load (file, &m));

    auto* track = project.getTrackByIndex (0);
    ASSERT_NE (track, nullptr);
    ASSERT_EQ (track->getPlugins().size(), 2u);
    EXPECT_FALSE (track->getPlugins()[0]->isPluginMissing());
    EXPECT_TRUE (track->getPlugins()[1]->isPluginMissing());
    ASSERT_NE (track->getInstrumentPlugin(), nullptr);
    EXPECT_FALSE (track->getInstrumentPlugin()->isPluginMissing());
    ASSERT_EQ (project.getMasterBus()->getPlugins().size(), 1u);
    EXPECT_TRUE (project.getMasterBus()->getPlugins()[0]->isPluginMissing());
}

TEST (PluginManager, SessionSettingsAndListenersKeepOnlyValidChanges)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    m.setSessionAudioSettings (0.0, 256);
    EXPECT_EQ (m.getSessionSampleRate(), 44100.0);
    EXPECT_EQ (m.getSessionBlockSize(), 256);

    struct Counter final : PluginManager::Listener
    {
        int finished = 0;
        void pluginScanFinished() override { ++finished; }
    } counter;

    m.addListener (&counter);
    m.addListener (&counter);
    m.addListener (nullptr);
    m.setIncludeRegistryPlugins (false);
    m.scanPaths ({ ctx.appData.getRoot().getChildFile ("nothing-here").getFullPathName() });
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! m.isScanning(); }));
    EXPECT_EQ (counter.finished, 1);
    m.removeListener (&counter);
}

TEST (PluginManager, UserDisabledPluginsAreHiddenAndRefused)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    const auto reverb = *m.findPlugin ("Kavro Reverb", "KavroInternal");
    m.setPluginUserDisabled (reverb, true);

    EXPECT_EQ (m.getAllPlugins().size(), 7);
    EXPECT_EQ (m.getAllPluginsForManagement().size(), 8);
    EXPECT_EQ (m.createPluginInstance (reverb), nullptr);
    EXPECT_TRUE (ctx.log.contains ("createPluginInstance: plugin is user-disabled: Kavro Reverb"));

    juce::String error;
    EXPECT_EQ (m.createPluginInstance (reverb, 44100.0, 512, error), nullptr);
    EXPECT_EQ (error, "This plugin is disabled in Settings > Manage plugin library.");

    PluginManager reopened;
    EXPECT_TRUE (reopened.isPluginUserDisabled (reverb)) << "the setting is written at once";
}

TEST (PluginManager, CategoryCountsMatchTheFilteredListsAndTheVersionFollowsEveryChange)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    m.addManualPlugin (PluginDescription (vst3 ("/p/Verb.vst3", "Verb"), PluginCategory::Reverb));
    m.addManualPlugin (PluginDescription (vst3 ("/p/Glue.vst3", "Glue"), PluginCategory::Compressor));
    m.addManualPlugin (PluginDescription (vst3 ("/p/Odd.vst3", "Odd"), PluginCategory::Other));

    const auto expectCountsMatchLists = [&m]
    {
        for (const bool instruments : { false, true })
        {
            const auto counts = m.countVisibleByCategory (instruments);
            for (int c = 0; c <= (int) PluginCategory::Other; ++c)
            {
                int expected = 0;
                for (const auto& d : m.getPluginsByCategory (static_cast<PluginCategory> (c)))
                    expected += d.isInstrument == instruments ? 1 : 0;
                EXPECT_EQ (counts[(size_t) c], expected) << "category " << c << (instruments ? " instruments" : " effects");
            }
        }
    };

    expectCountsMatchLists();
    auto changed = [&m, last = m.getCatalogueVersion()]() mutable
    {
        const auto now = m.getCatalogueVersion();
        return std::exchange (last, now) != now;
    };

    const auto verb = *m.findPlugin ("Verb", "VST3");
    m.setPluginUserDisabled (verb, true);
    EXPECT_TRUE (changed());
    expectCountsMatchLists();

    m.addToBlacklist (*m.findPlugin ("Glue", "VST3"));
    EXPECT_TRUE (changed());
    expectCountsMatchLists();

    m.removeFromBlacklist (vst3 ("/p/Glue.vst3", "Glue"));
    EXPECT_TRUE (changed());
    m.setPluginUserDisabled (verb, false);
    EXPECT_TRUE (changed());
    m.updatePluginCategories();
    EXPECT_TRUE (changed());
    expectCountsMatchLists();

    (void) m.getAllPlugins();
    (void) m.countVisibleByCategory (false);
    EXPECT_FALSE (changed()) << "reading changes nothing";
}
} // namespace kavrodaw::test
