#include "ui/editor/features/PluginWindowsFeature.h"

#include "app/AppSettings.h"
#include "session/Session.h"
#include "ui/Theme.h"
#include "ui/WindowManagerFrame.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/PresetPoolDialog.h"
#include "ui/plugin_windows/PluginBlacklistWindow.h"
#include "ui/plugin_windows/PluginFavoritesPanel.h"
#include "ui/plugin_windows/PluginLibraryWindow.h"
#include "ui/plugin_windows/PluginScanWindow.h"
#include "ui/WindowPlacement.h"

namespace kavrodaw::ui
{
namespace
{
    /** Reloads a kept window or makes it, then brings it to the front. */
    template <typename Window, typename Reload>
    void showPluginWindow (std::unique_ptr<Window>& window, plugins::PluginManager& manager, juce::Component& owner, Reload reload)
    {
        if (window != nullptr)
        {
            reload (*window); // a window shown before stays where the user left it
        }
        else
        {
            window = std::make_unique<Window> (manager);
            // A new window opens over the middle of the program's window, whole on its screen.
            if (owner.isShowing())
            {
                const auto ownerArea = owner.getTopLevelComponent()->getScreenBounds();
                auto bounds = window->getBounds().withCentre (ownerArea.getCentre());
                if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (ownerArea))
                    bounds = bounds.constrainedWithin (display->userArea);
                window->setBounds (bounds);
            }
        }
        window->setVisible (true);
        window->toFront (true);
    }
} // namespace

PluginWindowsFeature::PluginWindowsFeature (EditorHost& host) : host_ (host) {}

PluginWindowsFeature::~PluginWindowsFeature() = default;

void PluginWindowsFeature::shutdown()
{
    pluginScanWindow_.reset();
    pluginLibraryWindow_.reset();
    pluginBlacklistWindow_.reset();
    pluginFavoritesPanel_.reset();
}

void PluginWindowsFeature::openPluginLibrary()
{
    auto& pluginManager = host_.getSession().getPluginManager();
    if (pluginManager.isScanning())
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "Plugin scan",
                                   "Wait for the current plugin scan to finish before opening the plugin library.", "OK");
        return;
    }
    showPluginWindow (pluginLibraryWindow_, pluginManager, host_.getEditorComponent(),
                      [] (ui::PluginLibraryWindow& w) { w.refreshList(); });
}

void PluginWindowsFeature::openPluginBlacklistManager()
{
    showPluginWindow (pluginBlacklistWindow_, host_.getSession().getPluginManager(), host_.getEditorComponent(),
                      [] (ui::PluginBlacklistWindow& w) { w.refresh(); });
}

void PluginWindowsFeature::openPluginFavorites()
{
    showPluginWindow (pluginFavoritesPanel_, host_.getSession().getPluginManager(), host_.getEditorComponent(),
                      [] (ui::PluginFavoritesPanel& w) { w.refreshList(); });
}

namespace
{
    /** The window of a question open now (What's New at a first start, a notice) other than the
        given window; null when none is. */
    juce::Component* openQuestionBesides (const juce::Component* window)
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        auto* question = modal != nullptr ? modal->getTopLevelComponent() : nullptr;
        return question != nullptr && question != window && question->isOnDesktop() ? question : nullptr;
    }

    /** Shows the scan window and brings it to the front. A question open now (What's New at a
        first start, a notice) keeps the keyboard, and the scan window, which answers while the
        question is open, comes above it without taking the keyboard. */
    void bringForward (juce::TopLevelWindow& scanWindow)
    {
        juce::Component::SafePointer<juce::Component> question (openQuestionBesides (&scanWindow));
        if (question == nullptr)
        {
            windowplacement::showOnDesktop (scanWindow);
            return;
        }
        if (! scanWindow.isVisible())
        {
            windowplacement::showOnDesktop (scanWindow); // takes the keyboard as it appears
            if (question != nullptr && question->isShowing())
                question->toFront (true);
        }
        if (auto* peer = scanWindow.getPeer(); peer != nullptr && scanWindow.isVisible())
            windowplacement::raiseWithoutTheKeyboard (*peer);
    }
} // namespace

