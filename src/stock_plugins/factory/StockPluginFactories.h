#pragma once

namespace kavrodaw::stock
{
/** Fills the "KavroInternal" format's factory table with the eight stock plug-ins.
    Called at start-up by whatever hosts them (the application, a session); calling
    it again changes nothing. Safe on any thread.
*/
void installStockPluginFactories();
} // namespace kavrodaw::stock
