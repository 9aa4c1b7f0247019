#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::ui
{
class PluginLibraryWindow;
class PluginBlacklistWindow;
class PluginFavoritesPanel;

/** The plug-in management windows and the preset pool. The windows are made on first
    use and kept (closing hides them) until the editor's teardown.

    Message thread only.
*/
class PluginWindowsFeature final : public EditorFeature
{
public:
    explicit PluginWindowsFeature (EditorHost& host);
    ~PluginWindowsFeature() override;

    /** The windows go while the plug-in manager they show is whole. */
    void shutdown() override;

    void openPluginLibrary();
    void openPluginBlacklistManager();
    void openPluginFavorites();
    void showPresetPoolDialog();

    ui::PluginLibraryWindow* getPluginLibraryWindow() noexcept { return pluginLibraryWindow_.get(); }
    ui::PluginBlacklistWindow* getPluginBlacklistWindow() noexcept { return pluginBlacklistWindow_.get(); }
    ui::PluginFavoritesPanel* getPluginFavoritesPanel() noexcept { return pluginFavoritesPanel_.get(); }

private:
    EditorHost& host_;
    std::unique_ptr<ui::PluginLibraryWindow> pluginLibraryWindow_;
    std::unique_ptr<ui::PluginBlacklistWindow> pluginBlacklistWindow_;
    std::unique_ptr<ui::PluginFavoritesPanel> pluginFavoritesPanel_;

    JUCE_DECLARE_NON_COPYABLE (PluginWindowsFeature)
};
} // namespace kavrodaw::ui
