#include "ai/tools/PluginTargets.h"
#include "app/AppSettings.h"
#include "model/BusActions.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "ai/ToolHarness.h"
#include "support/UnloadablePlugin.h"

#include <set>

namespace kavrodaw::test
{
namespace plugintest
{
/** The demo song with the stock plug-in catalogue. */
struct PluginBench
{
    PluginBench() { h.pluginManager = &manager; }

    plugins::PluginDescription stock (const juce::String& name) const
    {
        for (const auto& d : manager.getAllPlugins())
            if (d.name == name)
                return d;
        throw std::runtime_error (("no stock plug-in " + name).toStdString());
    }

    juce::String keyOf (const juce::String& name) const { return plugins::PluginManager::makePluginKey (stock (name)); }

    /** A parameter of the record's plug-in as the record's state holds it. */
    float parameter (const model::PluginState& state, const juce::String& id)
    {
        juce::String error;
        auto instance = manager.createPluginInstance (*manager.findPluginForState (state), 48000.0, 512, error);
        const auto data = state.getState();
        if (data.getSize() > 0)
            instance->setStateInformation (data.getData(), (int) data.getSize());
        for (auto* p : instance->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                return ranged->convertFrom0to1 (ranged->getValue());
        throw std::runtime_error ("no parameter");
    }

    ToolHarness h;
    plugins::PluginManager manager;
};

juce::StringArray insertNames (const std::vector<std::unique_ptr<model::PluginState>>& list)
{
    juce::StringArray names;
    for (const auto& s : list)
        names.add (s->getPluginName());
    return names;
}

/** The inserts as "slot:name" pairs, in list order. */
juce::String slotsOf (const model::Track& track)
{
    juce::StringArray out;
    for (const auto& s : track.getPlugins())
        out.add (juce::String (s->getSlotIndex()) + ":" + s->getPluginName());
    return out.joinIntoString (" ");
}
} // namespace plugintest

using namespace plugintest;

TEST (PluginTools, ResolversTakeTheWholeNameThenOneFitAndRefuseSeveral)
{
    PluginBench b;
    auto* m = &b.manager;
    EXPECT_EQ (ai::resolveByPluginKey (m, b.keyOf ("Kavro Reverb")).name, "Kavro Reverb");
    EXPECT_TRUE (ai::resolveByPluginKey (m, "nothing").name.isEmpty());
    EXPECT_FALSE (ai::resolveInstalledPlugin (nullptr, "compressor").found());

    // Role tags only as stored; of two tagged plug-ins the one favourite, and with none
    // (or two) favourites neither: refused, naming both.
    EXPECT_FALSE (ai::resolveByPluginRole (m, "master_compressor").found());
    EXPECT_TRUE (ai::resolveByPluginRole (m, "master_compressor").refusal.isEmpty());
    AppSettings::setPluginRolesForKey (b.keyOf ("Kavro Compressor"), { "master_compressor" });
    EXPECT_EQ (ai::resolveByPluginRole (m, "Master_Compressor").description.name, "Kavro Compressor");
    AppSettings::setPluginRolesForKey (b.keyOf ("Kavro Parametric EQ"), { "master_compressor", "Master_Upper" });
    const auto two = ai::resolveByPluginRole (m, "master_compressor");
    EXPECT_FALSE (two.found());
    EXPECT_TRUE (two.refusal.startsWith ("2 installed plug-ins have the role \"master_compressor\": \"Kavro Compressor\" (plugin_key \""))
        << two.refusal;
    EXPECT_TRUE (two.refusal.contains ("\"Kavro Parametric EQ\" (plugin_key \"")) << two.refusal;
    AppSettings::setPluginFavorite (b.keyOf ("Kavro Parametric EQ"), true);
    EXPECT_EQ (ai::resolveByPluginRole (m, "master_compressor").description.name, "Kavro Parametric EQ");

    // By name: the whole name first, whatever is a favourite or tagged; else the one plug-in the
    // words fit (of several, the one favourite), else none: several are refused, naming them.
    EXPECT_EQ (ai::resolveInstalledPlugin (m, "kavro").description.name, "Kavro Parametric EQ");
    AppSettings::setPluginFavorite (b.keyOf ("Kavro Parametric EQ"), false);
    const auto kavro = ai::resolveInstalledPlugin (m, "kavro");
    EXPECT_FALSE (kavro.found());
    for (const auto* name : { "Kavro Delay", "Kavro Reverb", "Kavro Compressor" })
        EXPECT_TRUE (kavro.refusal.contains ("\"" + juce::String (name) + "\"")) << kavro.refusal;
    EXPECT_EQ (ai::resolveInstalledPlugin (m, "kavro delay").description.name, "Kavro Delay");
    AppSettings::setPluginRolesForKey (b.keyOf ("Kavro Gate"), { "kavro_delay" });
    EXPECT_EQ (ai::resolveInstalledPlugin (m, "kavro delay").description.name, "Kavro Delay") << "the whole name before a role tag";
    AppSettings::setPluginRolesForKey (b.keyOf ("Kavro Gate"), { "glue_compressor" });
    EXPECT_FALSE (ai::resolveInstalledPlugin (m, "glue compressor").found()) << "no match: the role is not tried";

    const std::pair<const char*, const char*> buses[] = { { R"(["Reverb"])", "Reverb" }, { R"([" master "])", "master" },
                                                          { R"(["Reverb","Keys"])", "" },  { R"(["Nope"])", "" },
                                                          { R"("Reverb")", "" } };
    for (const auto& [names, bus] : buses)
        EXPECT_EQ (ai::extractBusNameFromTrackNames (*b.h.project, juce::JSON::parse (names)), bus) << names;
}

TEST (PluginTools, AddRemoveAndBypassUndoAndRedoOnBothPaths)
{
    PluginBench b;
    auto& h = b.h;
    AppSettings::setPluginRolesForKey (b.keyOf ("Kavro Compressor"), { "master_compressor" });

    expectUndoRedoRoundTrip (h, { { "add_plugin", R"({"track_names":["Keys","Bass"],"plugin_name":"compressor"})" } });
    EXPECT_EQ (insertNames (h.track ("Keys").getPlugins()), juce::StringArray ("Kavro Compressor"));
    EXPECT_FALSE (h.track ("Keys").getPlugin (0)->getId().isNull());
    EXPECT_NE (h.track ("Keys").getPlugin (0)->getId(), h.track ("Bass").getPlugin (0)->getId());

    // A synth onto an audio track: its instrument slot, and the track becomes an instrument track until undone.
    const auto before = h.tree();
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Drums"],"plugin_name":"ZOVad"})"));
    EXPECT_TRUE (h.track ("Drums").isInstrumentTrack());
    ASSERT_NE (h.track ("Drums").getInstrumentPlugin(), nullptr);
    EXPECT_EQ (h.track ("Drums").getInstrumentPlugin()->getPluginName(), "ZOVad");
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Drums"],"plugin_name":"Kavro Sampler"})"));
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Drums").getInstrumentPlugin()->getPluginName(), "ZOVad") << "the earlier instrument comes back";
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before);
    EXPECT_TRUE (h.track ("Drums").isAudioTrack());

    // Buses: by bus_name (trimmed), by a single track name that is a bus, the master; the role lower-cased.
    expectUndoRedoRoundTrip (h, { { "add_plugin", R"({"bus_name":" Reverb ","plugin_name":"ZOVad"})" },
                                  { "add_plugin", R"({"track_names":["master"],"plugin_role":"Master_Compressor"})" } });
    EXPECT_EQ (insertNames (h.project->getBusByName ("Reverb")->getPlugins()), juce::StringArray ("ZOVad"));
    EXPECT_EQ (insertNames (h.project->getMasterBus()->getPlugins()), juce::StringArray ("Kavro Compressor"));

    // Remove by its whole name (any case) goes back to its former position; a part of the name reaches nothing.
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Delay"})"));
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Reverb"})"));
    EXPECT_EQ (h.create ("remove_plugin", R"({"track_names":["Keys"],"plugin_name":"DELAY"})"), nullptr);
    EXPECT_TRUE (h.lastRefusal.startsWith ("No insert named \"DELAY\" is there")) << h.lastRefusal;
    expectUndoRedoRoundTrip (h, { { "remove_plugin", R"({"track_names":["Keys"],"plugin_name":"KAVRO DELAY"})" } });
    EXPECT_EQ (h.lastResultText, "Removed the insert in slot 1 of the track \"Keys\" (Kavro Delay).");
    EXPECT_EQ (insertNames (h.track ("Keys").getPlugins()), juce::StringArray ("Kavro Compressor", "Kavro Reverb"));
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (insertNames (h.track ("Keys").getPlugins()), juce::StringArray ("Kavro Compressor", "Kavro Delay", "Kavro Reverb"));
    EXPECT_EQ (h.track ("Keys").getPlugin (1)->getSlotIndex(), 1);

    expectUndoRedoRoundTrip (h, { { "bypass_plugin", R"({"track_names":["Keys"],"slot_index":2,"bypass":true})" } });
    EXPECT_TRUE (h.track ("Keys").getPlugin (2)->isBypassed());
    EXPECT_EQ (h.create ("bypass_plugin", R"({"track_names":["Keys"],"slot_index":2})"), nullptr);
    EXPECT_EQ (h.lastRefusal, "bypass_plugin needs bypass");
    ASSERT_TRUE (h.execute ("bypass_plugin", R"({"track_names":["Keys"],"slot_index":2,"bypass":false})"));
    EXPECT_EQ (h.undoManager.getUndoDescription(), "Enable plugin");
    EXPECT_FALSE (h.track ("Keys").getPlugin (2)->isBypassed());
}

