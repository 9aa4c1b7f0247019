#include "ui/pianoroll/PianoRollView.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/Project.h"
#include "ui/pianoroll/PianoRollMidiListener.h"

namespace kavrodaw::ui
{
//==============================================================================
juce::String CCLaneConfig::getLabel() const
{
    if (label.isNotEmpty())
        return label;
    auto copy = *this;
    copy.rebuildLabel();
    return copy.label;
}

void CCLaneConfig::rebuildLabel()
{
    switch (type)
    {
        case Type::PitchBend: label = "Pitch Bend"; return;
        case Type::Aftertouch: label = "Aftertouch"; return;
        case Type::Controller: break;
    }

    switch (ccNumber)
    {
        case 1: label = "CC 1 Mod"; break;
        case 7: label = "CC 7 Vol"; break;
        case 10: label = "CC 10 Pan"; break;
        case 11: label = "CC 11 Expr"; break;
        case 64: label = "CC 64 Sust"; break;
        case 74: label = "CC 74 Bright"; break;
        default: label = "CC " + juce::String (ccNumber); break;
    }
}

//==============================================================================
PianoRollView::PianoRollView (model::Project& project, juce::Uuid trackId, juce::Uuid clipId, model::TempoMap& tempoMap,
                              AudioEngine& engine)
    : project_ (project), trackId_ (trackId), clipId_ (clipId), tempoMap_ (tempoMap), engine_ (engine)
{
    clipRefs_.push_back ({ trackId, clipId, juce::Colours::transparentBlack, true });
    initCommon();
}

PianoRollView::PianoRollView (model::Project& project, const std::vector<PianoRollClipRef>& clips,
                              model::TempoMap& tempoMap, AudioEngine& engine)
    : project_ (project), tempoMap_ (tempoMap), engine_ (engine)
{
    clipRefs_ = clips;

    bool seenActive = false;
    for (auto& ref : clipRefs_)
    {
        if (ref.active && ! seenActive)
            seenActive = true;
        else
            ref.active = false;
    }
    if (! seenActive && ! clipRefs_.empty())
        clipRefs_.front().active = true;

    for (const auto& ref : clipRefs_)
    {
        if (ref.active)
        {
            trackId_ = ref.trackId;
            clipId_ = ref.clipId;
        }
    }

    Logger::info ("PianoRollView: multi-clip mode with " + juce::String ((int) clipRefs_.size()) + " clips");
    initCommon();
}

void PianoRollView::initCommon()
{
    clock_ = [] { return juce::Time::getMillisecondCounterHiRes(); };

    refreshClipPointer();

    juce::Component::SafePointer<PianoRollView> safeThis (this);
    // The 30 Hz duties (playhead, clip lookup, preview ends, live-record follow) are those of
    // a view on screen: a hidden view ends its preview notes and stops its clock.
    visibilityGate_.setCallbacks ([this]
                                  {
                                      project_.addChangeListener (this);
                                      startTimerHz (30);
                                      placePlayhead();
                                  },
                                  [this]
                                  {
                                      project_.removeChangeListener (this);
                                      stopAllNotePreviews();
                                      stopTimer();
                                  },
                                  [safeThis]
                                  {
                                      if (safeThis == nullptr)
                                          return;
                                      safeThis->refreshClipPointer();
                                      safeThis->layoutPianoRollScrollbars();
                                      safeThis->repaint();
                                  });

    setupToolbarButtons();
    setWantsKeyboardFocus (true);
    // Every pixel is painted (the background, the grid's own base), so the window behind the
    // view is left out of its repaints: each playhead step and note edit paints the view alone.
    setOpaque (true);

    for (auto* bar : { &horizontalScrollBar_, &verticalScrollBar_ })
    {
        addAndMakeVisible (*bar);
        bar->setAutoHide (false);
        bar->addListener (this);
    }

    layoutPianoRollScrollbars();
}

PianoRollView::~PianoRollView()
{
    stopTimer();
    horizontalScrollBar_.removeListener (this);
    verticalScrollBar_.removeListener (this);
    voicingCombo_.removeMouseListener (&voicingComboGate_);
    visibilityGate_.forceHidden();
    hideVelocityNumericInput();
    refreshClipPointer();
    stopAllNotePreviews();

    if (midiInputListener_ != nullptr)
    {
        engine_.getMidiDeviceManager().removeListener (midiInputListener_.get());
        midiInputListener_.reset();
    }

    masterReference.clear();
}

//==============================================================================
void PianoRollView::refreshClipPointer() const
{
    track_ = project_.getTrack (trackId_);
    clip_ = track_ != nullptr ? track_->getClip (clipId_) : nullptr;
}

model::Clip* PianoRollView::getActiveClip() const
{
    refreshClipPointer();
    return clip_;
}

model::MidiClipData* PianoRollView::getActiveMidiData() const
{
    refreshClipPointer();
    return clip_ != nullptr ? clip_->getMidiData() : nullptr;
}

void PianoRollView::setClock (std::function<double()> clockMs)
{
    if (clockMs)
        clock_ = std::move (clockMs);
}

double PianoRollView::nowMs() const
{
    return clock_ ? clock_() : juce::Time::getMillisecondCounterHiRes();
}

void PianoRollView::setViewport (double pixelsPerBeat, double scrollBeats, int rowHeight, int scrollRow)
{
    initialAutoZoomPending_ = false;
    pixelsPerBeat_ = juce::jlimit (20.0, 400.0, pixelsPerBeat);
    scrollBeats_ = juce::jmax (0.0, scrollBeats);
    rowHeight_ = juce::jlimit (6, 40, rowHeight);
    scrollRow_ = juce::jmax (0, scrollRow);
    velocityStalksDirty_ = true;
    setZoomSliderSilently (pixelsPerBeat_);
    layoutPianoRollScrollbars();
    placePlayhead();
    repaint();
}

//==============================================================================
void PianoRollView::commitEdit (const model::MidiClipData& before)
{
    refreshClipPointer();
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;

    if (data != nullptr && actionExecutor_ != nullptr && ! (*data == before))
        (void) actionExecutor_->perform (
            std::make_unique<model::EditMidiNotesAction> (project_, clip_->getId(), before, *data));
}

void PianoRollView::commitEditAndRefresh (const model::MidiClipData& before)
{
    commitEdit (before);
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::commitGesture()
{
    refreshClipPointer();
    auto* data = clip_ != nullptr && clip_->isMidi() ? clip_->getMidiData() : nullptr;

    if (data != nullptr && actionExecutor_ != nullptr && gestureSnapshot_.has_value() && ! (*data == *gestureSnapshot_))
        (void) actionExecutor_->perform (
            std::make_unique<model::EditMidiNotesAction> (project_, clip_->getId(), *gestureSnapshot_, *data));

    gestureSnapshot_.reset();

    if (gestureChangedNotes_ && onNotesChanged)
        onNotesChanged();
    gestureChangedNotes_ = false;
}

void PianoRollView::afterNotesRemovedOrAdded()
{
    if (foldMode_)
        rebuildFoldMap();
    velocityStalksDirty_ = true;
}

std::vector<int> PianoRollView::validSelection() const
{
    std::vector<int> result;
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return result;

    for (auto i : selectedNotes_)
        if (i >= 0 && i < (int) data->notes.size())
            result.push_back (i);
    return result;
}

//==============================================================================
void PianoRollView::setPatternLength (double beats)
{
    refreshClipPointer();
    if (clip_ == nullptr)
        return;

    auto range = clip_->getRange();
    const auto s = range.startBeat;
    if (s < 0.0 || s > 999.0)
        return;

    const auto e = s + juce::jlimit (1.0, 999.0, beats);
    if (e <= s || e > 999.0)
        return;

    range.endBeat = e;
    clip_->setRange (range);

    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::commitPatternLengthChange (double originalEndBeat)
{
    // The drag wrote the range directly for live feedback; put the original back and
    // let one undoable action make the change, so that playback hears it.
    refreshClipPointer();
    if (clip_ == nullptr)
        return;

    auto range = clip_->getRange();
    const auto newEnd = range.endBeat;
    if (std::abs (newEnd - originalEndBeat) < 1.0e-9)
        return;

    range.endBeat = originalEndBeat;
    clip_->setRange (range);

    auto action = std::make_unique<model::ResizeClipAction> (project_, clip_->getId(), range.startBeat,
                                                             originalEndBeat - range.startBeat, range.startBeat,
                                                             newEnd - range.startBeat);
    if (actionExecutor_ != nullptr)
    {
        (void) actionExecutor_->perform (std::move (action));
    }
    else
    {
        range.endBeat = newEnd;
        clip_->setRange (range);
    }
}

//==============================================================================
void PianoRollView::visibilityChanged()
{
    visibilityGate_.update (isShowing());
}

void PianoRollView::parentHierarchyChanged()
{
    visibilityGate_.update (isShowing());
}

void PianoRollView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &project_)
        return;

    refreshClipPointer();
    afterNotesRemovedOrAdded();
    layoutPianoRollScrollbars();
    repaint();
}

void PianoRollView::timerCallback()
{
    refreshClipPointer();
    checkPreviewNoteTimeouts();
    checkLiveRecordTransportState();

    auto* transport = engine_.getTransportController();
    if (transport == nullptr || clip_ == nullptr)
        return;

    const auto p = transport->getPositionBeats();
    const auto range = clip_->getRange();
    const auto r = p - range.startBeat;

    if (transport->isPlaying() && followPlayhead_)
    {
        auto w = (double) (getWidth() - keyboardWidth);
        if (w < 1.0)
            w = 1.0;
        const auto span = w / pixelsPerBeat_;

        if (r < scrollBeats_ || r > scrollBeats_ + span)
        {
            scrollBeats_ = juce::jmax (0.0, r - span * 0.25);
            velocityStalksDirty_ = true;
            layoutPianoRollScrollbars();
            repaint();
            playheadX_ = beatsToScreenX (r);
            return;
        }
    }

    placePlayhead();
}

void PianoRollView::placePlayhead()
{
    auto* transport = engine_.getTransportController();
    if (transport == nullptr || clip_ == nullptr)
        return;

    const auto p = transport->getPositionBeats();
    const auto range = clip_->getRange();
    movePlayheadTo (p >= range.startBeat && p <= range.endBeat ? beatsToScreenX (p - range.startBeat) : -1);
}

void PianoRollView::movePlayheadTo (int x)
{
    if (x == playheadX_)
        return;

    if (playheadX_ >= 0)
        repaint (playheadX_ - 6, 0, 14, getHeight());
    playheadX_ = x;
    if (x >= 0)
        repaint (x - 6, 0, 14, getHeight());
}
} // namespace kavrodaw::ui
