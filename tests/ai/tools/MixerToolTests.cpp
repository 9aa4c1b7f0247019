#include "ai/ToolHarness.h"
#include "model/Project.h"

namespace kavrodaw::test
{
TEST (MixerTools, EveryToolUndoesAndRedoesOnBothPaths)
{
    ToolHarness h;
    expectUndoRedoRoundTrip (h, { { "create_bus", R"({"name":"Drum Bus","bus_type":"  AUX "})" } });
    EXPECT_EQ (h.project->getBusByName ("Drum Bus")->getType(), model::BusType::auxSend);
    EXPECT_TRUE (h.executor.undo());

    h.track ("Bass").getRouting().setOutputBusId (h.info.reverbBus);
    expectUndoRedoRoundTrip (h, { { "create_bus", R"({"name":"Group","bus_type":"submix"})" },
                                  { "route_tracks_to_bus", R"({"track_names":["Drums","Bass"],"bus_name":"group"})" } });
    EXPECT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Bass").getRouting().getOutputBusId(), h.info.reverbBus);
    EXPECT_TRUE (h.track ("Drums").getRouting().getOutputBusId().isNull());

    expectUndoRedoRoundTrip (h, { { "set_volume", R"({"track_names":["Keys","Bass"],"volume_db":-9})" } });
    EXPECT_TRUE (h.executor.undo());
    EXPECT_FLOAT_EQ (h.track ("Keys").getVolumeDb(), -4.0f);

    expectUndoRedoRoundTrip (h, { { "set_pan", R"({"track_names":["Keys","Bass"],"pan":1})" } });
    EXPECT_FLOAT_EQ (h.track ("Keys").getPan(), 1.0f);
    EXPECT_TRUE (h.executor.undo());
    EXPECT_FLOAT_EQ (h.track ("Keys").getPan(), -0.3f);

    expectUndoRedoRoundTrip (h, { { "add_send", R"({"track_names":["Vocals"],"bus_name":" Reverb ","gain_db":-12,"pre_fader":true})" } });
}

TEST (MixerTools, LevelsKeepTheModelsRange)
{
    struct Case { const char* args; float db; };
    for (const auto& c : { Case { R"({"track_names":["Keys"],"volume_db":18})", 18.0f },
                           Case { R"({"track_names":["Keys"],"volume_db":-60})", -60.0f } })
    {
        ToolHarness h;
        ASSERT_TRUE (h.execute ("set_volume", c.args)) << c.args;
        EXPECT_FLOAT_EQ (h.track ("Keys").getVolumeDb(), c.db) << c.args;
    }

    ToolHarness h;
    for (const auto* args : { R"({"track_names":["Keys"],"volume_db":1e400})", R"({"track_names":["Keys"],"volume_db":30})",
                              R"({"track_names":["Keys"],"volume_db":-90})", R"({"track_names":["Keys"],"volume_db":-1e300})" })
        EXPECT_EQ (h.create ("set_volume", args), nullptr) << args;

    // Sends: never to the master, which every track plays into and a send to would never be heard.
    const auto sendsBefore = h.track ("Keys").getRouting().getNumSends();
    EXPECT_EQ (h.create ("add_send", R"({"track_names":["Keys"],"bus_name":" master "})"), nullptr);
    EXPECT_TRUE (h.lastRefusal.startsWith ("The master bus is the output every track plays into")) << h.lastRefusal;
    EXPECT_EQ (h.track ("Keys").getRouting().getNumSends(), sendsBefore);

    // Defaults, the lowest level, and an update in place.
    ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Keys"],"bus_name":"Reverb"})"));
    EXPECT_EQ (h.lastResultText, "Sent \"Keys\" to the bus \"Reverb\" at 0.0 dB.");
    const auto* fresh = h.track ("Keys").getRouting().getSend (h.info.reverbBus);
    ASSERT_NE (fresh, nullptr);
    EXPECT_FLOAT_EQ (fresh->gainLinear, 1.0f);
    EXPECT_FALSE (fresh->preFader);
    EXPECT_TRUE (fresh->enabled);

    ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Keys"],"bus_name":"Reverb","gain_db":-60})"));
    ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Keys"],"bus_name":"Reverb","gain_db":-6,"enabled":false})"));
    auto& routing = h.track ("Keys").getRouting();
    EXPECT_EQ (routing.getNumSends(), sendsBefore + 1);
    EXPECT_FLOAT_EQ (routing.getSend (h.info.reverbBus)->gainDb, -6.0f);
    EXPECT_FALSE (routing.getSend (h.info.reverbBus)->enabled);
    EXPECT_TRUE (h.executor.undo());
    EXPECT_FLOAT_EQ (routing.getSend (h.info.reverbBus)->gainDb, -60.0f);
    EXPECT_FLOAT_EQ (routing.getSend (h.info.reverbBus)->gainLinear, juce::Decibels::decibelsToGain (-60.0f));
    EXPECT_TRUE (routing.getSend (h.info.reverbBus)->enabled);
}

