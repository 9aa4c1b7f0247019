#include "ChatTestSupport.h"

#include "model/Track.h"
#include "support/StrictJsonRoads.h"

#include <deque>
#include <mutex>

namespace kavrodaw::test
{
namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* o = new juce::DynamicObject(); // owned by the var
        for (const auto& [name, value] : members)
            o->setProperty (name, value);
        return juce::var (o);
    }

    /** The chat over the demo song, whose "Keys" has a delay in slot 0 and a gate in slot 1. */
    class StrictReaderChatTest : public ChatTest
    {
    protected:
        StrictReaderChatTest()
        {
            // Each case's replies replace the last case's, whether or not those were all asked for.
            server.setFallback ([this] (const RecordedRequest&)
            {
                std::lock_guard<std::mutex> guard (repliesLock);
                if (replies.empty())
                    return ScriptedResponse::json (500, R"({"message":"no reply scripted"})");
                auto next = replies.front();
                replies.pop_front();
                return next;
            });
            for (const auto& [slot, name, id] : { std::tuple<int, const char*, const char*> { 0, "Kavro Delay", "kavro.stock.delay" },
                                                  { 1, "Kavro Gate", "kavro.stock.gate" } })
            {
                auto insert = std::make_unique<model::PluginState> (id, name, "KavroInternal");
                insert->setSlotIndex (slot);
                keys().addPlugin (std::move (insert));
            }
        }

        void answerWith (std::vector<ScriptedResponse> next)
        {
            std::lock_guard<std::mutex> guard (repliesLock);
            replies.assign (next.begin(), next.end());
        }

        model::Track& keys() { return *project->getTrackByName ("Keys"); }

        juce::String slots()
        {
            juce::StringArray taken;
            for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
                if (const auto* insert = keys().getInsertChain().atSlot (slot))
                    taken.add (juce::String (slot) + ":" + insert->getPluginName());
            return taken.joinIntoString (" ");
        }

        /** What the model heard of the last round's one tool call. */
        juce::String lastToolResult() const
        {
            const auto requests = chatRequests();
            if (requests.empty())
                return {};
            const auto messages = requests.back()["messages"];
            return messages[messages.size() - 1]["content"][0]["content"].toString();
        }

        static juce::var removal (const juce::var& slot)
        {
            return object ({ { "track_names", juce::Array<juce::var> { "Keys" } }, { "slot_index", slot } });
        }

        std::mutex repliesLock;
        std::deque<ScriptedResponse> replies;
    };
} // namespace

// The service's answer is read by the strict reader: one that is not strict JSON is refused
// whole and runs nothing; a number past 64 bits in a tool call it holds is the number sent,
// which the tool's bounds refuse, where juce's reader wrapped 2^64 + 1 round to slot 1.
TEST_F (StrictReaderChatTest, AnAnswerOfTheServiceThatIsNotStrictJsonRunsNothing)
{
    const JsonRoadMessage answer { object ({ { "data", object ({ { "content", juce::Array<juce::var> {
                                                 object ({ { "type", "text" }, { "text", "Removing the gate." } }),
                                                 object ({ { "type", "tool_use" }, { "id", "tu_1" }, { "name", "remove_plugin" },
                                                           { "input", removal (1) } }) } } }) } }),
                                   { "data", "content", 0, "text" },
                                   { "data", "content", 1, "input", "slot_index" },
                                   {} };
    const auto before = slots();
    ASSERT_EQ (before, "0:Kavro Delay 1:Kavro Gate");
    for (const auto& c : strictJsonCases())
    {
        SCOPED_TRACE (c.label);
        const auto text = withFault (answer, c);
        if (text.isEmpty())
            continue; // the answer holds no object a schema lists the members of
        answerWith ({ ScriptedResponse::json (200, text), modelReply ({}, "Done.") });
        const auto said = run ("remove the gate on Keys");
        if (c.kind == StrictJsonCase::Kind::notJson)
        {
            EXPECT_FALSE (said.success);
            EXPECT_EQ (said.message, "Invalid response from backend (not JSON).");
        }
        else
        {
            EXPECT_TRUE (lastToolResult().startsWith ("Refused: remove_plugin -- slot_index is from 0 to 15 (got ")) << lastToolResult();
        }
        EXPECT_EQ (slots(), before);
        EXPECT_FALSE (executor.getUndoManager().canUndo());
    }

    answerWith ({ ScriptedResponse::json (200, JsonWriter::toString (answer.message, true)), modelReply ({}, "Done.") });
    run ("remove the gate on Keys");
    EXPECT_EQ (slots(), "0:Kavro Delay") << lastToolResult();
}