void PluginWindowsFeature::showPluginScanWindow()
{
    // The old window leaves the manager's listeners before the new one joins.
    pluginScanWindow_.reset();
    pluginScanWindow_ = std::make_unique<ui::PluginScanWindow> (host_.getSession().getPluginManager());
    // Sized and centred over the main window by the window's constructor; placed again
    // once the window manager has said how large its frame is. The scan shows its window once
    // the folders are listed, which can come after a question has opened.
    bringForward (*pluginScanWindow_);
}

void PluginWindowsFeature::raisePluginScanWindow()
{
    if (pluginScanWindow_ != nullptr)
        bringForward (*pluginScanWindow_);
}

//==============================================================================
void PluginWindowsFeature::showPresetPoolDialog()
{
    auto* const project = &host_.getSession().getProject();

    detail::PresetPoolFormState form;
    juce::String status;

    const auto tell = [this] (juce::MessageBoxIconType icon, const juce::String& text)
    {
        host_.getDialogs().notify (icon, "Preset pool", text, "OK");
    };
    const auto listOf = [project] (const detail::PresetPoolFormState& f)
    {
        return f.scopeIndex == 1 ? project->getProjectPresetMappings() : AppSettings::getGlobalPresetMappings();
    };
    const auto save = [&] (const juce::var& mapping, const detail::PresetPoolFormState& f)
    {
        const auto id = f.scopeIndex == 1 ? project->upsertProjectPresetMapping (mapping) : AppSettings::upsertGlobalPresetMapping (mapping);
        if (id.isNotEmpty())
        {
            tell (juce::MessageBoxIconType::InfoIcon, "Saved mapping: " + id);
            status = "Saved mapping " + id + ".";
        }
        else
        {
            tell (juce::MessageBoxIconType::InfoIcon, "Failed to save mapping.");
            status = "Save failed.";
        }
    };

    for (;;)
    {
        // The track list is read again on every pass; the capture finds its track by id.
        juce::StringArray trackNames;
        std::vector<juce::Uuid> trackIds;
        for (const auto& t : project->getTracks())
            if (t != nullptr)
            {
                trackNames.add (t->getName());
                trackIds.push_back (t->getId());
            }

        auto* formComponent = new ui::PresetPoolForm (form, trackNames);
        auto viewport = std::make_unique<juce::Viewport>();
        viewport->setViewedComponent (formComponent, true);
        viewport->setScrollBarsShown (true, false);
        viewport->setScrollBarThickness (12);
        const auto scale = ui::getTheme().uiScale;
        viewport->setSize (ui::Theme::scaleMetric (720, scale), ui::Theme::scaleMetric (340, scale));

        juce::String message = "Manage preset mappings for AI generation";
        if (status.isNotEmpty())
            message << "\nLast: " << status;
        juce::AlertWindow window ("Preset Pool (Phase 1)", message, juce::MessageBoxIconType::NoIcon, &host_.getEditorComponent());
        window.setDescription (message); // read out by screen readers with the title
        window.addCustomComponent (viewport.get());
        const char* const buttons[] = { "Close", "Save Mapping", "Remove Mapping", "Capture Track Instrument + Save",
                                        "View Current Mappings", "Preview Effective Match", "Load Mapping By ID" };
        for (int i = 0; i < 7; ++i)
            window.addButton (buttons[i], i);

        const int result = host_.getDialogs().runAlertWindow (window);
        if (result <= 0 || result > 6)
            return;

        form = formComponent->read();
        window.removeCustomComponent (0);
        const auto scopeWord = form.scopeWord();
        const auto id = form.mappingId;

        switch (result)
        {
            case 1: // Save Mapping
            {
                const auto mapping = detail::buildPresetMapping (form);
                if (mapping["plugin_name"].toString().isEmpty())
                {
                    tell (juce::MessageBoxIconType::WarningIcon, "Plugin Name is required to save a preset mapping.");
                    status = "Save failed: plugin name required.";
                    break;
                }
                save (mapping, form);
                break;
            }
            case 3: // Capture Track Instrument + Save
            {
                if (form.trackIndex <= 0)
                {
                    tell (juce::MessageBoxIconType::WarningIcon, "Pick a track in 'Capture Instrument State From Track' first.");
                    status = "Capture failed: no track selected.";
                    break;
                }
                const auto index = (size_t) (form.trackIndex - 1);
                const auto* track = index < trackIds.size() ? project->getTrack (trackIds[index]) : nullptr;
                const auto* instrument = track != nullptr ? track->getInstrumentPlugin() : nullptr;
                if (instrument == nullptr)
                {
                    tell (juce::MessageBoxIconType::WarningIcon, "Selected track has no instrument plugin loaded.");
                    status = "Capture failed: selected track has no instrument.";
                    break;
                }
                auto mapping = detail::buildPresetMapping (form);
                auto* o = mapping.getDynamicObject();
                o->setProperty ("plugin_name", instrument->getPluginName());
                o->setProperty ("plugin_id", instrument->getPluginId());
                o->setProperty ("plugin_format", instrument->getPluginFormat());
                o->setProperty ("state_data_base64", instrument->getState().toBase64Encoding());
                if (mapping["preset_name"].toString().isEmpty())
                    o->setProperty ("preset_name", instrument->getPluginName() + " captured");
                save (mapping, form);
                break;
            }
            case 2: // Remove Mapping
            {
                if (id.isEmpty())
                {
                    tell (juce::MessageBoxIconType::WarningIcon, "Mapping ID is required to remove.");
                    status = "Remove failed: missing mapping id.";
                    break;
                }
                const bool removed = form.scopeIndex == 1 ? project->removeProjectPresetMapping (id)
                                                          : AppSettings::removeGlobalPresetMapping (id);
                tell (juce::MessageBoxIconType::InfoIcon, removed ? "Removed mapping." : "Mapping ID not found.");
                status = removed ? "Removed mapping " + id + "." : "Remove failed: id not found (" + id + ").";
                break;
            }
            case 6: // Load Mapping By ID
            {
                if (id.isEmpty())
                {
                    tell (juce::MessageBoxIconType::WarningIcon, "Enter Mapping ID first.");
                    status = "Load failed: missing mapping id.";
                    break;
                }
                const auto found = detail::findPresetMapping (listOf (form), id);
                if (found.isObject())
                {
                    detail::loadPresetMappingIntoForm (found, form);
                    status = "Loaded mapping " + id + " into form.";
                }
                else
                {
                    tell (juce::MessageBoxIconType::InfoIcon, "Mapping ID not found in selected scope.");
                    status = "Load failed: id not found (" + id + ").";
                }
                break;
            }
            case 4: // View Current Mappings
            {
                juce::DialogWindow::LaunchOptions options;
                options.content.setOwned (new ui::MappingViewer (detail::presetMappingsText (scopeWord, listOf (form))));
                options.dialogTitle = "Preset Mappings (" + scopeWord + ")";
                options.dialogBackgroundColour = ui::getTheme().windowBackground;
                options.escapeKeyTriggersCloseButton = true;
                options.useNativeTitleBar = true;
                options.resizable = true;
                options.launchAsync();
                status = "Opened mappings list for " + scopeWord + " scope.";
                break;
            }
            case 5: // Preview Effective Match
            {
                const auto effective = detail::effectivePresetMappings (AppSettings::getGlobalPresetMappings(),
                                                                        project->getProjectPresetMappings());
                int score = 0;
                const int best = detail::bestPresetMapping (effective, form, &score);
                if (best >= 0)
                {
                    const auto& m = effective.getReference (best);
                    const auto bestId = m["id"].toString();
                    tell (juce::MessageBoxIconType::InfoIcon, "Best match:\n- id=" + bestId + "\n- plugin=" + m["plugin_name"].toString()
                                                                  + "\n- preset=" + m["preset_name"].toString()
                                                                  + "\n- score=" + juce::String (score));
                    status = "Preview matched id=" + bestId + " (score " + juce::String (score) + ").";
                }
                else
                {
                    tell (juce::MessageBoxIconType::InfoIcon, "No effective mapping match found.");
                    status = "Preview found no match.";
                }
                break;
            }
            default:
                break;
        }
    }
}
} // namespace kavrodaw::ui
