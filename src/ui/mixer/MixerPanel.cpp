#include "ui/mixer/MixerPanel.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "model/ActionExecutor.h"
#include "model/BusActions.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/VCAActions.h"
#include "session/Session.h"
#include "ui/Theme.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
/** A strip's width: 80 at 100 %, grown with the UI scale as everything in it. */
int stripWidth() { return Theme::scaleMetric (80, getTheme().uiScale); }

juce::String busProxyName (const model::Bus& bus)
{
    return (bus.isAuxSend() ? "AUX " : "BUS ") + bus.getName();
}

/** The colours the strips of what is not a project track take from the theme. */
juce::Colour masterColour (const Theme& theme) { return theme.textSecondary; }
juce::Colour inputColour (const Theme& theme) { return theme.accent; }
juce::Colour busColour (const Theme& theme, const model::Bus& bus)
{
    return bus.isAuxSend() ? theme.accent : theme.accent.interpolatedWith (theme.error, 0.5f);
}
} // namespace

//==============================================================================
MixerPanel::MixerPanel (Session& session) : MixerPanel (session.getProject(), session.getAudioEngine())
{
    setActionExecutor (&session.getActionExecutor());
    setPluginManager (&session.getPluginManager());
}

MixerPanel::MixerPanel (model::Project& p, AudioEngine& e) : project (p), engine (e)
{
    visibilityGate.setCallbacks ([this] { project.addChangeListener (this); },
                                 [this] { project.removeChangeListener (this); },
                                 [this] { followStructure(); });

    setOpaque (true);
    viewport.setViewedComponent (&stripContainer, false);
    viewport.setScrollBarsShown (false, true);
    addAndMakeVisible (viewport);
    viewport.addMouseListener (this, true);
    stripContainer.addMouseListener (this, true);

    masterTrack = std::make_unique<model::Track> ("MASTER", model::TrackType::audio);
    masterTrack->setColor (masterColour (getTheme()));
    masterStrip = std::make_unique<ChannelStripComponent> (*masterTrack, nullptr, pluginManager, std::nullopt);
    masterStrip->project = &project;
    masterStrip->actionExecutor = actionExecutor;
    masterStrip->engine = &engine;
    masterStrip->onClearClip = [this] { engine.clearMasterClip(); };
    masterStrip->onResetPeak = [this] { engine.resetMasterMaxPeak(); };
    masterStrip->bus = project.getMasterBus();
    masterStrip->standsForMaster = true;
    masterStrip->busChainProvider = [this] { return engine.getMasterPluginChain(); };
    addAndMakeVisible (*masterStrip);
    // Not gated by visibility: the master strip must let go of the master bus whenever the
    // content goes, shown or not.
    project.addListener (this);

    metersButton.setTooltip ("Open detachable Master Meters window (LUFS, true peak, correlation, goniometer, spectrum)");
    metersButton.onClick = [this] { toggleMastersMetersWindow(); };
    addAndMakeVisible (metersButton);
    inlineButton.setTooltip ("Show master meters inline inside the mixer (no floating window)");
    inlineButton.onClick = [this] { toggleInlineMeters(); };
    addAndMakeVisible (inlineButton);

    rebuildStrips();
}

MixerPanel::~MixerPanel()
{
    if (tickRegistered)
    {
        UITickService::instance().removeListener (this);
        tickRegistered = false;
    }
    project.removeListener (this);
    visibilityGate.forceHidden();
    destroyStrips();
    masterStrip.reset();
}

//==============================================================================
void MixerPanel::setPluginManager (plugins::PluginManager* manager)
{
    Logger::info ("MixerPanel::setPluginManager()");
    pluginManager = manager;
    masterStrip->setPluginManager (manager);
    // The master's inserts are the master bus's: the rack edits them there, and the engine
    // runs them in its master chain.
    masterStrip->bus = project.getMasterBus();
    masterStrip->busChainProvider = [this] { return engine.getMasterPluginChain(); };
    Logger::info ("MixerPanel: rebuildStrips after setPluginManager");
    rebuildStrips();
}

