#include "ai/context/SessionContextBuilder.h"
#include "ai/context/StockPluginParameters.h"
#include "app/AppSettings.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/InsertChain.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::ai
{
namespace
{
using Stock = plugins::InternalStockPlugins;

juce::PluginDescription outsidePlugin (const juce::String& name, bool instrument = false)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = "Acme Audio";
    d.pluginFormatName = "VST3";
    d.category = instrument ? "Instrument|Synth" : "Fx|Reverb";
    d.isInstrument = instrument;
    d.fileOrIdentifier = "/usr/lib/vst3/" + name.removeCharacters (" ") + ".vst3";
    d.uniqueId = name.hashCode();
    d.version = "1.0";
    return d;
}

juce::String keyOf (const juce::PluginDescription& d)
{
    return plugins::PluginManager::makePluginKey (d);
}

/** A plug-in manager whose catalogue holds only the given outside plug-ins and
    the stock plug-ins named. */
std::unique_ptr<plugins::PluginManager> makeCatalogue (const std::vector<juce::PluginDescription>& outside,
                                                     const juce::StringArray& stockKept)
{
    auto manager = std::make_unique<plugins::PluginManager>();
    for (const auto& id : Stock::getAllIdentifiers())
    {
        if (stockKept.contains (id))
            continue;
        juce::PluginDescription d;
        Stock::fillDescriptionFor (id, d);
        manager->removePluginFromKnownList (d);
    }
    for (const auto& d : outside)
        manager->addPluginToKnownList (d);
    return manager;
}

juce::StringArray namesIn (const juce::var& catalogue)
{
    juce::StringArray names;
    for (const auto& entry : *catalogue.getArray())
        names.add (entry.hasProperty ("_note") ? "note: " + entry["_note"].toString() : entry["name"].toString());
    return names;
}

//==============================================================================
// The golden context of a small project: every key, text and order as a model reads it.
#include "SessionContextGolden.inc"

/** The small project of the golden text, its catalogue and settings. */
struct GoldenSession
{
    GoldenSession()
    {
        project = std::make_unique<model::Project> ("Golden Hour");
        project->setTempo (128.0);

        auto* music = project->addBus ("Music", model::BusType::submix);
        music->setVolumeDb (-3.5f);
        music->setMuted (true);
        music->addPlugin (std::make_unique<model::PluginState> ("ssl", "SSL Channel", "VST3"));
        project->addBus ("FX", model::BusType::auxSend);

        auto* drums = project->addTrack ("Drums", model::TrackType::audio);
        drums->setVolumeDb (-6.0f);
        drums->setPan (-0.25f);
        drums->setSoloed (true);
        drums->addPlugin (std::make_unique<model::PluginState> (Stock::compressorId, "Kavro Compressor", Stock::formatName));
        drums->addPlugin (std::make_unique<model::PluginState> ("zeta", "Zeta Verb", "VST3"));
        auto* bass = project->addTrack ("Bass", model::TrackType::instrument);
        bass->setMuted (true);
        bass->getRouting().setOutputBusId (music->getId());
        project->addTrack ("Group", model::TrackType::folder);

        ids = { { drums->getId().toString(), "<Drums>" }, { bass->getId().toString(), "<Bass>" },
                { project->getTracks()[2]->getId().toString(), "<Group>" }, { music->getId().toString(), "<Music>" },
                { project->getBuses()[1]->getId().toString(), "<FX>" } };
        if (const auto* master = project->getMasterBus())
            ids.push_back ({ master->getId().toString(), "<Master>" });

        // 21 ordinary plug-ins ("Bus SSL" among them: "ssl " does not match it), a favourite,
        // one with roles, one well-known name and a Serum: one ordinary plug-in is left out.
        std::vector<juce::PluginDescription> outside;
        for (int i = 1; i <= 19; ++i)
            outside.push_back (outsidePlugin ("Plug " + juce::String (i).paddedLeft ('0', 2)));
        outside.push_back (outsidePlugin ("alpha Delay"));
        outside.push_back (outsidePlugin ("Bus SSL"));
        outside.push_back (outsidePlugin ("Zeta Verb"));
        outside.push_back (outsidePlugin ("Bass Amp"));
        outside.push_back (outsidePlugin ("SSL Channel"));
        outside.push_back (outsidePlugin ("Serum 2", true));
        manager = makeCatalogue (outside, { Stock::compressorId, Stock::rirUdedovoId });

        AppSettings::setPluginFavorites ({ keyOf (outsidePlugin ("Zeta Verb")) });
        auto* roles = new juce::DynamicObject();
        roles->setProperty (keyOf (outsidePlugin ("Bass Amp")), juce::Array<juce::var> { "bass", "low end", "bass" });
        roles->setProperty (Stock::pluginKeyForFileOrId (Stock::compressorId), juce::Array<juce::var> { "glue" });
        roles->setProperty (keyOf (outsidePlugin ("Plug 01")), "not a list");
        AppSettings::setPluginRoles (juce::var (roles));

        presets = appData.getRoot().getChildFile ("Serum Presets");
        const auto lead = presets.getChildFile ("Leads/Big Lead.fxp");
        (void) lead.getParentDirectory().createDirectory();
        (void) lead.replaceWithText ("preset");
        (void) presets.getChildFile ("Pads").createDirectory();
        AppSettings::addSerumPresetFavorite (presets.getChildFile ("Pads").getFullPathName());
        AppSettings::addSerumPresetFavorite (lead.getFullPathName());
        AppSettings::addSerumPresetFavorite (presets.getChildFile ("Gone/Old.fxp").getFullPathName());
    }

    /** The text with the ids and the presets folder replaced by names. */
    juce::String stable (juce::String text) const
    {
        for (const auto& [id, name] : ids)
            text = text.replace (id, name);
        return text.replace (presets.getFullPathName(), "<presets>").replace ("\r\n", "\n");
    }

    test::TempAppData appData;
    std::unique_ptr<model::Project> project;
    std::unique_ptr<plugins::PluginManager> manager;
    std::vector<std::pair<juce::String, juce::String>> ids;
    juce::File presets;
};

TEST (SessionContext, TheGoldenProjectReadsTextForText)
{
    GoldenSession session;
    const auto text = session.stable (SessionContextBuilder::buildJsonString (*session.project, session.manager.get(), 16.5));
    if (const char* dump = std::getenv ("KAVRO_DUMP_SESSION_CONTEXT"))
        (void) juce::File (dump).replaceWithText (text);
    EXPECT_EQ (text, juce::String::fromUTF8 (goldenContext));
    EXPECT_GT (juce::StringArray::fromLines (text).size(), 100) << "indented over several lines";

    // One line and indented text carry the same content.
    const auto oneLine = juce::JSON::toString (SessionContextBuilder::build (*session.project, session.manager.get(), 16.5), true, 15);
    EXPECT_FALSE (oneLine.containsChar ('\n'));
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (oneLine), true, 15),
               juce::JSON::toString (juce::JSON::parse (SessionContextBuilder::buildJsonString (*session.project, session.manager.get(), 16.5)), true, 15));
}
TEST (SessionContext, EdgesOfTheProjectAndTheCatalogue)
{
    test::TempAppData appData;
    model::Project empty ("Empty");
    const auto bare = SessionContextBuilder::build (empty, nullptr, 0.0);
    EXPECT_EQ (bare["tracks"].size(), 0);
    ASSERT_EQ (bare["buses"].size(), empty.getMasterBus() != nullptr ? 1 : 0);
    EXPECT_TRUE ((bool) bare["buses"][0]["isMaster"]);
    EXPECT_FALSE (bare.hasProperty ("pluginCatalog"));
    EXPECT_FALSE (bare.hasProperty ("thirdPartyPresets"));
    EXPECT_TRUE (bare.hasProperty ("stockPresetCatalog"));
    EXPECT_DOUBLE_EQ ((double) bare["tempo"], empty.getTempoMap().getTempoEvents().front().bpm);

    // Exactly 20 ordinary plug-ins: all listed, no note. Favourites lead; names compare without case.
    std::vector<juce::PluginDescription> twenty;
    for (int i = 0; i < 18; ++i)
        twenty.push_back (outsidePlugin ("Mid " + juce::String (i).paddedLeft ('0', 2)));
    twenty.push_back (outsidePlugin ("alpha"));
    twenty.push_back (outsidePlugin ("Beta"));
    twenty.push_back (outsidePlugin ("Zeta"));
    twenty.push_back (outsidePlugin ("Vitalizer"));
    twenty.push_back (outsidePlugin ("SERUM 2", true));
    auto manager = makeCatalogue (twenty, {});
    AppSettings::setPluginFavorites ({ keyOf (outsidePlugin ("Zeta")) });
    AppSettings::setPluginRoles (juce::var ("not an object"));
    const auto names = namesIn (juce::var (SessionContextBuilder::buildPluginCatalog (*manager)));
    EXPECT_EQ (names.joinIntoString ("|"),
               "Zeta|alpha|Beta|Mid 00|Mid 01|Mid 02|Mid 03|Mid 04|Mid 05|Mid 06|Mid 07|Mid 08|Mid 09|Mid 10|Mid 11|Mid 12|"
               "Mid 13|Mid 14|Mid 15|Mid 16|Mid 17|SERUM 2|Vitalizer");

    // A Serum of any case turns the preset group on; with every favourite file gone it is absent.
    const auto gone = appData.getRoot().getChildFile ("Leads/Gone.fxp");
    (void) gone.getParentDirectory().createDirectory();
    (void) gone.replaceWithText ("x");
    AppSettings::addSerumPresetFavorite (gone.getFullPathName());
    const auto group = SessionContextBuilder::buildThirdPartyPresetCatalog (*manager, empty);
    ASSERT_EQ (group.size(), 1);
    EXPECT_EQ (group[0]["plugin"].toString(), "Serum");
    (void) gone.deleteFile();
    EXPECT_FALSE (SessionContextBuilder::build (empty, manager.get(), 0.0).hasProperty ("thirdPartyPresets"));

    // An empty catalogue: an empty list without a note.
    auto none = makeCatalogue ({}, {});
    EXPECT_EQ (SessionContextBuilder::buildPluginCatalog (*none).size(), 0);

    // Inserts that found no slot come last, each with the unplaced_index a tool names it by.
    auto* track = empty.addTrack ("T", model::TrackType::audio);
    auto chain = track->getInsertChain();
    chain.add (std::make_unique<model::PluginState> ("a", "Delay", "VST3"));
    for (const auto* name : { "Delay", "Gate" })
    {
        auto lost = std::make_unique<model::PluginState> ("b", name, "VST3");
        lost->setUnplaced (true);
        chain.add (std::move (lost));
    }
    const auto inserts = SessionContextBuilder::build (empty, nullptr, 0.0)["tracks"][0]["inserts"];
    ASSERT_EQ (inserts.size(), 3);
    EXPECT_FALSE (inserts[0].hasProperty ("unplaced_index"));
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_TRUE ((bool) inserts[i]["unplaced"]);
        EXPECT_EQ ((int) inserts[i]["unplaced_index"], i - 1);
        EXPECT_EQ (inserts[i]["name"].toString(), chain.unplacedInserts()[(size_t) i - 1]->getPluginName());
    }
}