// A bus renamed after an agent's insert step: the undo cleared the whole history and lost
// the removed Delay, or put it on another bus given the old name; an undo of an add or a
// bypass said done and changed nothing.
TEST (PluginTools, UndoAndRedoOfInsertStepsFindTheirBusByIdAfterARename)
{
    PluginBench b;
    auto& h = b.h;
    ASSERT_TRUE (h.execute ("create_bus", R"({"name":"FX"})"));
    auto* fx = h.project->getBusByName ("FX");
    auto* reverb = h.project->getBusByName ("Reverb");
    ASSERT_NE (fx, nullptr);
    ASSERT_NE (reverb, nullptr);
    const auto keysVolume = h.track ("Keys").getVolumeDb();
    ASSERT_TRUE (h.execute ("set_volume", R"({"track_names":["Keys"],"volume_db":-9})")) << h.lastRefusal;

    // Each step, then the buses renamed outside the history (as the mixer did): FX is now
    // "Verb", and the other bus has FX's old name.
    struct Case
    {
        const char* label;
        std::vector<std::pair<const char*, const char*>> calls;
    };
    const Case cases[] = {
        { "add", { { "add_plugin", R"({"bus_name":"FX","plugin_name":"Kavro Delay"})" } } },
        { "remove", { { "add_plugin", R"({"bus_name":"FX","plugin_name":"Kavro Delay"})" },
                      { "remove_plugin", R"({"bus_name":"FX","slot_index":0})" } } },
        { "bypass", { { "add_plugin", R"({"bus_name":"FX","plugin_name":"Kavro Delay"})" },
                      { "bypass_plugin", R"({"bus_name":"FX","slot_index":0,"bypass":true})" } } },
        { "parameters", { { "add_plugin", R"({"bus_name":"FX","plugin_name":"Kavro Delay"})" },
                          { "set_plugin_parameters", R"({"bus_name":"FX","parameters":{"mix":0.1}})" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        fx->setName ("FX");
        reverb->setName ("Reverb");
        for (const auto& [tool, json] : c.calls)
            ASSERT_TRUE (h.execute (tool, json)) << h.lastRefusal;
        const auto steps = h.undoManager.getUndoDescriptions().size();
        fx->setName ("Verb");
        reverb->setName ("FX");
        const auto renamedDone = h.tree();

        ASSERT_TRUE (h.executor.undo());
        EXPECT_TRUE (h.executor.getLastStepFailure().isEmpty()) << h.executor.getLastStepFailure();
        EXPECT_EQ (h.undoManager.getUndoDescriptions().size(), steps - 1) << "the step is undone, the history stays";
        EXPECT_TRUE (reverb->getPlugins().empty()) << "the bus given the old name is not touched";
        EXPECT_NE (h.tree(), renamedDone) << "the undo changed the renamed bus";
        ASSERT_TRUE (h.executor.redo());
        EXPECT_TRUE (h.executor.getLastStepFailure().isEmpty()) << h.executor.getLastStepFailure();
        EXPECT_EQ (h.tree(), renamedDone);

        // Back to the start: every step of the case undone, on the renamed bus.
        for (size_t i = 0; i < c.calls.size(); ++i)
            ASSERT_TRUE (h.executor.undo());
        EXPECT_TRUE (fx->getPlugins().empty());
        EXPECT_TRUE (reverb->getPlugins().empty());
    }
    // The earlier volume change is still in the history.
    ASSERT_TRUE (h.executor.undo());
    EXPECT_FLOAT_EQ (h.track ("Keys").getVolumeDb(), keysVolume);
}

// An insert step whose bus or track was removed outside the history (as the mixer strip's
// delete once did): add_plugin's undo answered done and was spent without a word, and
// remove_plugin's was refused, walling off every older step for the rest of the session. Each
// now says what is gone and is passed over; nothing else is undone in its place, and the next
// undo reaches the step before it.
TEST (PluginTools, AnInsertStepWhoseBusOrTrackIsGoneSaysSoAndIsPassedOver)
{
    const struct
    {
        const char* label;
        std::vector<std::pair<const char*, const char*>> calls;
        const char* says;
    } cases[] = {
        { "add_plugin on a bus", { { "add_plugin", R"({"bus_name":"Z1","plugin_name":"Kavro Delay"})" } },
          "the bus \"Z1\" is no longer in the project" },
        { "remove_plugin on a track", { { "add_plugin", R"({"track_names":["Z1"],"plugin_name":"Kavro Delay"})" },
                                        { "remove_plugin", R"({"track_names":["Z1"],"slot_index":0})" } },
          "the track \"Z1\" it took the insert from is no longer in the project" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginBench b;
        auto& h = b.h;
        const bool onBus = juce::String (c.calls.front().second).contains ("bus_name");
        if (onBus)
            ASSERT_TRUE (h.execute ("create_bus", R"({"name":"Z1"})"));
        else
            h.project->addTrack ("Z1", model::TrackType::audio);
        const auto keysVolume = h.track ("Keys").getVolumeDb();
        ASSERT_TRUE (h.execute ("set_volume", R"({"track_names":["Keys"],"volume_db":-1})")) << h.lastRefusal;
        for (const auto& [tool, json] : c.calls)
            ASSERT_TRUE (h.execute (tool, json)) << h.lastRefusal;
        const auto step = h.executor.getUndoDescription();
        if (onBus)
            ASSERT_TRUE (h.project->removeBus (h.project->getBusByName ("Z1")->getId()));
        else
            ASSERT_TRUE (h.project->removeTrack (h.project->getTrackByName ("Z1")->getId()));

        ASSERT_TRUE (h.executor.undo());
        EXPECT_TRUE (h.executor.wasLastStepPassedOver());
        EXPECT_EQ (h.executor.getLastStepFailure(), c.says);
        EXPECT_EQ (h.executor.describeLastStepFailure ("Undo", step),
                   "Undo of \"" + step + "\" was not done: " + c.says + ". It is passed over: the next undo goes on to the steps before it.");
        EXPECT_FLOAT_EQ (h.track ("Keys").getVolumeDb(), -1.0f) << "nothing else was undone in its place";

        // The steps before it, each in turn: the rest of the insert steps pass over the same way.
        for (size_t i = 1; i < c.calls.size(); ++i)
        {
            ASSERT_TRUE (h.executor.undo());
            EXPECT_TRUE (h.executor.wasLastStepPassedOver());
        }
        ASSERT_TRUE (h.executor.undo());
        EXPECT_TRUE (h.executor.getLastStepFailure().isEmpty()) << h.executor.getLastStepFailure();
        EXPECT_FLOAT_EQ (h.track ("Keys").getVolumeDb(), keysVolume);
    }
}

// A mixer rename is an undo step and keeps the one name rule: a blank name or the master's is
// refused, and another bus's name (any case) is numbered.
TEST (PluginTools, ABusRenameIsAnUndoStepAndNeverGivesTwoBusesOneName)
{
    PluginBench b;
    auto& h = b.h;
    ASSERT_TRUE (h.execute ("create_bus", R"({"name":"FX"})"));
    auto* fx = h.project->getBusByName ("FX");
    const auto rename = [&] (const juce::String& name) { return h.executor.perform (std::make_unique<model::RenameBusAction> (*h.project, fx->getId(), name)); };

    struct Case { const char* wanted; bool done; const char* named; };
    const Case cases[] = {
        { "Verb", true, "Verb" },
        { "reverb", true, "reverb 2" },
        { "MASTER", false, "reverb 2" },
        { "   ", false, "reverb 2" },
        { "  Space  ", true, "Space" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wanted);
        EXPECT_EQ (rename (c.wanted), c.done);
        EXPECT_EQ (fx->getName(), c.named);
    }
    EXPECT_EQ (h.executor.getUndoDescription(), "Rename bus");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (fx->getName(), "FX");
    EXPECT_EQ (h.executor.getUndoDescription(), "Create bus") << "the three renames were three steps";
    EXPECT_FALSE (h.execute ("create_bus", R"({"name":"fx"})"));
}

TEST (PluginTools, UnknownPluginsFullChainsFoldersAndRefusals)
{
    PluginBench b;
    auto& h = b.h;

    // A name, key or identifier that fits no installed plug-in is refused, naming what was
    // asked and the installed plug-ins of a like name; no insert is stored.
    struct Unknown
    {
        const char* args;
        const char* says;
    };
    const Unknown unknowns[] = {
        { R"("plugin_name":" glue compressor ")", "plugin_name \"glue compressor\"" },
        { R"("plugin_key":"no.such.key")", "plugin_key \"no.such.key\"" },
        { R"("plugin_name":"Glue","plugin_id":"glue.vst3","plugin_format":"VST3")", "plugin_id \"glue.vst3\"" },
    };
    for (const auto& u : unknowns)
    {
        EXPECT_EQ (h.create ("add_plugin", R"({"track_names":["Keys"],)" + juce::String (u.args) + "}"), nullptr) << u.args;
        EXPECT_TRUE (h.lastRefusal.contains (u.says) && h.lastRefusal.contains ("nothing was added")) << h.lastRefusal;
    }
    EXPECT_EQ (h.create ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"glue compressor"})"), nullptr);
    EXPECT_TRUE (h.lastRefusal.contains ("Kavro Compressor")) << "a like name is offered: " << h.lastRefusal;
    EXPECT_EQ (h.track ("Keys").getNumPlugins(), 0);
    // A stored identifier the catalogue knows adds that plug-in.
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"x","plugin_id":")"
                                              + plugins::PluginManager::makeStablePluginStateId (b.stock ("Kavro Gate")) + R"("})"));
    EXPECT_EQ (h.track ("Keys").getPlugin (0)->getPluginName(), "Kavro Gate");

    // A folder track never takes an instrument; a full chain takes no seventeenth insert.
    const auto before = h.tree();
    EXPECT_FALSE (h.execute ("add_plugin", R"({"track_names":["Synths"],"plugin_name":"ZOVad"})"));
    EXPECT_EQ (h.tree(), before);
    for (int i = 1; i < 16; ++i)
        ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Gate"})"));
    EXPECT_FALSE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Gate"})"));
    EXPECT_EQ (h.track ("Keys").getNumPlugins(), 16);

    EXPECT_FALSE (h.execute ("remove_plugin", R"({"track_names":["Keys"],"slot_index":20})"));
    EXPECT_FALSE (h.execute ("remove_plugin", R"({"track_names":["Keys"],"slot_index":1e300})"));
    EXPECT_FALSE (h.execute ("bypass_plugin", R"({"track_names":["Keys"],"bypass":true})")) << "neither name nor slot";

    const std::pair<const char*, const char*> refused[] = {
        { "add_plugin", R"({"track_names":["Keys"],"plugin_name":"  "})" }, { "add_plugin", R"({"track_names":["Nope"],"plugin_name":"eq"})" },
        { "add_plugin", R"(["Keys"])" }, { "remove_plugin", R"({"track_names":"Keys","slot_index":0})" },
        { "create_session_from_prompt", R"(["trap"])" },
        { "set_plugin_parameters", R"({"track_names":["Keys"],"parameters":[1]})" },
        { "set_plugin_parameters", R"({"track_names":["Keys"]})" },
    };
    for (const auto& [tool, args] : refused)
        EXPECT_EQ (h.create (tool, args), nullptr) << tool << " " << args;

    h.pluginManager = nullptr;
    EXPECT_EQ (h.create ("set_plugin_parameters", R"({"track_names":["Keys"],"parameters":{"mix":1}})"), nullptr);
}

