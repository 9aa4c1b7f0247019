#include "ChatTestSupport.h"

#include "model/Track.h"

namespace kavrodaw::test
{
namespace
{
using ai::AITraceEvent;
using LoopTest = ChatTest;

const ScriptedCall tempo140 { "set_tempo", R"({"bpm":140})", "call_1" };

TEST_F (LoopTest, ATwoRoundRequestTracesEveryStepAndAnswersWithTheModelsText)
{
    script ({ modelReply ({ tempo140 }), modelReply ({}, "Tempo set to **140**.\n\n\n\nEnjoy") });

    const auto answer = run ("please speed this up");
    EXPECT_TRUE (answer.success);
    EXPECT_EQ (answer.message, "Tempo set to **140**.\n\nEnjoy");
    EXPECT_DOUBLE_EQ (project->getTempo(), 140.0);
    EXPECT_EQ (executor.getUndoDescription(), "Set tempo");

    EXPECT_EQ (trace.labels(), juce::StringArray ({ "User", "Session Context", "LLM Request (round 1)",
                                                    "LLM Response (round 1) -- 1 tool call(s)", "set_tempo", "set_tempo result",
                                                    "LLM Request (round 2)", "LLM Response (round 2)", "Final Response" }));
    const std::vector<int> types { 0, 1, 2, 3, 4, 5, 2, 3, 6 };
    const std::vector<int> rounds { 0, 0, 0, 0, 0, 0, 1, 1, 1 };
    for (size_t i = 0; i < trace.events.size(); ++i)
    {
        EXPECT_EQ (trace.events[i].type, types[i]) << i;
        EXPECT_EQ (trace.events[i].round, rounds[i]) << i;
        EXPECT_FALSE (trace.events[i].isError) << i;
    }
    // A reply of tool calls only has no words of the model's: the client's whole-reply
    // text is neither traced as such nor sent back as the assistant's text.
    EXPECT_EQ (trace.events[3].payload, "1 tool call(s) requested.");
    EXPECT_EQ (trace.events[4].payload, "{\"bpm\": 140}");

    // The second request carries the tool_use and its tool_result under the same id.
    const auto requests = chatRequests();
    ASSERT_EQ (requests.size(), 2u);
    const auto messages = requests[1]["messages"];
    ASSERT_EQ (messages.size(), 3);
    ASSERT_EQ (messages[1]["content"].size(), 1);
    EXPECT_EQ (messages[1]["content"][0]["type"].toString(), "tool_use");
    EXPECT_EQ (messages[1]["content"][0]["id"].toString(), "call_1");
    EXPECT_EQ (messages[2]["content"][0]["tool_use_id"].toString(), "call_1");
    EXPECT_EQ (messages[2]["content"][0]["content"].toString().isNotEmpty(), true);
}

TEST_F (LoopTest, OneReplyOfSeveralCallsIsOneUndoStep)
{
    const auto before = project->getTempo();
    const int tracks = trackCount();
    script ({ modelReply ({ { "set_tempo", R"({"bpm":150})" },
                            { "create_tracks", R"({"count":2,"track_type":"midi"})" },
                            { "set_time_signature", R"({"numerator":3,"denominator":4})" } }),
              modelReply ({}, "Done it.") });

    const auto answer = run ("set things up");
    EXPECT_TRUE (answer.success);
    EXPECT_EQ (trackCount(), tracks + 2);
    EXPECT_EQ (project->getTempoMap().getNumerator(), 3);
    EXPECT_EQ (executor.getUndoDescription(), "AI: multiple tools");

    // Calls without ids are answered under auto_ ids.
    const auto second = chatRequests()[1]["messages"];
    const auto results = second[second.size() - 1]["content"];
    ASSERT_EQ (results.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (results[i]["tool_use_id"].toString(), "auto_" + juce::String (i));
    EXPECT_EQ (trace.labels()[8], "create_tracks result");

    ASSERT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (project->getTempo(), before);
    EXPECT_EQ (trackCount(), tracks);
    EXPECT_EQ (project->getTempoMap().getNumerator(), 4);
    EXPECT_FALSE (executor.getUndoManager().canUndo());
}

TEST_F (LoopTest, BadCallsGetOneResultEachAndNoHalfChange)
{
    script ({ modelReply ({ { "foo", "{}", "x" },
                            { "create_tracks", R"({"count":0,"track_type":"midi"})", "x" },
                            { "set_tempo", R"([1,2,3])" },
                            { "\x01weird\x02", R"({"a":{"b":[null,true,1e308]}})" } }, "I tried."),
              modelReply ({}, "") });

    // Every call failed: the answer is no success, and it lists each failure with its reason.
    const auto answer = run ("do odd things");
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "Nothing was done.\n\nNot done: foo: Unknown tool: foo\n"
                               "Not done: create_tracks: count is from 1 to 100 (got 0)\n"
                               "Not done: set_tempo: set_tempo takes an object of arguments\n"
                               "Not done: \x01weird\x02: Unknown tool: \x01weird\x02");
    EXPECT_FALSE (executor.getUndoManager().canUndo());

    const auto messages = chatRequests()[1]["messages"];
    const auto results = messages[messages.size() - 1]["content"];
    ASSERT_EQ (results.size(), 4);
    EXPECT_EQ (results[0]["content"].toString(), "Unknown tool: foo");
    EXPECT_EQ (results[1]["content"].toString(), "Refused: create_tracks -- count is from 1 to 100 (got 0)");
    EXPECT_EQ (results[2]["content"].toString(), "Refused: set_tempo -- set_tempo takes an object of arguments");
    // A repeated id still gets a result of its own under a fresh id.
    juce::StringArray ids;
    for (int i = 0; i < 4; ++i)
        ids.addIfNotAlreadyThere (results[i]["tool_use_id"].toString());
    EXPECT_EQ (ids.size(), 4);

    int errors = 0;
    for (const auto& e : trace.events)
        errors += e.type == AITraceEvent::toolResult && e.isError ? 1 : 0;
    EXPECT_EQ (errors, 4);
}

// A tool that answers its error as a JSON object is heard in words by the model and by the
// user, as an agent hears it: no JSON inside a reason.
TEST_F (LoopTest, AToolsErrorObjectReachesTheModelAndTheUserInWords)
{
    script ({ modelReply ({ { "duplicate_track", R"({"track_name":"Nobody"})" },
                            { "reorder_track", R"({"track_name":"Nobody Here","to_index":0})" },
                            { "find_similar_samples", R"({"sample_id":7})" } }),
              modelReply ({}, "") });
    const auto before = trackCount();

    const auto answer = run ("copy the track nobody has");
    EXPECT_FALSE (answer.success);
    const auto tracks = ai::quotedNames (ai::trackNamesOf (*project));
    EXPECT_EQ (answer.message, "Nothing was done.\n\n"
                               "Not done: duplicate_track: No track named \"Nobody\"; the tracks are " + tracks + "; nothing was changed\n"
                               "Not done: reorder_track: No track named \"Nobody Here\"; the tracks are " + tracks + "; nothing was changed\n"
                               "Not done: find_similar_samples: Sample library or embedding index not available");
    EXPECT_EQ (trackCount(), before);
    EXPECT_FALSE (executor.getUndoManager().canUndo());

    const auto messages = chatRequests()[1]["messages"];
    const auto results = messages[messages.size() - 1]["content"];
    ASSERT_EQ (results.size(), 3);
    EXPECT_EQ (results[0]["content"].toString(),
               "Refused: duplicate_track -- No track named \"Nobody\"; the tracks are " + tracks + "; nothing was changed");
    EXPECT_EQ (results[1]["content"].toString(),
               "Refused: reorder_track -- No track named \"Nobody Here\"; the tracks are " + tracks + "; nothing was changed");
    EXPECT_EQ (results[2]["content"].toString(), "Failed: find_similar_samples -- Sample library or embedding index not available");
}

TEST_F (LoopTest, CallsPastTheLimitOfOneReplyAreRefusedAndStillAnswered)
{
    // 70 calls in one reply: the first 64 run (as one undo step), the other six are answered
    // with the refusal, each under its own id, so the model hears what did not run.
    std::vector<ScriptedCall> calls;
    for (int i = 0; i < 70; ++i)
        calls.push_back ({ "set_tempo", "{\"bpm\":" + juce::String (100 + i) + "}", "call_" + juce::String (i) });
    script ({ modelReply (calls), modelReply ({}, "Done.") });

    const auto answer = run ("set the tempo seventy times");
    EXPECT_TRUE (answer.success);
    EXPECT_DOUBLE_EQ (project->getTempo(), 163.0) << "the 64th call ran last";

    const auto messages = chatRequests()[1]["messages"];
    EXPECT_EQ (messages[messages.size() - 2]["content"].size(), 70) << "every call stays in the history";
    const auto results = messages[messages.size() - 1]["content"];
    ASSERT_EQ (results.size(), 70);
    for (int i = 0; i < 70; ++i)
    {
        EXPECT_EQ (results[i]["tool_use_id"].toString(), "call_" + juce::String (i));
        EXPECT_EQ (results[i]["content"].toString() == ai::AICommandProcessor::refusedCallText, i >= 64) << i;
    }
}

TEST_F (LoopTest, TheRunnerSummarisesWhatItSkipped)
{
    cloud::LLMClient::Response reply;
    reply.success = true;
    reply.text = "Trying.";
    reply.functionCalls.push_back ({ "foo", juce::var (new juce::DynamicObject()), {} });
    auto outcome = processor->runLlmToolCalls (reply, "x");
    EXPECT_EQ (outcome.summary, "No AI actions were applied. Skipped: foo (Unknown tool: foo) Trying.");
    EXPECT_FALSE (outcome.anyExecuted);
    ASSERT_EQ (outcome.toolResults.size(), 1u);
    EXPECT_EQ (outcome.toolResults[0], std::make_pair (juce::String ("auto_0"), juce::String ("Unknown tool: foo")));

    reply.functionCalls.push_back ({ "set_tempo", juce::JSON::parse (R"({"bpm":99})"), "t" });
    outcome = processor->runLlmToolCalls (reply, "x");
    EXPECT_EQ (outcome.summary, "Executed 1 AI action(s): set_tempo. Skipped 1 action(s): foo (Unknown tool: foo)");
    EXPECT_TRUE (outcome.anyExecuted);
}

TEST_F (LoopTest, AReplyWithoutWordsIsNeverShownOrRecordedAsItsRawForm)
{
    // An empty content list: the client hands on the whole reply; the user gets "Done.".
    // Then the backend's own call list without a message: no assistant text either.
    script ({ ScriptedResponse::json (200, R"({"data":{"content":[],"stop_reason":"end_turn"}})"),
              ScriptedResponse::json (200, R"({"data":{"function_calls":[{"name":"set_tempo","arguments":{"bpm":100}}]}})"),
              modelReply ({}, R"({"key":"F#","bars":4})") });
    auto answer = run ("anything new?");
    EXPECT_TRUE (answer.success);
    EXPECT_EQ (answer.message, "Done.");

    trace.events.clear();
    answer = run ("bring the tempo down to 100 for the verse"); // not a phrase the local parser takes
    EXPECT_TRUE (answer.success);
    EXPECT_DOUBLE_EQ (project->getTempo(), 100.0);
    EXPECT_EQ (trace.events[3].payload, "1 tool call(s) requested.");
    const auto messages = chatRequests().back()["messages"];
    const auto assistant = messages[messages.size() - 2];
    EXPECT_EQ (assistant["role"].toString(), "assistant");
    ASSERT_EQ (assistant["content"].size(), 1);
    EXPECT_EQ (assistant["content"][0]["type"].toString(), "tool_use");
    // Text the model wrote itself stays, JSON or not.
    EXPECT_EQ (answer.message, R"({"key":"F#","bars":4})");
}

TEST_F (LoopTest, TheModelsAnswerKeepsItsSymbolsAndEmoji)
{
    const auto said = juce::String::fromUTF8 ("Try B\xe2\x99\xad major or F\xe2\x99\xaf minor \xe2\x9c\x93 \xf0\x9f\x8e\xb9");
    script ({ modelReply ({}, said) });
    const auto answer = run ("which key suits a sad ballad?");
    EXPECT_TRUE (answer.success);
    EXPECT_EQ (answer.message, said);
}

TEST_F (LoopTest, ABackendErrorEndsTheRequestWithItsText)
{
    script ({ ScriptedResponse::json (500, R"({"message":"Upstream model overloaded"})") });
    const auto answer = run ("make it louder");
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "Upstream model overloaded");
    ASSERT_FALSE (trace.events.empty());
    EXPECT_EQ (trace.events.back().label, "Error");
    EXPECT_TRUE (trace.events.back().isError);
    EXPECT_FALSE (processor->isBusy());
}

TEST_F (LoopTest, AStalledModelTimesOutAndTheNextRequestWorks)
{
    cloud::LLMClient::setRequestTimeoutForTesting (300);
    auto stalled = ScriptedResponse::json (200, R"({"data":{"content":[{"type":"text","text":"late"}]}})");
    stalled.delayBeforeHeadersMs = 3000;
    script ({ stalled, modelReply ({}, "On time.") });

    const auto first = run ("hello there model");
    EXPECT_EQ (first.calls, 1);
    EXPECT_FALSE (first.success);
    EXPECT_FALSE (processor->isBusy());

    // The usual time-out again: the next request is not cut short on a slow (sanitised) build.
    cloud::LLMClient::setRequestTimeoutForTesting (0);
    const auto second = run ("and again");
    EXPECT_TRUE (second.success) << second.message;
    EXPECT_EQ (second.message, "On time.");
}

TEST_F (LoopTest, ASecondModelRequestWhileOneRunsIsRefusedButLocalCommandsStillRun)
{
    auto slow = modelReply ({}, "first");
    slow.delayBeforeHeadersMs = 400;
    script ({ slow });

    Answer first;
    processor->processCommand ("tell me something", [&first] (bool ok, juce::String m) { ++first.calls; first.success = ok; first.message = m; });
    EXPECT_TRUE (processor->isBusy());

    const auto second = run ("tell me more");
    EXPECT_FALSE (second.success);
    EXPECT_EQ (second.message, ai::AICommandProcessor::busyText);
    EXPECT_EQ (run ("set tempo to 100").message, "Tempo set to 100 BPM.");

    ASSERT_TRUE (pumpUntil ([&first] { return first.calls > 0; }));
    EXPECT_EQ (first.message, "first");
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST_F (LoopTest, ACancelLetsTheRunningRoundFinishThenStops)
{
    // Rounds 1 and 2 call a tool; round 3's reply arrives, the cancel comes while its tools run.
    script ({ modelReply ({ { "set_tempo", R"({"bpm":101})", "a" } }), modelReply ({ { "set_tempo", R"({"bpm":102})", "b" } }),
              modelReply ({ { "set_tempo", R"({"bpm":103})", "c" } }), modelReply ({}, "never") });

    struct CancelOnThirdCall final : ai::AITraceListener
    {
        ai::AICommandProcessor* processor = nullptr;
        TraceRecorder* inner = nullptr;
        void onAITraceEvent (const AITraceEvent& e) override
        {
            inner->onAITraceEvent (e);
            if (e.type == AITraceEvent::toolCall && e.round == 2)
                processor->cancelCurrentRequest();
        }
    } canceller;
    canceller.processor = processor.get();
    canceller.inner = &trace;
    processor->traceListener = &canceller;

    const auto answer = run ("go");
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "Cancelled.");
    EXPECT_DOUBLE_EQ (project->getTempo(), 103.0); // round 3's call still ran
    EXPECT_EQ (server.getRequestCount(), 3);
    EXPECT_EQ (trace.events.back().label, "Cancelled");
    EXPECT_EQ (trace.events.back().round, 0);
    EXPECT_EQ (trace.labels()[trace.events.size() - 2], "set_tempo result");
}

TEST_F (LoopTest, AStopWhileTheReplyIsOnItsWayNeitherShowsNorRecordsIt)
{
    // Each held reply waits behind its gate; Stop is pressed while it is on its
    // way, then it arrives. First the request's first answer is held, then the
    // answer after one tool round.
    auto firstGate = std::make_shared<juce::WaitableEvent>();
    auto secondGate = std::make_shared<juce::WaitableEvent>();
    auto firstHeld = modelReply ({ { "set_tempo", R"({"bpm":150})", "s" } }, "Speeding up.");
    firstHeld.chunks.front().gate = firstGate;
    auto secondHeld = modelReply ({}, "All done.");
    secondHeld.chunks.front().gate = secondGate;
    script ({ std::move (firstHeld), modelReply ({ { "set_tempo", R"({"bpm":101})", "t" } }), std::move (secondHeld),
              modelReply ({}, "Hello.") });

    struct Case
    {
        int heldRequest; // which request of the case is held
        std::shared_ptr<juce::WaitableEvent> gate;
        const char* droppedLabel;
    };
    for (const auto& c : { Case { 1, firstGate, "LLM Response (round 1) -- 1 tool call(s)" },
                           Case { 2, secondGate, "LLM Response (round 2)" } })
    {
        SCOPED_TRACE (c.heldRequest);
        trace.events.clear();
        const auto historyBefore = processor->getConversationHistory().size();
        const int requestsBefore = server.getRequestCount();
        const double tempoBefore = project->getTempo();

        auto answer = std::make_shared<Answer>();
        processor->processCommand ("nudge the tempo for take " + juce::String (c.heldRequest), [answer] (bool ok, juce::String message)
        {
            ++answer->calls;
            answer->success = ok;
            answer->message = message;
        });
        ASSERT_TRUE (pumpUntil ([&] { return server.getRequestCount() == requestsBefore + c.heldRequest; }));
        processor->cancelCurrentRequest();
        c.gate->signal();
        ASSERT_TRUE (pumpUntil ([answer] { return answer->calls > 0; }));
        pumpFor (50);

        EXPECT_EQ (answer->calls, 1);
        EXPECT_FALSE (answer->success);
        EXPECT_EQ (answer->message, "Cancelled.");
        EXPECT_FALSE (processor->isBusy());
        EXPECT_EQ (trace.events.back().label, "Cancelled");
        EXPECT_FALSE (trace.labels().contains (c.droppedLabel));

        const auto& history = processor->getConversationHistory();
        if (c.heldRequest == 1)
        {
            // Nothing of the request ran: its call did not run and the question went with the answer.
            EXPECT_DOUBLE_EQ (project->getTempo(), tempoBefore);
            EXPECT_EQ (history.size(), historyBefore);
            EXPECT_FALSE (executor.getUndoManager().canUndo());
        }
        else
        {
            // The first round had run: its call and result stay, the stopped answer is not there.
            EXPECT_DOUBLE_EQ (project->getTempo(), 101.0);
            ASSERT_EQ (history.size(), historyBefore + 3);
            EXPECT_EQ (history.back().role, "user");
            EXPECT_EQ (history.back().toolResults.size(), 1u);
            for (const auto& turn : history)
                EXPECT_FALSE (turn.text.contains ("All done."));
        }
    }

    // The next request goes out without the stopped answers, and is answered.
    const auto next = run ("hi there");
    EXPECT_TRUE (next.success);
    EXPECT_EQ (next.message, "Hello.");
    const auto sent = juce::JSON::toString (chatRequests().back()["messages"], true);
    EXPECT_FALSE (sent.contains ("nudge the tempo for take 1"));
    EXPECT_FALSE (sent.contains ("Speeding up."));
    EXPECT_FALSE (sent.contains ("All done."));
    EXPECT_TRUE (sent.contains ("nudge the tempo for take 2")) << "a request whose first round ran keeps its turns";
}

TEST_F (LoopTest, AModelThatNeverStopsCallingToolsIsStoppedAfterFourteenRequests)
{
    script ({ modelReply ({ { "get_project_info", "{}" } }) }); // repeats
    const auto answer = run ("keep going", 20000);
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "Stopped: too many assistant tool rounds.");
    EXPECT_EQ (server.getRequestCount(), 14);
    EXPECT_EQ (trace.events.back().label, "Stopped");

    // Every round of the request kept the request itself at the head of what was sent.
    const auto last = chatRequests().back()["messages"];
    EXPECT_EQ (last[0]["content"].toString(), "keep going");
    EXPECT_EQ (last.size(), 1 + 2 * 13);
}

TEST_F (LoopTest, TheHistoryKeepsTenTurnsOfEarlierRequests)
{
    script ({ modelReply ({}, "answer") });
    for (int i = 0; i < 7; ++i)
        run ("question " + juce::String (i));
    const auto& history = processor->getConversationHistory();
    EXPECT_EQ (history.size(), 10u);
    EXPECT_EQ (history.front().role, "user");
    EXPECT_EQ (history.front().text, "question 2");
}

TEST_F (LoopTest, ASessionCreationIsBlockedUntilTheUserAgrees)
{
    useEngine();
    const ScriptedCall create { "create_session_from_prompt", R"({"genre":"trap"})", "s1" };
    script ({ modelReply ({ create }), modelReply ({ create }), modelReply ({}, "Let us go.") });

    for (const bool yes : { false, true })
    {
        juce::String asked;
        processor->onConfirmCreateSession = [&asked, yes] (const juce::String& message, std::function<void (bool)> answer)
        {
            asked = message;
            juce::MessageManager::callAsync ([answer, yes] { answer (yes); });
        };
        const auto answer = run ("create a new trap session from scratch");
        EXPECT_EQ (asked, "Create Session is a heavyweight operation that can take up to 15 minutes. It will scaffold a full session "
                          "with tracks, instruments, buses, and routing. Do you want to proceed?");
        EXPECT_FALSE (processor->isCreateSessionAwaitingConfirmation());
        EXPECT_EQ (processor->isCreateSessionConfirmed(), yes);
        EXPECT_EQ (answer.success, yes);
        EXPECT_EQ (answer.message, yes ? juce::String ("Let us go.") : juce::String ("Session creation cancelled by user."));
    }
    EXPECT_EQ (server.getRequestCount(), 3);
    const auto blocked = chatRequests()[2]["messages"];
    EXPECT_EQ (blocked[blocked.size() - 1]["content"][0]["content"].toString(),
               "BLOCKED: create_session_from_prompt requires user confirmation because it is a long-running operation (up to 15 "
               "minutes). The user has been asked to confirm. Do NOT retry this tool call. Wait for the user to respond.");
}
} // namespace
} // namespace kavrodaw::test