// The master bus's fader, pan and mute are what the master output plays at: a reader of the
// context (an agent, the chat's model) sees them as it sees every other bus's. The pan was
// left out.
TEST (SessionContext, TheMasterBusShowsTheLevelPanAndMuteItPlaysAt)
{
    test::TempAppData appData;
    model::Project project ("Levels");
    auto* bus = project.addBus ("Verb", model::BusType::auxSend);
    ASSERT_NE (bus, nullptr);
    bus->setVolumeDb (-3.0f);
    auto* master = project.getMasterBus();
    ASSERT_NE (master, nullptr);

    struct Case
    {
        float level;
        bool muted;
        float pan;
    };
    for (const auto c : { Case { -12.0f, true, -0.5f }, Case { 4.5f, false, 0.75f } })
    {
        master->setVolumeDb (c.level);
        master->setMuted (c.muted);
        master->setPan (c.pan);
        for (const auto& context : { SessionContextBuilder::build (project, nullptr, 0.0),
                                     SessionContextBuilder::buildForAgents (project, nullptr, 0.0) })
        {
            const auto& buses = context["buses"];
            ASSERT_EQ (buses.size(), 2);
            EXPECT_DOUBLE_EQ ((double) buses[0]["volumeDb"], -3.0);
            const auto& shown = buses[1];
            ASSERT_TRUE ((bool) shown["isMaster"]);
            ASSERT_TRUE (shown.hasProperty ("volumeDb") && shown.hasProperty ("mute")) << juce::JSON::toString (shown);
            EXPECT_DOUBLE_EQ ((double) shown["volumeDb"], (double) c.level);
            EXPECT_EQ ((bool) shown["mute"], c.muted);
            ASSERT_TRUE (shown.hasProperty ("pan")) << juce::JSON::toString (shown);
            EXPECT_DOUBLE_EQ ((double) shown["pan"], (double) c.pan);
        }
    }
}