// An update names what it changes: what it leaves out stays as the send had it, and a track
// with no send to the bus yet gets one from the defaults.
TEST (MixerTools, ASendUpdatedKeepsWhatTheCallLeavesOut)
{
    ToolHarness h;
    ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Keys"],"bus_name":"Reverb","gain_db":-12,"pre_fader":true})"));
    const auto sendOf = [&h] (const char* track) { return *h.track (track).getRouting().getSend (h.info.reverbBus); };

    ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Keys"],"bus_name":"Reverb","enabled":false})"));
    EXPECT_FLOAT_EQ (sendOf ("Keys").gainDb, -12.0f);
    EXPECT_TRUE (sendOf ("Keys").preFader);
    EXPECT_FALSE (sendOf ("Keys").enabled);
    EXPECT_EQ (h.lastResultText, "Sent \"Keys\" to the bus \"Reverb\" at -12.0 dB, pre-fader, disabled.");

    ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Keys"],"bus_name":"Reverb","pre_fader":false})"));
    EXPECT_FLOAT_EQ (sendOf ("Keys").gainDb, -12.0f);
    EXPECT_FALSE (sendOf ("Keys").enabled) << "an update of the tap point enabled the send";

    // Two tracks, one with a send and one without: each is told as it ends up.
    ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Keys","Bass"],"bus_name":"Reverb","enabled":true})"));
    EXPECT_FLOAT_EQ (sendOf ("Keys").gainDb, -12.0f);
    EXPECT_FLOAT_EQ (sendOf ("Bass").gainDb, 0.0f);
    EXPECT_EQ (h.lastResultText, "Sent to the bus \"Reverb\": \"Keys\" at -12.0 dB; \"Bass\" at 0.0 dB.");

    // One undo gives back each track's sends as they were before the step.
    ASSERT_TRUE (h.executor.undo());
    EXPECT_FALSE (h.track ("Bass").getRouting().hasSendTo (h.info.reverbBus));
    EXPECT_FALSE (sendOf ("Keys").enabled);
}

