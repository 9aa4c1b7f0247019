#include "ai/tools/SynthDesignTools.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "support/ScriptedHttpServer.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace synthtest
{
/** The demo song with ZOVad on Keys and Bass, a scripted design service and the log captured. */
struct SynthBench
{
    SynthBench()
    {
        h.pluginManager = &manager;
        EXPECT_TRUE (h.execute ("add_plugin", R"({"track_names":["Keys","Bass"],"plugin_name":"ZOVad"})"));
        // A line posted from a worker may reach the sink after the bench is gone: the
        // lines live as long as the sink does.
        Logger::setSink ([lines = logged] (const juce::String& line) { lines->add (line); });
        ai::setSynthDesignService ({ [this] { return available; }, [] { return juce::String ("Missing key"); },
                                             [this] (const cloud::SynthDesignClient::Request& r, int timeoutMs)
                                             {
                                                 requests.add (r.description + " / " + juce::String (timeoutMs));
                                                 lastRequest = r;
                                                 return answer;
                                             } });
    }

    ~SynthBench()
    {
        Logger::setSink ({});
        ai::setSynthDesignService ({});
    }

    std::unique_ptr<juce::AudioPluginInstance> instanceOf (const juce::String& track)
    {
        const auto& state = *h.track (track).getInstrumentPlugin();
        juce::String error;
        auto instance = manager.createPluginInstance (*manager.findPluginForState (state), 48000.0, 512, error);
        const auto data = state.getState();
        if (data.getSize() > 0)
            instance->setStateInformation (data.getData(), (int) data.getSize());
        return instance;
    }

    int indexOfName (const juce::String& name)
    {
        auto instance = instanceOf ("Keys");
        for (int i = 0; i < instance->getParameters().size(); ++i)
            if (instance->getParameters()[i]->getName (256) == name)
                return i;
        return -1;
    }

    bool loggedLine (const juce::String& text) const
    {
        for (const auto& line : *logged)
            if (line.contains (text))
                return true;
        return false;
    }

    ToolHarness h;
    plugins::PluginManager manager;
    std::shared_ptr<juce::StringArray> logged = std::make_shared<juce::StringArray>();
    juce::StringArray requests;
    bool available = true;
    cloud::SynthDesignClient::Result answer;
    cloud::SynthDesignClient::Request lastRequest;
};
} // namespace synthtest

using namespace synthtest;

TEST (SynthDesignTools, ParametersByIndexWithinTheUnitRange)
{
    SynthBench b;
    const int count = b.instanceOf ("Keys")->getParameters().size();
    const auto args = R"({"track_names":["Keys"],"parameters":[{"index":0,"value":0.25},{"index":)" + juce::String (count)
                      + R"(,"value":0.5},{"index":1,"value":1.0}]})";
    expectUndoRedoRoundTrip (b.h, { { "design_serum_sound", args } });
    EXPECT_EQ (b.h.undoManager.getUndoDescription(), "Design Serum sound (3 params)");
    EXPECT_TRUE (b.h.lastResultText.contains ("track \"Keys\"") && b.h.lastResultText.contains ("index " + juce::String (count) + " names none"))
        << b.h.lastResultText;
    auto instance = b.instanceOf ("Keys");
    EXPECT_NEAR (instance->getParameters()[0]->getValue(), 0.25f, 0.001f);
    EXPECT_NEAR (instance->getParameters()[1]->getValue(), 1.0f, 0.001f);

    for (const auto* refused : { R"({"track_names":["Keys"],"parameters":[]})", R"({"track_names":["Keys"],"parameters":[1,"x"]})",
                                 R"({"track_names":["Keys"],"parameters":{"index":1}})", R"({"track_names":["Nope"],"parameters":[{"index":1,"value":1}]})",
                                 // Beyond the unit range, or not a pair: refused, never held to the range unsaid.
                                 R"({"track_names":["Keys"],"parameters":[{"index":1,"value":1.5}]})",
                                 R"({"track_names":["Keys"],"parameters":[{"index":0,"value":0.25},7]})" })
        EXPECT_EQ (b.h.create ("design_serum_sound", refused), nullptr) << refused;
    EXPECT_EQ (b.h.create ("list_serum_parameters", R"({"track_name":"Nope"})"), nullptr);
    EXPECT_FALSE (b.h.execute ("design_serum_sound", R"({"track_names":["Drums"],"parameters":[{"index":1,"value":1}]})")) << "no instrument";
}