// A removed bus leaves its tracks' links for an undo; they play into the master meanwhile,
// and the agents are told so, not that they go to a bus that is not there.
TEST (SessionContext, ATrackWhoseBusWasRemovedIsShownPlayingIntoTheMaster)
{
    test::TempAppData appData;
    model::Project project ("Routes");
    auto* verb = project.addBus ("Verb", model::BusType::auxSend);
    auto* drums = project.addBus ("Drums", model::BusType::submix);
    ASSERT_TRUE (verb != nullptr && drums != nullptr);
    const auto verbId = verb->getId(), drumsId = drums->getId();
    auto* kick = project.addTrack ("Kick", model::TrackType::audio);
    auto* pad = project.addTrack ("Pad", model::TrackType::audio);
    ASSERT_TRUE (kick != nullptr && pad != nullptr);
    kick->getRouting().setOutputBusId (drumsId);
    pad->getRouting().setOutputBusId (verbId);
    ASSERT_TRUE (project.removeBus (drumsId));
    ASSERT_EQ (kick->getRouting().getOutputBusId(), drumsId) << "the link stays for an undo";

    for (const auto& context : { SessionContextBuilder::build (project, nullptr, 0.0),
                                 SessionContextBuilder::buildForAgents (project, nullptr, 0.0) })
    {
        const auto& tracks = context["tracks"];
        ASSERT_EQ (tracks.size(), 2);
        EXPECT_EQ (tracks[0]["outputBusId"].toString(), juce::Uuid::null().toString());
        EXPECT_EQ (tracks[1]["outputBusId"].toString(), verbId.toString());
    }
}

