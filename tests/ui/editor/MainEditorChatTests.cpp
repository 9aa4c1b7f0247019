#include "ai/chat/AICommandProcessor.h"
#include "mcp/MCPServer.h"
#include "ScriptedDialogs.h"

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTiming.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "services/AssistantServices.h"
#include "support/ScriptedHttpServer.h"
#include "youtube/ImportManager.h"
#include "youtube/YouTubeTestSupport.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"

#include <cstdlib>

namespace kavrodaw::test
{
namespace
{
/** An Anthropic-style backend reply: an optional text block and tool_use blocks. */
ScriptedResponse reply (const juce::String& toolUseJson, const juce::String& text = {})
{
    juce::String content = "[";
    content << "{\"type\":\"text\",\"text\":" << juce::JSON::toString (text) << "}";
    if (toolUseJson.isNotEmpty())
        content << "," << toolUseJson;
    content << "]";
    return ScriptedResponse::json (200, "{\"data\":{\"content\":" + content + "}}");
}

/** The editor with the demo song, its dialogs scripted, and a signed-in user whose
    language-model requests reach a scripted backend on loopback. */
struct ChatEditor : DocEditor
{
    ChatEditor()
    {
        ::setenv ("KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8(), 1);
        cloud::BackendAuthClient::getInstance().resetForTesting();
        AppSettings::setBackendAuth ("access-1", "refresh-1", cloud::timing::nowMs() + 3600000);
        loadDemo();
        editor->getFeatures().chat().onClipPromptOutcome = [this] (bool ok, const juce::String& message)
        {
            outcomes.add ((ok ? "ok: " : "failed: ") + message);
        };
    }

    ~ChatEditor()
    {
        editor.reset();
        cloud::BackendAuthClient::getInstance().resetForTesting();
        ::unsetenv ("KAVRODAW_BACKEND_URL");
    }

    void prompt (const juce::String& text, const juce::String& trackName, double startBeat, int bars)
    {
        auto* view = editor->getArrangementView();
        ASSERT_NE (view, nullptr);
        ASSERT_TRUE (view->onClipAIPrompt != nullptr);
        const int before = outcomes.size();
        view->onClipAIPrompt (text, trackName, startBeat, bars);
        ASSERT_TRUE (pumpUntil ([this, before] { return outcomes.size() > before; }));
    }

    juce::String systemPrompt (int request) const
    {
        return juce::JSON::parse (server.getRequests()[(size_t) request].getBodyAsString())["system"].toString();
    }

    ScriptedHttpServer server;
    juce::StringArray outcomes;
};

TEST (MainEditorChat, TheClipPromptWritesAClipOnTheNamedTrackAsOneUndoStep)
{
    ChatEditor e;
    auto& project = e.project();
    auto* keys = project.getTrackByName ("Keys");
    ASSERT_NE (keys, nullptr);
    const int clips = keys->getNumClips();

    e.server.addRoute ("POST", "/inference/llm/chat",
                       reply (R"({"type":"tool_use","id":"p1","name":"generate_midi_pattern","input":{"track_names":["Keys"],"pattern_role":"chords","bars":4,"start_beat":16}})"));
    e.server.addRoute ("POST", "/inference/llm/chat", reply ({}, "Wrote four bars of chords on Keys."));
    e.prompt ("warm chords", "Keys", 16.0, 4);

    EXPECT_EQ (e.outcomes.joinIntoString ("|"), "ok: Wrote four bars of chords on Keys.");
    ASSERT_EQ (keys->getNumClips(), clips + 1);
    bool at16 = false;
    for (const auto& clip : keys->getClips())
        at16 = at16 || (clip->isMidi() && clip->getRange().startBeat == 16.0);
    EXPECT_TRUE (at16);
    EXPECT_TRUE (e.systemPrompt (0).contains ("  The target track is \"Keys\".\n  Start position: beat 16.0  (pass as start_beat)."));

    auto& ai = e.editor->getActionExecutor();
    EXPECT_EQ (ai.getUndoDescription(), "Generate MIDI pattern");
    ASSERT_TRUE (ai.undo());
    EXPECT_EQ (keys->getNumClips(), clips);
}

TEST (MainEditorChat, AClipPromptWithoutATrackAsksForANewInstrumentTrack)
{
    ChatEditor e;
    auto& project = e.project();
    const int tracks = project.getNumTracks();
    e.server.addRoute ("POST", "/inference/llm/chat",
                       reply (R"({"type":"tool_use","id":"c1","name":"create_tracks","input":{"count":1,"track_type":"instrument","names":["Strings"]}},)"
                              R"({"type":"tool_use","id":"c2","name":"generate_midi_pattern","input":{"track_names":["Strings"],"bars":2,"start_beat":0}})"));
    e.server.addRoute ("POST", "/inference/llm/chat", reply ({}, "Added Strings."));
    e.prompt ("lush strings", {}, 0.0, 2);

    EXPECT_TRUE (e.systemPrompt (0).contains ("  Create a new Instrument track with a suitable name."));
    ASSERT_EQ (project.getNumTracks(), tracks + 1);
    auto* strings = project.getTrackByName ("Strings");
    ASSERT_NE (strings, nullptr);
    EXPECT_TRUE (strings->isInstrumentTrack());
    EXPECT_EQ (strings->getNumClips(), 1);

    auto& ai = e.editor->getActionExecutor();
    EXPECT_EQ (ai.getUndoDescription(), "AI: multiple tools");
    ASSERT_TRUE (ai.undo());
    EXPECT_EQ (project.getNumTracks(), tracks);
}

TEST (MainEditorChat, ASessionCreationAsksThroughTheEditorsDialogs)
{
    ChatEditor e;
    e.script->answersByTitle["Confirm: Create Session"] = { 1 }; // Cancel
    e.server.addRoute ("POST", "/inference/llm/chat",
                       reply (R"({"type":"tool_use","id":"s1","name":"create_session_from_prompt","input":{"genre":"trap"}})"));

    bool done = false;
    juce::String answer;
    e.editor->getAICommandProcessor()->processCommand ("create a new trap session from scratch", [&] (bool ok, juce::String message)
    {
        done = true;
        EXPECT_FALSE (ok);
        answer = message;
    });
    ASSERT_TRUE (pumpUntil ([&done] { return done; }));
    EXPECT_EQ (answer, "Session creation cancelled by user.");
    ASSERT_EQ (e.script->count ("Confirm: Create Session"), 1);
    const auto& asked = e.script->questions.back();
    EXPECT_EQ (asked.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (asked.buttons, juce::StringArray ({ "Yes, create session", "Cancel" }));
    EXPECT_FALSE (asked.hasParent);
    EXPECT_TRUE (asked.message.startsWith ("Create Session is a heavyweight operation"));
}

TEST (MainEditorChat, TheEditorHooksAnswerWithTheirTexts)
{
    ChatEditor e;
    auto& processor = *e.editor->getAICommandProcessor();
    auto ask = [&processor] (const juce::String& text)
    {
        juce::String result;
        processor.processCommand (text, [&result] (bool ok, juce::String message) { result = (ok ? "ok: " : "failed: ") + message; });
        return result;
    };
    EXPECT_EQ (ask ("separate stems of dru"), "ok: Opening **Stem Separation** for **Drums**.");
    EXPECT_EQ (ask ("separate stems of Keys"), "failed: Track **Keys** has no audio clip to separate.");
    EXPECT_EQ (ask ("separate stems of Nothing"), "failed: Could not find a track named **Nothing**.");
    EXPECT_EQ (ask ("please separate the stems"), "failed: Please specify a track name, e.g. \"separate stems of Guitar\".");
    // A cover opens the music generation panel in Cover mode before the answer says so.
    EXPECT_EQ (ask ("make a cover of Yesterday"), "ok: Opening the AI Sample Generator in **Cover** mode with source: **Yesterday**."
                                                  "\n\nAdd a style prompt, then hit **Generate**.");
    EXPECT_EQ (ask ("open cover mode"), "ok: Opening the AI Sample Generator in **Cover** mode.\n\nAdd a style prompt, then hit **Generate**.");
    EXPECT_EQ (ask ("generate a kick sample at 120 bpm"), "ok: Opening **Sample Generation**. Review the panel, then hit **Generate**.");
    // A link to a video already in the import cache starts its import at once (no tool runs).
    const auto cached = e.editor->getAssistant().getYouTubeImportManager().importDir().getChildFile ("dQw4w9WgXcQ.wav");
    ASSERT_TRUE (cached.getParentDirectory().createDirectory());
    test::renderWav (cached, 0.5);
    EXPECT_EQ (ask ("https://youtu.be/dQw4w9WgXcQ"),
               "ok: Starting download for video `dQw4w9WgXcQ`.\n\nThe audio will appear in the **YouTube** tab on the left when complete.");
    pumpFor (50); // the posted panel steps find no other panels and open nothing
    EXPECT_EQ (e.server.getRequestCount(), 0);
}
} // namespace
} // namespace kavrodaw::test
