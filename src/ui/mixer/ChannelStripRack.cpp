#include "ui/mixer/ChannelStripComponent.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/UserFolders.h"
#include "engine/AudioEngine.h"
#include "engine/processors/InsertChainSync.h"
#include "engine/processors/TrackProcessor.h"
#include "model/AtomicFileWriter.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/InsertActions.h"
#include "model/ModelIds.h"
#include "model/Project.h"
#include "model/ValueTreeXmlReader.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "ui/mixer/PluginWindowSeams.h"

#include <algorithm>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
constexpr auto fxDragPrefix = "FXDRAG:";
constexpr auto pluginDragPrefix = "PLUGIN:";

constexpr int numSlots = plugins::PluginSlotChain::numSlots;
static_assert (std::tuple_size_v<ChannelStripComponent::LiveHosts> == (size_t) numSlots);

using States = std::vector<std::unique_ptr<model::PluginState>>;
using SlotFlags = std::array<bool, (size_t) numSlots>;

bool occupied (const plugins::PluginSlotChain& chain, int slot)
{
    auto* host = chain.getPluginHost (slot);
    return host != nullptr && host->isLoaded();
}

/** The stored inserts a strip mirrors: its bus's, else its track's; null for neither. */
const States* statesOf (const model::Bus* bus, const model::Track* track)
{
    if (bus != nullptr)
        return &bus->getPlugins();
    if (track != nullptr)
        return &track->getPlugins();
    return nullptr;
}

/** The slots whose stored insert runs no plug-in in the chain. */
SlotFlags waitingSlotsOf (const States* states, const plugins::PluginSlotChain& chain)
{
    SlotFlags waiting {};
    if (states == nullptr)
        return waiting;
    for (int i = 0; i < (int) states->size(); ++i)
        if (const auto* state = (*states)[(size_t) i].get())
            if (const int slot = insertsync::slotFor (*state); slot < numSlots && ! occupied (chain, slot))
                waiting[(size_t) slot] = true;
    return waiting;
}

/** The nearest slot from slot in the direction of step, within 0..limit, that no waiting
    insert holds; -1 when there is none. */
int neighbourSlot (const SlotFlags& waiting, int slot, int step, int limit)
{
    for (int s = slot + step; s >= 0 && s <= juce::jmin (limit, numSlots - 1); s += step)
        if (! waiting[(size_t) s])
            return s;
    return -1;
}

/** Walks the plug-in at from towards to by swaps, stepping over the slots of waiting
    inserts so that those keep their places; it ends on the last slot it could reach. */
void walkPlugin (plugins::PluginSlotChain& chain, const SlotFlags& waiting, int from, int to)
{
    const int step = to > from ? 1 : -1;
    int at = from;
    for (int next = from + step; next != to + step; next += step)
    {
        if (waiting[(size_t) next])
            continue;
        chain.movePlugin (at, next);
        at = next;
    }
}

/** The slot that holds this host now, or -1 when it is gone. The pointer is only compared. */
int slotOfHost (const plugins::PluginSlotChain& chain, const plugins::PluginHost* host)
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (chain.getPluginHost (slot) == host && occupied (chain, slot))
            return slot;
    return -1;
}

/** Copies a host's place, its slot's monitor-only flag, plug-in, bypass flag and data into
    its stored insert; a crashed host's data is not trusted and stays as it was stored. The
    plug-in's stored identifier, name and format follow the host, so that the file names the
    plug-in that runs (a record written under an older identifier gets the catalogue's). The
    record is paired with the host and learns its state through the record's one road, so the
    host remembers it and the engine never writes it back: an instance the record played
    before the gesture gives its live state unless the record holds an edit not yet written
    (model::PluginState::takeLiveState); a new instance the rack put there (a replacement, a
    copy, a plug-in put back) gives its own (adoptLiveState). */
