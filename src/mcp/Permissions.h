#pragma once

#include "ai/registry/ActionRegistry.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::mcp
{
/** What an agent may do: read < edit < full; the registry's tools carry theirs. */
using PermissionLevel = ai::ToolLevel;

/** "read", "edit" or "full" (case and spaces ignored); anything else reads as edit, the default. */
PermissionLevel permissionLevelFromText (const juce::String& text);
juce::String toText (PermissionLevel level);

/** The level the setting "mcpPermissionLevel" gives new sessions. */
PermissionLevel configuredPermissionLevel();

/** The page origins the setting "mcpAllowedOrigins" lets call the server besides its own
    and the app's (no Origin): origins separated by commas or blanks, e.g.
    "http://127.0.0.1:3000, http://localhost:3000". Empty by default. */
juce::StringArray configuredAllowedOrigins();

/** The level a call of the tool needs: a registry tool's own level, or the server's
    own "daw/..." and "ui/..." tools' from the table here. A name neither knows needs
    full. The arguments matter where a tool's scope does (global mapping writes). */
PermissionLevel requiredLevel (const ai::ActionRegistry& registry, const juce::String& toolName, const juce::var& arguments);

/** The server's own tools the table names, for the table's own check. */
juce::StringArray permissionTableNames();
} // namespace kavrodaw::mcp
