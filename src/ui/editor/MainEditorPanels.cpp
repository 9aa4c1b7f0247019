#include "ui/editor/MainEditor.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/editor/MainEditorGrips.h"
#include "ui/editor/MixerWindow.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/editor/features/StemsFeature.h"
#include "ui/mixer/MidiDeviceActivity.h"

namespace kavrodaw::ui
{
void MainEditor::setupUIComponents()
{
    Logger::info ("MainEditor: Creating UI components...");
    const auto& theme = ui::getTheme();

    transportBar_ = std::make_unique<ui::slots::TransportBar> (session_.getAudioEngine(), session_.getProject());
    transportBar_->setMidiActivitySource (std::make_unique<ui::MidiDeviceActivity> (session_.getAudioEngine().getMidiDeviceManager()));
    transportBar_->actionExecutor = &session_.getActionExecutor();
    addAndMakeVisible (*transportBar_);

    trackListPanel_ = std::make_unique<ui::slots::TrackListPanel> (session_);

    midiBrowserPanel_ = std::make_unique<ui::slots::MidiBrowserPanel>();
    midiBrowserPanel_->setComponentID ("midi.page");
    midiBrowserPanel_->onImportFile = [this] (const juce::File& file) { features_->media().performImportRecentMidiFile (file); };

    // The tabs show the panels; the editor keeps owning them.
    leftTabs_ = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    leftTabs_->setTabBarDepth (32);
    leftTabs_->addTab ("Tracks", theme.controlBackground, trackListPanel_.get(), false);
    leftTabs_->addTab ("MIDI Browser", theme.controlBackground, midiBrowserPanel_.get(), false);
    for (int i = 0; i < leftTabs_->getNumTabs(); ++i)
        if (auto* button = leftTabs_->getTabbedButtonBar().getTabButton (i))
            button->setTooltip (button->getButtonText());
    ui::followTheme (*leftTabs_, "tabColours", [tabs = leftTabs_.get()] (const ui::Theme& t)
    {
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            tabs->setTabBackgroundColour (i, t.controlBackground);
    });
    addAndMakeVisible (*leftTabs_);

    arrangementView_ = std::make_unique<ui::slots::ArrangementView> (session_); // its marker lane edits through the executor too
    arrangementView_->shouldFollowPlayhead = [this] { return transportBar_ != nullptr && transportBar_->autoScrollEnabled; };
    addAndMakeVisible (*arrangementView_);

    mixerPanel_ = std::make_unique<ui::slots::MixerPanel> (session_);
    mixerPanel_->setComponentID ("mixer.panel");
    addChildComponent (*mixerPanel_);

    mixerToggleButton_.setToggled (dock_.mixerSlideOpen);
    mixerToggleButton_.setIconColour (themeColour (&Theme::textMuted));
    mixerToggleButton_.setActiveColour (themeColour (&Theme::accent));
    mixerToggleButton_.setTooltip ("Toggle Mixer");
    mixerToggleButton_.setTitle ("Toggle Mixer");
    mixerToggleButton_.setComponentID ("mixer.toggle");
    mixerToggleButton_.onClick = [this] { toggleMixerSlidePanel(); };
    addAndMakeVisible (mixerToggleButton_);

    grips_.mixer = std::make_unique<GripBase::MixerSlide> (*this);
    grips_.remix = std::make_unique<GripBase::RemixPanel> (*this);
    grips_.pianoRoll = std::make_unique<GripBase::PianoRoll> (*this);
    for (auto* grip : { grips_.mixer.get(), grips_.remix.get(), grips_.pianoRoll.get() })
    {
        grip->setInterceptsMouseClicks (true, true);
        addAndMakeVisible (*grip);
    }

    trackListPanel_->setMidiOutputProvider (nullptr);
    trackListPanel_->onRenderTrackToNewAudioTrack = [this] (model::Track& track) { features_->media().renderMidiTrackToNewAudioTrack (track); };
    trackListPanel_->onExportTrackStemToFile = [this] (model::Track& track) { features_->media().exportTrackStemToFile (track); };

    Logger::info ("MainEditor: All UI components created successfully");

    pianoRollView_.reset();

    arrangementView_->onHeaderLayoutChanged = [this]
    {
        syncTrackListTopMarginWithArrangement();
        syncPanelToggleButtons();
    };
    syncTrackListTopMarginWithArrangement();

    selectedTrackIds_.clear();
    trackListPanel_->selectedTrackIds = &selectedTrackIds_;
    arrangementView_->setSelectedTrackIds (&selectedTrackIds_);

    trackListPanel_->onTrackSelectionChanged = [this]
    {
        if (arrangementView_ != nullptr)
            arrangementView_->repaint();
    };
    arrangementView_->onTrackSelectionChanged = [this]
    {
        if (trackListPanel_ != nullptr)
        {
            trackListPanel_->syncHeaderSelectionFromModel();
            trackListPanel_->repaint();
        }
    };
    arrangementView_->onVerticalScroll = [this] (int offset)
    {
        if (trackListPanel_ != nullptr)
            trackListPanel_->setVerticalOffset (offset);
    };
    trackListPanel_->onVerticalScroll = [this] (int offset)
    {
        if (arrangementView_ == nullptr)
            return;
        arrangementView_->setVerticalOffset (offset);
        // The two columns need not reach equally far down: where the arrangement
        // stops short, the track list stops with it so headers stay level with rows.
        if (const auto taken = arrangementView_->getVerticalOffset(); taken != offset && trackListPanel_ != nullptr)
            trackListPanel_->setVerticalOffset (taken);
    };
}

void MainEditor::setupArrangementCallbacks()
{
    auto& view = *arrangementView_;

    view.onOpenPianoRoll = [this] (model::Track& track, model::Clip& clip)
    {
        const auto selection = arrangementView_ != nullptr ? arrangementView_->getSelectedClips()
                                                           : std::vector<std::pair<int, model::Clip*>>();
        if (selection.empty())
        {
            openPianoRoll (track, clip);
            return;
        }

        std::vector<ui::slots::PianoRollClipRef> refs;
        for (const auto& [trackIndex, selectedClip] : selection)
        {
            if (selectedClip == nullptr || ! selectedClip->isMidi())
                continue;
            auto* owner = session_.getProject().getTrackByIndex (trackIndex);
            if (owner == nullptr)
                continue;
            refs.push_back ({ owner->getId(), selectedClip->getId(), selectedClip->getColor(), selectedClip->getId() == clip.getId() });
        }

        if (refs.size() < 2)
            openPianoRoll (track, clip);
        else
            openPianoRollMultiClip (refs);
    };
    view.onOpenAudioInspector = [this] (model::Track& track, model::Clip& clip) { openAudioInspector (track, clip); };
    view.onStatusMessage = [this] (const juce::String& text) { showStatusToast (text, {}, 5000); };
    view.onOpenStemSeparation = [this] (const juce::File& file, const juce::String& name) { features_->stems().openStemSeparation (file, name); };
    view.onAudioToMidi = [this] (const juce::File& file, const juce::String& name, const juce::String& clipId,
                                 const model::TimeRange& range, double offset, double duration, int mode)
    {
        features_->media().performAudioToMidi (file, name, clipId, range, offset, duration, mode);
    };
    view.onCancelTranscription = [this] (const juce::String& clipId) { features_->media().cancelAudioToMidi (clipId); };
    view.onOpenRevarev = [this] (const juce::File& file) { features_->remix().openRevarev (file); };
    view.onOpenRevarevInputLane = [this] (const juce::File& file, int lane) { features_->remix().openRevarevAndLoadInputLane (lane, file); };
    view.onRenderMidiClipToNewAudioTrack = [this] (model::Track& t, model::Clip& c) { features_->media().renderMidiClipToNewAudioTrack (t, c); };
    view.onExportClipStemToFile = [this] (model::Track& t, model::Clip& c) { features_->media().exportClipStemToFile (t, c); };
    view.onToggleAIPanel = [this] { getFeatures().chat().toggleAICommandPanel(); };
    view.onToggleRecordQuantize = [this] { toggleRecordQuantizeShortcut(); };
    view.onClipAIPrompt = [this] (juce::String prompt, juce::String trackName, double startBeat, int bars)
    {
        if (getAICommandProcessor() == nullptr)
            return;
        getAICommandProcessor()->processClipPrompt (prompt, trackName, startBeat, bars,
                                                [safe = juce::Component::SafePointer<MainEditor> (this)] (bool ok, juce::String message)
                                                {
                                                    // The completion may come from any thread: it only posts.
                                                    juce::MessageManager::callAsync ([safe, ok, message]
                                                    {
                                                        auto* editor = safe.getComponent();
                                                        if (editor == nullptr)
                                                            return;
                                                        if (auto& outcome = editor->getFeatures().chat().onClipPromptOutcome)
                                                            outcome (ok, message);
                                                    });
                                                });
    };
}

//==============================================================================
void MainEditor::retireComponent (std::unique_ptr<juce::Component> component)
{
    if (component == nullptr)
        return;
    component->setVisible (false);
    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component.get());
    retiredComponents_.push_back (std::move (component));

