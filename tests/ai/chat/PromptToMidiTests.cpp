#include "ChatTestSupport.h"

#include "model/Clip.h"
#include "model/Track.h"

namespace kavrodaw::test
{
namespace
{
using cloud::LLMClient;

constexpr const char* midiPath = "/inference/runpod/midi_advanced";

class PromptToMidi : public ChatTest
{
protected:
    static ScriptedResponse job (const juce::String& outputJson)
    {
        return ScriptedResponse::sse ({ { "result", "{\"output\":" + outputJson + "}" }, { "done", "{}" } });
    }

    std::vector<RecordedRequest> midiRequests() const
    {
        std::vector<RecordedRequest> found;
        for (const auto& r : server.getRequests())
            if (r.path == midiPath)
                found.push_back (r);
        return found;
    }

    model::Track& keys() { return *project->getTrack (info.keysTrack); }
};

TEST_F (PromptToMidi, TheReplyIsFetchedOnTheWorkerAndTheActionPlaysIt)
{
    // The backend holds its answer until the test opens the gate: meanwhile the
    // message thread must stay free and nothing may have changed yet.
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto midi = job (R"({"notes":[{"note":66,"beat":0,"duration":1,"velocity":100},{"note":69,"beat":2,"duration":0.5,"velocity":90}],
                        "bars_actual":2})");
    midi.chunks.front().gate = gate;
    server.addRoute ("POST", midiPath, std::move (midi));
    script ({ modelReply ({ { "generate_midi_from_prompt", R"({"track_names":["Keys"],"description":"  a rising hook ",
                                                               "key":"F#","scale":"Dorian","bars":2,"role":"Lead"})" } }),
              modelReply ({}, "Added a hook.") });

    project->setTempo (96.0);
    const int clips = keys().getNumClips();
    auto answer = std::make_shared<std::optional<std::pair<bool, juce::String>>>();
    processor->processCommand ("write a hook for the keys", [answer] (bool ok, juce::String message) { *answer = { ok, message }; });

    ASSERT_TRUE (pumpUntil ([this] { return ! midiRequests().empty(); }));
    pumpFor (50);
    EXPECT_FALSE (answer->has_value());
    EXPECT_EQ (keys().getNumClips(), clips) << "the action waits for the fetched reply";
    EXPECT_FALSE (executor.getUndoManager().canUndo());
    EXPECT_TRUE (log.contains ("generate_midi_from_prompt: submitting backend request role=\"lead\" bars=2 key=F#/dorian"));

    gate->signal();
    ASSERT_TRUE (pumpUntil ([answer] { return answer->has_value(); }));
    EXPECT_TRUE ((*answer)->first);
    EXPECT_EQ ((*answer)->second, "Added a hook.");

    // One request, made before perform; perform asked nobody.
    const auto requests = midiRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (requests[0].getBodyAsString()), true),
               juce::JSON::toString (juce::JSON::parse (R"({"description":"a rising hook","key":"F#","scale":"dorian","bars":2,
                                                            "bpm":96.0,"beats_per_bar":4,"role":"lead"})"), true));

    ASSERT_EQ (keys().getNumClips(), clips + 1);
    const auto& notes = keys().getClips().back()->getMidiData()->notes;
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].noteNumber, 66);
    EXPECT_EQ (notes[1].noteNumber, 69);
    EXPECT_EQ (executor.getUndoDescription(), "Generate MIDI (AI)");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (keys().getNumClips(), clips);
    EXPECT_FALSE (executor.getUndoManager().canUndo());
}

TEST_F (PromptToMidi, RefusedCallsCostNoRequestAndBackendFailuresReachTheModel)
{
    server.addRoute ("POST", midiPath, ScriptedResponse::json (503, R"({"code":"unavailable","message":"down"})"));
    struct Case
    {
        const char* args;
        int requests;      // to the MIDI backend
        const char* start; // of the call's result text
        const char* contains;
    };
    const Case cases[] = {
        // Drum roles are not among the schema's roles: refused without asking the backend.
        { R"({"track_names":["Keys"],"description":"four on the floor","role":" Drums "})", 0,
          "Refused: generate_midi_from_prompt -- ", "role is one of melody, bass, chords, arp, lead, pad, vocal (got \" Drums \")" },
        { R"({"track_names":["Keys"],"description":"  "})", 0, "Refused: generate_midi_from_prompt -- ", "description is blank" },
        { R"({"description":"no target"})", 0, "Refused: generate_midi_from_prompt -- ", "needs track_names" },
        { R"("not an object")", 0, "Refused: generate_midi_from_prompt -- ", "takes an object of arguments" },
        // A failed fetch still queues the action; its result carries the backend's error, in words.
        { R"({"track_names":["Keys"],"description":"a bassline"})", 1, "Failed: generate_midi_from_prompt -- ",
          "(check sign-in / try again in a moment)" },
    };
    for (const auto& c : cases)
    {
        const int before = (int) midiRequests().size();
        const int clips = keys().getNumClips();
        LLMClient::Response reply;
        reply.success = true;
        reply.functionCalls.push_back ({ "generate_midi_from_prompt", juce::JSON::parse (c.args), "c1" });
        const auto outcome = processor->runLlmToolCalls (reply, "make something");

        ASSERT_EQ (outcome.toolResults.size(), 1u) << c.args;
        const auto& text = outcome.toolResults[0].second;
        EXPECT_TRUE (text.startsWith (c.start)) << c.args << " -> " << text;
        EXPECT_TRUE (text.contains (c.contains)) << c.args << " -> " << text;
        EXPECT_EQ ((int) midiRequests().size() - before, c.requests) << c.args;
        EXPECT_EQ (keys().getNumClips(), clips) << c.args;
        EXPECT_FALSE (outcome.anyExecuted) << c.args;
        EXPECT_FALSE (executor.getUndoManager().canUndo()) << c.args;
    }
}
} // namespace
} // namespace kavrodaw::test
