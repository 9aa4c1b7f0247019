#include "ai/generators/SessionTemplateBuilder.h"
#include "plugins/PluginManager.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace sessionbuilder
{
using ai::BusConcept;
using ai::InstrumentConcept;
using ai::SessionConcept;
using ai::VocalTrackConcept;
using plugins::PluginCategory;

/** A catalogue holding only the plug-ins a test gives, in that order. */
struct Catalogue
{
    explicit Catalogue (std::initializer_list<plugins::PluginDescription> plugins)
    {
        for (const auto& d : manager.getAllPlugins())
            manager.removePluginFromKnownList (d);
        for (const auto& d : plugins)
            manager.addManualPlugin (d);
    }

    TempAppData appData;
    plugins::PluginManager manager;
    ai::SessionTemplateBuilder builder { manager };
};

plugins::PluginDescription plugin (const juce::String& name, bool instrument, PluginCategory category = PluginCategory::Other)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = "Maker";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = name.hashCode();
    d.isInstrument = instrument;
    return plugins::PluginDescription (d, category);
}

plugins::PluginDescription instrument (const juce::String& name, PluginCategory category = PluginCategory::Synth)
{
    return plugin (name, true, category);
}

plugins::PluginDescription effect (const juce::String& name, PluginCategory category = PluginCategory::Other)
{
    return plugin (name, false, category);
}

InstrumentConcept part (const juce::String& name, const juce::String& role, const juce::String& hint = {})
{
    return { name, role, {}, hint, {} };
}

juce::String presetNames (const std::vector<model::PluginPreset>& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.displayName + "/" + juce::String (p.category));
    return names.joinIntoString ("|");
}
} // namespace sessionbuilder

using namespace sessionbuilder;

TEST (SessionTemplateBuilder, InstrumentsComeFromPreferredNamesThenSearchesThenFallbacks)
{
    // Catalogue order puts the later-preferred names first: the name list decides.
    Catalogue rich { instrument ("Serum"), instrument ("Vital"), instrument ("Kontakt 7", PluginCategory::Sampler),
                     instrument ("Battery 4", PluginCategory::DrumMachine), instrument ("Omnisphere 2"),
                     effect ("Pro-C 2", PluginCategory::Compressor) };
    // No preferred product at all.
    Catalogue plain { instrument ("Alpha Strings", PluginCategory::Other), instrument ("B3 Organ", PluginCategory::Other),
                      instrument ("Kontakt 7", PluginCategory::Sampler), instrument ("Bass Station"),
                      instrument ("Grand Piano", PluginCategory::Other) };
    // Not one instrument: only an effect filed under the synth category.
    Catalogue noInstruments { effect ("Synth Filter FX", PluginCategory::Synth), effect ("Pro-Q 3", PluginCategory::EQ) };
    // Instruments, but nothing for drums, bass or the usual searches.
    Catalogue bare { instrument ("Alpha Strings", PluginCategory::Other), instrument ("Kit Player", PluginCategory::Other) };

    struct Case
    {
        Catalogue& catalogue;
        InstrumentConcept wish;
        const char* expected;
    };
    for (const auto& c : std::initializer_list<Case> {
             { rich, part ("Kick", "kick"), "Battery 4" },
             { rich, part ("Lead", "phat lead"), "Battery 4" }, // "hat": a drum role
             { rich, part ("808", "808 kick"), "Battery 4" },   // drum before bass
             { rich, part ("Bass", "808"), "Vital" },
             { rich, part ("Chords", "Chords"), "Omnisphere 2" },
             { plain, part ("Kick", "kick"), "Kontakt 7" },     // no drum machine: the sampler list
             { plain, part ("Bass", "sub bass"), "Bass Station" },
             { plain, part ("Keys", "chords"), "Bass Station" }, // "synth" finds the synth category
             { plain, part ("Organ", "pad", "organ"), "Bass Station" }, // a part of a name names no plug-in
             { plain, part ("Organ", "pad", "b3  ORGAN"), "B3 Organ" },  // a whole name comes first
             { plain, part ("Kick", "kick", "Grand Piano"), "Grand Piano" }, // for drums too
             { rich, part ("Lead", "lead", "Pro-C 2"), "Omnisphere 2" },  // an effect plays nothing
             { bare, part ("Organ", "pad", "kit"), "Alpha Strings" },
             { bare, part ("Pad", "pad"), "Alpha Strings" },
             { bare, part ("Kick", "kick"), "" },                 // drums never take an arbitrary instrument
             { bare, part ("Bass", "bass"), "Alpha Strings" },
             { noInstruments, part ("Bass", "bass"), "Synth Filter FX" }, // synth category, instrument or not
             { noInstruments, part ("Kick", "kick"), "" },
             { noInstruments, part ("Keys", "keys"), "" },
         })
    {
        EXPECT_EQ (c.catalogue.builder.resolveInstrumentPlugin (c.wish).name, c.expected) << c.wish.role << " " << c.wish.pluginHint;
    }
}