void MixerPanel::setActionExecutor (model::ActionExecutor* executor)
{
    actionExecutor = executor;
    masterStrip->actionExecutor = executor;
    rebuildStrips();
}

void MixerPanel::refreshMasterStrip() { masterStrip->repaint(); }

void MixerPanel::rebuildStripsFromProject() { rebuildStrips(); }

//==============================================================================
bool MixerPanel::hasStructureChanged() const
{
    const auto& tracks = project.getTracks();
    if (tracks.size() != builtTracks.size())
        return true;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] == nullptr || tracks[i].get() != builtTracks[i])
            return true;

    if ((size_t) project.getNumBuses() != builtBuses.size() || builtBusPluginCounts.size() != builtBuses.size())
        return true;
    if (project.getMasterBus() != builtMasterBus)
        return true;
    for (int i = 0; i < project.getNumBuses(); ++i)
    {
        auto* b = project.getBusByIndex (i);
        if (b == nullptr || b != builtBuses[(size_t) i] || b->getNumPlugins() != builtBusPluginCounts[(size_t) i])
            return true;
    }

    return (size_t) project.getNumVCAGroups() != vcaStrips.size();
}

void MixerPanel::followStructure()
{
    if (hasStructureChanged())
    {
        rebuildStrips();
        return;
    }
    if (engine.getGraphGeneration() == builtGraphGeneration)
        return;

    // The same tracks in a new graph: each strip plays its track's processor from here on (its
    // meters and its inserts' chain), and shows what that chain holds now. Only a strip whose
    // drawing the graph changed (its inserts, its chain) repaints: an insert added to one track
    // leaves every other strip as it was.
    builtGraphGeneration = engine.getGraphGeneration();
    ++rebindCount;
    const auto processors = engine.getProcessors();
    for (auto& strip : trackStrips)
    {
        if (strip == nullptr)
            continue;
        std::shared_ptr<TrackProcessor> playing;
        for (const auto& p : processors)
            if (p != nullptr && &p->getTrack() == strip->track)
                playing = p;
        if (playing != strip->processor)
            strip->setProcessor (std::move (playing));
        strip->repaintIfDrawnChanged();
    }
}

void MixerPanel::destroyStrips()
{
    for (auto* list : { &inputStrips, &trackStrips, &busStrips })
        for (auto& s : *list)
            stripContainer.removeChildComponent (s.get());
    for (auto& s : vcaStrips)
        stripContainer.removeChildComponent (s.get());

    inputStrips.clear();
    inputTracks.clear();
    inputChannels.clear();
    trackStrips.clear();
    busStrips.clear();
    vcaStrips.clear();
    busTracks.clear();
    builtTracks.clear();
    builtBuses.clear();
    builtBusPluginCounts.clear();
}

