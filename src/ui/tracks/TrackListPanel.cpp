#include "ui/tracks/TrackListPanel.h"

#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/ProjectNotify.h"
#include "session/Session.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/settings/SettingsDialogs.h"

#include <algorithm>

namespace kavrodaw::ui
{
//==============================================================================
void TrackListPanel::TrackViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    juce::Viewport::visibleAreaChanged (area);
    if (onScrolled)
        onScrolled (getViewPositionY());
}

void TrackListPanel::ContentComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onContextMenuRequested)
    {
        onContextMenuRequested (e.getScreenX(), e.getScreenY());
        return;
    }

    juce::Component::mouseDown (e);
}

//==============================================================================
TrackListPanel::TrackListPanel (Session& session) : TrackListPanel (session.getProject())
{
    setPluginManager (&session.getPluginManager());
    setActionExecutor (&session.getActionExecutor());
    setAudioEngine (&session.getAudioEngine());
}

TrackListPanel::TrackListPanel (model::Project& p) : project (p)
{
    contentChangesSeen = project.getContentChangeCount();
    settingsChangesSeen = project.getTrackSettingsChangeCount();
    insertChangesSeen = project.getInsertChangeCount();
    project.addChangeListener (this);
    project.addListener (this);
    setComponentID ("track.list.panel");
    loadRecentInstruments();

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, false, false, false);
    viewport.onScrolled = [this] (int y) {
        if (! suppressScrollCallback && onVerticalScroll)
            onVerticalScroll (y);
    };
    addAndMakeVisible (viewport);

    content.onContextMenuRequested = [this] (int x, int y) { showAddTrackContextMenu (x, y); };

    setThemeColour (addTrackButton, juce::TextButton::buttonColourId, &Theme::accent, 0.08f);
    setThemeColour (addTrackButton, juce::TextButton::buttonOnColourId, &Theme::accent, 0.15f);
    setThemeColour (addTrackButton, juce::TextButton::textColourOffId, [] (const Theme& th)
                    {
                        // The button's face: its tint and shadow over the footer's shade of the panel.
                        const auto face = th.controlBackground.overlaidWith (juce::Colours::black.withAlpha (0.25f))
                                              .overlaidWith (juce::Colours::black.withAlpha (0.18f))
                                              .overlaidWith (th.accent.withAlpha (0.12f));
                        return readableSmallTextShadeOf (th.accent.brighter (0.1f), face);
                    });
    addTrackButton.onClick = [this] { showAddTrackMenu(); };
    addAndMakeVisible (addTrackButton);

    rebuildTrackList();
}

TrackListPanel::~TrackListPanel()
{
    stopTimer();
    cancelPendingUpdate();
    saveRecentInstruments();
    project.removeChangeListener (this);
    project.removeListener (this);

    // The panel's editor windows close with it, each detached from its host first.
    auto windows = std::move (instrumentEditorWindows);
    instrumentEditorWindows.clear();
    for (auto& [id, window] : windows)
        destroyInstrumentEditorWindow (window.getComponent());
    browserPanel.reset();

    stripAllTrackHeadersFromUI();
}

//==============================================================================
void TrackListPanel::setAudioEngine (AudioEngine* engine)
{
    audioEngine = engine;
    for (auto& h : trackHeaders)
        h->setDeviceManager (engine != nullptr ? &engine->getDeviceManager() : nullptr);
}

void TrackListPanel::setPluginManager (plugins::PluginManager* manager)
{
    pluginManager = manager;
    matchRecentInstrumentsToCatalogue();
}

void TrackListPanel::setActionExecutor (model::ActionExecutor* executor)
{
    actionExecutor = executor;
    for (auto& h : trackHeaders)
        h->setActionExecutor (executor);
}

void TrackListPanel::setMidiOutputProvider (MidiOutputProvider* provider)
{
    midiOutputProvider = provider;
    for (auto& h : trackHeaders)
        h->setMidiDeviceManager (provider);
}