// A model's tool call whose arguments come as JSON text (as OpenAI's replies give them) is
// held to the whole table: refused with the reader's reason or the schema's, and nothing runs.
// juce's reader took the duplicate, the trailing comma, the tab and the BEL and removed the gate.
TEST_F (StrictReaderChatTest, ToolCallArgumentsThatAreNotStrictJsonOrFitNoSchemaAreRefusedWithTheirReason)
{
    const JsonRoadMessage arguments { removal (1), { "track_names", 0 }, { "slot_index" }, {} };
    const JsonRoadMessage shaping { object ({ { "track_names", juce::Array<juce::var> { "Keys" } },
                                              { "character", object ({ { "brightness", 0.5 } }) } }),
                                    { "track_names", 0 }, { "track_names", 0 }, { "character" } };
    const auto openAiReply = [] (const char* tool, const juce::String& argumentsText)
    {
        const auto call = object ({ { "id", "call_1" }, { "type", "function" },
                                    { "function", object ({ { "name", tool }, { "arguments", argumentsText } }) } });
        const auto message = object ({ { "role", "assistant" }, { "content", "" }, { "tool_calls", juce::Array<juce::var> { call } } });
        return ScriptedResponse::json (200, JsonWriter::toString (object ({ { "data", object ({ { "choices", juce::Array<juce::var> {
                                                                                                      object ({ { "message", message } }) } } }) } }),
                                                                  true));
    };

    useEngine();
    const auto before = slots();
    for (const auto& c : strictJsonCases())
    {
        SCOPED_TRACE (c.label);
        const bool nested = c.kind == StrictJsonCase::Kind::unknownNestedMember;
        const auto text = withFault (nested ? shaping : arguments, c);
        ASSERT_TRUE (text.isNotEmpty());
        answerWith ({ openAiReply (nested ? "apply_sound_character" : "remove_plugin", text), modelReply ({}, "Done.") });
        run ("change the gate on Keys");
        const auto heard = lastToolResult();
        if (c.kind == StrictJsonCase::Kind::notJson)
        {
            EXPECT_TRUE (heard.startsWith ("Refused: remove_plugin -- the arguments are not JSON: ")) << heard;
            EXPECT_TRUE (heard.contains (c.reason)) << heard;
        }
        else if (c.kind == StrictJsonCase::Kind::past64Bits)
        {
            EXPECT_TRUE (heard.startsWith ("Refused: remove_plugin -- slot_index is from 0 to 15 (got ")) << heard;
        }
        else
        {
            EXPECT_EQ (heard, "Refused: apply_sound_character -- \"" + misspeltMemberOf (shaping) + "\" is no argument of character; the nearest is \""
                                  + firstMemberOf (shaping) + "\" (character takes role, brightness, warmth, attack, release, drive, reverb, detune)");
        }
        EXPECT_EQ (slots(), before);
        EXPECT_FALSE (executor.getUndoManager().canUndo());
    }

    answerWith ({ openAiReply ("remove_plugin", JsonWriter::toString (arguments.message, true)), modelReply ({}, "Done.") });
    run ("remove the gate on Keys");
    EXPECT_EQ (slots(), "0:Kavro Delay") << lastToolResult();
}
} // namespace kavrodaw::test