void MixerPanel::rebuildStrips()
{
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    ++rebuildCount;

    // The engine hands out shared processors; holding them needs no lock.
    const auto processors = engine.getProcessors();

    destroyStrips();
    builtGraphGeneration = engine.getGraphGeneration();
    settingsChangesSeen = project.getTrackSettingsChangeCount();
    insertChangesSeen = project.getInsertChangeCount();
    builtMasterBus = project.getMasterBus();
    masterStrip->bus = project.getMasterBus();
    const auto& tracks = project.getTracks();
    Logger::info ("MixerPanel rebuild: processors=" + juce::String ((int) processors.size()) + " tracks=" + juce::String ((int) tracks.size()));

    const auto& theme = getTheme();
    if (auto* device = engine.getDeviceManager().getCurrentAudioDevice())
    {
        const auto names = device->getInputChannelNames();
        const auto active = device->getActiveInputChannels();
        for (int i = 0; i < names.size(); ++i)
        {
            if (! active[i])
                continue;
            auto proxy = std::make_unique<model::Track> ("IN " + juce::String (i + 1) + " " + names[i], model::TrackType::audio);
            proxy->setColor (inputColour (theme));
            auto strip = std::make_unique<ChannelStripComponent> (*proxy, nullptr, nullptr, std::nullopt);
            strip->project = &project;
            strip->standsForInput = true;
            strip->setPluginRackEnabled (false);
            stripContainer.addChildComponent (*strip);
            inputChannels.push_back (i);
            inputTracks.push_back (std::move (proxy));
            inputStrips.push_back (std::move (strip));
        }
    }

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto* track = tracks[i].get();
        if (track == nullptr)
            continue;
        // Found by its track: while a track added waits for the next graph, the others keep
        // the processors that play them.
        std::shared_ptr<TrackProcessor> proc;
        for (const auto& p : processors)
            if (p != nullptr && &p->getTrack() == track)
                proc = p;

        auto strip = std::make_unique<ChannelStripComponent> (*track, proc, pluginManager, track->getId());
        strip->project = &project;
        strip->actionExecutor = actionExecutor;
        strip->deviceManager = &engine.getDeviceManager();
        strip->engine = &engine;
        strip->onStripSelected = [this] (const juce::Uuid& id, bool additive) { selectStrip (id, additive); };
        strip->getSelectedTrackIds = [this] { return selectedTrackIds; };
        stripContainer.addChildComponent (*strip);
        trackStrips.push_back (std::move (strip));
        builtTracks.push_back (track);
    }

    for (int i = 0; i < project.getNumBuses(); ++i)
    {
        auto* bus = project.getBusByIndex (i);
        if (bus == nullptr)
            continue;
        auto proxy = std::make_unique<model::Track> (busProxyName (*bus), model::TrackType::audio);
        proxy->setColor (busColour (theme, *bus));
        // The strip's controls start at the bus's values; from then on it reads the bus itself.
        proxy->setVolumeDb (bus->getVolumeDb());
        proxy->setPan (bus->getPan());
        proxy->setMuted (bus->isMuted());

        auto strip = std::make_unique<ChannelStripComponent> (*proxy, nullptr, pluginManager, std::nullopt);
        strip->project = &project;
        strip->bus = bus;
        strip->historyExecutor = actionExecutor;
        // A gesture on its inserts while the song's plug-ins are still made waits for them.
        strip->engine = &engine;
        const auto busId = bus->getId();
        strip->busChainProvider = [this, busId] { return engine.getBusPluginChain (busId); };
        strip->onResetPeak = [this, busId]
        {
            if (const auto bp = engine.getBusProcessor (busId))
                bp->resetMaxPeak();
        };
        strip->onClearClip = [this, busId]
        {
            if (const auto bp = engine.getBusProcessor (busId))
                bp->clearClip();
        };
        stripContainer.addChildComponent (*strip);

        busTracks.push_back (std::move (proxy));
        busStrips.push_back (std::move (strip));
        builtBuses.push_back (bus);
        builtBusPluginCounts.push_back (bus->getNumPlugins());
    }

    for (const auto& group : project.getVCAGroups())
    {
        if (group == nullptr)
            continue;
        auto strip = std::make_unique<VCAStripComponent> (*group, project);
        strip->actionExecutor = actionExecutor;
        stripContainer.addChildComponent (*strip);
        vcaStrips.push_back (std::move (strip));
    }

    // The new strips are placed while hidden and shown once placed: placing a child of a shown
    // strip asks the window whether it is minimised, a round trip to the X server for each of
    // the controls of every strip.
    resized();
    for (auto* list : { &inputStrips, &trackStrips, &busStrips })
        for (auto& s : *list)
            s->setVisible (true);
    for (auto& s : vcaStrips)
        s->setVisible (true);
    repaint();

    if (! tickRegistered)
    {
        UITickService::instance().addListener (this, 2, this);
        tickRegistered = true;
    }

    Logger::info ("MixerPanel::rebuildStrips: " + juce::String (juce::Time::getMillisecondCounterHiRes() - t0, 1) + "ms");
}

void MixerPanel::clearStripsBeforeProjectReplacesTracks()
{
    if (tickRegistered)
    {
        UITickService::instance().removeListener (this);
        tickRegistered = false;
    }
    destroyStrips();
    builtGraphGeneration = engine.getGraphGeneration();
    resized();
    repaint();
}

