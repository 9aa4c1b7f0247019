#include "mcp/Permissions.h"

#include "app/AppSettings.h"

#include <map>

namespace kavrodaw::mcp
{
namespace
{
    using L = PermissionLevel;

    // The server's own tools with the level their call needs; the registry's tools carry theirs.
    const std::map<juce::String, PermissionLevel>& table()
    {
        static const std::map<juce::String, PermissionLevel> rows = {
            // Reading: the answer is the whole effect.
            { "ui/getComponentTree", L::read }, { "daw/emergencyStop", L::read },

            // Editing the panels.
            { "ui/toggleMixer", L::edit }, { "ui/toggleDebugConsole", L::edit },
            { "ui/toggleDebugWindow", L::edit }, { "ui/toggleVeriZudoz", L::edit }, { "ui/toggleGamePanel", L::edit },
            { "ui/toggleSampleBrowser", L::edit }, { "ui/toggleAIChat", L::edit }, { "ui/toggleGeneratePanel", L::edit },
            { "ui/openPluginLibrary", L::edit }, { "ui/resizeMainWindow", L::edit },

            // Settings, keys and the screen.
            { "ui/simulateKeyPress", L::full }, { "ui/screenshot", L::full },
        };
        return rows;
    }

    bool isMappingWrite (const juce::String& name)
    {
        return name == "save_preset_mapping" || name == "remove_preset_mapping" || name == "save_sample_mapping"
               || name == "remove_sample_mapping";
    }
} // namespace

PermissionLevel permissionLevelFromText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "read")
        return L::read;
    if (t == "full")
        return L::full;
    return L::edit;
}

juce::String toText (PermissionLevel level)
{
    switch (level)
    {
        case L::read: return "read";
        case L::full: return "full";
        case L::edit: break;
    }
    return "edit";
}

PermissionLevel configuredPermissionLevel()
{
    return permissionLevelFromText (AppSettings::getText ("mcpPermissionLevel"));
}

juce::StringArray configuredAllowedOrigins()
{
    juce::StringArray origins;
    origins.addTokens (AppSettings::getText ("mcpAllowedOrigins"), ", \t\r\n", "");
    origins.removeEmptyStrings();
    return origins;
}

PermissionLevel requiredLevel (const ai::ActionRegistry& registry, const juce::String& toolName, const juce::var& arguments)
{
    auto level = L::full;
    if (const auto* entry = registry.find (toolName))
        level = entry->level;
    else if (const auto it = table().find (toolName); it != table().end())
        level = it->second;
    // A mapping written to the global pool changes the settings; only the project's pool is an edit.
    if (isMappingWrite (toolName) && arguments["scope"].toString().trim().toLowerCase() != "project")
        return L::full;
    return level;
}

juce::StringArray permissionTableNames()
{
    juce::StringArray names;
    for (const auto& [name, level] : table())
        names.add (name);
    return names;
}
} // namespace kavrodaw::mcp