void refreshFromHost (model::PluginState& state, const plugins::PluginHost& host, int slot, const plugins::PluginSlotChain& chain,
                      bool sameInstance)
{
    state.setSlotIndex (slot);
    state.setMonitorOnly (chain.isMonitorOnly (slot));
    if (host.hasCrashed())
        return;
    const auto d = host.getPluginDescription();
    if (d.name.isNotEmpty())
    {
        state.setPluginInfo (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
        state.setPluginMaker (d.manufacturerName);
    }
    state.setBypassed (host.isBypassed());
    if (sameInstance)
    {
        state.setPlayedBy (host.getLiveSource());
        (void) state.takeLiveState();
    }
    else
    {
        (void) state.adoptLiveState (host.getLiveSource());
    }
}

/** A stored insert for a plug-in the rack just put into a slot, under a new id. */
std::unique_ptr<model::PluginState> newInsertFor (const plugins::PluginHost& host)
{
    const auto d = host.getPluginDescription();
    auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
    state->setId (juce::Uuid());
    return state;
}

/** Replaces a track's or bus's inserts with these, each keeping its slot (the chain's
    repair gives one without a slot a free one; none is dropped). */
template <typename Owner>
void replaceInserts (Owner& owner, std::vector<std::pair<int, std::unique_ptr<model::PluginState>>> entries)
{
    model::InsertChain::List list;
    for (auto& [slot, state] : entries)
    {
        // An insert that found no slot keeps the slot it was stored for, and stays out.
        if (! state->isUnplaced())
            state->setSlotIndex (slot < numSlots ? slot : -1);
        list.push_back (std::move (state));
    }
    owner.getInsertChain().assign (std::move (list));
}

/** Brings the stored inserts in line with the chain; see syncModelPluginsFromChain. */
template <typename Owner>
void mergeMirror (Owner& owner, const plugins::PluginSlotChain& chain, const ChannelStripComponent::LiveHosts& before,
                  const plugins::PluginManager* manager)
{
    const auto carries = [manager] (const plugins::PluginHost& host, const model::PluginState& state)
    { return insertsync::runsPluginOf (host, state, manager); };

    struct Entry
    {
        std::unique_ptr<model::PluginState> state;
        int slot = 0;
        bool waiting = false;
    };

    const auto& states = owner.getPlugins();

    // Each slot's host carried the first insert stored for that slot, as the engine pairs them;
    // another insert stored for the same slot runs nowhere and is kept as it is.
    std::array<int, (size_t) numSlots> pairedIndex;
    pairedIndex.fill (-1);
    for (int i = 0; i < (int) states.size(); ++i)
        if (const auto* state = states[(size_t) i].get())
            if (const int slot = insertsync::slotFor (*state); slot < numSlots && pairedIndex[(size_t) slot] < 0)
                pairedIndex[(size_t) slot] = i;

    std::vector<Entry> kept, gone;
    SlotFlags claimed {};
    for (int i = 0; i < (int) states.size(); ++i)
    {
        const auto* original = states[(size_t) i].get();
        if (original == nullptr)
            continue;
        auto copy = std::make_unique<model::PluginState> (*original);
        const int slot = insertsync::slotFor (*original);
        const auto* host = slot < numSlots && pairedIndex[(size_t) slot] == i ? before[(size_t) slot] : nullptr;
        if (host == nullptr)
        {
            kept.push_back ({ std::move (copy), slot, true });
            continue;
        }

        const int now = slotOfHost (chain, host);
        if (now >= 0 && ! claimed[(size_t) now] && carries (*chain.getPluginHost (now), *copy))
        {
            claimed[(size_t) now] = true;
            refreshFromHost (*copy, *chain.getPluginHost (now), now, chain, true);
            kept.push_back ({ std::move (copy), now, false });
        }
        else
        {
            gone.push_back ({ std::move (copy), slot, false });
        }
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto* host = chain.getPluginHost (slot);
        if (host == nullptr || ! occupied (chain, slot) || claimed[(size_t) slot])
            continue;

        // The same plug-in back in the slot it left (a failed replacement put back, the
        // same plug-in chosen again) carries on its insert.
        const auto revived = std::find_if (gone.begin(), gone.end(), [&] (const Entry& e)
                                           { return e.state != nullptr && e.slot == slot && carries (*host, *e.state); });
        std::unique_ptr<model::PluginState> state;
        if (revived != gone.end())
        {
            state = std::move (revived->state);
        }
        else
        {
            state = newInsertFor (*host);
            // A plug-in put into the slot of a waiting insert takes its place.
            kept.erase (std::remove_if (kept.begin(), kept.end(), [slot] (const Entry& e) { return e.waiting && e.slot == slot; }),
                        kept.end());
        }
        refreshFromHost (*state, *host, slot, chain, false);
        kept.push_back ({ std::move (state), slot, false });
    }

    std::vector<std::pair<int, std::unique_ptr<model::PluginState>>> entries;
    for (auto& e : kept)
        entries.emplace_back (e.slot, std::move (e.state));
    replaceInserts (owner, std::move (entries));
}

/** Drops the waiting insert of a slot, the rest keeping their places. */
template <typename Owner>
void dropWaitingInsert (Owner& owner, const plugins::PluginSlotChain& chain, int slot)
{
    std::vector<std::pair<int, std::unique_ptr<model::PluginState>>> entries;
    const auto& states = owner.getPlugins();
    for (int i = 0; i < (int) states.size(); ++i)
        if (const auto* state = states[(size_t) i].get())
            if (const int at = insertsync::slotFor (*state); at != slot || occupied (chain, slot))
                entries.emplace_back (at, std::make_unique<model::PluginState> (*state));
    replaceInserts (owner, std::move (entries));
}

/** What a slot holds, to put it back or elsewhere. */
struct SlotContents
{
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool bypassed = false, monitorOnly = false;
};

std::optional<SlotContents> takeContents (plugins::PluginSlotChain& chain, int slot)
{
    auto* host = chain.getPluginHost (slot);
    if (host == nullptr || ! host->isLoaded())
        return std::nullopt;
    return SlotContents { host->getPluginDescription(), host->getState(), host->isBypassed(), chain.isMonitorOnly (slot) };
}

void restoreInto (plugins::PluginSlotChain& chain, int slot, const SlotContents& c)
{
    if (auto* host = chain.getPluginHost (slot))
    {
        if (c.state.getSize() > 0)
            host->setState (c.state);
        host->setBypass (c.bypassed);
    }
    chain.setMonitorOnly (slot, c.monitorOnly);
}

/** A dropped slot text: "FXDRAG:" and a decimal slot number 0..15; anything else is refused. */
std::optional<int> parseFxDrag (const juce::String& text)
{
    if (! text.startsWith (fxDragPrefix))
        return std::nullopt;
    const auto digits = text.fromFirstOccurrenceOf (fxDragPrefix, false, false);
    if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;
    const auto slot = digits.getIntValue();
    if (slot < 0 || slot >= plugins::PluginSlotChain::numSlots)
        return std::nullopt;
    return slot;
}

void defaultLoadFailure (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

void defaultConfirmReplaceWaiting (const juce::String& title, const juce::String& question, std::function<void (bool)> answer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (title)
                       .withMessage (question)
                       .withButton ("Replace")
                       .withButton ("Cancel");
    juce::AlertWindow::showAsync (options, [answer = std::move (answer)] (int result) { answer (result == 1); });
}

/** A recent effect's menu text: its name, with its maker when another recent one has the same name. */
juce::String recentEffectLabel (const std::vector<plugins::PluginDescription>& recent, size_t index)
{
    const auto& d = recent[index];
    const bool shared = std::any_of (recent.begin(), recent.end(), [&d] (const plugins::PluginDescription& other)
                                     { return &other != &d && other.name == d.name; });
    if (! shared)
        return d.name;
    return d.name + " (" + (d.manufacturerName.isNotEmpty() ? d.manufacturerName : d.pluginFormatName) + ")";
}

/** The drag image of the last insert drag a strip started, and the press it started from. The
    framework keeps a drag's image after the drop (fading it out) until its next look at the
    mouse, up to a fifth of a second later, and starts no drag meanwhile: from the same strip it
    refuses one, and the strips start none while a drag is under way. A later press of the same
    mouse tells that drag ended. Message thread only. */
struct InsertDragImage
{
    juce::Component::SafePointer<juce::Component> image;
    juce::MouseInputSource::InputSourceType sourceType = juce::MouseInputSource::InputSourceType::mouse;
    int sourceIndex = -1;
    juce::Time pressed;
};

InsertDragImage& lastInsertDrag()
{
    static InsertDragImage last;
    return last;
}

/** Lets go of the image of an insert drag that ended before this press of the same mouse, so
    that a drag started within moments of a drop is not lost. */
void letGoOfEndedInsertDrag (const juce::MouseEvent& e)
{
    auto& last = lastInsertDrag();
    if (last.image == nullptr || last.sourceType != e.source.getType() || last.sourceIndex != e.source.getIndex()
        || last.pressed == e.mouseDownTime)
        return;
    // The framework deletes a drag's image just so (delete this) once it finds the mouse let go
    // of it; the image takes itself out of its drag container as it goes.
    delete last.image.getComponent();
    last.image = nullptr;
}

/** Starts the drag and keeps what letGoOfEndedInsertDrag needs of it: the image the container
    put on the desktop for it. */
void startInsertDrag (juce::DragAndDropContainer& container, const juce::String& description, juce::Component& source,
                      const juce::Image& image, const juce::MouseEvent& e)
{
    auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component*> before;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        before.push_back (desktop.getComponent (i));
    container.startDragging (description, &source, juce::ScaledImage (image, 1.0), true);
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); std::find (before.begin(), before.end(), c) == before.end())
            lastInsertDrag() = { c, e.source.getType(), e.source.getIndex(), e.mouseDownTime };
}
} // namespace