TEST (SynthDesignTools, DescriptionsGoToTheServiceOnceAndNamesWinOverIndices)
{
    SynthBench b;
    EXPECT_TRUE (b.h.registry.factoryRunsOnCallerThread ("design_synth_from_description"));
    const int filter = b.indexOfName ("Filter");
    ASSERT_GE (filter, 0);
    b.answer.success = true;
    b.answer.indexedSettings = { { filter, 0.1f } };
    b.answer.namedSettings = { { "filter", 0.9f }, { "Filter t", 0.2f } };

    const auto description = juce::String::repeatedString ("abcdefghij", 10);
    ASSERT_TRUE (b.h.execute ("design_synth_from_description", R"({"track_names":["Keys","Bass"],"description":" )" + description + R"( "})"));
    EXPECT_EQ (b.h.undoManager.getUndoDescription(), "Design synth: " + description.substring (0, 40));
    EXPECT_EQ (b.requests, juce::StringArray (description + " / 120000"));
    EXPECT_TRUE (b.loggedLine ("[design_synth] calling Kavro synth-design model for desc=\"" + description.substring (0, 60) + "...\""));
    EXPECT_TRUE (b.loggedLine ("[design_synth] Kavro synth-design model returned 1 indexed params, 2 named params"));
    EXPECT_NEAR (b.instanceOf ("Bass")->getParameters()[filter]->getValue(), 0.9f, 0.001f) << "named after indexed";
    ASSERT_TRUE (b.h.executor.undo());
    ASSERT_TRUE (b.h.executor.redo());
    EXPECT_EQ (b.requests.size(), 1) << "redo does not ask again";

    b.answer.success = false;
    b.answer.error = "boom";
    EXPECT_EQ (b.h.create ("design_synth_from_description", R"({"track_names":["Keys"],"description":"pad"})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("[design_synth] Kavro synth-design model failed: boom"));
    b.answer = {};
    b.answer.success = true;
    EXPECT_EQ (b.h.create ("design_synth_from_description", R"({"track_names":["Keys"],"description":"pad"})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("[design_synth] Kavro synth-design model returned empty parameters"));

    const auto asked = b.requests.size();
    b.available = false;
    EXPECT_EQ (b.h.create ("design_synth_from_description", R"({"track_names":["Keys"],"description":"pad"})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("[design_synth] RunPod not available -- Missing key"));
    EXPECT_EQ (b.requests.size(), asked) << "nothing is sent";
    EXPECT_EQ (b.h.create ("design_synth_from_description", R"({"track_names":["Keys"],"description":"  "})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("[design_synth] empty description"));
    EXPECT_EQ (b.h.create ("design_synth_from_description", R"({"track_names":["Nope"],"description":"pad"})"), nullptr);
    EXPECT_TRUE (b.h.lastRefusal.startsWith ("No track named \"Nope\"")) << b.h.lastRefusal;
    EXPECT_EQ (b.requests.size(), asked) << "nothing is sent for a track that is not there";
}

TEST (SynthDesignTools, TweaksSendTheFirstTracksSoundAndChangeEveryTrack)
{
    SynthBench b;
    const int filter = b.indexOfName ("Filter");
    b.answer.success = true;
    b.answer.namedSettings = { { "Filter", 0.7f }, { "No such", 0.1f } };
    const auto count = (size_t) b.instanceOf ("Keys")->getParameters().size();

    const auto modification = juce::String::repeatedString ("brighter! ", 10);
    ASSERT_TRUE (b.h.execute ("tweak_synth_sound", R"({"track_names":["Keys","Bass"],"modification":")" + modification + R"("})"));
    EXPECT_EQ (b.h.undoManager.getUndoDescription(), "Tweak synth: " + modification.trim().substring (0, 40));
    EXPECT_TRUE (b.lastRequest.description.isEmpty());
    EXPECT_EQ (b.lastRequest.modification, modification.trim());
    EXPECT_EQ (b.lastRequest.currentParameters.size(), count) << "every parameter of the first track, at defaults";
    EXPECT_TRUE (b.loggedLine ("[tweak_synth] read " + juce::String ((int) count) + " params, calling Kavro synth-design model for: \""
                               + modification.trim().substring (0, 60) + "\""));
    EXPECT_TRUE (b.loggedLine ("[tweak_synth] Kavro synth-design model returned 0 indexed, 2 named param changes"));
    EXPECT_NEAR (b.instanceOf ("Keys")->getParameters()[filter]->getValue(), 0.7f, 0.001f);
    EXPECT_NEAR (b.instanceOf ("Bass")->getParameters()[filter]->getValue(), 0.7f, 0.001f);
    // A tweak that changes what Bass holds (the same Filter again would change nothing, and record no step).
    b.answer.namedSettings = { { "Filter", 0.3f } };
    expectUndoRedoRoundTrip (b.h, { { "tweak_synth_sound", R"({"track_names":["Bass"],"modification":"warmer","current_description":"pad"})" } });
    EXPECT_EQ (b.lastRequest.description, "pad");

    const auto asked = b.requests.size();
    EXPECT_EQ (b.h.create ("tweak_synth_sound", R"({"track_names":["Drums","Keys"],"modification":"warmer"})"), nullptr)
        << "the first track has no instrument";
    EXPECT_EQ (b.h.create ("tweak_synth_sound", R"({"track_names":["Keys"],"modification":"   "})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("[tweak_synth] empty modification"));
    b.available = false;
    EXPECT_EQ (b.h.create ("tweak_synth_sound", R"({"track_names":["Keys"],"modification":"warmer"})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("[tweak_synth] RunPod not available -- Missing key"));
    EXPECT_EQ (b.requests.size(), asked);
}

TEST (SynthDesignTools, TheRealClientUnconfiguredSendsNothing)
{
    SynthBench b;
    ai::setSynthDesignService ({});
    EXPECT_EQ (b.h.create ("design_synth_from_description", R"({"track_names":["Keys"],"description":"pad"})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("[design_synth] RunPod not available -- "));
}

TEST (SynthDesignTools, TheRealClientAsksTheScriptedServiceAndTheAnswerShapesTheTrack)
{
    SynthBench b;
    ai::setSynthDesignService ({});
    ScriptedHttpServer runpod;
    AppSettings::setRunPodBaseUrl (runpod.getBaseUrl());
    AppSettings::setRunPodApiKey ("rp-key-4321");
    AppSettings::setRunPodEndpointId ("synthdesign", "sd-9");
    const int filter = b.indexOfName ("Filter");
    ASSERT_GE (filter, 0);

    // RunPod's synchronous answer, the model's output as JSON text with named values.
    runpod.addRoute ("POST", "/v2/sd-9/runsync", ScriptedResponse::json (200,
        R"({"status":"COMPLETED","output":"{\"parameters\":{\"Filter\":0.35}}"})"));

    ASSERT_TRUE (b.h.execute ("design_synth_from_description", R"({"track_names":["Keys"],"description":"dark pluck"})"));
    EXPECT_NEAR (b.instanceOf ("Keys")->getParameters()[filter]->getValue(), 0.35f, 0.001f);
    EXPECT_TRUE (b.loggedLine ("[design_synth] Kavro synth-design model returned 0 indexed params, 1 named params"));

    const auto requests = runpod.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/v2/sd-9/runsync");
    EXPECT_EQ (requests[0].headers["authorization"], "Bearer rp-key-4321");
    EXPECT_EQ (juce::JSON::parse (requests[0].getBodyAsString())["input"]["description"].toString(), "dark pluck");
    EXPECT_FALSE (b.logged->joinIntoString ("\n").contains ("rp-key-4321"));

    // A failed job: no action, nothing changed, the failure logged.
    AppSettings::setRunPodEndpointId ("synthdesign", "sd-10");
    runpod.addRoute ("POST", "/v2/sd-10/runsync", ScriptedResponse::json (200, R"({"status":"FAILED","error":"CUDA OOM"})"));
    const auto before = b.h.tree();
    EXPECT_EQ (b.h.create ("design_synth_from_description", R"({"track_names":["Keys"],"description":"pad"})"), nullptr);
    EXPECT_TRUE (b.loggedLine ("CUDA OOM"));
    EXPECT_EQ (b.h.tree(), before);
}
} // namespace kavrodaw::test