    juce::Component::SafePointer<MainEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->retiredComponents_.clear();
    });
}

void MainEditor::focusSoon (juce::Component* target)
{
    juce::Component::SafePointer<juce::Component> safeTarget (target);
    juce::Timer::callAfterDelay (80, [safeTarget]
    {
        if (safeTarget != nullptr && safeTarget->isVisible())
            safeTarget->grabKeyboardFocus();
    });
}

void MainEditor::configurePianoRoll (ui::slots::PianoRollView& view)
{
    view.actionExecutor_ = &session_.getActionExecutor();
    view.onClose = [this] { closePianoRoll(); };
    view.onToggleFullscreen = [this]
    {
        dock_.pianoRollMaximised = ! dock_.pianoRollMaximised;
        resized();
    };
    auto* project = &session_.getProject();
    juce::Component::SafePointer<juce::Component> arrangement (arrangementView_.get());
    view.onNotesChanged = [project, arrangement]
    {
        project->markDirty();
        if (auto* view = dynamic_cast<ui::slots::ArrangementView*> (arrangement.getComponent()))
            view->refreshClipDisplayFromExternalEdit();
    };
    // The piano roll's chat key reaches the editor through this callback rather than
    // by looking for the editor among its parents.
    view.onToggleAICommandPanel = [this] { getFeatures().chat().toggleAICommandPanel(); };
    view.onStatusMessage = [this] (const juce::String& text) { showStatusToast (text, {}, 5000); };
}

