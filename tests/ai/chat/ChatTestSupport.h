#pragma once

#include "ai/chat/AICommandProcessor.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "cloud/CloudTestSupport.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "engine/support/FakeMidiPorts.h"
#include "model/ActionExecutor.h"
#include "plugins/PluginManager.h"
#include "support/DemoProject.h"
#include "support/MessagePump.h"

#include <optional>

namespace kavrodaw::test
{
/** One tool call of a scripted model reply. */
struct ScriptedCall
{
    juce::String name;
    juce::String argsJson = "{}";
    juce::String id; // empty: the reply gives none
};

/** An Anthropic-style reply as the backend wraps it: text and tool_use blocks under "data". */
inline ScriptedResponse modelReply (const std::vector<ScriptedCall>& calls, const juce::String& text = {})
{
    juce::Array<juce::var> content;
    // An empty text block: a reply object without any text block is read as text itself.
    if (text.isNotEmpty() || calls.empty())
    {
        auto* block = new juce::DynamicObject();
        block->setProperty ("type", "text");
        block->setProperty ("text", text);
        content.add (juce::var (block));
    }
    for (const auto& call : calls)
    {
        auto* block = new juce::DynamicObject();
        block->setProperty ("type", "tool_use");
        if (call.id.isNotEmpty())
            block->setProperty ("id", call.id);
        block->setProperty ("name", call.name);
        block->setProperty ("input", juce::JSON::parse (call.argsJson));
        content.add (juce::var (block));
    }
    auto* data = new juce::DynamicObject();
    data->setProperty ("content", content);
    auto* root = new juce::DynamicObject();
    root->setProperty ("data", juce::var (data));
    return ScriptedResponse::json (200, juce::JSON::toString (juce::var (root), true));
}

/** Keeps every trace event. */
struct TraceRecorder final : ai::AITraceListener
{
    void onAITraceEvent (const ai::AITraceEvent& event) override { events.push_back (event); }

    juce::StringArray labels() const
    {
        juce::StringArray result;
        for (const auto& e : events)
            result.add (e.label);
        return result;
    }

    std::vector<ai::AITraceEvent> events;
};

/** The demo song, the editor's kind of undo manager and action executor, a processor
    over them, and a signed-in user whose language-model requests reach the
    scripted backend at "/inference/llm/chat". */
class ChatTest : public BackendTest
{
protected:
    static constexpr const char* chatPath = "/inference/llm/chat";

    ChatTest()
    {
        storeSession (3600000);
        processor = std::make_unique<ai::AICommandProcessor> (*project, executor, nullptr, nullptr);
        processor->traceListener = &trace;
    }

    ~ChatTest() override
    {
        processor.reset();
        if (engine != nullptr)
            engine->setProject (nullptr);
        cloud::LLMClient::setRequestTimeoutForTesting (0);
    }

    /** A processor with a plug-in catalogue (the stock plug-ins) and an engine over the project (no device; fake MIDI ports). */
    void useEngine()
    {
        processor.reset();
        plugins = std::make_unique<plugins::PluginManager>();
        engine = std::make_unique<AudioEngine> (std::make_unique<FakeMidiBackend> (midiPorts));
        engine->setPluginManager (plugins.get());
        engine->setFileManager (&files);
        engine->setProject (project.get());
        processor = std::make_unique<ai::AICommandProcessor> (*project, executor, plugins.get(), engine.get());
        processor->traceListener = &trace;
    }

    struct Answer
    {
        bool success = false;
        juce::String message;
        int calls = 0;
    };

    /** Sends the request and waits for its one answer. */
    Answer run (const juce::String& text, int timeoutMs = generousWaitMs)
    {
        auto answer = std::make_shared<Answer>();
        processor->processCommand (text, [answer] (bool ok, juce::String message)
        {
            ++answer->calls;
            answer->success = ok;
            answer->message = message;
        });
        pumpUntil ([answer] { return answer->calls > 0; }, timeoutMs);
        pumpFor (10);
        return *answer;
    }

    void script (std::vector<ScriptedResponse> replies)
    {
        for (auto& r : replies)
            server.addRoute ("POST", chatPath, std::move (r));
    }

    /** The request bodies the backend received, parsed. */
    std::vector<juce::var> chatRequests() const
    {
        std::vector<juce::var> bodies;
        for (const auto& r : server.getRequests())
            if (r.path == chatPath)
                bodies.push_back (juce::JSON::parse (r.getBodyAsString()));
        return bodies;
    }

    int trackCount() const { return project->getNumTracks(); }

    DemoProjectInfo info;
    std::unique_ptr<model::Project> project = makeDemoProject (&info);
    juce::UndoManager undoManager { 30000, 30 };
    // Attached to the project, as the session's is: it judges each step by what it changed.
    model::ActionExecutor executor { undoManager, *project };
    TraceRecorder trace;
    std::shared_ptr<FakePorts> midiPorts = std::make_shared<FakePorts>();
    std::unique_ptr<plugins::PluginManager> plugins;
    AudioFileManager files;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<ai::AICommandProcessor> processor;
};
} // namespace kavrodaw::test
