#include "ui/arrangement/ArrangementView.h"

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/MarkerTrack.h"
#include "model/ModelRanges.h"
#include "session/Session.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/tracks/AutomationLaneView.h"
#include "ui/tracks/MarkerLaneView.h"

#include <algorithm>
#include <unordered_map>
#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    /** Accent-hued text for a toggled tool button, whose face is the accent at the given alpha
        over the view's background: the shade of the hue whose small letters read on that face. */
    juce::Colour accentTextOnTint (const Theme& th, juce::Colour hue, float tintAlpha)
    {
        return readableSmallTextShadeOf (hue, th.windowBackground.overlaidWith (th.accent.withAlpha (tintAlpha)));
    }
} // namespace

ArrangementView::ArrangementView (Session& session)
    : ArrangementView (session.getProject(), session.getAudioEngine(), session.getFileManager())
{
    setActionExecutor (&session.getActionExecutor());
    setPluginManager (&session.getPluginManager());
}

ArrangementView::ArrangementView (model::Project& projectToShow, AudioEngine& engine, AudioFileManager& audioFiles)
    : project (projectToShow), audioEngine (engine), audioFileManager (audioFiles)
{
    contentChangesSeen = project.getContentChangeCount();
    settingsChangesSeen = project.getTrackSettingsChangeCount();
    insertChangesSeen = project.getInsertChangeCount();
    timelineChangesSeen = project.getTimelineChangeCount();
    noteTimelineShown();
    // The waveforms are made from blocks already in memory, so the cache's reading thread
    // never gets work; left running it would wake twice a second for nothing.
    thumbnailCache.getTimeSliceThread().stopThread (30000);
    project.addChangeListener (this);
    project.addListener (this);
    if (auto* transport = audioEngine.getTransportController())
        transport->addChangeListener (this);

    ruler.setComponentID ("timeline.ruler");
    addAndMakeVisible (ruler);

    // The painted stamps hold the colours of the theme they were drawn in.
    followTheme (*this, "paintStamps", [this] (const Theme&) { paintStamps.clear(); });

    for (auto* button : { &selectToolButton, &cutToolButton, &snapButton, &zoomOutButton, &zoomInButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, [] (const Theme& th) { return th.controlBackground.brighter (0.05f); });
        setThemeColour (*button, juce::TextButton::textColourOffId,
                        [] (const Theme& th) { return readableSmallTextShadeOf (th.textSecondary, th.controlBackground.brighter (0.05f)); });
    }

    for (auto* button : { &selectToolButton, &cutToolButton })
    {
        setThemeColour (*button, juce::TextButton::buttonOnColourId, &Theme::accent, 0.25f);
        setThemeColour (*button, juce::TextButton::textColourOnId, [] (const Theme& th) { return accentTextOnTint (th, th.accent, 0.25f); });
        button->setClickingTogglesState (true);
        button->setRadioGroupId (9001);
        button->setButtonText ({});
    }
    toolTooltips.push_back (std::make_unique<CommandTooltip> (selectToolButton, HotkeyCommand::selectTool, "Select tool"));
    selectToolButton.setTitle ("Select tool");
    toolTooltips.push_back (std::make_unique<CommandTooltip> (cutToolButton, HotkeyCommand::cutTool, "Cut tool"));
    cutToolButton.setTitle ("Cut tool");
    selectToolButton.setToggleState (true, juce::dontSendNotification);
    selectToolButton.onClick = [this] { setToolMode (ToolMode::Select); };
    cutToolButton.onClick = [this] { setToolMode (ToolMode::Cut); };

    setThemeColour (snapButton, juce::TextButton::buttonOnColourId, &Theme::accent, 0.2f);
    setThemeColour (snapButton, juce::TextButton::textColourOnId, [] (const Theme& th) { return accentTextOnTint (th, th.accent.brighter (0.1f), 0.2f); });
    snapButton.setComponentID ("arrangement.snap");
    snapButton.onClick = [this]
    {
        toggleSnapEnabled();
        snapButton.setButtonText (snapEnabled ? "Snap: ON" : "Snap: OFF");
    };

    gridComboBox.addItemList ({ "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32" }, 1);
    gridComboBox.setTitle ("Snap grid");
    gridComboBox.setSelectedItemIndex (snapGridIndex, juce::sendNotificationAsync);
    gridComboBox.onChange = [this]
    {
        snapGridIndex = gridComboBox.getSelectedItemIndex();
        if (juce::isPositiveAndBelow (snapGridIndex, (int) snapGridValues.size()))
            snapGridBeats = snapGridValues[(size_t) snapGridIndex];
        repaint();
    };

    zoomOutButton.setTitle ("Zoom out");
    zoomInButton.setTitle ("Zoom in");
    zoomOutButton.onClick = [this]
    {
        setPixelsPerBeatKeepingReference (pixelsPerBeat / 1.2, viewportWidth / 2);
        layoutTimelineScrollbars();
        repaint();
    };
    zoomInButton.onClick = [this]
    {
        setPixelsPerBeatKeepingReference (pixelsPerBeat * 1.2, viewportWidth / 2);
        layoutTimelineScrollbars();
        repaint();
    };

    zoomSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    zoomSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    zoomSlider.setRange (0.0, 1.0);
    zoomSlider.setTitle ("Zoom");
    setThemeColour (zoomSlider, juce::Slider::backgroundColourId, &Theme::insetBackground);
    setThemeColour (zoomSlider, juce::Slider::trackColourId, &Theme::accent, 0.35f);
    setThemeColour (zoomSlider, juce::Slider::thumbColourId, &Theme::accent);
    zoomSlider.onValueChange = [this]
    {
        if (updatingZoomControls)
            return;
        setPixelsPerBeatKeepingReference (4.0 * std::pow (100.0, zoomSlider.getValue()), viewportWidth / 2);
        layoutTimelineScrollbars();
        repaint();
    };

    for (juce::Component* c : { (juce::Component*) &selectToolButton, (juce::Component*) &cutToolButton,
                                (juce::Component*) &snapButton, (juce::Component*) &gridComboBox,
                                (juce::Component*) &zoomOutButton, (juce::Component*) &zoomSlider,
                                (juce::Component*) &zoomInButton })
        addAndMakeVisible (c);

    for (auto* bar : { &horizontalScrollBar, &verticalScrollBar })
    {
        bar->setAutoHide (false);
        bar->addListener (this);
        addAndMakeVisible (bar);
    }

    updateZoomControlsFromState();
    setWantsKeyboardFocus (true);
    setOpaque (true);
    playheadOverlay.setVisible (false);
    ensureSongEndMarker();

    vblankAttachment = juce::VBlankAttachment (this, [this] { timerCallback(); });
    vblankAttached = true;
    installLaneViews();
    installLiveRecordingPreviews();
    installExportRenderer();
}