TEST (PluginTools, NewInsertsTakeFreeSlotsAndAFullChainIsRefusedWithAReason)
{
    PluginBench b;
    auto& h = b.h;
    auto& keys = h.track ("Keys");
    const auto add = [&h] (const juce::String& json) { return h.execute ("add_plugin", json); };
    for (auto* name : { "Kavro Compressor", "Kavro Gate", "Kavro Delay" })
        ASSERT_TRUE (add (R"({"track_names":["Keys"],"plugin_name":")" + juce::String (name) + R"("})"));

    // A removal leaves a gap and moves no other insert; its undo fills the gap again.
    expectUndoRedoRoundTrip (h, { { "remove_plugin", R"({"track_names":["Keys"],"slot_index":1})" } });
    EXPECT_EQ (slotsOf (keys), "0:Kavro Compressor 2:Kavro Delay");

    // A new insert goes last in the chain while there is room after the last one, then into a gap.
    expectUndoRedoRoundTrip (h, { { "add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Reverb"})" } });
    EXPECT_EQ (slotsOf (keys), "0:Kavro Compressor 2:Kavro Delay 3:Kavro Reverb");
    for (int slot = 4; slot < 16; ++slot)
        ASSERT_TRUE (add (R"({"track_names":["Keys"],"plugin_name":"Kavro Gate"})"));
    ASSERT_TRUE (add (R"({"track_names":["Keys"],"plugin_name":"Kavro Parametric EQ"})"));
    ASSERT_EQ (keys.getNumPlugins(), 16);
    EXPECT_EQ (keys.getPlugin (1)->getPluginName(), "Kavro Parametric EQ");
    std::set<int> slots;
    for (const auto& s : keys.getPlugins())
        EXPECT_TRUE (slots.insert (s->getSlotIndex()).second) << "two inserts in slot " << s->getSlotIndex();

    // Full: refused, saying why, and nothing changes.
    const auto before = h.tree();
    juce::String why;
    EXPECT_EQ (h.registry.createFromJson ("add_plugin", *h.project, h.pluginManager,
                                          R"({"track_names":["Keys"],"plugin_name":"Kavro Gate"})", &why),
               nullptr);
    EXPECT_TRUE (why.contains ("16 insert slots") && why.contains ("\"Keys\"")) << why;
    EXPECT_EQ (h.tree(), before);

    // With another target that has room, the answer names the full one.
    ASSERT_TRUE (add (R"({"track_names":["Keys","Bass"],"plugin_name":"Kavro Gate"})"));
    EXPECT_TRUE (h.lastResultText.contains ("\"Keys\"")) << h.lastResultText;
    EXPECT_EQ (keys.getNumPlugins(), 16);
    EXPECT_EQ (h.track ("Bass").getNumPlugins(), 1);
}

TEST (PluginTools, ParametersAreSetOfflineOnTheChosenInsert)
{
    PluginBench b;
    auto& h = b.h;
    const auto compressorKey = b.keyOf ("Kavro Compressor");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_key":")" + compressorKey + R"(","plugin_name":"x"})"));
    auto& keys = h.track ("Keys");

    // The key twice: slot_index picks one; without it neither is taken, and the answer names both slots.
    expectUndoRedoRoundTrip (h, { { "set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + compressorKey
                                                                   + R"(","slot_index":1,"parameters":{"threshold":-30,"mix":0.25}})" } });
    EXPECT_NEAR (b.parameter (*keys.getPlugin (1), "threshold_db"), -30.0f, 0.01f);
    EXPECT_NEAR (b.parameter (*keys.getPlugin (1), "mix_pct"), 25.0f, 0.01f);
    EXPECT_EQ (keys.getPlugin (0)->getState().getSize(), 0u);
    auto treeBefore = h.tree();
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + compressorKey + R"(","parameters":{"ratio":"8:1"}})"));
    EXPECT_EQ (h.lastRefusal, "2 inserts of the track \"Keys\" fit plugin_key \"" + compressorKey
                                  + "\": slot 0 (Kavro Compressor), slot 1 (Kavro Compressor). Name the one meant by slot_index or unplaced_index; nothing was changed.");
    EXPECT_EQ (h.tree(), treeBefore);
    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + compressorKey + R"(","slot_index":0,"parameters":{"ratio":"8:1"}})"));
    EXPECT_NEAR (b.parameter (*keys.getPlugin (0), "ratio"), 8.0f, 0.01f);
    // The answer names each parameter moved with its value as the plug-in shows it.
    EXPECT_EQ (h.lastResultText, "Set parameters of \"Kavro Compressor\" on the track \"Keys\" (Ratio 8.00).");
    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + compressorKey
                                                         + R"(","slot_index":0,"parameters":{"threshold":-12.5,"makeup":3}})"));
    EXPECT_EQ (h.lastResultText, "Set parameters of \"Kavro Compressor\" on the track \"Keys\" (Threshold -12.5 dB, Makeup 3.0 dB).");
    // A slot that holds another plug-in than the key's is not the key's.
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + compressorKey + R"(","slot_index":5,"parameters":{"ratio":"2:1"}})"));

    // Two tagged inserts on a bus: a role both have names neither, though one is a favourite plug-in;
    // the slot names one.
    ASSERT_TRUE (h.execute ("add_plugin", R"({"bus_name":"Reverb","plugin_name":"Kavro Compressor"})"));
    ASSERT_TRUE (h.execute ("add_plugin", R"({"bus_name":"Reverb","plugin_name":"Kavro Gate"})"));
    AppSettings::setPluginRolesForKey (compressorKey, { "bus_compressor" });
    AppSettings::setPluginRolesForKey (b.keyOf ("Kavro Gate"), { "bus_compressor" });
    AppSettings::setPluginFavorite (b.keyOf ("Kavro Gate"), true);
    treeBefore = h.tree();
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"bus_name":"reverb","plugin_role":"bus_compressor","parameters":{"threshold_db":-50}})"));
    EXPECT_EQ (h.lastRefusal, "2 inserts of the bus \"Reverb\" fit plugin_role \"bus_compressor\": slot 0 (Kavro Compressor), slot 1 (Kavro Gate). "
                              "Name the one meant by slot_index or unplaced_index; nothing was changed.");
    EXPECT_EQ (h.tree(), treeBefore);
    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"bus_name":"reverb","plugin_role":"BUS_compressor","slot_index":1,"parameters":{"threshold_db":-50}})"));
    const auto* reverbBus = h.project->getBusByName ("Reverb");
    EXPECT_EQ (reverbBus->getPlugin (0)->getState().getSize(), 0u);
    EXPECT_NEAR (b.parameter (*reverbBus->getPlugin (1), "threshold_db"), -50.0f, 0.01f);

    // A single insert is taken when no name is given; a name that fits no insert selects nothing.
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Pad"],"plugin_name":"Kavro Compressor"})"));
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Pad"],"plugin_name":"reverb","parameters":{"makeup":6}})"));
    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"track_names":["Pad"],"parameters":{"makeup":6}})"));
    EXPECT_NEAR (b.parameter (*h.track ("Pad").getPlugin (0), "makeup_db"), 6.0f, 0.01f);
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_name":"reverb","parameters":{"makeup":6}})"));

    // Nothing set anywhere fails; a plug-in that is gone on a later track puts the earlier ones back.
    const auto before = h.tree();
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Pad"],"parameters":{"nothing":1}})"));
    EXPECT_EQ (h.tree(), before);
    h.track ("Bass").addPlugin (std::make_unique<model::PluginState> ("gone.plugin", "Gone", "VST3"));
    const auto withGone = h.tree();
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Pad","Bass"],"parameters":{"makeup":12}})"));
    EXPECT_EQ (h.tree(), withGone);
    EXPECT_NEAR (b.parameter (*h.track ("Pad").getPlugin (0), "makeup_db"), 6.0f, 0.01f);

    // The master bus by name.
    ASSERT_TRUE (h.execute ("add_plugin", R"({"bus_name":"MASTER","plugin_name":"Kavro Compressor"})"));
    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"bus_name":"master","parameters":{"attack":"slow"}})"));
    EXPECT_NEAR (b.parameter (*h.project->getMasterBus()->getPlugin (0), "attack_ms"), 40.0f, 0.01f);
}