void TrackListPanel::clearTrackHeadersBeforeProjectReplacesTracks()
{
    cancelPendingUpdate();
    tracksInProject.clear(); // the tracks go with their plug-ins, whose editors close then
    stripAllTrackHeadersFromUI();
    resized();
    repaint();
}

void TrackListPanel::rebuildTrackListFromProject()
{
    rebuildTrackList();
}

TrackHeaderComponent* TrackListPanel::getHeader (int index) const
{
    return juce::isPositiveAndBelow (index, (int) trackHeaders.size()) ? trackHeaders[(size_t) index].get() : nullptr;
}

//==============================================================================
void TrackListPanel::stripAllTrackHeadersFromUI()
{
    stopTimer();

    for (auto& h : trackHeaders)
    {
        h->removeListener (this);
        content.removeChildComponent (h.get());
    }
    while (! trackHeaders.empty())
        trackHeaders.pop_back();

    for (auto& row : automationRows)
        content.removeChildComponent (row.get());
    while (! automationRows.empty())
        automationRows.pop_back();
}

void TrackListPanel::rebuildTrackList()
{
    cancelPendingUpdate();
    stripAllTrackHeadersFromUI();
    closeEditorsOfRemovedTracks();

    for (const auto& trackPtr : project.getTracks())
    {
        if (trackPtr == nullptr || ! project.isTrackVisibleInHierarchy (trackPtr->getId()))
            continue;

        auto& track = *trackPtr;
        auto header = std::make_unique<TrackHeaderComponent> (track);
        header->setActionExecutor (actionExecutor);
        header->setProject (&project);
        header->setFolderDepth (project.getFolderDepth (track.getId()));

        if (audioEngine != nullptr)
            header->setDeviceManager (&audioEngine->getDeviceManager());
        if (midiOutputProvider != nullptr)
            header->setMidiDeviceManager (midiOutputProvider);

        header->addListener (this);
        if (trackHeaders.empty())
            header->setComponentID ("track.header.first");

        content.addChildComponent (*header);
        trackHeaders.push_back (std::move (header));

        for (auto* lane : track.getAllLanes())
        {
            if (lane == nullptr || ! lane->isVisible())
                continue;

            auto row = std::make_unique<AutomationLaneHeaderRow> (*lane, track);
            row->onHidden = [this] { notifyProject (true); };
            row->onEnabledChanged = [this] { notifyProject (true); };
            content.addChildComponent (*row);
            automationRows.push_back (std::move (row));
        }
    }

    // The new rows are placed while hidden and shown once placed: placing a child of a shown
    // row asks the window whether it is minimised, a round trip to the X server for each of
    // the controls of every row.
    resized();
    for (auto& h : trackHeaders)
        h->setVisible (true);
    for (auto& row : automationRows)
        row->setVisible (true);
    syncHeaderSelectionFromModel();
    repaint();
    // The headers follow edits made elsewhere (the mixer, the AI): see timerCallback.
    if (! isTimerRunning())
        startTimer (busySyncIntervalMs);
}

bool TrackListPanel::hasStructureChanged() const
{
    size_t visibleIndex = 0;
    int visibleLanes = 0;

    for (const auto& t : project.getTracks())
    {
        if (t == nullptr || ! project.isTrackVisibleInHierarchy (t->getId()))
            continue;

        if (visibleIndex >= trackHeaders.size() || &trackHeaders[visibleIndex]->getTrack() != t.get())
            return true;

        ++visibleIndex;
        for (auto* lane : t->getAllLanes())
            if (lane != nullptr && lane->isVisible())
                ++visibleLanes;
    }

    if (visibleIndex != trackHeaders.size())
        return true;

    if (visibleLanes != (int) automationRows.size())
        return true;

    for (const auto& h : trackHeaders)
        if (project.getFolderDepth (h->getTrack().getId()) != h->getFolderDepth())
            return true;

    return false;
}

void TrackListPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &project)
        return;

    // Only levels, pans, inserts or some tracks' own settings changed (a fader drag's moves, a
    // mute, a rename, an agent's level, a bypass): the headers show them at once, each
    // redrawing only what moved, and the header of a track whose settings changed redraws
    // whole (its colour bar and armed tint are its own drawing). Of the inserts the rest of
    // the panel draws only the names in the lane rows of insert parameters.
    const auto contentChanges = project.getContentChangeCount();
    const auto settingsChanges = project.getTrackSettingsChangeCount();
    const auto insertChanges = project.getInsertChangeCount();
    const bool insertsChanged = insertChangesSeen != insertChanges;
    insertChangesSeen = insertChanges;
    if (contentChangesSeen == contentChanges)
    {
        if (insertsChanged)
            for (auto& row : automationRows)
                if (row->namesAnInsert())
                    row->repaint();
        const auto touched = settingsChangesSeen == settingsChanges
                                 ? std::vector<juce::Uuid>()
                                 : project.getTracksWithSettingsChangedSince (settingsChangesSeen);
        settingsChangesSeen = settingsChanges;
        for (auto& h : trackHeaders)
        {
            h->syncFromModel();
            if (std::find (touched.begin(), touched.end(), h->getTrack().getId()) != touched.end())
                h->repaint();
        }
        return;
    }
    contentChangesSeen = contentChanges;
    settingsChangesSeen = settingsChanges;

    // Structure edits notify synchronously, often from inside a header's own
    // event; the rebuild waits for the next loop turn so that no header is
    // destroyed while its handler runs. So does closing the editors of removed
    // tracks: the removal may come from inside one of them (an undo typed there).
    if (hasStructureChanged() || hasLostTracks())
        triggerAsyncUpdate();
    else
    {
        // A height given back by an undo or a redo lays the rows out again.
        if (std::any_of (trackHeaders.begin(), trackHeaders.end(), [] (const auto& h)
                         { return h->getHeight() != scaledRowHeight (h->getTrack().getHeight()); }))
            resized();
        repaint();
    }
}

bool TrackListPanel::hasLostTracks() const
{
    const auto& tracks = project.getTracks();
    return std::any_of (tracksInProject.begin(), tracksInProject.end(), [&tracks] (const model::Track* track)
    {
        return std::none_of (tracks.begin(), tracks.end(), [track] (const auto& t) { return t.get() == track; });
    });
}

void TrackListPanel::handleAsyncUpdate()
{
    closeEditorsOfRemovedTracks();
    if (hasStructureChanged())
        rebuildTrackList();
    else
        repaint();
}

void TrackListPanel::timerCallback()
{
    for (auto& h : trackHeaders)
        h->syncFromModel();

    // Within 0.1 s while the transport runs (automation moves the knobs) or a mouse button is
    // held (a fader dragged in the mixer); within 0.25 s while all is still.
    auto* transport = audioEngine != nullptr ? audioEngine->getTransportController() : nullptr;
    const auto busy = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
                      || (transport != nullptr && (transport->isPlaying() || transport->isRecording()));
    const auto interval = busy ? busySyncIntervalMs : stillSyncIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void TrackListPanel::notifyProject (bool markDirty)
{
    if (markDirty)
        project.markDirty();
    project.sendChangeMessage();
}

//==============================================================================
int TrackListPanel::rowsHeightOf (const model::Track& track) const
{
    int h = scaledRowHeight (track.getHeight());
    for (auto* lane : track.getAllLanes())
        if (lane != nullptr && lane->isVisible())
            h += scaledLaneHeight();
    return h;
}

int TrackListPanel::getContentHeight() const
{
    int total = 0;
    for (const auto& h : trackHeaders)
        total += rowsHeightOf (h->getTrack());
    return total;
}

void TrackListPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int workingWidth = w > 0 ? w - 1 : 0;
    const int footer = juce::jmin (h, footerHeight);

    addTrackButton.setBounds (6, (h - footer) + 5, juce::jmax (0, workingWidth - 12), juce::jmax (0, footer - 10));

    const int rest = h - footer;
    const int top = juce::jmin (rest, topMargin);
    viewport.setBounds (0, top, workingWidth, rest - top);

    const int contentHeight = juce::jmax (viewport.getHeight(), getContentHeight());
    content.setSize (workingWidth, contentHeight);

    int y = 0;
    size_t rowIndex = 0;
    for (auto& header : trackHeaders)
    {
        auto& track = header->getTrack();
        const auto rowHeight = scaledRowHeight (track.getHeight());
        header->setBounds (0, y, workingWidth, rowHeight);
        y += rowHeight;

        for (auto* lane : track.getAllLanes())
        {
            if (lane == nullptr || ! lane->isVisible())
                continue;

            if (rowIndex < automationRows.size())
                automationRows[rowIndex++]->setBounds (0, y, workingWidth, scaledLaneHeight());
            y += scaledLaneHeight();
        }
    }
}

void TrackListPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const int w = getWidth(), h = getHeight();

    g.setGradientFill (juce::ColourGradient (theme.controlBackground.brighter (0.02f), 0.0f, 0.0f,
                                             theme.controlBackground.darker (0.03f), 0.0f, (float) h, false));
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.32f), (float) (w - 5), 0.0f,
                                             juce::Colours::transparentBlack, (float) (w + 1), 0.0f, false));
    g.fillRect (w - 5, 0, 6, h);

    g.setColour (theme.accent.withAlpha (0.08f));
    g.fillRect (w - 1, 0, 1, h);

    const juce::Rectangle<int> footer (0, h - footerHeight, w - 1, footerHeight);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRect (footer);
    g.setColour (theme.accent.withAlpha (0.04f));
    g.fillRect (footer);
    g.setColour (theme.border.withAlpha (0.5f));
    g.fillRect (0, h - footerHeight, w - 1, 1);
}

int TrackListPanel::headerTop (int index) const
{
    if (juce::isPositiveAndBelow (index, (int) trackHeaders.size()))
        return trackHeaders[(size_t) index]->getY();

    return getContentHeight();
}

void TrackListPanel::paintOverChildren (juce::Graphics& g)
{
    if (! isDraggingTracks || dropInsertIndex < 0 || ! folderDropTargetId.isNull())
        return;

    const int y = viewport.getY() + headerTop (dropInsertIndex) - viewport.getViewPositionY();
    if (y < viewport.getY() || y > viewport.getBottom())
        return;

    g.setColour (getTheme().accent);
    g.fillRect (viewport.getX(), y - 1, viewport.getWidth(), 2);
}

void TrackListPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showAddTrackContextMenu (e.getScreenX(), e.getScreenY());
}

//==============================================================================
void TrackListPanel::trackClicked (model::Track& track, const juce::ModifierKeys& mods)
{
    if (selectedTrackIds == nullptr)
        return;

    const auto id = track.getId();
    if (mods.isShiftDown() || mods.isCommandDown())
    {
        if (selectedTrackIds->count (id) > 0)
            selectedTrackIds->erase (id);
        else
            selectedTrackIds->insert (id);
    }
    else
    {
        selectedTrackIds->clear();
        selectedTrackIds->insert (id);
    }

    selectionChanged();
}

void TrackListPanel::selectionChanged()
{
    syncHeaderSelectionFromModel();
    if (onTrackSelectionChanged)
        onTrackSelectionChanged();
}

void TrackListPanel::pruneStaleSelection()
{
    if (selectedTrackIds == nullptr)
        return;

    for (auto it = selectedTrackIds->begin(); it != selectedTrackIds->end();)
    {
        if (project.getTrack (*it) == nullptr)
            it = selectedTrackIds->erase (it);
        else
            ++it;
    }
}