ArrangementView::~ArrangementView()
{
    vblankAttachment = juce::VBlankAttachment();
    vblankAttached = false;

    horizontalScrollBar.removeListener (this);
    verticalScrollBar.removeListener (this);
    if (auto* transport = audioEngine.getTransportController())
        transport->removeChangeListener (this);
    project.removeChangeListener (this);
    project.removeListener (this);

    // The export worker is cancelled and joined; its files go with the view.
    stopExportRender();
    if (exportFolder != juce::File())
        exportFolder.deleteRecursively();
}

//==============================================================================
void ArrangementView::resetViewToStart()
{
    horizontalOffsetBeats = 0.0;
    verticalOffset = 0;
    playheadPixel = -1;
    playheadX = -1.0f;
    layoutTimelineScrollbars();
    repaint();
}

void ArrangementView::setVerticalOffset (int offset)
{
    verticalOffset = offset;
    layoutTimelineScrollbars();
    repaint();
}

//==============================================================================
int ArrangementView::xAtBeat (double beat) const
{
    return (int) ((beat - horizontalOffsetBeats) * pixelsPerBeat);
}

float ArrangementView::xAtBeatF (double beat) const
{
    return (float) ((beat - horizontalOffsetBeats) * pixelsPerBeat);
}

double ArrangementView::beatAtX (int x) const
{
    return x / pixelsPerBeat + horizontalOffsetBeats;
}

