#include "ui/tracks/TrackListPanel.h"

#include "app/Logger.h"
#include "model/ProjectNotify.h"
#include "model/TrackActions.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "ui/plugin_windows/PluginBrowserPanel.h"
#include "ui/plugin_windows/PluginEditorWindow.h"
#include "ui/Theme.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
constexpr int browseItem = 1;
constexpr int externalItem = 2;
constexpr int firstRecentItem = 100;
constexpr int maxRecentItems = 8;

void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (icon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}

/** The track's host when it holds a running instance, else null. The host is
    replaced only on the message thread, so the pointer stays valid for the
    caller's synchronous use without the instrument lock. */
plugins::PluginHost* usableInstrumentHost (model::Track& track)
{
    return track.isInstrumentHostLoaded() ? track.getInstrumentHost() : nullptr;
}
} // namespace

//==============================================================================
juce::PopupMenu TrackListPanel::buildInstrumentMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (browseItem, "Browse Instruments...");
    menu.addSeparator();
    menu.addItem (externalItem, "External MIDI Instrument");

    if (! recentInstruments.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Recent Instruments:");
        for (int i = 0; i < (int) recentInstruments.size() && i < maxRecentItems; ++i)
            menu.addItem (firstRecentItem + i, recentInstruments[(size_t) i].name);
    }
    return menu;
}

void TrackListPanel::trackInstrumentRequested (model::Track& track)
{
    juce::Component::SafePointer<TrackListPanel> safe (this);
    const auto trackId = track.getId();
    buildInstrumentMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe, trackId] (int result) {
        if (auto* panel = safe.getComponent())
            panel->handleInstrumentMenuResult (trackId, result);
    });
}

void TrackListPanel::handleInstrumentMenuResult (const juce::Uuid& trackId, int result)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || result == 0)
        return;

    if (result == browseItem)
    {
        showPluginBrowserForTrack (*track);
        return;
    }

    if (result == externalItem)
    {
        if (! performAction (std::make_unique<model::SetExternalInstrumentAction> (project, trackId, true)))
        {
            track->setExternalInstrument (true);
            model::markDirtyAndNotify (project);
        }
        return;
    }

    const auto index = result - firstRecentItem;
    if (index < 0 || index >= maxRecentItems || index >= (int) recentInstruments.size())
        return;

    // A copy: loading may reorder or save the recent list.
    const auto description = recentInstruments[(size_t) index];
    loadInstrumentToTrack (*track, description);
}

//==============================================================================
void TrackListPanel::showPluginBrowserForTrack (model::Track& track)
{
    Logger::info ("showPluginBrowserForTrack called for track: " + track.getName());

    if (pluginManager == nullptr)
    {
        Logger::warning ("No plugin manager available in showPluginBrowserForTrack");
        showAlert (juce::MessageBoxIconType::InfoIcon, "Browse Instruments",
                   "Plugin manager not available yet.\nTry again after plugins have been scanned.");
        return;
    }

    try
    {
        browserPanel.reset();
        Logger::info ("Creating PluginBrowserPanel for instruments");
        auto panel = std::make_unique<PluginBrowserPanel> (*pluginManager, true);
        Logger::info ("PluginBrowserPanel created successfully");

        juce::Component::SafePointer<TrackListPanel> safe (this);
        const auto trackId = track.getId();
        panel->onPluginSelected = [safe, trackId] (const plugins::PluginDescription& description) {
            auto* self = safe.getComponent();
            if (self == nullptr)
                return;
            auto* chosenFor = self->project.getTrack (trackId);
            if (chosenFor == nullptr)
                return;

            Logger::info ("Instrument selected: " + description.name + " for track: " + chosenFor->getName());
            self->loadInstrumentToTrack (*chosenFor, description);
            if (safe != nullptr)
                safe->addToRecentInstruments (description);
        };
        panel->setSize (600, 400);
        juce::Component::SafePointer<PluginBrowserPanel> shown (panel.get());
        browserPanel = std::move (panel);

        Logger::info ("Creating dialog window for instruments");
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (browserPanel.release());
        options.dialogTitle = "Browse Instruments - " + track.getName();
        options.dialogBackgroundColour = getTheme().controlBackground;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = true;
        options.componentToCentreAround = nullptr; // centred on the screen

        Logger::info ("Launching instrument browser dialog");
        options.launchAsync();
        if (shown != nullptr)
            shown->focusSearch();
        Logger::info ("Instrument browser dialog launched successfully");
    }
    catch (const std::exception& e)
    {
        browserPanel.reset();
        Logger::error ("Error showing plugin browser: " + juce::String (e.what()));
        showAlert (juce::MessageBoxIconType::WarningIcon, "Error",
                   "Failed to open plugin browser:\n" + juce::String (e.what()));
    }
}