// A gain of -20 dB on an equalizer whose bands reach 15 dB was saved as -15 and
// answered with a plain success.
TEST (PluginTools, AValueBeyondItsRangeIsSetToTheNearestEndAndTheAnswerSaysSo)
{
    PluginBench b;
    auto& h = b.h;
    juce::PluginDescription eq;
    plugins::InternalStockPlugins::fillEqDescription (eq);
    const auto key = plugins::PluginManager::makePluginKey (eq);
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_key":")" + key + R"("})"));
    auto& keys = h.track ("Keys");

    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + key
                                                         + R"(","parameters":{"band_1_gain_db":-20,"band_2_gain_db":6}})"));
    EXPECT_NEAR (b.parameter (*keys.getPlugin (0), "band_1_gain_db"), -15.0f, 0.01f);
    EXPECT_NEAR (b.parameter (*keys.getPlugin (0), "band_2_gain_db"), 6.0f, 0.01f);
    EXPECT_TRUE (h.lastResultText.contains ("band_1_gain_db: -20 is outside -15 to 15, set to -15")) << h.lastResultText;
    EXPECT_FALSE (h.lastResultText.contains ("band_2_gain_db")) << h.lastResultText;
}

// x42-comp's Ratio (an LV2 control port from 0 to 1 with one scale point, "Lim" at 1) took
// 0 for every value asked between, and the answer said the values were set or already held.
TEST (PluginTools, AnLv2ControlWithAScalePointHoldsTheValueAskedAndTheAnswerSaysWhatItHolds)
{
    PluginBench b;
    auto& h = b.h;
    constexpr const char* uri = "http://gareus.org/oss/lv2/darc#stereo";
    auto* lv2 = b.manager.findFormat ("LV2");
    juce::OwnedArray<juce::PluginDescription> found;
    if (lv2 != nullptr)
        lv2->findAllTypesForFile (found, uri);
    if (found.isEmpty())
        GTEST_SKIP() << "Debian's x42-plugins are not installed";
    b.manager.addPluginToKnownList (*found[0]);
    const auto key = plugins::PluginManager::makePluginKey (*found[0]);
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_key":")" + key + R"("})"));
    auto& keys = h.track ("Keys");
    ASSERT_EQ (keys.getNumPlugins(), 1);

    /** The ratio the record's state holds, as the port's plain value. */
    const auto storedRatio = [&]
    {
        juce::String error;
        auto instance = b.manager.createPluginInstance (*b.manager.findPluginForState (*keys.getPlugin (0)), 48000.0, 512, error);
        const auto data = keys.getPlugin (0)->getState();
        instance->setStateInformation (data.getData(), (int) data.getSize());
        for (auto* p : instance->getParameters())
            if (p->getName (100) == "Ratio")
                return p->getText (p->getValue(), 32).getFloatValue();
        ADD_FAILURE() << "no Ratio";
        return -1.0f;
    };
    const auto set = [&] (const juce::String& value)
    {
        return h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + key
                                                       + R"(","parameters":{"Ratio":)" + value + "}}");
    };

    ASSERT_TRUE (set ("0.5"));
    EXPECT_NEAR (storedRatio(), 0.5f, 1.0e-4f);
    EXPECT_EQ (h.lastResultText, "Set parameters of \"" + found[0]->name + "\" on the track \"Keys\" (Ratio 0.5).");
    ASSERT_TRUE (set ("0.4"));
    EXPECT_NEAR (storedRatio(), 0.4f, 1.0e-4f);
    EXPECT_TRUE (h.lastResultText.startsWith ("Set parameters of")) << h.lastResultText;
    ASSERT_TRUE (set ("0.4"));
    EXPECT_EQ (h.lastResultText, "The parameters already had these values (\"" + found[0]->name + "\" on the track \"Keys\"); nothing was changed.");
    ASSERT_TRUE (set ("1"));
    EXPECT_NEAR (storedRatio(), 1.0f, 1.0e-4f);
    EXPECT_FALSE (h.lastResultText.contains ("Not held as asked")) << h.lastResultText;
}