TEST (MixerTools, BusNamesAreFoundAsEachToolReadsThem)
{
    ToolHarness h;
    // A bus name is compared trimmed and ignoring case; "Master" routes a track back to the master mix.
    EXPECT_NE (h.create ("route_tracks_to_bus", R"({"track_names":["Keys"],"bus_name":" Reverb "})"), nullptr);
    EXPECT_EQ (h.create ("route_tracks_to_bus", R"({"track_names":["Keys"],"bus_name":"  "})"), nullptr);
    ASSERT_TRUE (h.execute ("route_tracks_to_bus", R"({"track_names":["Keys"],"bus_name":"Reverb"})"));
    ASSERT_TRUE (h.execute ("route_tracks_to_bus", R"({"track_names":["Keys"],"bus_name":"master"})"));
    EXPECT_TRUE (h.track ("Keys").getRouting().getOutputBusId().isNull());
    EXPECT_EQ (h.lastResultText, "Routed \"Keys\" to the master bus.");
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Keys").getRouting().getOutputBusId(), h.info.reverbBus);
    ASSERT_TRUE (h.executor.undo());
    EXPECT_NE (h.create ("route_tracks_to_bus", R"({"track_names":["Keys"],"bus_name":"REVERB"})"), nullptr);
    EXPECT_EQ (h.create ("route_tracks_to_bus", R"({"track_names":["Nobody"],"bus_name":"Reverb"})"), nullptr);
    EXPECT_EQ (h.create ("add_send", R"({"track_names":["Keys"],"bus_name":"  "})"), nullptr);
    EXPECT_EQ (h.create ("add_send", R"({"track_names":["Keys"],"bus_name":"Nowhere"})"), nullptr);

    // A bus that is not there is named in the refusal, with the buses there are.
    for (const auto* tool : { "add_send", "route_tracks_to_bus" })
    {
        SCOPED_TRACE (tool);
        juce::String why;
        EXPECT_EQ (h.registry.createFromJson (tool, *h.project, nullptr, R"({"track_names":["Drums"],"bus_name":"FX L"})", &why), nullptr);
        EXPECT_TRUE (why.startsWith ("No bus named \"FX L\"; the buses are ")) << why;
        EXPECT_TRUE (why.contains ("\"Reverb\"")) << why;
    }

    ASSERT_TRUE (h.execute ("create_bus", R"({"name":"Other"})"));
    EXPECT_EQ (h.project->getBusByName ("Other")->getType(), model::BusType::submix);

    // Buses whose names hold one another: each call reaches the bus it names.
    ASSERT_TRUE (h.execute ("create_bus", R"({"name":"Verb Long"})"));
    ASSERT_TRUE (h.execute ("create_bus", R"({"name":"Verb"})"));
    for (const auto* name : { "Verb", "verb long", " VERB " })
    {
        SCOPED_TRACE (name);
        const auto* bus = h.project->getBusByName (name);
        ASSERT_NE (bus, nullptr);
        EXPECT_EQ (bus->getName(), juce::String (name).trim().equalsIgnoreCase ("verb") ? "Verb" : "Verb Long");
        ASSERT_TRUE (h.execute ("route_tracks_to_bus", R"({"track_names":["Keys"],"bus_name":)" + juce::JSON::toString (name) + "}"));
        EXPECT_EQ (h.track ("Keys").getRouting().getOutputBusId(), bus->getId());
        ASSERT_TRUE (h.execute ("add_send", R"({"track_names":["Bass"],"bus_name":)" + juce::JSON::toString (name) + "}"));
        EXPECT_NE (h.track ("Bass").getRouting().getSend (bus->getId()), nullptr);
    }
}

TEST (MixerTools, LevelsAndPansAreToldAsSuchAndOtherSettingsAsContent)
{
    // levelOnly: the project's content change count stays as it was, for the step and its undo.
    struct Case { const char* tool; const char* args; bool levelOnly; };
    for (const auto& c : { Case { "set_volume", R"({"track_names":["Keys","Bass"],"volume_db":-9})", true },
                           Case { "set_pan", R"({"track_names":["Keys"],"pan":0.5})", true },
                           Case { "route_tracks_to_bus", R"({"track_names":["Keys"],"bus_name":"Reverb"})", false } })
    {
        SCOPED_TRACE (c.tool);
        ToolHarness h;
        h.project->markClean();
        auto before = h.project->getContentChangeCount();
        ASSERT_TRUE (h.execute (c.tool, c.args));
        EXPECT_TRUE (h.project->isDirty());
        EXPECT_EQ (h.project->getContentChangeCount() == before, c.levelOnly);
        h.project->markClean();
        before = h.project->getContentChangeCount();
        ASSERT_TRUE (h.executor.undo());
        EXPECT_TRUE (h.project->isDirty());
        EXPECT_EQ (h.project->getContentChangeCount() == before, c.levelOnly);
    }
}
} // namespace kavrodaw::test