//==============================================================================
void MixerPanel::selectStrip (const juce::Uuid& trackId, bool additive)
{
    if (additive)
    {
        if (selectedTrackIds.count (trackId) > 0)
            selectedTrackIds.erase (trackId);
        else
            selectedTrackIds.insert (trackId);
    }
    else if (selectedTrackIds.size() == 1 && *selectedTrackIds.begin() == trackId)
    {
        selectedTrackIds.clear();
    }
    else
    {
        selectedTrackIds = { trackId };
    }

    for (auto& s : trackStrips)
    {
        const auto now = s->boundTrackId.has_value() && selectedTrackIds.count (*s->boundTrackId) > 0;
        if (now != s->selected)
        {
            s->selected = now;
            s->repaint();
        }
    }
}

void MixerPanel::clearSelection()
{
    selectedTrackIds.clear();
    for (auto& s : trackStrips)
        if (s->selected)
        {
            s->selected = false;
            s->repaint();
        }
}

void MixerPanel::toggleMastersMetersWindow()
{
    if (metersWindow != nullptr)
    {
        metersWindow.reset();
        metersButton.setToggleState (false, juce::dontSendNotification);
        return;
    }

    metersWindow = std::make_unique<MasterMetersWindow> (engine);
    // The window is destroyed on a later turn of the loop, after its close handler returned.
    metersWindow->onCloseRequested = [weakThis = juce::WeakReference<MixerPanel> (this)]
    {
        juce::MessageManager::callAsync ([weakThis]
                                         {
                                             if (auto* panel = weakThis.get())
                                             {
                                                 panel->metersWindow.reset();
                                                 panel->metersButton.setToggleState (false, juce::dontSendNotification);
                                             }
                                         });
    };
    metersButton.setToggleState (true, juce::dontSendNotification);
}

void MixerPanel::toggleInlineMeters()
{
    inlineMetersShown = ! inlineMetersShown;
    if (inlineMetersShown)
    {
        if (inlineMeters == nullptr)
            inlineMeters = std::make_unique<MasterMetersComponent> (engine);
        addAndMakeVisible (*inlineMeters);
    }
    else if (inlineMeters != nullptr)
    {
        removeChildComponent (inlineMeters.get());
    }
    inlineButton.setToggleState (inlineMetersShown, juce::dontSendNotification);
    resized();
}

//==============================================================================
juce::PopupMenu MixerPanel::buildCreationMenu() const
{
    juce::PopupMenu m;
    m.addItem (1, "Create Aux/FX Bus");
    m.addItem (2, "Create Submix Bus");
    m.addSeparator();
    m.addItem (3, "Create VCA Group");
    return m;
}

void MixerPanel::handleCreationMenuResult (int result)
{
    // Each choice is one undo step when the panel has an executor. The panel may rebuild its
    // strips inside the perform (a new group does at once): nothing here reads a strip after it.
    if (result == 3)
    {
        const auto name = model::NameRule::freeName (project, model::NameRule::Kind::vcaGroup, "VCA", "VCA");
        if (actionExecutor != nullptr)
            (void) actionExecutor->perform (std::make_unique<model::CreateVCAGroupUndoAction> (project, name, std::vector<juce::Uuid> {}));
        else
            project.addVCAGroup (name);
    }
    else if (result == 1 || result == 2)
    {
        const auto* base = result == 1 ? "FX" : "Bus";
        const auto name = model::NameRule::freeName (project, model::NameRule::Kind::bus, base, base);
        const auto type = result == 1 ? model::BusType::auxSend : model::BusType::submix;
        if (actionExecutor != nullptr)
        {
            (void) actionExecutor->perform (std::make_unique<model::AddBusAction> (project, name, type));
            return;
        }
        project.addBus (name, type);
        project.markDirty();
        project.sendChangeMessage();
    }
}

void MixerPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    if (e.eventComponent != this && e.eventComponent != &viewport && e.eventComponent != &stripContainer
        && e.eventComponent->getParentComponent() != &viewport)
        return;

    const auto at = e.getScreenPosition();
    juce::WeakReference<MixerPanel> weak (this);
    buildCreationMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }), [weak] (int result)
    {
        if (result != 0 && weak != nullptr)
            weak->handleCreationMenuResult (result);
    });
}

void MixerPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto delta = std::abs (wheel.deltaX) < 0.001f ? wheel.deltaY : wheel.deltaX;
    const auto x = juce::jmax (0, viewport.getViewPositionX() - (int) (delta * (float) stripWidth()));
    viewport.setViewPosition (x, 0);
}

void MixerPanel::visibilityChanged() { visibilityGate.update (isShowing()); }
void MixerPanel::parentHierarchyChanged() { visibilityGate.update (isShowing()); }

void MixerPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followStructure();
    followTrackSettings();
    followInserts();
}

void MixerPanel::followInserts()
{
    const auto changes = project.getInsertChangeCount();
    if (changes == insertChangesSeen)
        return;
    insertChangesSeen = changes;
    for (const auto* list : { &inputStrips, &trackStrips, &busStrips })
        for (const auto& strip : *list)
            if (strip != nullptr)
                strip->repaintIfDrawnChanged();
    masterStrip->repaintIfDrawnChanged();
}

void MixerPanel::followTrackSettings()
{
    // A mute or solo clicked on a track's header shows on its strip with the header, not at the
    // next tick.
    const auto changes = project.getTrackSettingsChangeCount();
    if (changes == settingsChangesSeen)
        return;
    const auto touched = project.getTracksWithSettingsChangedSince (settingsChangesSeen);
    settingsChangesSeen = changes;
    for (auto& strip : trackStrips)
        if (strip != nullptr && strip->boundTrackId.has_value()
            && std::find (touched.begin(), touched.end(), *strip->boundTrackId) != touched.end())
            strip->refreshFromTimer();
}

void MixerPanel::projectContentAboutToBeReplaced (model::Project&)
{
    // The master bus goes with the content: nothing may reach it through the strip meanwhile.
    masterStrip->bus = nullptr;
    builtMasterBus = nullptr;
}

void MixerPanel::projectContentReplaced (model::Project&)
{
    masterStrip->bus = project.getMasterBus();
    masterStrip->repaint();
}

//==============================================================================
void MixerPanel::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    // The strips cover the panel but for their corners and edges: what they hide of it is
    // not drawn (it was half the cost of a full paint). Drawn scaled, the clip's edges fall
    // between pixels, which the panel then draws in part: there it is drawn whole.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        auto leaveOut = [this, &g] (const ChannelStripComponent& strip, juce::Rectangle<int> within)
        {
            if (! strip.isVisible() || ! within.intersects (getLocalArea (&strip, strip.getLocalBounds())))
                return;
            for (const auto& r : strip.getOpaqueArea())
                g.excludeClipRegion (getLocalArea (&strip, r).getIntersection (within));
        };
        const auto inView = getLocalArea (&viewport, juce::Rectangle<int> (viewport.getMaximumVisibleWidth(), viewport.getMaximumVisibleHeight()));
        for (const auto* list : { &inputStrips, &trackStrips, &busStrips })
            for (const auto& s : *list)
                leaveOut (*s, inView);
        leaveOut (*masterStrip, getLocalBounds());
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (t.insetBackground.brighter (0.03f), 0.0f, 0.0f, t.insetBackground.darker (0.04f), 0.0f, h, false));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 8.0f, false));
    g.fillRect (0.0f, 0.0f, w, 8.0f);
    g.setColour (t.accent.withAlpha (0.25f));
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (t.border);
    g.fillRect ((float) masterStrip->getX() - 2.0f, 0.0f, 2.0f, h);
}