void MainEditor::openPianoRollView (std::unique_ptr<ui::slots::PianoRollView> view)
{
    if (pianoRollView_ != nullptr)
        removeChildComponent (pianoRollView_.get());
    pianoRollView_ = std::move (view);
    configurePianoRoll (*pianoRollView_);
    addAndMakeVisible (*pianoRollView_);
    setViewMode (ViewMode::PianoRoll);
    resized();
    focusSoon (pianoRollView_.get());
}

void MainEditor::openPianoRoll (model::Track& track, model::Clip& clip)
{
    openPianoRollView (std::make_unique<ui::slots::PianoRollView> (session_.getProject(), track.getId(), clip.getId(),
                                                                   session_.getProject().getTempoMap(), session_.getAudioEngine()));
}

void MainEditor::openPianoRollMultiClip (const std::vector<ui::slots::PianoRollClipRef>& clips)
{
    if (clips.empty())
        return;
    openPianoRollView (std::make_unique<ui::slots::PianoRollView> (session_.getProject(), clips, session_.getProject().getTempoMap(), session_.getAudioEngine()));
}

void MainEditor::closePianoRoll()
{
    dock_.pianoRollMaximised = false;
    if (grips_.pianoRoll != nullptr)
        grips_.pianoRoll->setVisible (false);
    // The piano roll may be calling from its own close button: it is hidden now
    // and deleted on the next loop turn.
    retireComponent (std::move (pianoRollView_));
    setViewMode (ViewMode::Arrangement);
}

bool MainEditor::openPianoRollByIndex (int trackIndex, int clipIndex)
{

    auto* track = session_.getProject().getTrackByIndex (trackIndex);
    if (track == nullptr)
    {
        Logger::error ("--open-piano-roll: track index " + juce::String (trackIndex) + " out of range (project has "
                       + juce::String (session_.getProject().getNumTracks()) + " tracks)");
        return false;
    }

    auto* clip = track->getClip (clipIndex);
    if (clip == nullptr)
    {
        Logger::error ("--open-piano-roll: clip index " + juce::String (clipIndex) + " out of range on track " + track->getName());
        return false;
    }

    if (! clip->isMidi())
    {
        Logger::error ("--open-piano-roll: clip at index " + juce::String (clipIndex) + " is not a MIDI clip");
        return false;
    }

    openPianoRoll (*track, *clip);
    Logger::info ("--open-piano-roll: opened piano roll for track " + juce::String (trackIndex) + " clip " + juce::String (clipIndex));
    return true;
}