TEST (SessionContext, WhichNamesAreWellKnownAndWhichStockPluginsKeepTheirDefaultRoles)
{
    test::TempAppData appData;
    struct Row { const char* name; bool listed; };
    const Row rows[] = {
        { "SSL Channel", true }, { "Bus SSL", false }, { "Vitalizer", true }, { "FabFilter Pro-Q 3", true },
        { "Juno-60", true }, { "Juno60", false }, { "ARP Odyssey", true }, { "Sparp", false }, { "Moog Minimoog", true },
    };
    for (const auto& row : rows)
    {
        // 20 ordinary fillers come first by name, so an ordinary plug-in named after them is left out.
        std::vector<juce::PluginDescription> plugins;
        for (int i = 0; i < 20; ++i)
            plugins.push_back (outsidePlugin ("A" + juce::String (i).paddedLeft ('0', 2)));
        plugins.push_back (outsidePlugin (row.name));
        auto manager = makeCatalogue (plugins, {});
        const auto names = namesIn (juce::var (SessionContextBuilder::buildPluginCatalog (*manager)));
        EXPECT_EQ (names.contains (row.name), row.listed) << row.name;
        EXPECT_EQ (names.contains ("note: 1 of 21 installed plugins not shown (non-favourite, no role assigned). "
                                   "Pass their exact name to add_plugin or set_plugin_parameters."), ! row.listed) << row.name;
    }

    auto stock = makeCatalogue ({}, { Stock::gateId, Stock::eqId });
    auto* roles = new juce::DynamicObject();
    roles->setProperty (Stock::pluginKeyForFileOrId (Stock::gateId), juce::Array<juce::var> { "drums only" });
    AppSettings::setPluginRoles (juce::var (roles));
    for (const auto& entry : SessionContextBuilder::buildPluginCatalog (*stock))
    {
        juce::StringArray expected;
        if (entry["name"].toString() != "Kavro Gate")
            Stock::appendDefaultRolesIfNeeded (entry["plugin_key"].toString(), expected);
        else
            expected.add ("drums only");
        juce::StringArray got;
        for (const auto& role : *entry["roles"].getArray())
            got.add (role.toString());
        EXPECT_EQ (got, expected) << entry["name"].toString();
        EXPECT_TRUE (entry.hasProperty ("parameters")) << entry["name"].toString();
    }
}

