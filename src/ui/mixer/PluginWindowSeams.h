#pragma once

#include "plugins/PluginDescription.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::plugins
{
class PluginHost;
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ui
{
/** Opens and closes the floating editor windows of hosted plug-ins, wherever
    they were opened. The mixer reaches the windows only through this; unless
    another service is installed, the plug-in editor windows are used.
    Message thread only.
*/
class PluginEditorWindowService
{
public:
    virtual ~PluginEditorWindowService() = default;

    /** Shows the host's editor (bringing an open one to the front). onBypassToggled,
        when set, is called after the window's own bypass switch changed the host.
        True when a window shows an editor (the plug-in's own or its parameters). */
    virtual bool showEditor (plugins::PluginHost& host, std::function<void (bool)> onBypassToggled) = 0;

    /** Closes every editor window of the host, detached from it first. */
    virtual void closeEditorsFor (plugins::PluginHost& host) = 0;
};

/** Shows the plug-in chooser (effects or instruments) and calls back with the choice. */
class PluginBrowserService
{
public:
    virtual ~PluginBrowserService() = default;
    virtual void showBrowser (plugins::PluginManager& manager, bool instruments, juce::Component& requester,
                              std::function<void (const plugins::PluginDescription&)> onChosen) = 0;
};

/** The process-wide services. Installing null restores the standard ones, which
    open the plug-in editor windows and the plug-in browser dialog. Not owned.
*/
void setPluginEditorWindowService (PluginEditorWindowService* service);
PluginEditorWindowService* getPluginEditorWindowService();
void setPluginBrowserService (PluginBrowserService* service);
PluginBrowserService* getPluginBrowserService();
} // namespace kavrodaw::ui