// After a removal, slot_index 1 edited, bypassed and removed the insert in slot 2, and an
// empty slot answered "Action execution failed".
TEST (PluginTools, ASlotIndexIsTheSlotTheMixerShowsAndAnEmptySlotIsNamed)
{
    PluginBench b;
    auto& h = b.h;
    auto& keys = h.track ("Keys");
    for (auto* name : { "Kavro Compressor", "Kavro Delay", "Kavro Gate" })
        ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":")" + juce::String (name) + R"("})"));
    ASSERT_TRUE (h.execute ("remove_plugin", R"({"track_names":["Keys"],"slot_index":0})"));
    ASSERT_EQ (slotsOf (keys), "1:Kavro Delay 2:Kavro Gate");
    const auto delay = keys.getInsertChain().atSlot (1)->getId(), gate = keys.getInsertChain().atSlot (2)->getId();

    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"slot_index":1,"parameters":{"mix":0.5}})"));
    EXPECT_TRUE (h.lastResultText.contains ("Kavro Delay")) << h.lastResultText;
    EXPECT_EQ (keys.getInsertChain().find (gate)->getState().getSize(), 0u);
    ASSERT_TRUE (h.execute ("bypass_plugin", R"({"track_names":["Keys"],"slot_index":1,"bypass":true})"));
    EXPECT_TRUE (keys.getInsertChain().find (delay)->isBypassed());
    EXPECT_FALSE (keys.getInsertChain().find (gate)->isBypassed());

    // A slot that holds nothing: refused, naming the slot, the track and what its slots hold.
    const auto before = h.tree();
    const std::pair<const char*, const char*> refused[] = {
        { "remove_plugin", R"({"track_names":["Keys"],"slot_index":0})" },
        { "bypass_plugin", R"({"track_names":["Keys"],"slot_index":0,"bypass":false})" },
    };
    for (const auto& [tool, args] : refused)
    {
        juce::String why;
        EXPECT_EQ (h.registry.createFromJson (tool, *h.project, h.pluginManager, args, &why), nullptr) << args;
        EXPECT_TRUE (why.contains ("Slot 0")) << why;
        EXPECT_TRUE (why.contains ("track \"Keys\" has inserts in slots 1 (Kavro Delay) and 2 (Kavro Gate)")) << why;
    }
    // One beyond the chain, however far (2^64 once wrapped round to slot 0): refused by the
    // bounds the schema publishes.
    for (const auto* slot : { "16", "20", "18446744073709551616", "-18446744073709551616" })
    {
        SCOPED_TRACE (slot);
        juce::String why;
        EXPECT_EQ (h.registry.createFromJson ("remove_plugin", *h.project, h.pluginManager,
                                              R"({"track_names":["Keys"],"slot_index":)" + juce::String (slot) + "}", &why),
                   nullptr);
        EXPECT_TRUE (why.startsWith ("slot_index is from 0 to 15 (got ")) << why;
    }
    EXPECT_EQ (h.tree(), before);

    // A name two inserts share says which slots it fits, and removes neither.
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Gate"})"));
    juce::String why;
    EXPECT_EQ (h.registry.createFromJson ("remove_plugin", *h.project, h.pluginManager, R"({"track_names":["Keys"],"plugin_name":"kavro gate"})", &why),
               nullptr);
    EXPECT_TRUE (why.contains ("track \"Keys\"") && why.contains ("slot 2 (Kavro Gate), slot 3 (Kavro Gate)")) << why;
    ASSERT_TRUE (h.execute ("remove_plugin", R"({"track_names":["Keys"],"slot_index":3})"));

    ASSERT_TRUE (h.execute ("remove_plugin", R"({"track_names":["Keys"],"slot_index":1})"));
    EXPECT_TRUE (h.lastResultText.contains ("slot 1") && h.lastResultText.contains ("Kavro Delay")) << h.lastResultText;
    EXPECT_EQ (slotsOf (keys), "2:Kavro Gate");
    // An empty slot is refused before anything runs, saying what the chain holds.
    EXPECT_EQ (h.create ("set_plugin_parameters", R"({"track_names":["Keys"],"slot_index":1,"parameters":{"mix":0.5}})"), nullptr);
    EXPECT_TRUE (h.lastRefusal.startsWith ("Slot 1 holds no insert: the track \"Keys\" has inserts in slot 2 (Kavro Gate)")) << h.lastRefusal;
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// A word read as 0 set a threshold to its end and answered done; a name that disagreed
// with the slot was ignored and the other insert removed.
TEST (PluginTools, AWordThatIsNoValueAndANameThatDisagreesWithTheSlotAreRefused)
{
    plugintest::PluginBench b;
    auto& h = b.h;
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Compressor"})"));
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Gate"})"));
    auto& keys = h.track ("Keys");

    // Words: only the parameter's own value texts are taken.
    const auto before = h.tree();
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"slot_index":0,"parameters":{"threshold":"loud"}})"));
    EXPECT_EQ (h.tree(), before);
    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"slot_index":0,"parameters":{"detector_mode":"RMS"}})"));
    EXPECT_NEAR (b.parameter (*keys.getInsertChain().atSlot (0), "detector_mode"), 1.0f, 0.01f);
    ASSERT_TRUE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"slot_index":0,"parameters":{"threshold":"-24 dB"}})"));
    EXPECT_NEAR (b.parameter (*keys.getInsertChain().atSlot (0), "threshold_db"), -24.0f, 0.01f);

    // A slot and a name that mean two inserts: refused, naming what the slot holds.
    struct Case
    {
        const char* tool;
        const char* extra;
    };
    const Case cases[] = { { "remove_plugin", "" }, { "bypass_plugin", R"(,"bypass":true)" },
                           { "set_plugin_parameters", R"(,"parameters":{"threshold":-30})" } };
    for (const auto& c : cases)
    {
        const auto tree = h.tree();
        const auto json = R"({"track_names":["Keys"],"plugin_name":"compressor","slot_index":1)" + juce::String (c.extra) + "}";
        if (auto action = h.create (c.tool, json))
        {
            EXPECT_FALSE (h.executor.perform (std::move (action))) << c.tool;
        }
        else
        {
            EXPECT_TRUE (h.lastRefusal.contains ("Slot 1 holds \"Kavro Gate\"") && h.lastRefusal.contains ("\"compressor\""))
                << c.tool << ": " << h.lastRefusal;
        }
        EXPECT_EQ (h.tree(), tree) << c.tool;
    }
    // When they agree, the step runs.
    ASSERT_TRUE (h.execute ("remove_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Gate","slot_index":1})"));
    EXPECT_EQ (keys.getInsertChain().atSlot (1), nullptr);
    EXPECT_NE (keys.getInsertChain().atSlot (0), nullptr);

    // A name that fits the lone insert's plug-in no more than any other sets nothing.
    const auto lone = h.tree();
    EXPECT_FALSE (h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_name":"reverb","parameters":{"makeup":6}})"));
    EXPECT_EQ (h.tree(), lone);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// list_available_plugins listed two makers' plug-ins of one name as the same name twice.