void TrackListPanel::syncHeaderSelectionFromModel()
{
    pruneStaleSelection();
    const int n = selectedTrackIds != nullptr ? (int) selectedTrackIds->size() : 0;

    for (auto& h : trackHeaders)
    {
        h->setSelected (selectedTrackIds != nullptr && selectedTrackIds->count (h->getTrack().getId()) > 0);
        h->setSelectedTrackCount (n);
    }

    updateDeleteMenuLabels();
}

void TrackListPanel::updateDeleteMenuLabels()
{
    const bool several = selectedTrackIds != nullptr && selectedTrackIds->size() >= 2;

    for (auto& h : trackHeaders)
    {
        if (several && selectedTrackIds->count (h->getTrack().getId()) > 0)
            h->setDeleteMenuItemText ("Delete " + juce::String ((int) selectedTrackIds->size()) + " tracks");
        else
            h->setDeleteMenuItemText ("Delete Track");
    }
}

int TrackListPanel::findTrackIndex (model::Track& track) const
{
    for (size_t i = 0; i < trackHeaders.size(); ++i)
        if (&trackHeaders[i]->getTrack() == &track)
            return (int) i;

    return -1;
}

int TrackListPanel::insertBeforeIndexFromContentY (int y) const
{
    for (size_t i = 0; i < trackHeaders.size(); ++i)
    {
        const auto& h = trackHeaders[i];
        if (y < h->getY() + h->getHeight() / 2)
            return (int) i;
    }

    return (int) trackHeaders.size();
}

int TrackListPanel::projectIndexFromHeaderIndex (int index) const
{
    if (index >= (int) trackHeaders.size())
        return project.getNumTracks();

    if (index <= 0)
        return 0;

    return trackHeaders[(size_t) index]->getTrack().getIndex();
}

//==============================================================================
void TrackListPanel::setVerticalOffset (int offset)
{
    suppressScrollCallback = true;
    viewport.setViewPosition (0, offset);
    const int result = viewport.getViewPositionY();
    suppressScrollCallback = false;

    if (onVerticalScroll && result != offset)
        onVerticalScroll (result);
}

void TrackListPanel::setTopMargin (int margin)
{
    topMargin = margin;
    resized();
}

//==============================================================================
void TrackListPanel::trackArmToggled (model::Track&)
{
    // The header marked the song changed with its step (or its edit, with no history): marked
    // again here, beside the history, an undo back to the save point would leave it changed.
    notifyProject (false);
}

void TrackListPanel::trackExternalInstrumentToggled (model::Track&)
{
    // As for the arm: the header's step, or its edit with no history, marked the song changed.
    notifyProject (false);
}

void TrackListPanel::trackShowAutomationToggled (model::Track&)
{
    project.sendChangeMessage();
}

void TrackListPanel::trackRecordRequested (model::Track&)
{
    if (audioEngine == nullptr)
        return;

    if (auto* transport = audioEngine->getTransportController())
    {
        if (! transport->isRecording())
            transport->record();
        else
            transport->stop();
    }
}

void TrackListPanel::trackHeightChanged (model::Track&)
{
    resized();
    repaint();
    project.sendChangeMessage();
}

void TrackListPanel::trackRenderToNewAudioTrackRequested (model::Track& track)
{
    if (onRenderTrackToNewAudioTrack)
        onRenderTrackToNewAudioTrack (track);
}

void TrackListPanel::trackExportStemToFileRequested (model::Track& track)
{
    if (onExportTrackStemToFile)
        onExportTrackStemToFile (track);
}

void TrackListPanel::trackOpenMidiSettingsRequested (model::Track&)
{
    // The dialog is about the devices, not the track whose panel asked for it.
    if (audioEngine == nullptr)
        return;

    launchSettingsDialog ("MIDI Settings", createSettingsTabs (*audioEngine, &project, SettingsPages::midiOnly));
}

} // namespace kavrodaw::ui