TEST (SessionTemplateBuilder, EffectsComeFromTheWishesRowThenItsCategory)
{
    Catalogue c { effect ("Pro-C 2", PluginCategory::Compressor), effect ("CLA-76", PluginCategory::Compressor),
                  effect ("SSL Comp", PluginCategory::Compressor), effect ("Glue Compressor", PluginCategory::Compressor),
                  effect ("Pro-Q 3", PluginCategory::EQ), instrument ("Verb Synth", PluginCategory::Reverb),
                  effect ("Room Sim", PluginCategory::Reverb), effect ("EchoBoy"),
                  effect ("L1 Ultramaximizer"), effect ("Saturn 2"), effect ("Graillon 3"), effect ("Tape Chorus") };

    for (const auto& [wish, context, expected] : std::initializer_list<std::tuple<const char*, const char*, const char*>> {
             { "compression", "vocals", "CLA-76" },
             { "Compression", "drums", "SSL Comp" },
             { "bus comp", "bus", "Glue Compressor" },
             { "compressor", "master", "Pro-C 2" },       // the word itself, matched in the category's name
             { "low frequency cut", "vocals", "Pro-Q 3" }, // holds "eq"
             { "reverb", "bus", "Room Sim" },              // by category; an instrument of it is passed over
             { "reverb send", "vocals", "Room Sim" },
             { "delay", "bus", "EchoBoy" },
             { "limiter", "master", "L1 Ultramaximizer" },
             { "distortion", "bus", "Saturn 2" },
             { "Auto-Tune", "vocals", "Graillon 3" },
             { "chorus", "bus", "Tape Chorus" },           // outside the table: its own text
             { "glue compressor", "vocals", "Glue Compressor" }, // a plug-in named whole is that plug-in
             { "Verb Synth", "bus", "" },                  // an instrument is no effect
             { "shimmer", "bus", "" },                     // and no category to fall back on
             { "de-esser", "vocals", "" },
         })
    {
        EXPECT_EQ (c.builder.resolveEffectPlugin (wish, context).name, expected) << wish << " / " << context;
    }
}

