#include "ai/actions/CreateSessionAction.h"
#include "cloud/LLMClient.h"
#include "engine/AudioEngine.h"
#include "engine/support/FakeMidiPorts.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace createsession
{
using ai::CreateSessionAction;
using ai::SessionConcept;

/** The demo song, the stock catalogue, an engine without a device, and the
    session action as the chat assistant makes it. */
struct SessionBench
{
    SessionBench() { h.pluginManager = &manager; }

    std::unique_ptr<CreateSessionAction> make (const juce::String& request, const juce::String& argsJson)
    {
        return std::make_unique<CreateSessionAction> (request, juce::JSON::parse (argsJson), builder, llm, *h.project, audio);
    }

    /** Runs a new action through the executor; the action stays alive in the undo history. */
    CreateSessionAction* execute (const juce::String& request, const juce::String& argsJson)
    {
        auto action = make (request, argsJson);
        auto* raw = action.get();
        return h.executor.perform (std::move (action)) ? raw : nullptr;
    }

    SessionConcept plan (const juce::String& request, const juce::String& argsJson, bool* parsed = nullptr)
    {
        SessionConcept result;
        auto action = make (request, argsJson);
        const bool ok = action->parseSessionConceptFromArgs (juce::JSON::parse (argsJson), result);
        if (parsed != nullptr)
            *parsed = ok;
        if (ok)
            action->applyDefaultsFromPrompt (result);
        return result;
    }

    model::Track& track (const juce::Uuid& id) { return h.track (id); }
    model::Bus& bus (const juce::Uuid& id) { return *h.project->getBus (id); }

    juce::StringArray masterNames() const
    {
        juce::StringArray names;
        for (const auto& p : h.project->getMasterBus()->getPlugins())
            names.add (p->getPluginName());
        return names;
    }

    ToolHarness h;
    plugins::PluginManager manager;
    ai::SessionTemplateBuilder builder { manager };
    cloud::LLMClient llm;
    AudioEngine audio { std::make_unique<FakeMidiBackend> (std::make_shared<FakePorts>()) };
};

template <typename Concepts>
juce::StringArray namesOf (const Concepts& list)
{
    juce::StringArray names;
    for (const auto& c : list)
        names.add (c.name);
    return names;
}
} // namespace createsession

using namespace createsession;