double ArrangementView::visibleBeats() const
{
    return viewportWidth / pixelsPerBeat;
}

int ArrangementView::headerHeight() const
{
    return rulerHeight() + markerLaneHeight();
}

int ArrangementView::rulerHeight() const
{
    return Theme::scaleMetric (32, getTheme().uiScale);
}

int ArrangementView::totalTrackHeight (const model::Track& track) const
{
    if (! project.isTrackVisibleInHierarchy (track.getId()))
        return 0;

    auto height = scaledRowHeight (track.getHeight());
    for (auto* lane : track.getAllLanes())
        if (lane != nullptr && lane->isVisible())
            height += scaledLaneHeight();
    return height;
}

std::vector<int> ArrangementView::computeBandHeights() const
{
    const auto& tracks = project.getTracks();
    std::unordered_map<juce::Uuid, const model::Track*, UuidHash> byId;
    byId.reserve (tracks.size());
    for (const auto& t : tracks)
        if (t != nullptr)
            byId.emplace (t->getId(), t.get());

    std::vector<int> bands (tracks.size(), 0);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto* track = tracks[i].get();
        if (track == nullptr)
            continue;

        // Hidden when any enclosing folder is collapsed; the walk is bounded by the
        // track count, so a damaged hierarchy cannot loop.
        bool visible = true;
        auto parentId = track->getParentTrackId();
        for (size_t steps = 0; visible && ! parentId.isNull() && steps < tracks.size(); ++steps)
        {
            const auto it = byId.find (parentId);
            if (it == byId.end())
                break;
            visible = ! (it->second->isFolderTrack() && it->second->isFolderCollapsed());
            parentId = it->second->getParentTrackId();
        }
        if (! visible)
            continue;

        auto height = scaledRowHeight (track->getHeight());
        for (auto* lane : track->getAllLanes())
            if (lane != nullptr && lane->isVisible())
                height += scaledLaneHeight();
        bands[i] = height;
    }
    return bands;
}

std::vector<int> ArrangementView::computeTrackStarts() const
{
    const auto bands = computeBandHeights();
    std::vector<int> starts (bands.size() + 1, 0);
    for (size_t i = 0; i < bands.size(); ++i)
        starts[i + 1] = starts[i] + bands[i];
    return starts;
}

ArrangementView::ClipIndex ArrangementView::buildClipIndex() const
{
    ClipIndex index;
    const auto& tracks = project.getTracks();
    size_t numClips = 0;
    for (const auto& track : tracks)
        if (track != nullptr)
            numClips += track->getClips().size();
    index.reserve (numClips);
    for (int i = 0; i < (int) tracks.size(); ++i)
        if (tracks[(size_t) i] != nullptr)
            for (const auto& clip : tracks[(size_t) i]->getClips())
                if (clip != nullptr)
                    index.emplace (clip->getId(), std::pair<int, model::Clip*> { i, clip.get() });
    return index;
}

const std::unordered_set<juce::Uuid, UuidHash>& ArrangementView::selectedClipUuids() const
{
    // The texts parsed last are held, so their addresses cannot be reused: an unchanged
    // selection shares its text with them and compares by address, and equal text at
    // another address needs no new parse.
    bool sameText = selectedClipIds.size() == selectedClipUuidsSource.size();
    bool sameAddresses = sameText;
    auto b = selectedClipUuidsSource.cbegin();
    for (auto a = selectedClipIds.cbegin(); sameText && a != selectedClipIds.cend(); ++a, ++b)
        if (a->getCharPointer().getAddress() != b->getCharPointer().getAddress())
        {
            sameAddresses = false;
            sameText = *a == *b;
        }

    if (sameAddresses)
        return selectedClipUuidsCache;

    if (! sameText)
    {
        selectedClipUuidsCache.clear();
        selectedClipUuidsCache.reserve (selectedClipIds.size());
        for (const auto& text : selectedClipIds)
            selectedClipUuidsCache.insert (juce::Uuid (text));
    }
    selectedClipUuidsSource.assign (selectedClipIds.cbegin(), selectedClipIds.cend());
    return selectedClipUuidsCache;
}