std::function<juce::StringArray()> ChannelStripComponent::favouriteKeys = [] { return AppSettings::getPluginFavorites(); };
std::function<void (const juce::String&, const juce::String&)> ChannelStripComponent::showLoadFailure = defaultLoadFailure;
std::function<void (const juce::String&, const juce::String&, std::function<void (bool)>)> ChannelStripComponent::confirmReplaceWaiting =
    defaultConfirmReplaceWaiting;

namespace
{
/** An insert dropped that moves nothing: the log and the user hear why. */
void insertDropNotDone (const juce::String& why)
{
    Logger::warning ("Mixer: the drop of an insert did nothing: " + why);
    if (ChannelStripComponent::showLoadFailure)
        ChannelStripComponent::showLoadFailure ("Drop Not Done", "The insert dropped was not moved: " + why + ". Drop it again.");
}
} // namespace

//==============================================================================
plugins::PluginSlotChain* ChannelStripComponent::getActivePluginChain() const
{
    if (processor != nullptr)
        return &processor->getPluginChain();
    if (busChainProvider)
        return busChainProvider();
    return nullptr;
}

juce::String ChannelStripComponent::getMissingPluginName (int slot) const
{
    const auto* chain = getActivePluginChain();
    if (chain != nullptr)
        if (const auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded())
            return {};

    const auto* states = statesOf (bus, track);
    if (states == nullptr)
        return {};

    for (int i = 0; i < (int) states->size(); ++i)
        if (const auto* state = (*states)[(size_t) i].get(); state != nullptr && insertsync::slotFor (*state) == slot)
            return state->getPluginName();
    return {};
}

bool ChannelStripComponent::holdsWaitingInsert (int slot) const
{
    const auto* chain = getActivePluginChain();
    return chain != nullptr && slot >= 0 && slot < numSlots && waitingSlotsOf (statesOf (bus, track), *chain)[(size_t) slot];
}

int ChannelStripComponent::moveDownLimit (int slot) const noexcept
{
    // An insert shown moves down within the rows shown; one below them (reached through
    // the "+N more" menu) moves down through the slots below, to the chain's last.
    return slot >= visiblePluginSlots ? numSlots - 1 : visiblePluginSlots - 1;
}

juce::Rectangle<int> ChannelStripComponent::getPluginSlotBounds (int slot) const
{
    if (slot < 0 || slot >= visiblePluginSlots)
        return {};
    return { px (8), pluginSlotsTop + px (20) * slot, juce::jmax (0, getWidth() - px (16)), px (18) };
}

int ChannelStripComponent::getPluginSlotAtPosition (const juce::Point<int>& p) const
{
    for (int i = 0; i < visiblePluginSlots; ++i)
        if (getPluginSlotBounds (i).contains (p))
            return i;
    return -1;
}

int ChannelStripComponent::getInsertionIndexAtY (int y) const
{
    for (int i = 0; i < visiblePluginSlots; ++i)
        if (y < pluginSlotsTop + px (20) * i + px (9))
            return i;
    return visiblePluginSlots;
}

int ChannelStripComponent::getEmptyPluginSlotAtY (int y) const
{
    const auto* chain = getActivePluginChain();
    const auto* states = statesOf (bus, track);
    if (chain == nullptr && states == nullptr)
        return -1;
    // A slot is taken by a plug-in running there or by an insert stored for it: while a song's
    // plug-ins are made in steps a strip may have no chain yet, and its stored inserts tell.
    const auto taken = [&] (int slot)
    {
        if (chain != nullptr && occupied (*chain, slot))
            return true;
        return states != nullptr && std::any_of (states->begin(), states->end(), [slot] (const auto& state)
                                                 { return state != nullptr && insertsync::slotFor (*state) == slot; });
    };
    // The whole row counts, margins too: a pointer beside an empty slot's box still points at it.
    for (int i = 0; i < visiblePluginSlots; ++i)
        if (const auto row = getPluginSlotBounds (i); y >= row.getY() && y < row.getBottom())
            return taken (i) ? -1 : i;
    return -1;
}

int ChannelStripComponent::getInsertionLineY (int index) const
{
    if (visiblePluginSlots <= 0)
        return pluginSlotsTop;
    return pluginSlotsTop + px (20) * juce::jlimit (0, visiblePluginSlots, index) - 1;
}

void ChannelStripComponent::setPluginRackEnabled (bool enabled)
{
    if (enabled == pluginRackEnabled)
        return;
    pluginRackEnabled = enabled;
    visiblePluginSlots = 0;
    resized();
    repaint();
}

void ChannelStripComponent::updatePluginSlotDisplay() { repaint(); }

//==============================================================================
void ChannelStripComponent::handlePluginSlotClick (int slot, const juce::MouseEvent& e)
{
    Logger::info ("Plugin slot clicked: " + juce::String (slot));
    // A track's slots in a song whose plug-ins are still being made: only this track's are made
    // now, and the strip works on the processor the steps go on to publish. A bus's inserts
    // come with the whole song, which the click waits for: the panel gives this strip its
    // processor as the song's graph is published, or makes its strips anew (this one gone)
    // when it finds the song's structure changed meanwhile.
    const bool popup = e.mods.isPopupMenu();
    const auto position = e.getMouseDownPosition();
    if (trackMadeForGesture())
        openPluginSlot (slot, popup, position);
    else
        whenSongWhole ("click on insert slot " + juce::String (slot), WaitingGesture::givesWay, [this, slot, popup, position]
                       { openPluginSlot (slot, popup, position); });
}