TEST (CreateSessionAction, DefaultTrapSessionIsAddedBesideTheSongAndSummarised)
{
    SessionBench b;
    const auto demoBusId = b.h.project->getBusByName ("Reverb")->getId();
    const auto tracksBefore = b.h.project->getNumTracks();

    auto* action = b.execute ("make me a dark trap beat", R"({"genre":"trap"})");
    ASSERT_NE (action, nullptr);
    EXPECT_EQ (action->getSummary(),
               "Created trap session: 5 instrument tracks (808 Kick, Snare, Hi-Hats, 808 Bass, Keys), 3 vocal tracks "
               "(Vocal Main, Ad-libs, Doubles), 4 buses (Drum Bus, Reverb, Delay, Vocal Bus). Tempo: 120.0 BPM, Key: C.");
    EXPECT_EQ (action->getDescription(), action->getSummary());
    EXPECT_EQ (b.h.executor.getUndoDescription(), "Create AI session"); // named before the perform
    EXPECT_TRUE (action->getLastError().isEmpty());

    // Added after the song's own tracks, which stay.
    const auto& created = action->getCreatedTrackIds();
    ASSERT_EQ (created.size(), 8u);
    ASSERT_EQ (b.h.project->getNumTracks(), tracksBefore + 8);
    EXPECT_EQ (b.h.project->getTrackByIndex (0)->getName(), "Drums");
    juce::StringArray names;
    for (const auto& id : created)
        names.add (b.track (id).getName());
    // The song has a Keys track: the session's is numbered, and the answer says so.
    EXPECT_EQ (names.joinIntoString ("|"), "808 Kick|Snare|Hi-Hats|808 Bass|Keys 2|Vocal Main|Ad-libs|Doubles");

    // The song has a Reverb bus too: the session's is "Reverb 2", and the session's routes and
    // sends to "Reverb" go to the bus it made, not to the song's.
    juce::StringArray busNames;
    for (const auto& id : action->getCreatedBusIds())
        busNames.add (b.bus (id).getName());
    EXPECT_EQ (busNames.joinIntoString ("|"), "Drum Bus|Reverb 2|Delay|Vocal Bus");
    EXPECT_TRUE (action->getNotes().contains ("Track: a track is already named \"Keys\", so this one is named \"Keys 2\"")) << action->getNotes().joinIntoString ("\n");
    EXPECT_TRUE (action->getNotes().contains ("Bus: a bus is already named \"Reverb\", so this one is named \"Reverb 2\"")) << action->getNotes().joinIntoString ("\n");
    const auto drumBusId = action->getCreatedBusIds()[0];
    const auto sessionReverbId = action->getCreatedBusIds()[1];
    const auto masterId = b.h.project->getMasterBus()->getId();
    const std::vector<std::pair<size_t, juce::Uuid>> outputs { { 0, drumBusId },       { 1, drumBusId },       { 2, drumBusId },
                                                               { 3, masterId },        { 4, sessionReverbId }, { 5, sessionReverbId },
                                                               { 6, sessionReverbId }, { 7, sessionReverbId } };
    for (const auto& [index, busId] : outputs)
        EXPECT_EQ (b.track (created[index]).getRouting().getOutputBusId(), busId) << names[(int) index];

    // Trap colours, types, the drum map and the drum inserts, the vocal sends at -12 dB.
    EXPECT_EQ (b.track (created[0]).getColor(), juce::Colour (0xff7d1c1c));
    EXPECT_EQ (b.track (created[1]).getColor(), juce::Colour (0xff8d4b1c));
    EXPECT_EQ (b.track (created[2]).getColor(), juce::Colour (0xff7d1c1c));
    EXPECT_EQ (b.track (created[3]).getColor(), juce::Colour (0xff40206e));
    EXPECT_EQ (b.track (created[0]).getType(), model::TrackType::instrument);
    EXPECT_EQ (b.track (created[5]).getType(), model::TrackType::audio);
    EXPECT_EQ (b.track (created[0]).getPlugins().size(), 2u);
    EXPECT_TRUE (b.track (created[3]).getPlugins().empty());
    const auto& adlibSends = b.track (created[6]).getRouting().getAllSends();
    ASSERT_EQ (adlibSends.size(), 1u);
    EXPECT_EQ (adlibSends[0].destinationBusId, sessionReverbId);
    EXPECT_TRUE (b.h.project->getBus (demoBusId) != nullptr);
    EXPECT_NEAR (adlibSends[0].gainDb, -12.0f, 1.0e-4f);

    // No limiter is installed: the note is in the answer, and nothing stands in the master chain for it.
    EXPECT_TRUE (b.masterNames().isEmpty()) << b.masterNames().joinIntoString ("|");
    EXPECT_TRUE (action->getNotes().contains ("Master: No limiter plugin found - add one manually"));
    EXPECT_DOUBLE_EQ (b.h.project->getTempoMap().getTempo(), 120.0);
}

// A preset the plan named was taken as applied by the agent, though a session loads none.
TEST (CreateSessionAction, APresetThePlanNamesIsSaidToBeLeftUnloaded)
{
    SessionBench b;
    auto* action = b.execute ("a bass", R"({"genre":"trap","instruments":[{"name":"Sub","role":"bass","serum_preset":" BA Sub "},"Lead"]})");
    ASSERT_NE (action, nullptr);
    EXPECT_TRUE (action->getNotes().contains ("The preset \"BA Sub\" named for \"Sub\" was not loaded: a new session loads no preset "
                                              "files; load_vst_preset loads a VST3 preset file (.vstpreset) onto the track's instrument"))
        << action->getNotes().joinIntoString ("\n");
    EXPECT_FALSE (action->getNotes().joinIntoString ("\n").contains ("Lead\" was not loaded"));
}

