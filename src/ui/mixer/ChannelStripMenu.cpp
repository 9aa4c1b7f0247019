#include "ui/mixer/ChannelStripComponent.h"

#include "model/ActionExecutor.h"
#include "model/BusActions.h"
#include "model/ClipActions.h"
#include "model/DuplicateTrackAction.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/RemoveTracksAction.h"
#include "model/RoutingConfig.h"
#include "model/TrackActions.h"
#include "model/VCAActions.h"
#include "ui/ClipPalette.h"
#include "ui/Theme.h"
#include "ui/tracks/TrackHeaderComponent.h"

namespace kavrodaw::ui
{
namespace
{
struct NamedColour
{
    const char* name;
    juce::uint32 argb;
};

constexpr NamedColour colorPal[] { { "Blue", 0xff5c7cfa },  { "Green", 0xff22c55e }, { "Amber", 0xfff59e0b },
                                   { "Rose", 0xffe11d48 },  { "Purple", 0xff8b5cf6 }, { "Cyan", 0xff06b6d4 },
                                   { "Orange", 0xfff97316 }, { "Slate", 0xff94a3b8 } };

/** The labels of the manager's current device, as the track list names them. */
juce::StringArray deviceInputLabels (juce::AudioDeviceManager* manager)
{
    return getAudioInputChannelLabels (manager != nullptr ? manager->getCurrentAudioDevice() : nullptr);
}

} // namespace

std::function<juce::Colour()> ChannelStripComponent::nextTrackColour = [] { return nextPaletteColor(); };
std::function<juce::StringArray (juce::AudioDeviceManager*)> ChannelStripComponent::inputChannelLabels = deviceInputLabels;

//==============================================================================
juce::PopupMenu ChannelStripComponent::buildContextMenu()
{
    juce::PopupMenu menu;
    menuSendTargets.clear();
    menuExistingSends.clear();
    menuOutputTargets.clear();
    menuVcaGroups.clear();

    if (bus != nullptr && bus->isMaster())
        return menu; // the master bus is neither renamed nor deleted
    // A device input is no track: nothing of a track's menu (delete, duplicate, colour, VCA
    // group, sends, output) would reach it, and duplicating it would make a track of its proxy.
    if (standsForInput)
        return menu;
    if (bus != nullptr)
    {
        menu.addItem (2, "Rename Bus");
        menu.addItem (3, "Delete Bus");
        return menu;
    }

    menu.addItem (1, "Delete Track");
    menu.addItem (2, "Rename Track");
    menu.addItem (10, "Duplicate Track");
    menu.addSeparator();

    if (track->isAudioTrack())
    {
        juce::PopupMenu input;
        const auto labels = inputChannelLabels ? inputChannelLabels (deviceManager) : juce::StringArray();
        const auto n = labels.size();
        if (n == 0)
        {
            input.addItem (-1, "(No inputs)", false);
        }
        else
        {
            const auto stereo = track->getAudioInputMode() == model::Track::AudioInputMode::stereo;
            input.addItem (5000, "Mono", true, ! stereo);
            input.addItem (5001, "Stereo", true, stereo);
            input.addSeparator();
            if (! stereo)
                for (int i = 0; i < n; ++i)
                    input.addItem (5100 + i, labels[i], true, track->getAudioInputChannelLeft() == i);
            else
                for (int i = 0; i + 1 < n; i += 2)
                    input.addItem (5200 + i, labels[i] + " / " + labels[i + 1], true, track->getAudioInputChannelLeft() == i);
        }
        menu.addSubMenu ("Input", input);
    }
    else if (track->isInstrumentTrack() || track->isMidiTrack())
    {
        juce::PopupMenu channels;
        channels.addItem (6000, "All Channels", true, track->getMidiInputChannel() == 0);
        for (int c = 1; c <= 16; ++c)
            channels.addItem (6000 + c, "Channel " + juce::String (c), true, track->getMidiInputChannel() == c);
        menu.addSubMenu ("MIDI Channel", channels);
    }
    menu.addSeparator();

    juce::PopupMenu colours;
    for (int i = 0; i < 8; ++i)
    {
        const auto colour = juce::Colour (colorPal[i].argb);
        colours.addColouredItem (4000 + i, juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x8f ")) + colorPal[i].name, colour);
    }
    menu.addSubMenu ("Set Color", colours);
    menuDuplicateColour = nextTrackColour ? nextTrackColour() : juce::Colours::grey;

    if (project == nullptr)
        return menu;

    menu.addSeparator();
    juce::PopupMenu vca;
    vca.addItem (7000, "Create New VCA Group");
    for (int i = 0; i < project->getNumVCAGroups(); ++i)
    {
        const auto* g = project->getVCAGroups()[(size_t) i].get();
        menuVcaGroups.push_back (g != nullptr ? g->getId() : juce::Uuid::null());
        if (g != nullptr)
            vca.addItem (7100 + i, g->getName(), true, g->hasLinkedTrack (track->getId()));
    }
    menu.addSubMenu ("VCA Group", vca);

    auto& routing = track->getRouting();
    if (project->getNumBuses() > 0)
    {
        menu.addSeparator();
        juce::PopupMenu sends;
        for (int k = 0; k < project->getNumBuses(); ++k)
            if (auto* b = project->getBusByIndex (k))
            {
                sends.addItem (1000 + (int) menuSendTargets.size(), "Send to " + b->getName(), true, routing.hasSendTo (b->getId()));
                menuSendTargets.push_back (b->getId());
            }
        menu.addSubMenu ("Sends", sends);
    }

    if (routing.getNumSends() > 0)
    {
        juce::PopupMenu manage;
        const auto& all = routing.getAllSends();
        for (int j = 0; j < (int) all.size(); ++j)
        {
            const auto& s = all[(size_t) j];
            menuExistingSends.push_back (s.destinationBusId);
            auto* b = project->getBus (s.destinationBusId);
            juce::PopupMenu one;
            one.addItem (2000 + j, "Enabled", true, s.enabled);
            one.addItem (2200 + j, s.preFader ? "Post-Fader" : "Pre-Fader");
            one.addSeparator();
            one.addItem (2300 + j, "Level +1 dB");
            one.addItem (2400 + j, "Level -1 dB");
            one.addSeparator();
            one.addItem (3000 + j, "Remove Send");
            manage.addSubMenu ((b != nullptr ? b->getName() : juce::String ("Unknown")) + " (" + juce::String (s.gainDb, 1) + " dB)", one);
        }
        menu.addSubMenu ("Manage Sends", manage);
    }

    menu.addItem (1500, "Create FX Bus and Send...");

    juce::PopupMenu output;
    output.addItem (1600, "Master", true, routing.getOutputBusId().isNull());
    for (int k = 0; k < project->getNumBuses(); ++k)
        if (auto* b = project->getBusByIndex (k); b != nullptr && ! b->isAuxSend())
        {
            output.addItem (1601 + (int) menuOutputTargets.size(), b->getName(), true, routing.getOutputBusId() == b->getId());
            menuOutputTargets.push_back (b->getId());
        }
    menu.addSubMenu ("Route Output To", output);
    return menu;
}

void ChannelStripComponent::showContextMenu (juce::Point<int> screenPosition)
{
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    buildContextMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
        [safe] (int result)
        {
            if (auto* strip = safe.getComponent())
                strip->handleContextMenuResult (result);
        });
}

void ChannelStripComponent::handleContextMenuResult (int result)
{
    if (result == 0 || standsForInput)
        return;

    auto* proj = project;
    auto* exec = actionExecutor;
    auto& routing = track->getRouting();

    // Edits of routing, inputs and sends change what the engine plays: it hears them
    // through the change message, at once, not at the next structural change.
    auto routingChanged = [this]
    {
        markDirtyAndNotify();
        repaint();
    };
    // A send or an output chosen here is an undo step: the routing the choice made goes through
    // the executor, the routing from before as its undo. A choice that changed nothing is none.
    auto routingEdited = [this, proj, exec, &routing, routingChanged] (const model::RoutingConfig& before, const juce::String& name)
    {
        if (routing == before)
            return;
        if (exec != nullptr && proj != nullptr)
        {
            auto after = routing;
            routing = before;
            (void) exec->perform (std::make_unique<model::SetTrackRoutingAction> (*proj, track->getId(), before, std::move (after), name));
            repaint();
            return;
        }
        routingChanged();
    };
    // An input chosen here is an undo step the same way: none when the track had it already.
    auto inputEdited = [this, proj, exec, routingChanged] (const model::SetTrackInputAction::Input& before)
    {
        const auto after = model::SetTrackInputAction::Input::of (*track);
        if (after == before)
            return;
        if (exec != nullptr && proj != nullptr)
        {
            before.applyTo (*track);
            (void) exec->perform (std::make_unique<model::SetTrackInputAction> (*proj, track->getId(), before, after));
            repaint();
            return;
        }
        routingChanged();
    };
    const auto inputBefore = model::SetTrackInputAction::Input::of (*track);

    if (result == 1)
    {
        // One undo step, as from the track header: undo brings the very same track back
        // with its clips, inserts, sends, routing and automation.
        if (proj != nullptr && bus == nullptr)
        {
            const auto id = track->getId();
            juce::MessageManager::callAsync ([proj, exec, id]
            {
                if (exec != nullptr)
                    (void) exec->perform (std::make_unique<model::RemoveTracksAction> (*proj, std::vector<juce::Uuid> { id }));
                else
                    proj->removeTrack (id);
            });
        }
    }
    else if (result == 2)
    {
        juce::Component::SafePointer<ChannelStripComponent> safe (this);
        juce::Timer::callAfterDelay (0, [safe]
        {
            if (auto* s = safe.getComponent(); s != nullptr && ! s->nameLabel.isBeingEdited())
                s->nameLabel.showEditor();
        });
    }
    else if (result == 3)
    {
        if (proj != nullptr && bus != nullptr)
        {
            // One undo step: undo brings the very same bus back with its inserts, routing
            // and automation, and what was routed or sent to it finds it again.
            const auto id = bus->getId();
            juce::MessageManager::callAsync ([proj, history = getRackHistory(), id]
            {
                if (history != nullptr)
                    (void) history->perform (std::make_unique<model::RemoveBusAction> (*proj, id));
                else
                    proj->removeBus (id);
                proj->sendChangeMessage();
            });
        }
    }
    else if (result == 10)
    {
        if (proj == nullptr || bus != nullptr)
            return;
        const auto sourceId = track->getId();
        const auto colour = menuDuplicateColour;
        juce::MessageManager::callAsync ([proj, exec, sourceId, colour]
        {
            // The whole channel, as one step: instrument, inserts, mixer, sends, routing, lanes, clips.
            auto duplicate = std::make_unique<model::DuplicateTrackAction> (*proj, sourceId, colour);
            if (exec != nullptr ? ! exec->perform (std::move (duplicate)) : ! duplicate->perform())
                return;
            proj->markDirty();
            proj->sendChangeMessage();
        });
    }
    else if (result >= 4000 && result <= 4007)
    {
        if (proj != nullptr && bus == nullptr)
        {
            const auto colour = juce::Colour (colorPal[result - 4000].argb);
            if (exec != nullptr)
            {
                (void) exec->perform (std::make_unique<model::SetTrackColourAction> (*proj, track->getId(), colour));
            }
            else
            {
                track->setColor (colour);
                markDirtyAndNotifySettings();
            }
            repaint();
        }
    }
    else if (result == 5000)
    {
        track->setAudioInputMode (model::Track::AudioInputMode::mono);
        inputEdited (inputBefore);
    }
    else if (result == 5001)
    {
        // A mono input becomes the stereo pair that holds its channel, as the menu lists them.
        const auto numChannels = inputChannelLabels ? inputChannelLabels (deviceManager).size() : 0;
        inputBefore.inStereo (numChannels).applyTo (*track);
        inputEdited (inputBefore);
    }
    else if (result >= 5100 && result < 5200)
    {
        track->setAudioInputChannelLeft (result - 5100);
        track->setAudioInputChannelRight (-1);
        inputEdited (inputBefore);
    }
    else if (result >= 5200 && result < 5300)
    {
        track->setAudioInputChannelLeft (result - 5200);
        track->setAudioInputChannelRight (result - 5200 + 1);
        inputEdited (inputBefore);
    }
    else if (result >= 6000 && result <= 6016)
    {
        track->setMidiInputChannel (result - 6000);
        inputEdited (inputBefore);
    }
    else if (result == 7000)
    {
        if (proj == nullptr)
            return;
        const auto name = model::NameRule::freeName (*proj, model::NameRule::Kind::vcaGroup, "VCA", "VCA");
        std::vector<juce::Uuid> members;
        if (getSelectedTrackIds)
            for (const auto& id : getSelectedTrackIds())
                members.push_back (id);
        if (members.empty())
            members.push_back (track->getId());

        juce::MessageManager::callAsync ([proj, exec, name, members]
        {
            if (exec != nullptr)
            {
                (void) exec->perform (std::make_unique<model::CreateVCAGroupUndoAction> (*proj, name, members));
                return;
            }
            if (auto* g = proj->addVCAGroup (model::NameRule::freeName (*proj, model::NameRule::Kind::vcaGroup, name, "VCA")))
            {
                for (const auto& id : members)
                {
                    g->addLinkedTrack (id);
                    if (auto* t = proj->getTrack (id))
                        t->addVCAGroupId (g->getId());
                }
                proj->sendChangeMessage();
            }
        });
    }
    else if (result >= 7100 && result < 7100 + (int) menuVcaGroups.size())
    {
        if (proj == nullptr)
            return;
        const auto groupId = menuVcaGroups[(size_t) (result - 7100)];
        const auto* g = proj->getVCAGroup (groupId);
        if (g == nullptr)
            return;
        const auto trackId = track->getId();
        const auto linked = g->hasLinkedTrack (trackId);
        juce::MessageManager::callAsync ([proj, exec, groupId, trackId, linked]
        {
            if (exec != nullptr)
            {
                const std::vector<juce::Uuid> ids { trackId };
                if (linked)
                    (void) exec->perform (std::make_unique<model::RemoveTracksFromVCAUndoAction> (*proj, groupId, ids));
                else
                    (void) exec->perform (std::make_unique<model::AddTracksToVCAUndoAction> (*proj, groupId, ids));
                return;
            }
            auto* group = proj->getVCAGroup (groupId);
            if (group == nullptr)
                return;
            auto* t = proj->getTrack (trackId);
            if (linked)
            {
                group->removeLinkedTrack (trackId);
                if (t != nullptr)
                    t->removeVCAGroupId (groupId);
            }
            else
            {
                group->addLinkedTrack (trackId);
                if (t != nullptr)
                    t->addVCAGroupId (groupId);
            }
            proj->sendChangeMessage();
        });
    }
    else if (result >= 1000 && result < 1000 + (int) menuSendTargets.size())
    {
        if (proj == nullptr)
            return;
        const auto busId = menuSendTargets[(size_t) (result - 1000)];
        const auto before = routing;
        if (routing.hasSendTo (busId))
        {
            routing.removeSend (busId);
        }
        else
        {
            model::SendConfig s;
            s.destinationBusId = busId;
            s.setGainDb (0.0f);
            routing.addSend (s);
        }
        routingEdited (before, "Edit send");
    }
    else if (result >= 2000 && result < 3100)
    {
        const auto j = result % 100;
        const auto kind = result - j;
        if (j >= (int) menuExistingSends.size())
            return;
        const auto busId = menuExistingSends[(size_t) j];
        const auto before = routing;
        auto* send = routing.getSend (busId);
        if (send == nullptr)
            return;
        if (kind == 2000)
            send->enabled = ! send->enabled;
        else if (kind == 2200)
            send->preFader = ! send->preFader;
        else if (kind == 2300 || kind == 2400)
            send->setGainDb (juce::jlimit (-24.0f, 6.0f, send->gainDb + (kind == 2300 ? 1.0f : -1.0f)));
        else if (kind == 3000)
            routing.removeSend (busId);
        else
            return;
        routingEdited (before, "Edit send");
    }
    else if (result == 1500)
    {
        if (proj == nullptr)
            return;
        const auto busName = model::NameRule::freeName (*proj, model::NameRule::Kind::bus, "FX", "FX");
        if (exec != nullptr && bus == nullptr)
        {
            // One step: the bus and the send to it, undone together.
            model::ActionExecutor::ScopedTransaction step (*exec, "Create FX Bus and Send");
            auto adding = std::make_unique<model::AddBusAction> (*proj, busName, model::BusType::auxSend);
            auto* added = adding.get();
            if (exec->perform (std::move (adding)) && proj->getBus (added->getBusId()) != nullptr)
            {
                const auto before = routing;
                model::SendConfig s;
                s.destinationBusId = added->getBusId();
                s.setGainDb (0.0f);
                routing.addSend (s);
                routingEdited (before, "Create FX Bus and Send");
            }
            return;
        }
        if (auto* b = proj->addBus (busName, model::BusType::auxSend))
        {
            model::SendConfig s;
            s.destinationBusId = b->getId();
            s.setGainDb (0.0f);
            routing.addSend (s);
            routingChanged();
        }
    }
    else if (result == 1600)
    {
        if (proj == nullptr)
            return;
        const auto before = routing;
        routing.setOutputBusId (juce::Uuid::null());
        routingEdited (before, "Route track");
    }
    else if (result >= 1601 && result < 1601 + (int) menuOutputTargets.size())
    {
        if (proj == nullptr)
            return;
        const auto before = routing;
        routing.setOutputBusId (menuOutputTargets[(size_t) (result - 1601)]);
        routingEdited (before, "Route track");
    }
}
} // namespace kavrodaw::ui
