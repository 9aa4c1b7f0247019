#include "ChatTestSupport.h"

#include "ai/chat/BuiltInCommands.h"
#include "ai/tools/SessionPlanPreview.h"
#include "model/Track.h"

namespace kavrodaw::test
{
namespace
{
using ai::SessionConcept;

TEST (SessionPlanPreview, ThePlanIsReadWithItsDefaults)
{
    SessionConcept plan;
    EXPECT_FALSE (ai::parseSessionConceptArgsForPreview (juce::JSON::parse ("[1]"), plan));

    ASSERT_TRUE (ai::parseSessionConceptArgsForPreview (
        juce::JSON::parse (R"({"style":"Trap","tempo":0,"timeSignatureNum":3,"scale":"Minor Pentatonic","instruments":["Lead Synth",7,{"trackName":"Pad","type":"pad"}]})"),
        plan));
    ai::applyConceptDefaultsForPreview ("make a house session", plan);
    EXPECT_EQ (plan.genre, "Trap");
    EXPECT_DOUBLE_EQ (plan.tempo, 140.0);
    EXPECT_EQ (plan.timeSigNum, 3);
    EXPECT_EQ (plan.timeSigDen, 4);
    EXPECT_EQ (plan.scale, 2);
    ASSERT_EQ (plan.instruments.size(), 2u);
    EXPECT_EQ (plan.instruments[0].name, "Lead Synth");
    EXPECT_EQ (plan.instruments[0].role, "lead synth");
    EXPECT_EQ (plan.instruments[1].role, "pad");

    SessionConcept bare;
    ASSERT_TRUE (ai::parseSessionConceptArgsForPreview (juce::JSON::parse (R"({"timeSignature":{"num":6}})"), bare));
    ai::applyConceptDefaultsForPreview ("an edm thing", bare);
    EXPECT_EQ (bare.genre, "edm");
    EXPECT_DOUBLE_EQ (bare.tempo, 120.0); // a missing tempo stays 120
    EXPECT_EQ (bare.timeSigNum, 6);
    EXPECT_EQ (bare.timeSigDen, 4);
    EXPECT_EQ (bare.instruments.size(), 5u);
}

TEST (SessionPlanPreview, TheReportNamesStatusAlternativesAndStartingSettings)
{
    TempAppData appData;
    plugins::PluginManager plugins;
    model::SessionTemplate empty;
    EXPECT_EQ (ai::buildSessionPluginPlanReport (empty, plugins),
               "Session plugin plan:\n- Instrument tracks:\n- Chain options:\n  - Default: balanced utility chain.\n"
               "  - Clean: lighter compression, shorter verbs, lower send levels.\n"
               "  - Wide: wider chorus/reverb, longer delays, higher aux sends.\n"
               "  - Punchy: faster attack/release compression and tighter low-end EQ.");

    model::SessionTemplate t;
    model::TrackTemplate kick ("Kick", model::TrackType::instrument);
    kick.insertPlugins.push_back ({ "", "Pro-Q 3", std::nullopt, 0 });
    kick.insertPlugins.push_back ({ "vendor.tape", "Tape Delay", std::nullopt, 0 });
    t.addTrackTemplate (kick);
    t.addTrackTemplate (model::TrackTemplate ("Keys", model::TrackType::instrument));
    model::BusTemplate bus;
    bus.name = "Drum Bus";
    t.addBusTemplate (bus);
    const auto report = ai::buildSessionPluginPlanReport (t, plugins);
    EXPECT_TRUE (report.contains ("  - Kick: none [unresolved]\n")) << report;
    EXPECT_TRUE (report.contains ("    FX chain: Pro-Q 3 [manual] -> Tape Delay [missing]\n"));
    EXPECT_TRUE (report.contains ("      Pro-Q 3 params: HPF 30Hz, cut -3dB @ 250-350Hz, +2dB presence @ 3-5kHz\n"));
    EXPECT_TRUE (report.contains ("      Tape Delay params: Sync 1/8D or 1/4, feedback 20-35%"));
    EXPECT_TRUE (report.contains ("- Buses:\n  - Drum Bus: no FX\n"));
    EXPECT_TRUE (report.contains ("  - Keys: none [unresolved]\n    Preferred alternatives: Kavro Sampler | ZOVad | RIR Udedovo\n")) << report; // three at most
}

using SessionToolTest = ChatTest;

TEST_F (SessionToolTest, AConfirmedCallCreatesTheSessionAsOneUndoStepOrOnlyPreviewsIt)
{
    useEngine();
    processor->onConfirmCreateSession = [] (const juce::String&, std::function<void (bool)> answer) { answer (true); };
    const ScriptedCall create { "create_session_from_prompt", R"({"genre":"trap","tempo":141,"instruments":[{"name":"Bass","role":"bass"}]})", "c" };

    // Preview mode: the plan and the note, nothing created, the consent used up.
    ai::gSessionPluginPlanPreviewMode = true;
    script ({ modelReply ({ create }), modelReply ({ create }), modelReply ({}, "previewed"),
              modelReply ({ create }), modelReply ({ create }), modelReply ({}, "built"),
              modelReply ({ { "create_session_from_prompt", "[]", "z" } }), modelReply ({ { "create_session_from_prompt", "[]", "z" } }),
              modelReply ({}, "failed") });
    const int before = trackCount();
    EXPECT_EQ (run ("create a new trap session from scratch").message, "previewed");
    ai::gSessionPluginPlanPreviewMode = false;
    EXPECT_EQ (trackCount(), before);
    EXPECT_FALSE (processor->isCreateSessionConfirmed());
    auto results = [this] (size_t request)
    {
        const auto messages = chatRequests()[request]["messages"];
        return messages[messages.size() - 1]["content"][0]["content"].toString();
    };
    EXPECT_TRUE (results (2).startsWith ("Session plugin plan:\n")) << results (2);
    EXPECT_TRUE (results (2).endsWith ("\n\nPreview-only mode: no tracks/buses were created. Run `ai plugin plan mode default` to apply session plans."));

    // Apply mode.
    EXPECT_EQ (run ("create a new trap session from scratch").message, "built");
    EXPECT_GT (trackCount(), before);
    // The song has a Bass track and a Reverb bus: the session's are numbered, and the answer
    // says so and names the track as it is now called.
    EXPECT_TRUE (results (5).startsWith ("Session structure created successfully.\nTempo: 141.0 BPM.\n\nNotes:\n"
                                         "  - Bus: a bus is already named \"Reverb\", so this one is named \"Reverb 2\"\n"
                                         "  - Track: a track is already named \"Bass\", so this one is named \"Bass 2\"\n"))
        << results (5);
    EXPECT_TRUE (results (5).contains ("\n\nInstrument tracks created:\n  - \"Bass 2\" (role: bass): played by "))
        << results (5);
    EXPECT_TRUE (results (5).endsWith ("Each instrument track must receive high-quality AI MIDI for every section."));
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackCount(), before);

    // Arguments that are not an object use up the consent and fail.
    EXPECT_EQ (run ("create a new trap session from scratch").message,
               "failed\n\nNot done: create_session_from_prompt: create_session_from_prompt takes an object of arguments");
    EXPECT_EQ (results (8), "Refused: create_session_from_prompt -- create_session_from_prompt takes an object of arguments");
    EXPECT_EQ (trackCount(), before);
}
} // namespace
} // namespace kavrodaw::test