TEST (CreateSessionAction, UndoRemovesExactlyWhatItMadeAndRedoBringsTheSameObjectsBack)
{
    SessionBench b;
    b.h.project->setTempo (97.0);
    b.h.project->getTempoMap().setTimeSignature (6, 8);
    b.h.project->getMasterBus()->addPlugin (std::make_unique<model::PluginState> ("x", "Mastering EQ", "VST3"));
    const auto before = b.h.tree();

    auto* action = b.execute ("lofi house", R"({"tempo":0,"timeSignature":{"num":3}})");
    ASSERT_NE (action, nullptr);
    const auto after = b.h.tree();
    const auto tracks = action->getCreatedTrackIds();
    const auto buses = action->getCreatedBusIds();
    const auto summary = action->getSummary();
    EXPECT_TRUE (summary.startsWith ("Created house session: 5 instrument tracks")) << summary;
    EXPECT_TRUE (summary.endsWith ("Tempo: 128.0 BPM, Key: C.")) << summary;
    EXPECT_EQ (b.h.project->getTempoMap().getTimeSignature(), std::make_pair (3, 4));

    // Three rounds: the song comes back exactly each time, with its tempo and meter,
    // and the master chain keeps its own entry only (no limiter was found to add).
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (b.h.executor.undo());
        EXPECT_EQ (b.h.tree(), before) << "undo, round " << round;
        ASSERT_TRUE (b.h.executor.redo());
        EXPECT_EQ (b.h.tree(), after) << "redo, round " << round;
        EXPECT_EQ (action->getCreatedTrackIds(), tracks);
        EXPECT_EQ (action->getCreatedBusIds(), buses);
        EXPECT_EQ (action->getSummary(), summary);
    }
    EXPECT_EQ (b.masterNames().joinIntoString ("|"), "Mastering EQ");

    // The chat assistant's path: performed, then recorded as already performed.
    ASSERT_TRUE (b.h.executor.undo());
    auto direct = b.make ("lofi house", R"({"tempo":0,"timeSignature":{"num":3}})");
    ASSERT_TRUE (direct->perform());
    const auto afterDirect = b.h.tree();
    ASSERT_TRUE (b.h.executor.perform (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (direct))));
    EXPECT_EQ (b.h.tree(), afterDirect);
    ASSERT_TRUE (b.h.executor.undo());
    EXPECT_EQ (b.h.tree(), before);
    ASSERT_TRUE (b.h.executor.redo());
    EXPECT_EQ (b.h.tree(), afterDirect);
}

// The undo looked for the template's master insert by its object: an edit of the master's
// chain that stores its inserts anew (the mixer's strip does, on every rack edit) left it
// behind, and the redo added one more each time.
TEST (CreateSessionAction, UndoFindsTheTemplatesMasterInsertByIdAfterTheChainWasStoredAnew)
{
    SessionBench b;
    // A limiter the template finds for the master bus.
    juce::PluginDescription limiter;
    limiter.name = "L1 Limiter";
    limiter.pluginFormatName = "VST3";
    limiter.fileOrIdentifier = "/plugins/L1Limiter.vst3";
    limiter.manufacturerName = "Test";
    b.manager.addPluginToKnownList (limiter);
    auto* master = b.h.project->getMasterBus();
    master->addPlugin (std::make_unique<model::PluginState> ("x", "Mastering EQ", "VST3"));
    const auto eqId = master->getPlugin (0)->getId();

    auto* action = b.execute ("lofi house", R"({"tempo":0})");
    ASSERT_NE (action, nullptr);
    ASSERT_EQ (b.masterNames().joinIntoString ("|"), "Mastering EQ|L1 Limiter");
    const auto limiterId = master->getPlugin (1)->getId();

    const auto storeAnew = [master] (int moveLimiterTo)
    {
        model::InsertChain::List copies;
        for (const auto& p : master->getPlugins())
        {
            copies.push_back (std::make_unique<model::PluginState> (*p));
            if (copies.back()->getPluginName().startsWith ("L1 Limiter"))
                copies.back()->setSlotIndex (moveLimiterTo);
        }
        master->getInsertChain().assign (std::move (copies));
    };

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        storeAnew (5 + round); // moved by the user meanwhile
        ASSERT_TRUE (b.h.executor.undo());
        EXPECT_EQ (b.masterNames().joinIntoString ("|"), "Mastering EQ");
        EXPECT_NE (master->getInsertChain().find (eqId), nullptr);

        storeAnew (0);
        ASSERT_TRUE (b.h.executor.redo());
        EXPECT_EQ (b.masterNames().joinIntoString ("|"), "Mastering EQ|L1 Limiter");
        const auto* back = master->getInsertChain().find (limiterId);
        ASSERT_NE (back, nullptr) << "the same insert comes back";
        EXPECT_EQ (back->getSlotIndex(), 5 + round) << "in the slot it was taken from";
    }
}

TEST (CreateSessionAction, ArgumentsThatAreNoObjectChangeNothingAndLeaveNoUndoStep)
{
    SessionBench b;
    const auto before = b.h.tree();
    for (const auto* json : { "[]", "\"trap\"", "null", "42" })
    {
        auto action = b.make ("trap", json);
        EXPECT_FALSE (action->perform()) << json;
        EXPECT_EQ (action->getLastError(), "Failed to parse session concept from LLM tool arguments.") << json;
        EXPECT_FALSE (b.h.executor.perform (std::move (action))) << json; // the undo manager keeps no entry
    }
    EXPECT_EQ (b.h.tree(), before);
    EXPECT_FALSE (b.h.undoManager.canUndo());
}