void ChannelStripComponent::openPluginSlot (int slot, bool popup, juce::Point<int> position)
{
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
    {
        Logger::warning ("No plugin chain available");
        return;
    }
    if (pluginManager == nullptr)
    {
        Logger::warning ("No plugin manager available");
        return;
    }

    if (popup)
    {
        Logger::info ("Showing context menu for slot " + juce::String (slot));
        showPluginContextMenu (slot, position);
    }
    else if (occupied (*chain, slot))
    {
        Logger::info ("Opening editor for loaded plugin in slot " + juce::String (slot));
        showPluginEditor (slot);
    }
    else
    {
        Logger::info ("Empty slot clicked: " + juce::String (slot));
        showPluginContextMenu (slot, position);
    }
}

std::vector<plugins::PluginDescription> ChannelStripComponent::getFavouriteEffects() const
{
    std::vector<plugins::PluginDescription> result;
    if (pluginManager == nullptr)
        return result;
    const auto keys = favouriteKeys ? favouriteKeys() : juce::StringArray();
    if (keys.isEmpty())
        return result;
    for (const auto& d : pluginManager->getAllPlugins())
        if (! d.isInstrument && keys.contains (plugins::PluginManager::makePluginKey (d)))
            result.push_back (d);
    return result;
}

std::vector<const model::PluginState*> ChannelStripComponent::getUnplacedInserts() const
{
    std::vector<const model::PluginState*> found;
    if (const auto* states = statesOf (bus, track))
        for (const auto& state : *states)
            if (state != nullptr && state->isUnplaced())
                found.push_back (state.get());
    return found;
}

void ChannelStripComponent::addUnplacedInsertsTo (juce::PopupMenu& menu, bool slotIsFree) const
{
    const auto unplaced = getUnplacedInserts();
    if (unplaced.empty())
        return;
    menu.addSeparator();
    menu.addSectionHeader ("Not in the chain (found no slot):");
    for (int i = 0; i < juce::jmin (maxUnplacedListed, (int) unplaced.size()); ++i)
    {
        juce::PopupMenu item;
        item.addItem (placeUnplacedIdBase + i, "Place in This Slot", slotIsFree);
        item.addItem (removeUnplacedIdBase + i, "Remove");
        menu.addSubMenu (unplaced[(size_t) i]->getPluginName(), item);
    }
}

juce::PopupMenu ChannelStripComponent::buildPluginSlotMenu (int slot) const
{
    juce::PopupMenu menu;
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
        return menu;

    if (occupied (*chain, slot))
    {
        auto* host = chain->getPluginHost (slot);
        const auto waiting = waitingSlotsOf (statesOf (bus, track), *chain);
        menu.addItem (1, "Open Editor");
        menu.addSeparator();
        menu.addItem (2, host->isBypassed() ? "Enable" : "Bypass");
        menu.addItem (7, "Monitor Only", true, chain->isMonitorOnly (slot));
        menu.addItem (3, "Replace...");
        menu.addItem (4, "Remove");
        menu.addSeparator();
        menu.addItem (5, "Move Up", neighbourSlot (waiting, slot, -1, numSlots - 1) >= 0);
        menu.addItem (6, "Move Down", neighbourSlot (waiting, slot, 1, moveDownLimit (slot)) >= 0);
        addUnplacedInsertsTo (menu, false);
        return menu;
    }

    menu.addItem (1, "Browse Plugins...");
    // A stored insert whose plug-in does not run keeps its slot until the user removes it here.
    if (holdsWaitingInsert (slot))
        menu.addItem (4, "Remove " + getMissingPluginName (slot));
    addUnplacedInsertsTo (menu, ! holdsWaitingInsert (slot));
    const auto favourites = getFavouriteEffects();
    if (! favourites.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Favorites:");
        for (int i = 0; i < juce::jmin (10, (int) favourites.size()); ++i)
            menu.addItem (200 + i, juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85 ")) + favourites[(size_t) i].name);
    }
    if (! recentEffects_.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Recent Effects:");
        for (int i = 0; i < juce::jmin (4, (int) recentEffects_.size()); ++i)
            menu.addItem (100 + i, recentEffectLabel (recentEffects_, (size_t) i));
    }
    return menu;
}

void ChannelStripComponent::showPluginContextMenu (int slot, const juce::Point<int>& localPosition)
{
    if (getActivePluginChain() == nullptr)
        return;
    const auto screen = localPointToGlobal (localPosition);
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    const auto recentCopy = recentEffects_;
    buildPluginSlotMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                              [safe, slot, recentCopy] (int result)
                                              {
                                                  if (auto* s = safe.getComponent())
                                                      s->handlePluginSlotMenuResult (slot, result, recentCopy);
                                              });
}

void ChannelStripComponent::handlePluginSlotMenuResult (int slot, int result,
                                                        const std::vector<plugins::PluginDescription>& recentCopy)
{
    auto* chain = getActivePluginChain();
    if (result == 0 || chain == nullptr)
        return;

    const auto isOccupied = occupied (*chain, slot);
    if ((result >= placeUnplacedIdBase && result < placeUnplacedIdBase + maxUnplacedListed)
        || (result >= removeUnplacedIdBase && result < removeUnplacedIdBase + maxUnplacedListed))
    {
        handleUnplacedInsertMenuResult (slot, result);
        return;
    }
    const auto undoBefore = result == 1 || result == 3 || result >= 100 ? juce::ValueTree() : captureInsertsForUndo();
    const auto before = getLiveHosts();
    const auto waiting = waitingSlotsOf (statesOf (bus, track), *chain);
    juce::String stepName;
    switch (result)
    {
        case 1:
            if (isOccupied)
                showPluginEditor (slot);
            else
                showPluginBrowser (slot);
            return;
        case 3: showPluginBrowser (slot); return;
        case 2:
            if (isOccupied)
            {
                stepName = chain->getPluginHost (slot)->isBypassed() ? "Enable insert" : "Bypass insert";
                chain->getPluginHost (slot)->setBypass (! chain->getPluginHost (slot)->isBypassed());
            }
            break;
        case 4:
            stepName = "Remove insert";
            if (isOccupied)
            {
                closeEditorWindowsForHost (chain->getPluginHost (slot));
                chain->unloadPlugin (slot);
            }
            else if (bus != nullptr)
            {
                dropWaitingInsert (*bus, *chain, slot);
            }
            else if (track != nullptr)
            {
                dropWaitingInsert (*track, *chain, slot);
            }
            break;
        case 5:
            stepName = "Move insert up";
            if (const auto to = neighbourSlot (waiting, slot, -1, numSlots - 1); isOccupied && to >= 0)
                chain->movePlugin (slot, to);
            break;
        case 6:
            stepName = "Move insert down";
            if (const auto to = neighbourSlot (waiting, slot, 1, moveDownLimit (slot)); isOccupied && to >= 0)
                chain->movePlugin (slot, to);
            break;
        case 7:
            stepName = "Monitor only";
            chain->setMonitorOnly (slot, ! chain->isMonitorOnly (slot));
            break;
        default:
            if (result >= 100 && result < 104)
            {
                if (result - 100 < (int) recentCopy.size())
                    chooseEffectForSlot (slot, recentCopy[(size_t) (result - 100)]);
            }
            else if (result >= 200 && result < 210 && pluginManager != nullptr)
            {
                const auto favourites = getFavouriteEffects();
                if (result - 200 < (int) favourites.size())
                    chooseEffectForSlot (slot, favourites[(size_t) (result - 200)]);
            }
            return;
    }

    syncModelPluginsFromChain (before);
    recordInsertStep (undoBefore, stepName);
    repaint();
}