TEST (PluginTools, TheListingOfInstalledPluginsNamesTheMakersOfPluginsThatShareAName)
{
    PluginBench b;
    const auto add = [&b] (const char* maker, const char* format, int uid)
    {
        juce::PluginDescription d;
        d.name = "Twin";
        d.manufacturerName = maker;
        d.pluginFormatName = format;
        d.category = "Fx|Delay";
        d.fileOrIdentifier = juce::String ("/plugins/Twin") + maker + format;
        d.uniqueId = uid;
        b.manager.addPluginToKnownList (d);
    };
    add ("Maker A", "VST3", 1);
    add ("Maker B", "VST3", 2);
    add ("Maker B", "LV2", 3);
    ASSERT_TRUE (b.h.execute ("list_available_plugins", "{}"));
    const auto& text = b.h.lastResultText;
    for (const auto* listed : { "Twin (Maker A)", "Twin (Maker B, VST3)", "Twin (Maker B, LV2)" })
        EXPECT_TRUE (text.contains (listed)) << listed << " in:\n" << text;
    EXPECT_TRUE (text.contains ("Kavro Delay") && ! text.contains ("Kavro Delay (")) << "a name of its own is listed alone:\n" << text;
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// list_available_plugins printed "Compressor (Maker B)" for the second maker's "Compressor",
// and add_plugin refused that very name; a blacklisted plug-in was listed, and add_plugin
// answered "Added ..." though it never loads.
TEST (PluginTools, AddPluginTakesTheNamesTheListingPrintsAndRefusesABlacklistedPluginSayingWhy)
{
    PluginBench b;
    auto& h = b.h;
    const auto describe = [] (const juce::String& name, const juce::String& maker, const juce::String& file)
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.manufacturerName = maker;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = file;
        d.uniqueId = file.hashCode();
        return d;
    };
    const auto makerA = describe ("Compressor", "Maker A", "/plugins/A/Compressor.vst3");
    const auto makerB = describe ("Compressor", "Maker B", "/plugins/B/Compressor.vst3");
    b.manager.addPluginToKnownList (makerA);
    b.manager.addPluginToKnownList (makerB);

    ASSERT_TRUE (h.execute ("list_available_plugins", "{}"));
    EXPECT_TRUE (h.lastResultText.contains ("Compressor (Maker A)")) << h.lastResultText;
    EXPECT_TRUE (h.lastResultText.contains ("Compressor (Maker B)")) << h.lastResultText;

    // Exactly what the listing prints, in any case, reaches that maker's plug-in (whose file is
    // not there: the refusal says whose plug-in it could not load).
    for (const auto* printed : { "Compressor (Maker B)", "compressor (maker b)" })
    {
        SCOPED_TRACE (printed);
        EXPECT_EQ (h.create ("add_plugin", R"({"track_names":["Keys"],"plugin_name":")" + juce::String (printed) + R"("})"), nullptr);
        EXPECT_TRUE (h.lastRefusal.startsWith ("Nothing added: \"Compressor\" by Maker B could not be loaded for the track \"Keys\""))
            << h.lastRefusal;
    }
    // The bare shared name still says which makers there are.
    EXPECT_EQ (h.create ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Compressor"})"), nullptr);
    EXPECT_TRUE (h.lastRefusal.contains ("Maker A") && h.lastRefusal.contains ("Maker B")) << h.lastRefusal;

    // On the blacklist: left out of the listing and named apart, and refused on every road with
    // the list's reason.
    b.manager.blacklistPlugin (makerB.fileOrIdentifier, "Runtime crash: access violation");
    ASSERT_TRUE (h.execute ("list_available_plugins", "{}"));
    EXPECT_TRUE (h.lastResultText.contains ("Kept out (on the plug-in blacklist, so add_plugin refuses them): Compressor (Maker B) "
                                            "(Runtime crash: access violation)"))
        << h.lastResultText;
    EXPECT_FALSE (h.lastResultText.upToFirstOccurrenceOf ("Kept out", false, false).contains ("Maker B")) << h.lastResultText;

    const auto before = h.tree();
    const auto keyB = plugins::PluginManager::makePluginKey (plugins::PluginDescription (makerB));
    for (const auto& args : { juce::String (R"j({"track_names":["Keys"],"plugin_name":"Compressor (Maker B)"})j"),
                              R"({"track_names":["Keys"],"plugin_key":")" + keyB + R"("})" })
    {
        SCOPED_TRACE (args);
        EXPECT_EQ (h.create ("add_plugin", args), nullptr);
        EXPECT_TRUE (h.lastRefusal.contains ("\"Compressor\" is on the plug-in blacklist (Runtime crash: access violation)")) << h.lastRefusal;
    }
    EXPECT_EQ (h.tree(), before);

    // Maker A's plug-in is reached by its name too; its file is not there, so it is refused
    // for what it is, not answered as added.
    EXPECT_EQ (h.create ("add_plugin", R"j({"track_names":["Keys"],"plugin_name":"Compressor (Maker A)"})j"), nullptr);
    EXPECT_TRUE (h.lastRefusal.startsWith ("Nothing added: \"Compressor\" by Maker A could not be loaded for the track \"Keys\"")) << h.lastRefusal;
    EXPECT_EQ (h.tree(), before);
}