TEST (CreateSessionAction, PlansAreReadFromTheArgumentsAndFilledFromTheRequest)
{
    SessionBench b;

    // An empty object: everything from the request, which names no genre and no vocals.
    auto p = b.plan ("make a beat for me", "{}");
    EXPECT_EQ (p.genre, "hiphop");
    EXPECT_DOUBLE_EQ (p.tempo, 120.0);
    EXPECT_EQ (p.key, "C");
    EXPECT_EQ (p.scale, 1);
    EXPECT_EQ (std::make_pair (p.timeSigNum, p.timeSigDen), std::make_pair (4, 4));
    EXPECT_EQ (namesOf (p.instruments).joinIntoString ("|"), "808 Kick|Snare|Hi-Hats|808 Bass|Keys");
    EXPECT_EQ (p.instruments[3].pluginHint, "bass synth");
    EXPECT_TRUE (p.vocalTracks.empty());
    EXPECT_EQ (namesOf (p.buses).joinIntoString ("|"), "Drum Bus|Reverb|Delay");
    EXPECT_EQ (juce::StringArray (p.buses[0].fxDescription.data(), (int) p.buses[0].fxDescription.size()).joinIntoString ("|"),
               "compression|EQ"); // defaults as listed, not lower-cased

    // Genre: a present key wins even when empty; then the request's first genre word.
    struct GenreCase
    {
        const char* request;
        const char* json;
        const char* genre;
        double tempo;
    };
    for (const auto& c : std::initializer_list<GenreCase> {
             { "uk drill with trap hats", R"({"genre":"","style":"trap"})", "drill", 120.0 },
             { "a boombap loop", R"({"tempo":-5})", "boom_bap", 140.0 },
             { "EDM drop", R"({"tempo":"fast"})", "edm", 128.0 },
             { "deep house", R"({"tempo":0})", "house", 128.0 },
             { "anything", R"({"style":"Tech House","tempo":0})", "Tech House", 128.0 },
             { "anything", R"({"genre":"pop","tempo":"96"})", "pop", 96.0 },
             { "anything", R"({"genre":"pop","tempo":1e400})", "pop", 120.0 }, // not finite: sets nothing
         })
    {
        p = b.plan (c.request, c.json);
        EXPECT_EQ (p.genre, c.genre) << c.json;
        EXPECT_DOUBLE_EQ (p.tempo, c.tempo) << c.json;
    }

    // Scales and keys.
    for (const auto& [json, scale, key] : std::initializer_list<std::tuple<const char*, int, const char*>> {
             { R"({"scale":"Minor Pentatonic","key":"A"})", 2, "A" },
             { R"({"noteScale":"Major Pentatonic","musical_key":"F#"})", 5, "F#" },
             { R"({"scale":"Dorian","key":""})", 1, "C" },
         })
    {
        p = b.plan ("x", json);
        EXPECT_EQ (p.scale, scale) << json;
        EXPECT_EQ (p.key, key) << json;
    }

    // Time signatures: the object, or text such as "7/8", replaces both numbers; what stays 0 or less becomes 4.
    for (const auto& [json, num, den] : std::initializer_list<std::tuple<const char*, int, int>> {
             { R"({"timeSignatureNum":3,"timeSignature":{"num":7}})", 7, 4 },
             { R"({"time_signature_num":6,"time_signature_den":8,"timeSignature":{"num":5,"denom":16}})", 6, 8 },
             { R"({"timeSignatureNumerator":5})", 5, 4 },
             { R"({"timeSignature":"7/8"})", 7, 8 },
             { R"({"timeSignature":"seven"})", 4, 4 },
             { R"({"timeSignatureNum":-3,"timeSignatureDen":1e300})", 4, 2147483647 },
         })
    {
        p = b.plan ("x", json);
        EXPECT_EQ (std::make_pair (p.timeSigNum, p.timeSigDen), std::make_pair (num, den)) << json;
    }

    // Instruments as texts or objects with their aliases; other kinds and nameless entries are skipped.
    p = b.plan ("x", R"({"instruments":["Lead","Pad",7,null,"  ",{"trackName":"Sub","type":"808","plugin_hint":"Vital","serum_preset":"BA Sub"},{"role":"kick"}]})");
    ASSERT_EQ (namesOf (p.instruments).joinIntoString ("|"), "Lead|Pad|Sub");
    EXPECT_EQ (p.instruments[0].role, "lead");
    EXPECT_EQ (p.instruments[1].role, "pad");
    EXPECT_EQ (p.instruments[2].role, "808");
    EXPECT_EQ (p.instruments[2].pluginHint, "Vital");
    EXPECT_EQ (p.instruments[2].serumPreset, "BA Sub");

    // Effect and source lists trimmed, lower-cased, without blanks and repeats; a vocal given as text is skipped.
    p = b.plan ("x", R"({"vocals":["Lead Vox",{"name":"Hook","fxDescription":[" Reverb Send ","EQ","eq","",3,{}]}],
                         "bus_structure":[{"name":"Verb","type":"AUX","receivesFrom":["Hook","hook"," Keys "]},{"type":"aux"}]})");
    ASSERT_EQ (namesOf (p.vocalTracks).joinIntoString ("|"), "Hook");
    EXPECT_EQ (juce::StringArray (p.vocalTracks[0].fxDescription.data(), (int) p.vocalTracks[0].fxDescription.size())
                   .joinIntoString ("|"),
               "reverb send|eq|3");
    ASSERT_EQ (namesOf (p.buses).joinIntoString ("|"), "Verb");
    EXPECT_EQ (juce::StringArray (p.buses[0].receivesFrom.data(), (int) p.buses[0].receivesFrom.size()).joinIntoString ("|"),
               "hook|keys");

    // Effect lists are read up to an insert chain's length, in order.
    juce::StringArray many;
    for (int i = 0; i < 1000; ++i)
        many.add ("\"fx " + juce::String (i) + "\"");
    p = b.plan ("x", R"({"buses":[{"name":"Wide","fxDescription":[)" + many.joinIntoString (",") + "]}]}");
    ASSERT_EQ (p.buses.size(), 1u);
    ASSERT_EQ ((int) p.buses[0].fxDescription.size(), CreateSessionAction::maxEffectsPerEntry);
    EXPECT_EQ (p.buses[0].fxDescription.front(), "fx 0");
    EXPECT_EQ (p.buses[0].fxDescription.back(), "fx 15");

    // "trap" holds "rap": default vocals, and then the vocal bus.
    p = b.plan ("trap banger", R"({"instruments":"not a list"})");
    EXPECT_EQ (namesOf (p.vocalTracks).joinIntoString ("|"), "Vocal Main|Ad-libs|Doubles");
    EXPECT_EQ (namesOf (p.buses).joinIntoString ("|"), "Drum Bus|Reverb|Delay|Vocal Bus");
    EXPECT_EQ (p.instruments.size(), 5u);

    bool parsed = true;
    b.plan ("x", "[1,2]", &parsed);
    EXPECT_FALSE (parsed);
}