void ChannelStripComponent::handleUnplacedInsertMenuResult (int slot, int result)
{
    if (bus == nullptr && track == nullptr)
        return;
    const bool placing = result < removeUnplacedIdBase;
    const auto unplaced = getUnplacedInserts();
    const int index = result - (placing ? placeUnplacedIdBase : removeUnplacedIdBase);
    if (index < 0 || index >= (int) unplaced.size())
        return;
    const auto id = unplaced[(size_t) index]->getId();
    const auto undoBefore = captureInsertsForUndo();
    auto chain = bus != nullptr ? bus->getInsertChain() : track->getInsertChain();
    // Placed, it takes the free slot chosen and the engine loads it from the project; it
    // never takes one by itself.
    const bool changed = placing ? (! holdsWaitingInsert (slot) && chain.place (id, slot)) : chain.remove (id) != nullptr;
    if (! changed)
        return;
    if (project != nullptr)
    {
        project->markDirty();
        project->sendInsertChangeMessage();
    }
    recordInsertStep (undoBefore, placing ? "Place insert" : "Remove insert");
    repaint();
}

//==============================================================================
void ChannelStripComponent::showPluginEditor (int slot)
{
    auto* chain = getActivePluginChain();
    if (chain == nullptr || ! occupied (*chain, slot))
        return;

    auto* service = getPluginEditorWindowService();
    if (service == nullptr)
    {
        Logger::info ("Plugin editor windows are not available");
        return;
    }

    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    auto* host = chain->getPluginHost (slot);
    const bool shown = service->showEditor (*host, [safe] (bool)
    {
        if (auto* s = safe.getComponent())
        {
            s->syncModelPluginsFromChain();
            s->repaint();
        }
    });
    if (shown)
        Logger::info ("Opened plugin editor for slot " + juce::String (slot) + ": " + host->getPluginName());
    else
        Logger::warning ("The plugin editor for slot " + juce::String (slot) + " shows nothing: " + host->getPluginName());
}

void ChannelStripComponent::closeEditorWindowsForHost (plugins::PluginHost* host)
{
    if (host == nullptr)
        return;
    if (auto* service = getPluginEditorWindowService())
        service->closeEditorsFor (*host);
}

void ChannelStripComponent::showPluginBrowser (int slot)
{
    if (pluginManager == nullptr)
        return;
    auto* service = getPluginBrowserService();
    if (service == nullptr)
    {
        Logger::warning ("The plugin browser is not available");
        return;
    }
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    service->showBrowser (*pluginManager, false, *this, [safe, slot] (const plugins::PluginDescription& chosen)
    {
        if (auto* s = safe.getComponent())
            s->effectChosenFromBrowser (slot, chosen);
    });
}

void ChannelStripComponent::effectChosenFromBrowser (int slot, const plugins::PluginDescription& description)
{
    chooseEffectForSlot (slot, description, true);
}

void ChannelStripComponent::chooseEffectForSlot (int slot, const plugins::PluginDescription& description, bool remember)
{
    if (! holdsWaitingInsert (slot) || ! confirmReplaceWaiting)
    {
        loadEffectToSlot (slot, description);
        if (remember)
            addToRecentEffects (description);
        return;
    }

    // The stored insert's settings stay in the project while it keeps its slot; replacing
    // it is the user's call, as its own "Remove" is.
    const auto missing = getMissingPluginName (slot);
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    confirmReplaceWaiting ("Replace " + missing + "?",
                           "This slot holds \"" + missing
                               + "\", which is not loaded; its settings are kept in the project.\n\nReplacing it with \""
                               + description.name + "\" removes \"" + missing + "\" and its settings from the project.",
                           [safe, slot, description, remember] (bool replace)
                           {
                               auto* s = safe.getComponent();
                               if (! replace || s == nullptr || ! s->holdsWaitingInsert (slot))
                                   return;
                               s->loadEffectToSlot (slot, description);
                               if (remember)
                                   s->addToRecentEffects (description);
                           });
}

bool ChannelStripComponent::loadEffectToSlot (int slot, const plugins::PluginDescription& description)
{
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
        return false;

    // A replaced plug-in's editors close before it goes; its contents are kept so
    // that a failed replacement can put it back as it was.
    const auto undoBefore = captureInsertsForUndo();
    const auto stepName = occupied (*chain, slot) ? juce::String ("Replace insert") : juce::String ("Add insert");
    const auto before = getLiveHosts();
    const auto previous = takeContents (*chain, slot);
    if (previous.has_value())
        closeEditorWindowsForHost (chain->getPluginHost (slot));

    // A new insert starts as the user makes it: the slot's monitor-only flag is the insert's
    // own, and the one the slot's last insert had goes with that insert.
    chain->setMonitorOnly (slot, false);
    if (chain->loadPlugin (slot, description))
    {
        syncModelPluginsFromChain (before);
        recordInsertStep (undoBefore, stepName, slot);
        repaint();
        showPluginEditor (slot);
        Logger::info ("Successfully loaded effect: " + description.name + " to slot " + juce::String (slot));
        return true;
    }

    Logger::error ("Failed to load effect: " + description.name);
    if (previous.has_value())
    {
        if (chain->loadPlugin (slot, plugins::PluginDescription (previous->description)))
            restoreInto (*chain, slot, *previous);
        else
            Logger::error ("Could not restore the previous plugin in slot " + juce::String (slot));
    }
    syncModelPluginsFromChain (before);
    recordInsertStep (undoBefore, stepName, slot);
    repaint();

    juce::String reason = "The plugin may need to be reinstalled or rescanned.";
    if (pluginManager != nullptr && pluginManager->isBlacklisted (description))
        reason = "This plugin is blacklisted (crashed or failed repeatedly).";
    else if (pluginManager != nullptr && pluginManager->isPluginUserDisabled (description))
        reason = "This plugin is disabled in Settings > Manage plugin library.";
    if (showLoadFailure)
        showLoadFailure ("Plugin Load Failed", "Failed to load: " + description.name + "\n\n" + reason);
    return false;
}

