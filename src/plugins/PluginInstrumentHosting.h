#pragma once

namespace kavrodaw::plugins
{
/** Makes plug-in hosting the model's LiveInstrumentHosting: a track's live instrument
    is a PluginHost loaded through the plug-in manager. The plug-in manager's constructor
    calls it, so it is in place before any instrument can load. Any thread.
*/
void installPluginInstrumentHosting() noexcept;
} // namespace kavrodaw::plugins
