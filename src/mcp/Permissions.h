#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::mcp
{
/** What an agent may do: read < edit < full. */
enum class PermissionLevel : int
{
    read = 0,
    edit = 1,
    full = 2
};

/** "read", "edit" or "full" (case and spaces ignored); anything else reads as edit, the default. */
PermissionLevel permissionLevelFromText (const juce::String& text);
juce::String toText (PermissionLevel level);

/** The level the setting "mcpPermissionLevel" gives new sessions. */
PermissionLevel configuredPermissionLevel();

/** The page origins the setting "mcpAllowedOrigins" lets call the server besides its own
    and the app's (no Origin): origins separated by commas or blanks, e.g.
    "http://127.0.0.1:3000, http://localhost:3000". Empty by default. */
juce::StringArray configuredAllowedOrigins();

/** The level a call of the tool needs: reading tools read; tools that spend the
    account, reach outside services, take file paths, change settings or open
    listeners full; the rest edit. A tool the table does not know needs full.
    The arguments matter where a tool's scope does (global mapping writes). */
PermissionLevel requiredLevel (const juce::String& toolName, const juce::var& arguments);

/** The tools the table names, for the table's own check. */
juce::StringArray permissionTableNames();
} // namespace kavrodaw::mcp