bool ChannelStripComponent::insertFxAtIndex (plugins::PluginSlotChain& chain, int index, const juce::PluginDescription& description,
                                             const juce::MemoryBlock& state, bool bypassed, bool monitorOnly, juce::String* whyNot)
{
    std::vector<std::pair<int, int>> moves; // (from, to) of each plug-in moved to make room
    constexpr auto last = numSlots - 1;
    const auto t = juce::jlimit (0, last, index);
    // Slots of waiting inserts are neither free nor moved: the plug-ins step over them.
    const auto waiting = waitingSlotsOf (statesOf (bus, track), chain);
    const auto isFree = [&] (int s) { return ! waiting[(size_t) s] && ! occupied (chain, s); };

    int free = -1;
    for (int e = t; e <= last && free < 0; ++e)
        if (isFree (e))
            free = e;

    int target = -1;
    if (free >= 0)
    {
        // The plug-ins from t up to the free slot move one place up.
        target = free;
        for (int s = free - 1; s >= t; --s)
            if (! waiting[(size_t) s])
            {
                chain.movePlugin (s, target);
                moves.emplace_back (s, target);
                target = s;
            }
    }
    else
    {
        int below = -1;
        for (int e = t - 1; e >= 0 && below < 0; --e)
            if (isFree (e))
                below = e;
        if (index <= 0 || below < 0)
        {
            Logger::warning ("Cannot insert FX: chain is full");
            if (whyNot != nullptr)
                *whyNot = "every one of its " + juce::String (numSlots) + " insert slots is taken. Remove an insert there first.";
            return false;
        }
        // The plug-ins between the free slot and t move one place down; the new one goes just before t.
        target = below;
        for (int s = below + 1; s <= t - 1; ++s)
            if (! waiting[(size_t) s])
            {
                chain.movePlugin (s, target);
                moves.emplace_back (s, target);
                target = s;
            }
    }

    // The copy takes the flags of the insert it copies, from its first block; an empty slot
    // has none of its own.
    chain.setMonitorOnly (target, monitorOnly);
    if (! chain.loadPlugin (target, plugins::PluginDescription (description)))
    {
        chain.setMonitorOnly (target, false);
        // The plug-ins moved to make room go back: a copy that does not run changes no slot.
        for (auto it = moves.rbegin(); it != moves.rend(); ++it)
            chain.movePlugin (it->second, it->first);
        if (whyNot != nullptr)
            *whyNot = "\"" + description.name + "\" could not be loaded there. The plugin may need to be reinstalled or rescanned.";
        return false;
    }
    restoreInto (chain, target, { description, state, bypassed, monitorOnly });
    return true;
}

void ChannelStripComponent::beginFxDragIfNeeded (const juce::MouseEvent& e)
{
    if (fxDragStarted || e.getDistanceFromDragStart() < 6)
        return;
    auto* chain = getActivePluginChain();
    if (chain == nullptr || ! occupied (*chain, pressedPluginSlot))
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    if (container->isDragAndDropActive())
        letGoOfEndedInsertDrag (e);
    if (container->isDragAndDropActive())
        return;

    const auto area = getPluginSlotBounds (pressedPluginSlot).getIntersection (getLocalBounds());
    auto image = createComponentSnapshot (area, true, 1.0f);
    fxDragStarted = true;
    startInsertDrag (*container, juce::String (fxDragPrefix) + juce::String (pressedPluginSlot), *this, image, e);
}

void ChannelStripComponent::moveOrCopySlot (ChannelStripComponent& source, ChannelStripComponent& target, int sourceSlot, int index,
                                            DropPlace place)
{
    auto* from = source.getActivePluginChain();
    auto* to = target.getActivePluginChain();
    if (from == nullptr || to == nullptr)
        return;
    const auto contents = takeContents (*from, sourceSlot);
    if (! contents.has_value())
    {
        insertDropNotDone ("its slot no longer holds it");
        return;
    }

    const auto sourceUndoBefore = source.captureInsertsForUndo();
    const auto targetUndoBefore = &target != &source ? target.captureInsertsForUndo() : juce::ValueTree();
    const auto sourceBefore = source.getLiveHosts();
    const auto targetBefore = target.getLiveHosts();
    const auto fillsEmptySlot = place == DropPlace::intoSlot && index >= 0 && index < numSlots && index != sourceSlot
                                && ! occupied (*to, index) && ! target.holdsWaitingInsert (index);
    if (from == to && fillsEmptySlot)
    {
        // It trades places with the empty slot: it keeps its instance and editors, and no
        // other insert moves.
        from->movePlugin (sourceSlot, index);
    }
    else if (from == to)
    {
        if (index == sourceSlot || index == sourceSlot + 1)
            return;
        // The plug-in walks to its place by swaps with its neighbours: it keeps its
        // instance, its state and its open editors. Waiting inserts keep their slots.
        const auto destination = juce::jlimit (0, numSlots - 1, sourceSlot < index ? index - 1 : index);
        walkPlugin (*from, waitingSlotsOf (statesOf (source.bus, source.track), *from), sourceSlot, destination);
    }
    // A copy into an empty slot lands in it, the first free slot from there; nothing moves.
    else if (juce::String whyNot; ! target.insertFxAtIndex (*to, index, contents->description, contents->state, contents->bypassed,
                                                            contents->monitorOnly, &whyNot))
    {
        // A drop that copies nothing says why, as the other roads into a strip do.
        Logger::warning ("FX drop failed to insert on target chain: " + whyNot);
        const auto owner = target.bus != nullptr ? "the bus \"" + target.bus->getName() + "\""
                                                 : target.track != nullptr ? "the track \"" + target.track->getName() + "\"" : juce::String ("the strip");
        if (showLoadFailure)
            showLoadFailure ("Insert Not Copied", "\"" + contents->description.name + "\" was not copied to " + owner + ": " + whyNot);
        return;
    }

    source.syncModelPluginsFromChain (sourceBefore);
    if (&target != &source)
        target.syncModelPluginsFromChain (targetBefore);
    {
        // One drop is one step, over both strips.
        const auto name = from == to ? juce::String ("Move insert") : juce::String ("Copy insert");
        std::optional<model::ActionExecutor::ScopedTransaction> step;
        if (auto* history = source.getRackHistory())
            step.emplace (*history, name);
        source.recordInsertStep (sourceUndoBefore, name);
        if (&target != &source)
            target.recordInsertStep (targetUndoBefore, name);
    }
    source.repaint();
    target.repaint();
}