// add_plugin answered "Added ..." for a catalogued plug-in that cannot be made (an LV2 URI
// the catalogue lists and no bundle provides): the song got an insert that plays nothing and
// an undo step. Now every road to it is refused, naming the plug-in, the target and why, and
// the song and its history stay as they were.
TEST (PluginTools, APluginThatCannotBeMadeIsRefusedNamingItsTargetAndLeavesNoStep)
{
    PluginBench b;
    auto& h = b.h;
    const auto broken = unloadableEcho();
    b.manager.addPluginToKnownList (broken);
    const auto key = plugins::PluginManager::makePluginKey (plugins::PluginDescription (broken));

    h.undoManager.clearUndoHistory();
    const auto before = h.tree();
    for (const auto& [args, target] : { std::pair<juce::String, juce::String> { R"({"track_names":["Keys"],"plugin_name":"Broken Echo"})", "track \"Keys\"" },
                                        { R"({"track_names":["Keys"],"plugin_key":")" + key + R"("})", "track \"Keys\"" },
                                        { R"({"bus_name":"master","plugin_name":"broken echo"})", "master bus" } })
    {
        SCOPED_TRACE (args);
        EXPECT_FALSE (h.execute ("add_plugin", args));
        EXPECT_TRUE (h.lastRefusal.startsWith ("Nothing added: \"Broken Echo\" by Nobody could not be loaded for the ")) << h.lastRefusal;
        EXPECT_TRUE (h.lastRefusal.contains (target)) << h.lastRefusal;
        EXPECT_TRUE (h.lastRefusal.endsWith ("The song is unchanged.")) << h.lastRefusal;
        EXPECT_EQ (h.tree(), before);
        EXPECT_FALSE (h.undoManager.canUndo());
    }

    // An identifier the catalogue does not know is refused as before, and so is a URI
    // nothing lists.
    EXPECT_FALSE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Zzyzx","plugin_id":"http://kavro.invalid/none","plugin_format":"LV2"})"));
    EXPECT_TRUE (h.lastRefusal.startsWith ("No installed plug-in fits plugin_name \"Zzyzx\", plugin_id \"http://kavro.invalid/none\"; nothing was added.")) << h.lastRefusal;
    EXPECT_EQ (h.tree(), before);

    // A plug-in that loads is added as ever.
    ASSERT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Delay"})")) << h.lastRefusal;
    EXPECT_TRUE (h.lastResultText.startsWith ("Added \"Kavro Delay\" to the track \"Keys\"")) << h.lastResultText;
}

