#pragma once

namespace kavrodaw::model
{
class PluginState;

/** What the project loader asks of the plug-in catalogue: whether an installed
    (or stock) plug-in can be found for a stored plug-in state.

    The plug-in manager of the hosting layer implements it; the document model
    depends only on this interface, so it never links the hosting code.
    Called on the message thread.
*/
class PluginLookup
{
public:
    virtual ~PluginLookup() = default;

    /** True when the catalogue holds an entry that can load the given state. */
    virtual bool isPluginAvailableForState (const PluginState& state) const = 0;
};
} // namespace kavrodaw::model