void MainEditor::openAudioInspector (model::Track& track, model::Clip& clip)
{
    if (audioClipInspector_ == nullptr)
    {
        audioClipInspector_ = std::make_unique<ui::slots::AudioClipInspector> (session_.getProject(), session_.getAudioEngine(), session_.getFileManager());
        audioClipInspector_->actionExecutor = &session_.getActionExecutor();
        audioClipInspector_->onClose = [this] { closeAudioInspector(); };
        audioClipInspector_->onToggleFullscreen = [this]
        {
            dock_.audioInspectorMaximised = ! dock_.audioInspectorMaximised;
            resized();
        };
        audioClipInspector_->onClipEdited = [this]
        {
            session_.getProject().markDirty();
            if (arrangementView_ != nullptr)
                arrangementView_->refreshClipDisplayFromExternalEdit();
        };
        addAndMakeVisible (*audioClipInspector_);
    }

    audioClipInspector_->setClip (track.getId(), clip.getId());
    setViewMode (ViewMode::AudioInspector);
    resized();
    focusSoon (audioClipInspector_.get());
}

void MainEditor::closeAudioInspector()
{
    dock_.audioInspectorMaximised = false;
    retireComponent (std::move (audioClipInspector_));
    setViewMode (ViewMode::Arrangement);
}

ui::IconButton* MainEditor::findTransportButton (const juce::String& tooltip) const
{
    if (transportBar_ == nullptr)
        return nullptr;
    // A tooltip may end with the key of its command, which the user may have changed.
    const auto withoutKey = [] (const juce::String& text)
    {
        return text.endsWithChar (')') && text.contains (" (") ? text.upToLastOccurrenceOf (" (", false, false) : text;
    };
    for (auto* child : transportBar_->getChildren())
        if (auto* button = dynamic_cast<ui::IconButton*> (child); button != nullptr && withoutKey (button->getTooltip()) == withoutKey (tooltip))
            return button;
    return nullptr;
}

void MainEditor::syncPanelToggleButtons()
{
    // The buttons follow the features' panels once the features are whole (see resized).
    if (transportBar_ == nullptr || features_ == nullptr)
        return;

    auto& bar = *transportBar_;
    bar.aiChatButton.setToggled (isFloatingPanelShown (FloatingPanel::chat));
    bar.gameButton.setToggled (isFloatingPanelShown (FloatingPanel::game));
    bar.veriZudozButton.setToggled (viewMode_ == ViewMode::VeriZudoz);
    auto& library = features_->sampleLibrary();
    bar.sampleBrowserButton.setToggled (library.isSampleBrowserDockOpen() || library.isSampleBrowserDetached());
    if (arrangementView_ != nullptr)
        bar.markerLaneButton.setToggled (arrangementView_->isMarkerLaneVisible());
    bar.spatialButton.setToggled (session_.getAudioEngine().isSpatialEnabled());
}

ui::slots::MixerPanel* MainEditor::currentMixerPanel() noexcept
{
    if (mixerPanel_ != nullptr)
        return mixerPanel_.get();
    return mixerWindow_ != nullptr ? mixerWindow_->getMixerPanel() : nullptr;
}

void MainEditor::clearPanelsBeforeProjectReplacesTracks()
{
    // Every road to a replaced document comes here (the menus, the assistant's tools): the
    // clip editors go with the content they show.
    if (pianoRollView_ != nullptr)
        closePianoRoll();
    if (audioClipInspector_ != nullptr)
        closeAudioInspector();
    if (trackListPanel_ != nullptr)
        trackListPanel_->clearTrackHeadersBeforeProjectReplacesTracks();
    if (auto* mixer = currentMixerPanel())
        mixer->clearStripsBeforeProjectReplacesTracks();
}

void MainEditor::rebuildPanelsAfterProjectReplacedTracks()
{
    if (trackListPanel_ != nullptr)
        trackListPanel_->rebuildTrackListFromProject();
    if (auto* mixer = currentMixerPanel())
        mixer->rebuildStripsFromProject();
    syncTrackListTopMarginWithArrangement();
}

void MainEditor::syncTrackListTopMarginWithArrangement()
{
    if (trackListPanel_ != nullptr && arrangementView_ != nullptr)
        trackListPanel_->setTopMargin (arrangementView_->markerLaneHeight());
}
} // namespace kavrodaw::ui