void MixerPanel::resized()
{
    const auto bounds = getLocalBounds();
    const auto w = bounds.getWidth(), h = bounds.getHeight();
    if (w == 0 || h == 0)
        return;

    const auto scale = getTheme().uiScale;
    const auto mw = juce::jmin (w, Theme::scaleMetric (100, scale));
    const auto mx = w - mw;
    const auto hh = juce::jmin (h, Theme::scaleMetric (22, scale));
    const auto half = mw / 2;
    metersButton.setBounds (mx + 2, 1, juce::jmax (0, half - 4), juce::jmax (0, hh - 2));
    inlineButton.setBounds (mx + half + 2, 1, juce::jmax (0, mw - half - 4), juce::jmax (0, hh - 2));
    placeHiddenIfShown (*masterStrip, masterStrip->getWidth() != mw || masterStrip->getHeight() != h - hh,
                        [&] { masterStrip->setBounds (mx, hh, mw, h - hh); });

    auto rw = (w - mw) - juce::jmin (w - mw, 2);
    rw -= juce::jmin (rw, roomForToggle);
    if (inlineMetersShown && inlineMeters != nullptr)
    {
        const auto iw = juce::jmin (520, juce::jmin (rw, juce::jmax (320, rw / 2)));
        inlineMeters->setBounds (rw - iw, 0, iw, h);
        rw = (rw - iw) - juce::jmin (rw - iw, 2);
    }
    viewport.setScrollBarThickness (scrollBarThickness (scale));
    viewport.setBounds (0, 0, rw, h);

    const auto count = (int) (trackStrips.size() + inputStrips.size() + busStrips.size() + vcaStrips.size());
    const auto sw = stripWidth();
    // Strips wider than the view bring the scroll bar along the bottom: their buttons stand
    // above it, or it would lie over their mute and solo.
    const auto sh = sw * count > rw ? juce::jmax (0, h - heightLostToScrollBar (scale)) : h;
    stripContainer.setSize (juce::jmax (rw, sw * count), sh);

    const auto placeStrips = [this, sh, sw]
    {
        auto x = 0;
        auto place = [&x, sh, sw] (juce::Component& c)
        {
            c.setBounds (x, 0, sw, sh);
            x += sw;
        };
        for (auto& s : inputStrips)
            place (*s);
        for (auto& s : trackStrips)
            place (*s);
        for (auto& s : vcaStrips)
            place (*s);
        for (auto& s : busStrips)
            place (*s);
    };
    // Every strip has the container's height and the scale's width: when the first one's
    // change, they all lay their controls out anew.
    auto* first = stripContainer.getNumChildComponents() > 0 ? stripContainer.getChildComponent (0) : nullptr;
    placeHiddenIfShown (stripContainer, first != nullptr && (first->getHeight() != sh || first->getWidth() != sw), placeStrips);
}

void MixerPanel::placeHiddenIfShown (juce::Component& strips, bool stripsResize, const std::function<void()>& place)
{
    // A control placed anew while its window shows asks the window whether it is minimised, a
    // round trip to the X server for each of the twenty-odd controls of every strip: the first
    // showing of a 40-track song's mixer at a new height waited for some 500 of them. Hidden
    // while placed, the strips ask nothing. Strips that hold the keyboard (a name being typed)
    // or lie under a pressed mouse button stay shown, as hiding them would take the keys or the
    // gesture away.
    const auto hide = stripsResize && strips.isVisible() && ! strips.hasKeyboardFocus (true)
                      && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && isShowing();
    if (hide)
        strips.setVisible (false);
    place();
    if (hide)
        strips.setVisible (true);
}

int MixerPanel::scrollBarThickness (float scale) noexcept { return Theme::scaleMetric (8, scale); }

int MixerPanel::heightLostToScrollBar (float scale) noexcept { return scrollBarThickness (scale) - Theme::scaleMetric (4, scale); }

void MixerPanel::setRoomForToggle (int width)
{
    width = juce::jmax (0, width);
    if (width == roomForToggle)
        return;
    roomForToggle = width;
    resized();
}

void MixerPanel::lookAndFeelChanged()
{
    // The strips of the master, the buses and the inputs take their colours from the theme,
    // which has changed.
    const auto& theme = getTheme();
    masterTrack->setColor (masterColour (theme));
    for (auto& proxy : inputTracks)
        proxy->setColor (inputColour (theme));
    for (size_t i = 0; i < busTracks.size() && i < builtBuses.size(); ++i)
        if (auto* bus = project.getBusByIndex ((int) i); bus != nullptr && bus == builtBuses[i])
            busTracks[i]->setColor (busColour (theme, *bus));
    // A new UI scale comes with the look: the strips take their new widths.
    resized();
    repaint();
}

