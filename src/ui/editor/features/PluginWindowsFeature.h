#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::ui
{
class PluginLibraryWindow;
class PluginBlacklistWindow;
class PluginFavoritesPanel;
class PluginScanWindow;

/** The plug-in management windows, the scan window and the preset pool. The
    management windows are made on first use and kept (closing hides them) until the
    editor's teardown; the scan window is made anew for every scan and kept until the
    next one starts or the editor goes.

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

    /** A new scan window over the plug-in manager (the previous one goes), placed over
        the main window and brought to the front; a question (a modal window) open then keeps
        the keyboard. */
    void showPluginScanWindow();
    /** Brings the scan window back to the front, if there is one, as showPluginScanWindow does. */
    void raisePluginScanWindow();

    ui::PluginLibraryWindow* getPluginLibraryWindow() noexcept { return pluginLibraryWindow_.get(); }
    ui::PluginBlacklistWindow* getPluginBlacklistWindow() noexcept { return pluginBlacklistWindow_.get(); }
    ui::PluginFavoritesPanel* getPluginFavoritesPanel() noexcept { return pluginFavoritesPanel_.get(); }
    ui::PluginScanWindow* getPluginScanWindow() noexcept { return pluginScanWindow_.get(); }

private:
    EditorHost& host_;
    std::unique_ptr<ui::PluginLibraryWindow> pluginLibraryWindow_;
    std::unique_ptr<ui::PluginBlacklistWindow> pluginBlacklistWindow_;
    std::unique_ptr<ui::PluginFavoritesPanel> pluginFavoritesPanel_;
    std::unique_ptr<ui::PluginScanWindow> pluginScanWindow_;

    JUCE_DECLARE_NON_COPYABLE (PluginWindowsFeature)
};
} // namespace kavrodaw::ui
