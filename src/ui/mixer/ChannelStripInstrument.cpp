#include "ui/mixer/ChannelStripComponent.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/TrackActions.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "ui/mixer/PluginWindowSeams.h"

namespace kavrodaw::ui
{

bool ChannelStripComponent::isInstrumentSlotAtPosition (const juce::Point<int>& p) const
{
    return getInstrumentSlotBounds().contains (p);
}

juce::Rectangle<int> ChannelStripComponent::getInstrumentSlotBounds() const
{
    if (! track->isInstrumentTrack())
        return {};
    return { px (8), instrumentSlotY, juce::jmax (0, getWidth() - px (16)), px (22) };
}

bool ChannelStripComponent::isInstrumentLoaded() const
{
    const auto* state = track->getInstrumentPlugin();
    return state != nullptr && state->getPluginName().isNotEmpty() && track->isInstrumentHostLoaded();
}

void ChannelStripComponent::handleInstrumentSlotClick (const juce::MouseEvent& e)
{
    Logger::info ("Instrument slot clicked for track: " + track->getName());
    if (! track->isInstrumentTrack())
    {
        Logger::info ("Not an instrument track - ignoring instrument slot click");
        return;
    }
    if (track->isExternalInstrument())
    {
        if (e.mods.isRightButtonDown())
            showInstrumentContextMenu (e.getPosition());
        return;
    }
    if (pluginManager == nullptr)
    {
        Logger::warning ("No plugin manager available for instrument slot");
        return;
    }
    const auto* state = track->getInstrumentPlugin();
    if (state == nullptr || state->getPluginName().isEmpty())
    {
        Logger::info ("Opening instrument browser for empty instrument slot");
        showInstrumentBrowser();
        return;
    }
    if (e.mods.isRightButtonDown())
        showInstrumentContextMenu (e.getPosition());
    else
        showInstrumentEditor();
}

juce::PopupMenu ChannelStripComponent::buildInstrumentMenu() const
{
    juce::PopupMenu m;
    if (track->isExternalInstrument())
    {
        m.addItem (10, "Switch to Plugin Mode");
        m.addSeparator();
        m.addItem (3, "Change Instrument...");
    }
    else if (isInstrumentLoaded())
    {
        m.addItem (1, "Open Editor");
        m.addSeparator();
        m.addItem (6, "External MIDI Instrument");
        m.addSeparator();
        m.addItem (2, track->getInstrumentPlugin()->isBypassed() ? "Enable" : "Bypass");
        m.addItem (3, "Replace...");
        m.addItem (4, "Remove");
    }
    else
    {
        m.addItem (5, "Load Instrument...");
        m.addSeparator();
        m.addItem (6, "External MIDI Instrument");
    }
    return m;
}

void ChannelStripComponent::showInstrumentContextMenu (const juce::Point<int>& localPosition)
{
    const auto screen = localPointToGlobal (localPosition);
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    buildInstrumentMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                         [safe] (int result)
                                         {
                                             if (auto* s = safe.getComponent())
                                                 s->handleInstrumentMenuResult (result);
                                         });
}

void ChannelStripComponent::handleInstrumentMenuResult (int result)
{
    switch (result)
    {
        case 1: showInstrumentEditor(); break;
        case 2:
            if (const auto* state = track->getInstrumentPlugin())
            {
                // One undo step; the running instrument follows the stored flag at once.
                const bool bypass = ! state->isBypassed();
                if (actionExecutor != nullptr && project != nullptr)
                {
                    (void) actionExecutor->perform (std::make_unique<model::SetInstrumentBypassAction> (*project, track->getId(), bypass));
                }
                else
                {
                    (void) track->setInstrumentBypassed (bypass); // the record was found above
                    markDirtyAndNotifyInserts();
                }
                repaint();
            }
            break;
        case 3:
        case 5: showInstrumentBrowser(); break;
        case 4:
            if (auto* host = track->getInstrumentHost(); host != nullptr && host->isLoaded() && ! host->hasCrashed())
                closeEditorWindowsForHost (host);
            if (actionExecutor != nullptr && project != nullptr && track->getInstrumentPlugin() != nullptr)
            {
                (void) actionExecutor->perform (std::make_unique<model::RemoveInstrumentAction> (*project, track->getId()));
            }
            else
            {
                instruments().removeInstrument (*track);
                markDirtyAndNotify();
            }
            repaint();
            break;
        case 6:
        case 10:
            if (actionExecutor != nullptr && project != nullptr)
            {
                (void) actionExecutor->perform (std::make_unique<model::SetExternalInstrumentAction> (*project, track->getId(), result == 6));
            }
            else
            {
                track->setExternalInstrument (result == 6);
                markDirtyAndNotify();
            }
            repaint();
            break;
        default: break;
    }
}

void ChannelStripComponent::showInstrumentEditor()
{
    Logger::info ("Opening instrument editor");
    if (! instruments().ensureLoaded (*track))
    {
        Logger::warning ("No instrument loaded to show editor for");
        return;
    }

    // The window is built on the message thread without the instrument lock: the
    // host is replaced only here, and the audio thread never waits for the lock.
    auto* host = track->getInstrumentHost();
    if (host == nullptr || host->hasCrashed())
        return;
    if (auto* service = getPluginEditorWindowService())
        service->showEditor (*host, {});
    else
        Logger::info ("Plugin editor windows are not available");
}

void ChannelStripComponent::showInstrumentBrowser()
{
    Logger::info ("showInstrumentBrowser called");
    if (pluginManager == nullptr)
    {
        Logger::warning ("No plugin manager available in showInstrumentBrowser");
        return;
    }
    auto* service = getPluginBrowserService();
    if (service == nullptr)
    {
        Logger::warning ("The plugin browser is not available");
        return;
    }
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    service->showBrowser (*pluginManager, true, *this, [safe] (const plugins::PluginDescription& chosen)
    {
        if (auto* s = safe.getComponent())
            s->instrumentChosen (chosen);
    });
}

void ChannelStripComponent::instrumentChosen (const plugins::PluginDescription& d)
{
    Logger::info ("Instrument selected: " + d.name);
    if (pluginManager == nullptr)
        return;

    if (auto* host = track->getInstrumentHost(); host != nullptr && host->isLoaded() && ! host->hasCrashed())
        closeEditorWindowsForHost (host);

    bool loaded = false;
    if (actionExecutor != nullptr && project != nullptr)
    {
        // One undo step, which gives the track back the instrument it had.
        (void) actionExecutor->perform (std::make_unique<model::LoadInstrumentAction> (
            *project, track->getId(), InstrumentService::makeRecord (d)->toValueTree(),
            [service = instruments()] (model::Track& t) { return service.loadInstrument (t); }));
        loaded = track->isInstrumentHostLoaded(); // the step unloaded what played before
    }
    else
    {
        loaded = instruments().setInstrument (*track, d);
        markDirtyAndNotify();
    }
    if (! loaded)
    {
        Logger::error ("Failed to load instrument: " + d.name);
        repaint();
        return;
    }

    Logger::info ("Successfully loaded instrument: " + d.name);
    repaint();
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    juce::Timer::callAfterDelay (50, [safe] { if (safe != nullptr) safe->repaint(); });
    juce::Timer::callAfterDelay (100, [safe] { if (safe != nullptr) safe->showInstrumentEditor(); });
}
} // namespace kavrodaw::ui