int ArrangementView::trackYStart (int index) const
{
    const auto bands = computeBandHeights();
    int y = 0;
    for (int i = 0; i < index && i < (int) bands.size(); ++i)
        y += bands[(size_t) i];
    return y;
}

int ArrangementView::trackIndexAtY (int y) const
{
    const auto c = y + verticalOffset - headerHeight();
    const auto bands = computeBandHeights();
    int start = 0;
    for (int i = 0; i < (int) bands.size(); ++i)
    {
        const auto h = bands[(size_t) i];
        if (h > 0 && c >= start && c < start + h)
            return i;
        start += h;
    }
    return -1;
}

int ArrangementView::maxVerticalOffset() const
{
    int total = 0;
    for (const auto h : computeBandHeights())
        total += h;
    return juce::jmax (0, total - viewportHeight);
}

std::pair<int, model::Clip*> ArrangementView::clipAtPosition (int x, int y) const
{
    const auto hh = headerHeight();
    const auto& tracks = project.getTracks();
    const auto bands = computeBandHeights();
    int rowStart = 0;

    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        const auto* track = tracks[(size_t) i].get();
        const auto bandHeight = bands[(size_t) i];
        if (track == nullptr || bandHeight == 0)
            continue;

        const auto top = rowStart + hh - verticalOffset;
        rowStart += bandHeight;
        if (y < top || y >= top + scaledRowHeight (track->getHeight()))
            continue;

        // The one a click meets is the one drawn on top at the point.
        const auto clips = clipsInDrawingOrder (*track);
        for (auto it = clips.rbegin(); it != clips.rend(); ++it)
        {
            const auto& r = (*it)->getRange();
            const auto x0 = (int) ((r.startBeat - horizontalOffsetBeats) * pixelsPerBeat);
            const auto w = (int) (pixelsPerBeat * (r.endBeat - r.startBeat));
            if (x >= x0 && x < x0 + w)
                return { i, *it };
        }
        return { i, nullptr };
    }
    return { -1, nullptr };
}

std::vector<model::Clip*> ArrangementView::clipsInDrawingOrder (const model::Track& track)
{
    std::vector<model::Clip*> order;
    order.reserve (track.getClips().size());
    for (const bool heard : { false, true })
        for (const auto& clip : track.getClips())
            if (clip != nullptr && clip->isMuted() != heard)
                order.push_back (clip.get());
    return order;
}

std::pair<int, model::Clip*> ArrangementView::findClipById (juce::Uuid id) const
{
    const auto& tracks = project.getTracks();
    for (int i = 0; i < (int) tracks.size(); ++i)
        if (tracks[(size_t) i] != nullptr)
            if (auto* clip = tracks[(size_t) i]->getClip (id))
                return { i, clip };
    return { -1, nullptr };
}

model::Marker* ArrangementView::findMarkerByName (const juce::String& name)
{
    if (auto* markers = project.getMarkerTrack())
        for (const auto& marker : markers->getMarkers())
            if (marker != nullptr && marker->getName().trim().equalsIgnoreCase (name))
                return marker.get();
    return nullptr;
}

const model::Marker* ArrangementView::findMarkerByName (const juce::String& name) const
{
    return const_cast<ArrangementView*> (this)->findMarkerByName (name);
}

//==============================================================================
std::vector<std::pair<int, model::Clip*>> ArrangementView::getSelectedClips() const
{
    std::vector<std::pair<int, model::Clip*>> result;
    const auto index = buildClipIndex();
    for (const auto& idText : selectedClipIds)
        if (const auto it = index.find (juce::Uuid (idText)); it != index.end())
            result.push_back (it->second);
    std::stable_sort (result.begin(), result.end(), [] (const auto& a, const auto& b)
    {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->getRange().startBeat < b.second->getRange().startBeat;
    });
    return result;
}

void ArrangementView::setClipTranscriptionProgress (const juce::String& clipId, float progress, const juce::String& label)
{
    auto& overlay = transcriptionOverlays[clipId];
    overlay.clipId = clipId;
    overlay.progress = progress;
    overlay.label = label;
    overlay.active = true;
    repaint();
}

void ArrangementView::clearClipTranscriptionOverlay (const juce::String& clipId)
{
    transcriptionOverlays.erase (clipId);
    repaint();
}