TEST (SessionContext, SampleLibraryStatistics)
{
    test::TempAppData appData;
    const auto hint = juce::String ("Use search_sample_library, find_similar_samples, or recommend_samples_for_track to find "
                                    "samples from the local library. Use search_freesound for online CC-licensed sounds.");
    library::SampleLibraryDatabase closed;
    const auto none = SessionContextBuilder::buildSampleLibraryStats (closed);
    EXPECT_EQ (juce::JSON::toString (none, true), "{\"totalSamples\": 0, \"hint\": " + juce::JSON::toString (hint) + "}");

    library::SampleLibraryDatabase database;
    ASSERT_TRUE (database.open (appData.getRoot().getChildFile ("library.db")));
    database.createSchema();
    for (int i = 0; i < 3; ++i)
    {
        library::SampleRecord record;
        record.path = appData.getRoot().getChildFile ("s" + juce::String (i) + ".wav").getFullPathName();
        record.name = "s" + juce::String (i);
        if (i > 0)
            record.bpm = 90.0 + 40.0 * i;
        database.upsertSample (record);
    }
    const auto stats = SessionContextBuilder::buildSampleLibraryStats (database);
    EXPECT_EQ ((int) stats["totalSamples"], 3);
    EXPECT_DOUBLE_EQ ((double) stats["bpmMin"], 130.0);
    EXPECT_DOUBLE_EQ ((double) stats["bpmMax"], 170.0);
    EXPECT_EQ (stats["hint"].toString(), hint);
}

//==============================================================================
/** Every described record names a parameter the stock plug-in really has, with the
    same range, default and choices, so the descriptions never drift from the plug-ins. */
TEST (StockPluginParameters, EveryRecordMatchesTheRealPlugin)
{
    const std::pair<const char*, int> described[] = {
        { Stock::compressorId, 9 }, { Stock::eqId, 31 }, { Stock::delayId, 10 }, { Stock::reverbId, 11 },
        { Stock::samplerId, 260 }, { Stock::gateId, 9 }, { Stock::synthId, 61 },
    };
    for (const auto& [id, expectedRecords] : described)
    {
        juce::DynamicObject entry;
        appendKavroStockPluginParameters (Stock::pluginKeyForFileOrId (id), entry);
        const auto records = entry.getProperty ("parameters");
        ASSERT_EQ (records.size(), expectedRecords) << id;
        EXPECT_EQ (entry.getProperty ("parameters_note").toString(),
                   "Use these exact \"id\" strings as keys in set_plugin_parameters.parameters (JSON object).");

        auto plugin = Stock::createInstance (id);
        ASSERT_NE (plugin, nullptr) << id;
        std::map<juce::String, juce::AudioProcessorParameter*> byId;
        for (auto* parameter : plugin->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                byId[withId->getParameterID()] = parameter;

        for (const auto& record : *records.getArray())
        {
            const auto paramId = record["id"].toString();
            const auto where = juce::String (id) + " " + paramId;
            ASSERT_TRUE (byId.count (paramId) > 0) << where;
            auto* parameter = byId[paramId];
            const auto type = record["type"].toString();
            EXPECT_TRUE (record["label"].toString().isNotEmpty()) << where;
            EXPECT_FALSE (record.hasProperty ("unit") && record["unit"].toString().isEmpty()) << where;
            EXPECT_FALSE (record.hasProperty ("ai_hint") && record["ai_hint"].toString().isEmpty()) << where;

            if (type == "float")
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                ASSERT_NE (ranged, nullptr) << where;
                const auto& range = ranged->getNormalisableRange();
                EXPECT_NEAR (range.start, (double) record["min"], 1.0e-4) << where;
                EXPECT_NEAR (range.end, (double) record["max"], 1.0e-4) << where;
                EXPECT_NEAR (ranged->convertFrom0to1 (parameter->getDefaultValue()), (double) record["default"], 1.0e-3) << where;
            }
            else if (type == "choice")
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (choice, nullptr) << where;
                juce::StringArray described;
                for (const auto& c : *record["choices"].getArray())
                    described.add (c.toString());
                EXPECT_EQ (described, choice->choices) << where;
                EXPECT_EQ ((int) record["default"], juce::roundToInt (choice->convertFrom0to1 (parameter->getDefaultValue()))) << where;
            }
            else
            {
                ASSERT_EQ (type, "bool") << where;
                auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter);
                ASSERT_NE (toggle, nullptr) << where;
                juce::ignoreUnused (toggle);
                EXPECT_EQ ((bool) record["default"], parameter->getDefaultValue() >= 0.5f) << where;
            }
        }
    }

    for (const juce::String& key : { Stock::pluginKeyForFileOrId (Stock::rirUdedovoId), juce::String(), juce::String ("VST3-Serum-1") })
    {
        juce::DynamicObject entry;
        appendKavroStockPluginParameters (key, entry);
        EXPECT_EQ (entry.getProperties().size(), 0) << key;
    }
}