TEST (SessionTemplateBuilder, TemplatesCarryTheHeaderColoursRoutingInsertsAndPlaceholders)
{
    Catalogue c { instrument ("Battery 4", PluginCategory::DrumMachine), instrument ("Vital"),
                  effect ("Pro-C 2", PluginCategory::Compressor), effect ("Room Sim", PluginCategory::Reverb) };
    auto battery = instrument ("Battery 4", PluginCategory::DrumMachine);

    // An empty plan: only its header and the master chain entry.
    SessionConcept empty;
    empty.genre = "drill";
    empty.tempo = 0.0;
    empty.timeSigNum = 0;
    empty.timeSigDen = 0;
    empty.key = "";
    empty.scale = 5;
    auto t = c.builder.buildTemplate (empty);
    EXPECT_EQ (t.name, "AI Session - drill");
    EXPECT_EQ (t.secondText, "drill");
    EXPECT_DOUBLE_EQ (t.tempo, 120.0);
    EXPECT_EQ (std::make_pair (t.timeSigNumerator, t.timeSigDenominator), std::make_pair (1, 1));
    EXPECT_EQ (t.key, "C");
    EXPECT_EQ (t.scale, 5);
    EXPECT_TRUE (t.trackTemplates.empty());
    EXPECT_TRUE (t.busTemplates.empty());
    EXPECT_EQ (presetNames (t.masterChain), "No limiter plugin found - add one manually/2");
    EXPECT_TRUE (t.masterChain[0].pluginId.isEmpty());

    SessionConcept plan;
    plan.genre = "Trap Pop"; // trap is tested first
    plan.subGenre = "melodic";
    plan.instruments = { part ("Kick", "kick"), part ("Bass", "bass"), part ("Snare", "Snare"), part ("Hat", "hihat"),
                         part ("Lead", "phat lead"), part ("Pad", "pad"), part ("Keys", "piano") };
    plan.vocalTracks = { { "Hook", "main", { "pitch correction", "compression", "eq", "reverb send", "delay", "de-essing", "chorus" } },
                         { "Stray", "adlibs", {} } };
    plan.buses = { { "Drums", "submix", { "compression", "eq", "shimmer" }, { "kick", "snare", "hihat", "phat lead" } },
                   { "Verb", "Aux Return", { "reverb" }, { "hook", "PAD" } } };
    t = c.builder.buildTemplate (plan);
    EXPECT_EQ (t.name, "AI Session - melodic");

    ASSERT_EQ (t.busTemplates.size(), 2u);
    EXPECT_EQ (t.busTemplates[0].type, model::BusType::submix);
    EXPECT_EQ (t.busTemplates[1].type, model::BusType::auxSend);
    EXPECT_EQ (t.busTemplates[0].colour, juce::Colour (0xff5f6d82));
    EXPECT_EQ (t.busTemplates[1].colour, juce::Colour (0xff4f5a6b));
    EXPECT_EQ (presetNames (t.busTemplates[0].insertPlugins),
               "Pro-C 2/1|No eq plugin found - add one manually/0|No shimmer plugin found - add one manually/18");
    EXPECT_EQ (t.busTemplates[0].insertPlugins[0].pluginId, "/plugins/Pro-C 2.vst3");
    EXPECT_EQ (presetNames (t.busTemplates[1].insertPlugins), "Room Sim/5");

    ASSERT_EQ (t.trackTemplates.size(), 9u);
    struct Expected
    {
        const char* name;
        juce::uint32 colour;
        const char* output;
        const char* instrument;
        bool drumMap;
    };
    const Expected expected[] = {
        { "Kick", 0xff7d1c1c, "Drums", "Battery 4", true },  { "Bass", 0xff40206e, "Master", "Vital", false },
        { "Snare", 0xff8d4b1c, "Drums", "Battery 4", true }, { "Hat", 0xff7d1c1c, "Drums", "Battery 4", true },
        { "Lead", 0xff8d4b1c, "Drums", "Battery 4", true },  { "Pad", 0xff1e3c78, "Verb", "Vital", false },
        { "Keys", 0xff177a7a, "Master", "Vital", false },    { "Hook", 0xffd16a93, "Verb", "", false },
        { "Stray", 0xffdf7f6d, "Vocal Bus", "", false },
    };
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& track = t.trackTemplates[i];
        const auto& e = expected[i];
        EXPECT_EQ (track.name, e.name);
        EXPECT_EQ (track.colour, juce::Colour (e.colour)) << e.name;
        EXPECT_EQ (track.outputBusName, e.output) << e.name;
        EXPECT_EQ (track.instrumentPluginName, e.instrument) << e.name;
        EXPECT_EQ (track.drumMap.has_value(), e.drumMap) << e.name;
        EXPECT_EQ (track.type, i < 7 ? model::TrackType::instrument : model::TrackType::audio) << e.name;
    }
    EXPECT_EQ (t.trackTemplates[0].instrumentPluginId, plugins::PluginManager::makeStablePluginStateId (battery));
    EXPECT_EQ (t.trackTemplates[0].instrumentPluginFormat, "VST3");
    EXPECT_EQ (presetNames (t.trackTemplates[4].insertPlugins), "Pro-C 2/1|No EQ plugin found - add one manually/0");
    EXPECT_TRUE (t.trackTemplates[1].insertPlugins.empty());

    // Vocal effects: reverb and delay become sends to their buses at -12 dB, the rest inserts.
    const auto& hook = t.trackTemplates[7];
    EXPECT_EQ (presetNames (hook.insertPlugins), "No pitch correction plugin found - add one manually/12|Pro-C 2/1|"
                                                 "No eq plugin found - add one manually/0|"
                                                 "No de-essing plugin found - add one manually/4|"
                                                 "No chorus plugin found - add one manually/18");
    ASSERT_EQ (hook.sends.size(), 2u);
    EXPECT_EQ (hook.sends[0].destinationBusName, "Reverb");
    EXPECT_EQ (hook.sends[1].destinationBusName, "Delay");
    EXPECT_FLOAT_EQ (hook.sends[0].gainDb, -12.0f);
    EXPECT_EQ (presetNames (t.masterChain), "No limiter plugin found - add one manually/2");
}

TEST (SessionTemplateBuilder, PalettesFollowTheGenre)
{
    Catalogue c { effect ("Pro-Q 3", PluginCategory::EQ) };
    SessionConcept plan;
    plan.instruments = { part ("Kick", "kick"), part ("Bass", "bass"), part ("Pad", "pad") };
    plan.vocalTracks = { { "Vox", "main", {} } };
    plan.buses = { { "Bus", "submix", {}, {} } };

    for (const auto& [genre, drum, bass, other, vocal, bus] :
         std::initializer_list<std::tuple<const char*, juce::uint32, juce::uint32, juce::uint32, juce::uint32, juce::uint32>> {
             { "UK Drill", 0xff7d1c1c, 0xff40206e, 0xff1e3c78, 0xffd16a93, 0xff5f6d82 },
             { "K-Pop", 0xffff6347, 0xffba55d3, 0xff00bfff, 0xffff69b4, 0xff778899 },
             { "", 0xffb22222, 0xff663399, 0xff4682b4, 0xffdb7093, 0xff708090 },
         })
    {
        plan.genre = genre;
        const auto t = c.builder.buildTemplate (plan);
        EXPECT_EQ (t.trackTemplates[0].colour, juce::Colour (drum)) << genre;
        EXPECT_EQ (t.trackTemplates[1].colour, juce::Colour (bass)) << genre;
        EXPECT_EQ (t.trackTemplates[2].colour, juce::Colour (other)) << genre;
        EXPECT_EQ (t.trackTemplates[3].colour, juce::Colour (vocal)) << genre;
        EXPECT_EQ (t.busTemplates[0].colour, juce::Colour (bus)) << genre;
    }
}
} // namespace kavrodaw::test