bool ArrangementView::hasTranscriptionOverlay (const juce::String& clipId) const
{
    const auto it = transcriptionOverlays.find (clipId);
    return it != transcriptionOverlays.end() && it->second.active;
}

void ArrangementView::refreshClipDisplayFromExternalEdit()
{
    rebuildClipThumbnails();
    repaint();
}

//==============================================================================
void ArrangementView::pushZoomHistory()
{
    if (zoomHistory.size() >= 16)
        zoomHistory.erase (zoomHistory.begin());
    zoomHistory.push_back ({ pixelsPerBeat, horizontalOffsetBeats });
}

void ArrangementView::popZoomHistory()
{
    if (zoomHistory.empty())
        return;

    const auto state = zoomHistory.back();
    zoomHistory.pop_back();
    pixelsPerBeat = state.pixelsPerBeat;
    horizontalOffsetBeats = state.horizontalOffsetBeats;
    layoutTimelineScrollbars();
    repaint();
}

//==============================================================================
void ArrangementView::ensureTimerRunning()
{
    if (vblankAttached)
        return;
    // The window's frame clock sleeps while it has nothing to draw; attaching starts it, so
    // the frames come whichever renderer draws the window (an OpenGL context's repaints never
    // reach the window's own clock).
    vblankAttachment = juce::VBlankAttachment (this, [this] { timerCallback(); });
    vblankAttached = true;
}

void ArrangementView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    ensureTimerRunning();

    if (auto* transport = audioEngine.getTransportController(); transport != nullptr && source == transport)
        return;

    // Only levels, pans, inserts, some tracks' own settings, the tempo, the meter or the loop
    // changed (a fader drag's moves, a mute, a rename, a bypass, a typed tempo): nothing here
    // draws the first two, few rows draw any setting, of the inserts only the lanes of insert
    // parameters draw their names, and of the timeline only the bars, audio clips and the loop
    // show. A repaint of the whole view would repaint the mixer that lies over it too.
    if (source == &project)
    {
        const auto contentChanges = project.getContentChangeCount();
        const auto settingsChanges = project.getTrackSettingsChangeCount();
        const auto insertChanges = project.getInsertChangeCount();
        const auto timelineChanges = project.getTimelineChangeCount();
        const bool insertsChanged = insertChangesSeen != insertChanges;
        const bool timelineChanged = timelineChangesSeen != timelineChanges;
        insertChangesSeen = insertChanges;
        timelineChangesSeen = timelineChanges;
        if (contentChangesSeen == contentChanges)
        {
            if (timelineChanged)
                repaintTimelineChanges();
            if (insertsChanged)
                for (auto& view : automationLaneViews)
                    if (auto* lane = dynamic_cast<AutomationLaneView*> (view.get()))
                        lane->insertsChanged();
            if (settingsChangesSeen != settingsChanges)
                repaintRowsShowingSettingsOf (project.getTracksWithSettingsChangedSince (settingsChangesSeen));
            settingsChangesSeen = settingsChanges;
            return;
        }
        contentChangesSeen = contentChanges;
        settingsChangesSeen = settingsChanges;
    }

    ruler.setMeter (project.getTempoMap().getCurrentSnapshot()); // a meter change renumbers the bars

    // Ids of clips another editor deleted stay harmless in the selection, but the
    // raw pointers must not outlive them.
    if (activeClip != nullptr)
    {
        // Compared by address only: the clip may already be gone.
        bool stillThere = false;
        for (const auto& track : project.getTracks())
            if (track != nullptr)
                for (const auto& clip : track->getClips())
                    stillThere = stillThere || clip.get() == activeClip;
        if (! stillThere)
        {
            activeClip = nullptr;
            activeTrack = -1;
        }
    }
    cutPreviewClip = nullptr;

    layoutTimelineScrollbars();
    ensureSongEndMarker();
    rebuildClipThumbnails();
    descendantsCacheDirty = true;
    noteSummaryColours();
    noteTimelineShown();
    repaint();
}