ChannelStripComponent::LiveHosts ChannelStripComponent::getLiveHosts() const
{
    LiveHosts hosts {};
    if (const auto* chain = getActivePluginChain())
        for (int slot = 0; slot < numSlots; ++slot)
            if (occupied (*chain, slot))
                hosts[(size_t) slot] = chain->getPluginHost (slot);
    return hosts;
}

void ChannelStripComponent::syncModelPluginsFromChain() { syncModelPluginsFromChain (getLiveHosts()); }

void ChannelStripComponent::syncModelPluginsFromChain (const LiveHosts& before)
{
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
        return;

    if (bus != nullptr)
        mergeMirror (*bus, *chain, before, pluginManager);
    else if (track != nullptr)
        mergeMirror (*track, *chain, before, pluginManager);

    if (project != nullptr)
        project->markDirty();

    // Automation lanes follow their inserts by id: the engine looks up the slots again.
    if (engine != nullptr)
        engine->refreshRenderData();
}

juce::ValueTree ChannelStripComponent::captureInsertsForUndo()
{
    if (project == nullptr || (bus == nullptr && track == nullptr))
        return {};
    // The live plug-ins' settings first, so that an undo brings back what was heard.
    syncModelPluginsFromChain();
    return model::SetInsertsAction::capture (*project, bus != nullptr, bus != nullptr ? bus->getId() : track->getId());
}

void ChannelStripComponent::recordInsertStep (const juce::ValueTree& before, const juce::String& name, int renewedSlot)
{
    if (project == nullptr || ! before.isValid() || (bus == nullptr && track == nullptr))
        return;
    // The views of the project (an automation lane's header naming its insert) and the engine
    // hear of the edit.
    project->sendInsertChangeMessage();
    auto* history = getRackHistory();
    if (history == nullptr)
        return;
    const bool isBus = bus != nullptr;
    const auto ownerId = isBus ? bus->getId() : track->getId();
    const auto after = model::SetInsertsAction::capture (*project, isBus, ownerId);
    if (! after.isValid())
        return;
    std::vector<juce::Uuid> renewed;
    if (const auto* chain = getActivePluginChain(); chain != nullptr && renewedSlot >= 0 && occupied (*chain, renewedSlot))
        if (const auto* state = (isBus ? bus->getInsertChain() : track->getInsertChain()).atSlot (renewedSlot))
            renewed.push_back (state->getId());
    auto step = std::make_unique<model::SetInsertsAction> (*project, isBus, ownerId, before, after, name, renewed);
    if (! step->changesAnything())
        return;
    // The rack has made the change already: the step is recorded, not performed again.
    (void) history->perform (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (step)));
}

//==============================================================================
bool ChannelStripComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text.startsWith (pluginDragPrefix) || parseFxDrag (text).has_value();
}

void ChannelStripComponent::itemDragEnter (const SourceDetails& details) { itemDragMove (details); }

void ChannelStripComponent::itemDragMove (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (text.startsWith (fxDragPrefix))
    {
        // Over an empty slot the insert fills that slot, shown as the target; over an insert it
        // goes before or after it, by the half the pointer is in, shown as a line.
        const auto slot = getEmptyPluginSlotAtY (details.localPosition.y);
        const auto index = slot >= 0 ? -1 : getInsertionIndexAtY (details.localPosition.y);
        if (slot != pluginDropTargetSlot || index != fxDropInsertIndex)
        {
            pluginDropTargetSlot = slot;
            fxDropInsertIndex = index;
            repaint();
        }
    }
    else if (text.startsWith (pluginDragPrefix))
    {
        auto target = getPluginSlotAtPosition (details.localPosition);
        if (target < 0)
            for (int i = visiblePluginSlots - 1; i >= 0 && target < 0; --i)
                if (! getPluginSlotBounds (i).isEmpty())
                    target = i;
        if (target != pluginDropTargetSlot)
        {
            pluginDropTargetSlot = target;
            fxDropInsertIndex = -1;
            repaint();
        }
    }
}

void ChannelStripComponent::itemDragExit (const SourceDetails&)
{
    if (pluginDropTargetSlot >= 0 || fxDropInsertIndex >= 0)
    {
        pluginDropTargetSlot = -1;
        fxDropInsertIndex = -1;
        repaint();
    }
}

bool ChannelStripComponent::trackMadeForGesture()
{
    if (engine == nullptr || track == nullptr || bus != nullptr || ! engine->isBuildingInSteps())
        return false;
    auto ready = engine->makeTrackReadyInSteps (*track);
    if (ready == nullptr)
        return false;
    if (ready != processor)
        setProcessor (std::move (ready));
    return true;
}

void ChannelStripComponent::whenSongWhole (const juce::String& what, WaitingGesture kind, std::function<void()> gesture)
{
    const auto turn = ++gesturesWaiting;
    if (engine == nullptr || ! engine->isBuildingInSteps())
    {
        gesture();
        return;
    }
    Logger::info ("Mixer: the " + what + " waits for the song's plug-ins to be made");
    // An edit the user made and sees nothing of is told of; a menu not opened needs no word.
    const bool edit = kind == WaitingGesture::edit;
    auto notDone = [what, edit] (const juce::String& why)
    {
        Logger::info ("Mixer: " + why + "; the " + what + " did nothing");
        if (edit && showLoadFailure)
            showLoadFailure ("Drop Not Done", "The " + what + " was not done: " + why + ". Drop it again.");
    };
    // The gesture touches this strip: it runs only while the strip stands.
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    engine->whenSongWhole ([safe, turn, what, edit, notDone, gesture = std::move (gesture)]
    {
        if (safe == nullptr)
            notDone ("the strip it was dropped on went meanwhile (its track was removed, or the mixer's strips were made anew)");
        else if (! edit && safe->gesturesWaiting != turn)
            Logger::info ("Mixer: the " + what + " gave way to a later gesture on its strip; nothing done");
        else
            gesture();
    },
    [notDone] { notDone ("another song was put in place before its plug-ins were made"); });
}

