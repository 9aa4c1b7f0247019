#include "mcp/MCPToolRegistry.h"

#include "ai/registry/ActionRegistry.h"

namespace kavrodaw::mcp
{
namespace
{
    struct OwnTool
    {
        const char* name;
        const char* description;
        const char* schema;
    };

    constexpr const char* noArguments = R"j({"type":"object","properties":{},"required":[],"additionalProperties":false})j";

    const OwnTool ownTools[] = {
        { "daw/emergencyStop", "Stops the transport, silences every note and refuses further edits from agents until Kavro's MCP server restarts.", noArguments },
        { "ui/toggleMixer", "Shows or hides the mixer panel.", noArguments },
        { "ui/toggleDebugConsole", "Shows or hides the debug console.", noArguments },
        { "ui/toggleDebugWindow", "Shows or hides the debug window.", noArguments },
        { "ui/toggleVeriZudoz", "Shows or hides the Veri Zudoz panel.", noArguments },
        { "ui/toggleGamePanel", "Shows or hides the game panel.", noArguments },
        { "ui/toggleSampleBrowser", "Shows or hides the sample browser.", noArguments },
        { "ui/toggleAIChat", "Shows or hides the AI chat panel.", noArguments },
        { "ui/toggleGeneratePanel", "Shows or hides the generate panel.", noArguments },
        { "ui/openPluginLibrary", "Opens the plug-in library window.", noArguments },
        { "ui/resizeMainWindow", "Resizes the main window (both sizes above 0, else nothing), within what its screen shows and "
                                 "its least size; the answer gives the size it got.",
          R"j({"type":"object","properties":{"width":{"type":"integer","minimum":1,"maximum":16384},"height":{"type":"integer","minimum":1,"maximum":16384}},"required":["width","height"],"additionalProperties":false})j" },
        { "ui/getComponentTree", "Describes the main window's component tree, one line per component.", noArguments },
        { "ui/simulateKeyPress", "Hands a key press to the main editor: modifiers joined by \"+\" and one key, such as \"cmd+z\", "
                                 "\"space\", \"shift+f5\" or \"page down\"; a text that names no key presses nothing. The answer says when the "
                                 "key did nothing, or when the undo or redo it asks for was not done, and why.",
          R"j({"type":"object","properties":{"key":{"type":"string"}},"required":["key"],"additionalProperties":false})j" },
        { "ui/screenshot", "Captures the main window or one named component to a PNG file in the screenshots folder.",
          R"j({"type":"object","properties":{"component_id":{"type":"string"},"filename":{"type":"string"},"native":{"type":"boolean"},"max_width":{"type":"integer","minimum":0},"max_height":{"type":"integer","minimum":0},"delay_ms":{"type":"integer","minimum":0,"maximum":2000},"inline":{"type":"boolean"},"force_foreground":{"type":"boolean"},"use_screen_compositor":{"type":"boolean"}},"required":[],"additionalProperties":false})j" },
    };

    juce::var toolEntry (const juce::String& name, const juce::String& description, const juce::var& schema)
    {
        auto* o = new juce::DynamicObject(); // owned by the var
        juce::var entry (o);
        o->setProperty ("name", name);
        o->setProperty ("description", description);
        if (schema.isObject())
        {
            o->setProperty ("inputSchema", schema);
        }
        else
        {
            auto* empty = new juce::DynamicObject(); // owned by the var
            empty->setProperty ("type", "object");
            empty->setProperty ("properties", juce::var (new juce::DynamicObject()));
            o->setProperty ("inputSchema", juce::var (empty));
        }
        return entry;
    }
} // namespace

MCPToolRegistry::MCPToolRegistry (ai::ActionRegistry& r) : registry (r) {}

bool MCPToolRegistry::isUiTool (const juce::String& name)
{
    return name.startsWith ("ui/");
}

bool MCPToolRegistry::isOwnTool (const juce::String& name)
{
    return std::any_of (std::begin (ownTools), std::end (ownTools), [&name] (const OwnTool& t) { return name == t.name; });
}

ai::tools::CheckedArguments MCPToolRegistry::checkOwnToolArguments (const juce::String& name, const juce::var& args)
{
    for (const auto& t : ownTools)
        if (name == t.name)
            return ai::tools::checkArguments (name, ai::tools::schemaFromText (t.schema), args);

    ai::tools::CheckedArguments unknown;
    unknown.refusal = "Unknown tool: " + name;
    return unknown;
}

juce::var MCPToolRegistry::listTools() const
{
    juce::Array<juce::var> tools;
    const auto definitions = registry.getAgentToolDefinitions();
    juce::Array<juce::var> sorted;
    if (const auto* array = definitions.getArray())
        sorted = *array;
    std::sort (sorted.begin(), sorted.end(), [] (const juce::var& a, const juce::var& b) {
        return a["name"].toString() < b["name"].toString();
    });
    for (const auto& def : sorted)
        tools.add (toolEntry (def["name"].toString(), def["description"].toString(), def["parameters"]));
    for (const auto& t : ownTools)
        tools.add (toolEntry (t.name, t.description, ai::tools::schemaFromText (t.schema)));
    return tools;
}
} // namespace kavrodaw::mcp