void ArrangementView::timerCallback()
{
    const auto counter = songEndCheckCounter++;
    const bool checkNow = counter >= 14;
    if (checkNow)
    {
        songEndCheckCounter = 0;
        ensureSongEndMarker();
    }

    auto* transport = audioEngine.getTransportController();
    if (transport == nullptr)
        return;

    transport->pollMessageThread();
    const auto p = transport->getPositionBeats();
    const auto xf = (float) ((p - horizontalOffsetBeats) * pixelsPerBeat);
    const auto x = (int) std::lround (xf);

    // Stopped with the playhead where it is drawn, nothing here changes until the transport
    // or the project says so (both call ensureTimerRunning): the frame callback goes, so an
    // idle arrangement neither wakes nor draws.
    if (checkNow && ! transport->isPlaying() && ! transport->isRecording() && std::abs (xf - playheadX) < 0.25f)
    {
        vblankAttachment = juce::VBlankAttachment();
        vblankAttached = false;
        return;
    }

    if (std::abs (xf - playheadX) >= 0.25f)
    {
        const auto old = playheadPixel;
        playheadPixel = x;
        playheadX = xf;
        repaint (juce::jmin (x, old) - 7, 0, std::abs (x - old) + 14, getHeight());
    }

    if (shouldFollowPlayhead && shouldFollowPlayhead() && transport->isPlaying())
    {
        if (x >= 0 && x <= getWidth() - 2)
            return;

        horizontalOffsetBeats = juce::jmax (0.0, p - 0.15 * getWidth() / pixelsPerBeat);
        layoutTimelineScrollbars();
        playheadPixel = (int) ((p - horizontalOffsetBeats) * pixelsPerBeat);
        playheadX = (float) playheadPixel;
        repaint();
    }
}

void ArrangementView::ensureSongEndMarker()
{
    auto* markers = project.getMarkerTrack();
    if (markers == nullptr)
        return;

    auto* endMarker = findMarkerByName ("End");

    double contentEnd = 0.0;
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            for (const auto& clip : track->getClips())
                if (clip != nullptr)
                    contentEnd = juce::jmax (contentEnd, clip->getRange().endBeat);

    for (const auto& marker : markers->getMarkers())
        if (marker != nullptr && marker.get() != endMarker)
            contentEnd = juce::jmax (contentEnd, marker->getPositionInBeats());

    if (endMarker != nullptr)
    {
        // End keeps 32 beats after the content. Pushed out by content, it comes back when
        // that content goes again (the undo of a marker drag, a clip removed) to where it
        // stood before the push (where the user or the file put it), never nearer than
        // those 32 beats: the push is no edit of the user's and holds no undo step.
        const auto at = endMarker->getPositionInBeats();
        if (! (pushedEndBeat >= 0.0 && std::abs (at - pushedEndBeat) < 1.0e-9))
        {
            endBeatBeforePush = at;
            pushedEndBeat = -1.0;
        }
        const auto wanted = juce::jmin (model::ranges::maxTimelineBeats, juce::jmax (endBeatBeforePush, contentEnd + 32.0));
        if (std::abs (wanted - at) > 1.0e-9)
            markers->moveMarker (endMarker->getId(), wanted);
        // The move re-sorts the markers; find it again before reading it.
        if (auto* moved = findMarkerByName ("End"))
        {
            songEndBeat = moved->getPositionInBeats();
            pushedEndBeat = std::abs (songEndBeat - endBeatBeforePush) < 1.0e-9 ? -1.0 : songEndBeat;
        }
        return;
    }

    const auto beat = juce::jmax (contentEnd + 32.0, 128.0);
    markers->addMarker ("End", beat, juce::Colours::orange);
    songEndBeat = beat;
}

//==============================================================================
double ArrangementView::secondsBetween (double startBeat, double endBeat) const
{
    const auto& tempo = project.getTempoMap();
    return tempo.beatsToSeconds (endBeat) - tempo.beatsToSeconds (startBeat);
}

double ArrangementView::beatsAfter (double startBeat, double seconds) const
{
    const auto& tempo = project.getTempoMap();
    return tempo.secondsToBeats (tempo.beatsToSeconds (startBeat) + seconds) - startBeat;
}
} // namespace kavrodaw::ui
