#include "ui/mixer/PluginWindowSeams.h"

#include "plugins/PluginManager.h"
#include "ui/plugin_windows/PluginBrowserPanel.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

namespace kavrodaw::ui
{
namespace
{
/** The hosted plug-ins' own floating editor windows. */
class StandardEditorWindows final : public PluginEditorWindowService
{
public:
    bool showEditor (plugins::PluginHost& host, std::function<void (bool)> onBypassToggled) override
    {
        auto* window = PluginEditorWindow::showFor (host, {}, std::move (onBypassToggled));
        return window != nullptr && window->showsEditor();
    }

    void closeEditorsFor (plugins::PluginHost& host) override
    {
        // Windows delete themselves when closed by the user; one closed here is
        // detached from its host first and deleted by us.
        while (auto* window = PluginEditorWindow::findWindowFor (host))
        {
            window->detachFromPluginHost();
            delete window;
        }
    }
};

/** The plug-in browser as a modal dialog, centred on the strip that asked. */
class StandardBrowser final : public PluginBrowserService
{
public:
    void showBrowser (plugins::PluginManager& manager, bool instruments, juce::Component& requester,
                      std::function<void (const plugins::PluginDescription&)> onChosen) override
    {
        PluginBrowserPanel::launchDialog (manager, instruments, std::move (onChosen), &requester);
    }
};

StandardEditorWindows standardEditorWindows;
StandardBrowser standardBrowser;
PluginEditorWindowService* editorService = nullptr;
PluginBrowserService* browserService = nullptr;
} // namespace

void setPluginEditorWindowService (PluginEditorWindowService* service) { editorService = service; }
PluginEditorWindowService* getPluginEditorWindowService() { return editorService != nullptr ? editorService : &standardEditorWindows; }
void setPluginBrowserService (PluginBrowserService* service) { browserService = service; }
PluginBrowserService* getPluginBrowserService() { return browserService != nullptr ? browserService : &standardBrowser; }
} // namespace kavrodaw::ui