TEST (CreateSessionAction, VarArraysBecomeCleanTextLists)
{
    const auto texts = [] (const char* json) { return ai::varArrayToStrings (juce::JSON::parse (json)).joinIntoString ("|"); };
    EXPECT_EQ (texts (R"([" A ","a","B",1.5,"",{},["x"],"b",true])"), "a|b|1.5|1");
    EXPECT_EQ (texts (R"("reverb")"), "");
    EXPECT_EQ (texts (R"({"0":"reverb"})"), "");
    EXPECT_EQ (texts ("[]"), "");
}

TEST (CreateSessionAction, APlanPastTheTrackLimitIsCutInPlanOrder)
{
    SessionBench b;
    while (b.h.project->getNumTracks() < CreateSessionAction::maxTracks - 2)
        b.h.project->addTrack ("Filler", model::TrackType::audio);

    auto* action = b.execute ("rap song", "{}");
    ASSERT_NE (action, nullptr);
    EXPECT_EQ (b.h.project->getNumTracks(), CreateSessionAction::maxTracks);
    EXPECT_TRUE (action->getSummary().startsWith ("Created hiphop session: 2 instrument tracks (808 Kick, Snare), "
                                                  "0 vocal tracks (), 4 buses"))
        << action->getSummary();

    // A full project still gets its buses; the tracks are left out.
    auto* second = b.execute ("rap song", R"({"buses":[{"name":"Only Bus"}]})");
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (b.h.project->getNumTracks(), CreateSessionAction::maxTracks);
    EXPECT_TRUE (second->getCreatedTrackIds().empty());
    EXPECT_EQ (second->getCreatedBusIds().size(), 1u);
}
} // namespace kavrodaw::test