TEST (StockPluginParameters, RecordsTheModelReliesOn)
{
    const auto recordsOf = [] (const char* id)
    {
        juce::DynamicObject entry;
        appendKavroStockPluginParameters (Stock::pluginKeyForFileOrId (id), entry);
        std::map<juce::String, juce::var> byId;
        for (const auto& record : *entry.getProperty ("parameters").getArray())
            byId[record["id"].toString()] = record;
        return std::make_pair (entry.getProperty ("parameters"), byId);
    };

    const auto [compressor, c] = recordsOf (Stock::compressorId);
    EXPECT_EQ (juce::JSON::toString (c.at ("ratio"), true), R"({"id": "ratio", "label": "Ratio", "type": "float", "min": 1.0, "max": 20.0, "default": 4.0, "ai_hint": "Compression ratio"})");
    EXPECT_EQ (juce::JSON::toString (c.at ("detector_mode"), true), R"({"id": "detector_mode", "label": "Detector", "type": "choice", "choices": ["peak", "rms"], "default": 0, "ai_hint": "0=peak 1=rms"})");
    EXPECT_EQ (juce::JSON::toString (c.at ("bypass"), true), R"({"id": "bypass", "label": "Bypass", "type": "bool", "default": false})");
    EXPECT_EQ (c.at ("threshold_db")["unit"].toString(), "dB");

    const auto [eq, e] = recordsOf (Stock::eqId);
    EXPECT_EQ (eq[4]["id"].toString(), "band_1_enabled");
    EXPECT_EQ (eq[28]["label"].toString(), "Band 5 Q");
    EXPECT_DOUBLE_EQ ((double) e.at ("band_3_freq_hz")["default"], 1500.0);

    const auto [sampler, s] = recordsOf (Stock::samplerId);
    EXPECT_EQ (sampler[4]["id"].toString(), "p0_trigger_note");
    EXPECT_EQ (sampler[4]["label"].toString(), "Pad 1 trigger MIDI note");
    EXPECT_EQ ((int) s.at ("p15_trigger_note")["default"], 51);
    EXPECT_EQ (s.at ("p15_playback_mode")["label"].toString(), "Pad 16 playback");
    EXPECT_EQ ((int) s.at ("p7_playback_mode")["default"], 0) << "one-shot, as the pad sampler starts";
    EXPECT_DOUBLE_EQ ((double) s.at ("p7_release_ms")["default"], 20.0);

    const auto [delay, d] = recordsOf (Stock::delayId);
    EXPECT_EQ (d.at ("sync_division")["choices"][(int) d.at ("sync_division")["default"]].toString(), "1_4");

    const auto [synth, y] = recordsOf (Stock::synthId);
    EXPECT_EQ ((int) y.at ("mod_lfo2_dest")["default"], 1);
    EXPECT_EQ ((double) y.at ("noise_level_db")["default"], (double) y.at ("noise_level_db")["min"]);
    for (const auto* bypass : { "fx_drive_bypass", "fx_mb_bypass", "fx_eq_bypass", "fx_delay_bypass", "fx_reverb_bypass" })
        EXPECT_TRUE ((bool) y.at (bypass)["default"]) << bypass;
    EXPECT_FALSE ((bool) y.at ("bypass")["default"]);
    EXPECT_EQ (synth[synth.size() - 1]["id"].toString(), "bypass");
}
} // namespace
} // namespace kavrodaw::ai