void ChannelStripComponent::itemDropped (const SourceDetails& details)
{
    // What the drop asks for is read now, the strip's marks cleared; it is done once the song
    // is whole.
    const auto text = details.description.toString();
    // An insert goes where the strip showed it would (a drop with no move before it, where the
    // pointer is): into the empty slot marked, else before the index of the line.
    auto fillSlot = pluginDropTargetSlot, insertIndex = fxDropInsertIndex;
    if (fillSlot < 0 && insertIndex < 0)
    {
        fillSlot = getEmptyPluginSlotAtY (details.localPosition.y);
        insertIndex = fillSlot >= 0 ? -1 : getInsertionIndexAtY (details.localPosition.y);
    }
    const auto place = fillSlot >= 0 ? DropPlace::intoSlot : DropPlace::beforeIndex;
    const auto at = fillSlot >= 0 ? fillSlot : insertIndex;
    const auto slot = juce::jmax (0, pluginDropTargetSlot);
    pluginDropTargetSlot = -1;
    fxDropInsertIndex = -1;
    repaint();

    if (const auto sourceSlot = parseFxDrag (text))
    {
        auto* source = dynamic_cast<ChannelStripComponent*> (details.sourceComponent.get());
        if (source == nullptr)
            return;
        const juce::Component::SafePointer<ChannelStripComponent> safeSource (source);
        // Made at once, the move waits for the drag to end; made once the song is whole, it is
        // done in its turn, before any drop made after it.
        const bool waits = engine != nullptr && engine->isBuildingInSteps();
        whenSongWhole ("drop of an insert", WaitingGesture::edit, [this, safeSource, from = *sourceSlot, at, place, waits]
        {
            const juce::Component::SafePointer<ChannelStripComponent> safeTarget (this);
            const auto move = [safeSource, safeTarget, from, at, place]
            {
                if (safeSource != nullptr && safeTarget != nullptr)
                    moveOrCopySlot (*safeSource, *safeTarget, from, at, place);
                else
                    insertDropNotDone ("the strip it came from was made anew");
            };
            if (waits)
                move();
            else
                juce::MessageManager::callAsync (move);
        });
        return;
    }

    if (! text.startsWith (pluginDragPrefix))
        return;
    const auto key = text.fromFirstOccurrenceOf (pluginDragPrefix, false, false);
    whenSongWhole ("drop of a plug-in", WaitingGesture::edit, [this, slot, key]
    {
        if (pluginManager == nullptr)
            return;
        for (const auto& d : pluginManager->getAllPlugins())
            if (plugins::PluginManager::makePluginKey (d) == key)
            {
                chooseEffectForSlot (slot, d);
                return;
            }
    });
}

//==============================================================================
std::vector<plugins::PluginDescription> ChannelStripComponent::recentEffects_;

namespace
{
bool& recentLoadedFlag()
{
    static bool loaded = false;
    return loaded;
}
} // namespace

juce::File ChannelStripComponent::getRecentEffectsFile()
{
    return kavroConfigFolder()
        .getChildFile ("recent_effects.xml");
}

void ChannelStripComponent::resetRecentEffectsForTesting()
{
    recentEffects_.clear();
    recentLoadedFlag() = false;
}

void ChannelStripComponent::addToRecentEffects (const plugins::PluginDescription& d)
{
    const auto id = d.createIdentifierString();
    const auto it = std::find_if (recentEffects_.begin(), recentEffects_.end(),
                                  [&id] (const auto& e) { return e.createIdentifierString() == id; });
    if (it != recentEffects_.end())
        recentEffects_.erase (it);
    recentEffects_.insert (recentEffects_.begin(), d);
    if (recentEffects_.size() > 4)
        recentEffects_.resize (4);
    Logger::info ("Added to recent effects: " + d.name);
    saveRecentEffects();
}

void ChannelStripComponent::saveRecentEffects()
{
    const auto file = getRecentEffectsFile();
    (void) file.getParentDirectory().createDirectory();

    juce::ValueTree tree ("RecentEffects");
    for (const auto& d : recentEffects_)
    {
        juce::ValueTree e ("Effect");
        e.setProperty ("name", d.name, nullptr);
        e.setProperty ("manufacturer", d.manufacturerName, nullptr);
        e.setProperty ("format", d.pluginFormatName, nullptr);
        e.setProperty ("isInstrument", d.isInstrument ? "1" : "0", nullptr);
        e.setProperty ("descriptiveName", d.descriptiveName, nullptr);
        e.setProperty ("version", d.version, nullptr);
        e.setProperty ("category", d.category, nullptr);
        e.setProperty ("numInputChannels", juce::String (d.numInputChannels), nullptr);
        e.setProperty ("numOutputChannels", juce::String (d.numOutputChannels), nullptr);
        e.setProperty ("hasSharedContainer", d.hasSharedContainer ? "1" : "0", nullptr);
        e.setProperty ("uniqueId", juce::String (d.uniqueId), nullptr);
        e.setProperty ("identifier", plugins::PluginManager::makeStablePluginStateId (d), nullptr);
        tree.appendChild (e, nullptr);
    }

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return;
    const auto written = model::AtomicFileWriter::writeText (file, xml->toString());
    if (written.failed())
        Logger::warning ("Could not save recent effects: " + written.getErrorMessage());
    Logger::info ("Saved " + juce::String ((int) recentEffects_.size()) + " recent effects");
}

void ChannelStripComponent::loadRecentEffects()
{
    if (pluginManager == nullptr || recentLoadedFlag())
        return;
    recentLoadedFlag() = true;

    // Outside text: only a regular file of sensible size, through the bounded reader.
    const auto file = getRecentEffectsFile();
    constexpr juce::int64 maxBytes = 256 * 1024;
    if (! file.existsAsFile() || file.isSymbolicLink() || file.getSize() > maxBytes)
        return;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return;
    const auto read = model::ValueTreeXmlReader::read (in);
    if (! read.tree.isValid() || ! read.tree.hasType ("RecentEffects"))
        return;

    recentEffects_.clear();
    for (int i = 0; i < juce::jmin (4, read.tree.getNumChildren()); ++i)
    {
        const auto child = read.tree.getChild (i);
        if (! child.hasType ("Effect"))
            continue;
        const auto name = child.getProperty ("name").toString();
        const auto format = child.getProperty ("format").toString();
        const auto identifier = child.getProperty ("identifier").toString();
        if (name.isEmpty() || identifier.isEmpty())
            continue;
        const model::PluginState state (identifier, name, format);
        if (const auto found = pluginManager->findPluginForState (state))
            recentEffects_.push_back (*found);
    }
    Logger::info ("Loaded " + juce::String ((int) recentEffects_.size()) + " recent effects");
}
} // namespace kavrodaw::ui
