#include "ui/mixer/PluginWindowSeams.h"

namespace kavrodaw::ui
{
namespace
{
PluginEditorWindowService* editorService = nullptr;
PluginBrowserService* browserService = nullptr;
} // namespace

void setPluginEditorWindowService (PluginEditorWindowService* service) { editorService = service; }
PluginEditorWindowService* getPluginEditorWindowService() { return editorService; }
void setPluginBrowserService (PluginBrowserService* service) { browserService = service; }
PluginBrowserService* getPluginBrowserService() { return browserService; }
} // namespace kavrodaw::ui