//==============================================================================
int MixerPanel::currentInputCount() const
{
    // Input strips exist only for the current device's active inputs, so without a
    // device the count that matches the build is 0.
    if (auto* device = const_cast<AudioEngine&> (engine).getDeviceManager().getCurrentAudioDevice())
        return device->getActiveInputChannels().countNumberOfSetBits();
    return 0;
}

void MixerPanel::syncBus (const model::Bus& bus, model::Track& proxy)
{
    // The strip shows and sets the bus's own fader, pan and mute; its proxy carries the name.
    const auto name = busProxyName (bus);
    if (proxy.getName() != name)
        proxy.setName (name);
}

void MixerPanel::uiTick (int)
{
    if (hasStructureChanged())
    {
        rebuildStrips();
        return;
    }
    followStructure();
    if (! isShownOnScreen (*this))
        return;

    for (size_t i = 0; i < inputChannels.size() && i < inputStrips.size(); ++i)
    {
        const auto peak = engine.getInputPeakLevel (inputChannels[i]);
        const auto rms = engine.getInputRMSLevel (inputChannels[i]);
        inputStrips[i]->setMeterLevels (peak, peak, rms, rms);
        inputStrips[i]->refreshFromTimer();
    }

    for (auto& s : trackStrips)
    {
        s->pollMeterAndAutomation();
        s->refreshFromTimer();
    }

    // The master strip's meter shows the level before the master fader or after it, as its
    // menu's choice says; its held peak and clip are taken at the same point.
    const auto pre = masterStrip->meterMode == 1;
    const auto peak = [this, pre] (int c) { return pre ? engine.getMasterPrePeakLevel (c) : engine.getMasterPeakLevel (c); };
    const auto rms = [this, pre] (int c) { return pre ? engine.getMasterPreRMSLevel (c) : engine.getMasterRMSLevel (c); };
    masterStrip->setMeterLevels (peak (0), peak (1), rms (0), rms (1));
    masterStrip->setMeterSticky (engine.getMasterMaxPeak (0, pre), engine.getMasterMaxPeak (1, pre), engine.isMasterClipped (0, pre),
                                 engine.isMasterClipped (1, pre));
    masterStrip->refreshFromTimer();

    engine.getMasterAnalyzer().pollUIUpdate();

    for (size_t i = 0; i < busTracks.size() && (int) i < project.getNumBuses(); ++i)
    {
        auto* bus = project.getBusByIndex ((int) i);
        auto* proxy = busTracks[i].get();
        if (bus == nullptr || proxy == nullptr)
            continue;
        syncBus (*bus, *proxy);

        // A bus strip's meter, like the master's, shows the level before its fader or after
        // it as its menu says, its held peak and clip taken at the same point.
        if (i < busStrips.size())
        {
            auto& strip = *busStrips[i];
            if (const auto bp = engine.getBusProcessor (bus->getId()))
            {
                const auto busPre = strip.meterMode == 1;
                if (busPre)
                    strip.setMeterLevels (bp->getPrePeakLevel (0), bp->getPrePeakLevel (1), bp->getPreRMSLevel (0), bp->getPreRMSLevel (1));
                else
                    strip.setMeterLevels (bp->getPeakLevel (0), bp->getPeakLevel (1), bp->getRMSLevel (0), bp->getRMSLevel (1));
                strip.setMeterSticky (bp->getMaxPeakLevel (0, busPre), bp->getMaxPeakLevel (1, busPre), bp->isClipped (0, busPre),
                                      bp->isClipped (1, busPre));
            }
            else
            {
                strip.setMeterLevels (0.0f, 0.0f, 0.0f, 0.0f);
            }
        }
    }

    masterStrip->refreshFromTimer();
    for (auto& s : busStrips)
        s->refreshFromTimer();

    if (currentInputCount() != (int) inputChannels.size())
        rebuildStrips();
}
} // namespace kavrodaw::ui