//==============================================================================
void TrackListPanel::trackInstrumentEditorRequested (model::Track& track)
{
    (void) instruments().ensureLoaded (track); // a failure leaves no usable host

    const auto trackId = track.getId();
    if (const auto it = instrumentEditorWindows.find (trackId);
        it != instrumentEditorWindows.end() && it->second != nullptr)
    {
        auto* window = it->second.getComponent();
        window->setVisible (true);
        window->toFront (true);
        return;
    }

    // The window is built without the instrument lock: the audio thread only
    // tries that lock and would drop the instrument's blocks for as long as an
    // editor takes to open.
    auto* host = usableInstrumentHost (track);
    if (host == nullptr)
    {
        showAlert (juce::MessageBoxIconType::InfoIcon, "No Instrument", "No instrument is currently loaded on this track.");
        return;
    }

    if (auto* existing = PluginEditorWindow::findWindowFor (*host))
    {
        existing->setVisible (true);
        existing->toFront (true);
        return;
    }

    auto* window = PluginEditorWindow::showFor (*host);
    juce::Component::SafePointer<TrackListPanel> safe (this);
    juce::Component::SafePointer<juce::Component> safeWindow (window);

    window->onClosed = [safe, trackId, safeWindow] {
        auto* self = safe.getComponent();
        if (self == nullptr)
            return;
        const auto it = self->instrumentEditorWindows.find (trackId);
        // Only this window's own entry: a newer window for the track keeps its place.
        if (it != self->instrumentEditorWindows.end()
            && (it->second == nullptr || it->second.getComponent() == safeWindow.getComponent()))
            self->instrumentEditorWindows.erase (it);
    };

    window->onBypassChanged = [safe, trackId] (bool bypassed) {
        auto* self = safe.getComponent();
        if (self == nullptr)
            return;
        if (auto* t = self->project.getTrack (trackId))
            if (auto* state = t->getInstrumentPlugin())
                state->setBypassed (bypassed);
        model::markDirtyAndNotify (self->project);
    };

    instrumentEditorWindows[trackId] = window;
}

juce::Component* TrackListPanel::getInstrumentEditorWindow (const juce::Uuid& trackId) const
{
    const auto it = instrumentEditorWindows.find (trackId);
    return it != instrumentEditorWindows.end() ? it->second.getComponent() : nullptr;
}

void TrackListPanel::destroyInstrumentEditorWindow (juce::Component* window)
{
    if (window == nullptr)
        return;
    if (auto* editorWindow = dynamic_cast<PluginEditorWindow*> (window))
        editorWindow->detachFromPluginHost();
    delete window;
}

void TrackListPanel::closeEditorWindowForTrack (model::Track& track)
{
    if (const auto it = instrumentEditorWindows.find (track.getId()); it != instrumentEditorWindows.end())
    {
        auto* window = it->second.getComponent();
        instrumentEditorWindows.erase (it);
        destroyInstrumentEditorWindow (window);
    }

    // Windows on the host opened elsewhere (the mixer's instrument slot) go too.
    // Found and destroyed without the instrument lock, for the reason given above.
    if (auto* host = usableInstrumentHost (track))
        while (auto* window = PluginEditorWindow::findWindowFor (*host))
            destroyInstrumentEditorWindow (window);
}

void TrackListPanel::closeEditorsOfRemovedTracks()
{
    std::vector<model::Track*> present;
    present.reserve (project.getTracks().size());
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            present.push_back (track.get());

    for (auto* track : tracksInProject)
        if (std::find (present.begin(), present.end(), track) == present.end())
            closeEditorWindowForTrack (*track);
    tracksInProject = std::move (present);
}

void TrackListPanel::trackInstrumentRemoved (model::Track& track)
{
    closeEditorWindowForTrack (track);
    if (track.getInstrumentPlugin() == nullptr && track.getInstrumentHost() == nullptr)
        return; // nothing to remove
    if (performAction (std::make_unique<model::RemoveInstrumentAction> (project, track.getId())))
        return;
    instruments().removeInstrument (track);
    model::markDirtyAndNotify (project);
}
} // namespace kavrodaw::ui