// The views beside the mixer draw nothing of an insert: an edit of inserts alone is told as such,
// leaving the content count as it is and moving the insert count the engine compares on.
TEST (PluginTools, InsertEditsAndTheirUndoAreToldAsEditsOfInsertsAlone)
{
    PluginBench b;
    auto& h = b.h;
    const struct
    {
        const char* tool;
        const char* args;
        bool insertsAlone;
    } cases[] = {
        { "add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Compressor"})", true },
        { "set_plugin_parameters", R"({"track_names":["Keys"],"slot_index":0,"parameters":{"threshold":-30}})", true },
        { "bypass_plugin", R"({"track_names":["Keys"],"slot_index":0,"bypass":true})", true },
        { "remove_plugin", R"({"track_names":["Keys"],"slot_index":0})", true },
        { "add_plugin", R"({"track_names":["Bass"],"plugin_name":"Kavro Gate"})", true },
        // An instrument on an audio track makes it an instrument track, which the track list draws.
        { "add_plugin", R"({"track_names":["Drums"],"plugin_name":"ZOVad"})", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tool) + " " + c.args);
        for (const bool undoing : { false, true })
        {
            SCOPED_TRACE (undoing ? "undo" : "perform");
            h.project->markClean();
            const auto content = h.project->getContentChangeCount();
            const auto inserts = h.project->getInsertChangeCount();
            ASSERT_TRUE (undoing ? h.executor.undo() : h.execute (c.tool, c.args));
            EXPECT_TRUE (h.project->isDirty());
            EXPECT_EQ (h.project->getContentChangeCount() == content, c.insertsAlone);
            EXPECT_TRUE (h.project->getInsertChangeCount() != inserts || ! c.insertsAlone) << "the engine would not compare the inserts";
        }
        ASSERT_TRUE (h.executor.redo());
    }
}
} // namespace kavrodaw::test
