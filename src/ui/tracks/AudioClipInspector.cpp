#include "ui/tracks/AudioClipInspector.h"

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/ClipActions.h"
#include "model/Track.h"

#include <cmath>

namespace kavrodaw::ui
{
AudioClipInspector::AudioClipInspector (model::Project& p, AudioEngine& e, AudioFileManager& files)
    : project (p), engine (e), fileManager (files)
{
    setWantsKeyboardFocus (true);

    closeButton.accentColour = juce::Colour (0xffff5555);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose(); // may delete this inspector: nothing after it
    };
    fullscreenButton.onClick = [this]
    {
        if (onToggleFullscreen)
            onToggleFullscreen();
    };
    menuButton.onClick = [this] { showClipContextMenu(); };
    zoomInButton.onClick = [this]
    {
        pixelsPerSecond *= 1.5;
        columnsDirty = imageDirty = true;
        scrollBar.setCurrentRangeStart (scrollOffsetSec, juce::sendNotificationAsync);
        resized();
        repaint();
    };
    zoomOutButton.onClick = [this]
    {
        pixelsPerSecond = juce::jmax (2.0, pixelsPerSecond / 1.5);
        columnsDirty = imageDirty = true;
        resized();
        repaint();
    };

    const auto setUp = [] (InspectorSlider& s, juce::uint32 colour, double min, double max, double step, const char* suffix)
    {
        s.accentColour = juce::Colour (colour);
        s.setRange (min, max, step);
        s.suffix = suffix;
    };
    setUp (gainSlider, 0xff9966ff, -24.0, 12.0, 0.1, " dB");
    setUp (transposeSlider, 0xff66aaff, -12.0, 12.0, 1.0, " st");
    setUp (fadeInSlider, 0xff44ddaa, 0.0, 8.0, 0.01, " b");
    setUp (fadeOutSlider, 0xff44ddaa, 0.0, 8.0, 0.01, " b");

    gainSlider.onValueChange = [this]
    { sliderChanged (gainSlider, [] (model::AudioClipData& d, double v) { d.gainDb = (float) v; }); };
    transposeSlider.onValueChange = [this]
    { sliderChanged (transposeSlider, [] (model::AudioClipData& d, double v) { d.transposeSemitones = (int) v; }); };
    fadeInSlider.onValueChange = [this]
    {
        sliderChanged (fadeInSlider, [] (model::AudioClipData& d, double v)
                       {
                           d.fadeInLength = v;
                           if (v > 0.0 && d.fadeInType == model::ClipFadeType::none)
                               d.fadeInType = model::ClipFadeType::linear;
                       });
    };
    fadeOutSlider.onValueChange = [this]
    {
        sliderChanged (fadeOutSlider, [] (model::AudioClipData& d, double v)
                       {
                           d.fadeOutLength = v;
                           if (v > 0.0 && d.fadeOutType == model::ClipFadeType::none)
                               d.fadeOutType = model::ClipFadeType::linear;
                       });
    };
    for (auto* s : { &gainSlider, &transposeSlider, &fadeInSlider, &fadeOutSlider })
    {
        s->onDragStart = [this] { sliderDragStarted(); };
        s->onDragEnd = [this] { sliderDragEnded(); };
    }

    reverseButton.accentColour = juce::Colour (0xffff8844);
    reverseButton.onClick = [this] { applyEdit ([] (model::AudioClipData& d) { d.reversed = ! d.reversed; }); };
    beatMatchButton.accentColour = juce::Colour (0xff44ffaa);
    beatMatchButton.onClick = [this] { beatMatch(); };
    beatSyncButton.accentColour = juce::Colour (0xff9966ff);
    beatSyncButton.onClick = [this]
    {
        applyEdit ([] (model::AudioClipData& d) { d.beatDetectionDisabled = ! d.beatDetectionDisabled; });
        refreshControlsFromClip();
    };

    preservePitchToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffaabbcc));
    preservePitchToggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff66eebb));
    preservePitchToggle.onClick = [this]
    {
        const auto state = preservePitchToggle.getToggleState();
        applyEdit ([state] (model::AudioClipData& d) { d.preservePitch = state; });
    };

    bpmEditor.setFont (juce::Font ("Space Grotesk", 13.0f, juce::Font::plain));
    bpmEditor.setJustification (juce::Justification::centredLeft);
    bpmEditor.setInputRestrictions (6, "0123456789.");
    // The inspector's fields are drawn in its own palette in every theme.
    bpmEditor.setTextToShowWhenEmpty ("BPM", juce::Colour (0xff555566));
    bpmEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1e1e28));
    bpmEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff333344));
    bpmEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff66eebb));
    bpmEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xff66eebb));
    bpmEditor.onReturnKey = [this] { commitBpmEdit(); };
    bpmEditor.onFocusLost = [this] { commitBpmEdit(); };

    fileNameLabel.setFont (juce::Font ("Space Grotesk", 13.0f, juce::Font::bold));
    fileNameLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.92f));
    fileNameLabel.setJustificationType (juce::Justification::centredLeft);

    scrollBar.addListener (this);
    sidebarContent.onPaint = [this] (juce::Graphics& g) { paintSidebar (g); };
    sidebarViewport.setViewedComponent (&sidebarContent, false);
    sidebarViewport.setScrollBarsShown (true, false);
    sidebarViewport.setScrollBarThickness (6);

    for (auto* c : std::initializer_list<juce::Component*> { &closeButton, &fullscreenButton, &menuButton, &zoomInButton,
                                                             &zoomOutButton, &fileNameLabel, &scrollBar, &sidebarViewport })
        addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*> { &gainSlider, &transposeSlider, &fadeInSlider, &fadeOutSlider,
                                                             &reverseButton, &beatMatchButton, &beatSyncButton,
                                                             &preservePitchToggle, &bpmEditor })
        sidebarContent.addAndMakeVisible (c);

    project.addChangeListener (this);
    playheadClock.update();
}

AudioClipInspector::~AudioClipInspector()
{
    scrollBar.removeListener (this);
    project.removeChangeListener (this);
    bpmEditor.onFocusLost = nullptr;
    bpmEditor.onReturnKey = nullptr;
}

//==============================================================================
model::Clip* AudioClipInspector::resolveClip() const
{
    if (clipId.isNull())
        return nullptr;
    auto* track = project.getTrack (trackId);
    auto* clip = track != nullptr ? track->getClip (clipId) : nullptr;
    return clip != nullptr && clip->isAudio() && clip->getAudioData() != nullptr ? clip : nullptr;
}

void AudioClipInspector::computeSourceSpan (const model::Clip& clip)
{
    const auto* audio = clip.getAudioData();
    const auto& range = clip.getRange();
    const auto seconds = project.getTempoMap().beatsToSeconds (range.endBeat - range.startBeat);
    if (audio == nullptr)
    {
        viewStartSec = 0.0;
        viewEndSec = seconds;
        return;
    }
    viewStartSec = audio->sourceOffset;
    viewEndSec = audio->sourceOffset + seconds * audio->getSourceSecondsPerSecond();
}

void AudioClipInspector::setClip (juce::Uuid newTrackId, juce::Uuid newClipId)
{
    trackId = newTrackId;
    clipId = newClipId;

    auto* clip = resolveClip();
    if (clip == nullptr)
    {
        repaint();
        return;
    }

    const auto& audio = *clip->getAudioData();
    if (audio.sourceFilePath.isNotEmpty() && ! fileManager.isLoaded (audio.sourceFilePath))
        (void) fileManager.loadFile (juce::File (audio.sourceFilePath)); // a missing file still binds

    computeSourceSpan (*clip);
    scrollOffsetSec = viewStartSec;
    const auto span = viewEndSec - viewStartSec;
    if (span > 0.0)
        pixelsPerSecond = (canvasArea.getWidth() > 0 ? canvasArea.getWidth() : 800) / span;

    cachedSourcePath = audio.sourceFilePath;
    rebuildTransients();
    columnsDirty = imageDirty = true;
    refreshControlsFromClip();
    fileNameLabel.setText (juce::File (audio.sourceFilePath).getFileNameWithoutExtension(), juce::dontSendNotification);
    resized();
    repaint();
}

void AudioClipInspector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (clipId.isNull())
        return;
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;

    computeSourceSpan (*clip);
    refreshControlsFromClip();
    const auto path = clip->getAudioData()->sourceFilePath;
    if (path != cachedSourcePath)
    {
        cachedSourcePath = path;
        rebuildTransients();
    }
    columnsDirty = imageDirty = true;
    repaint();
}

void AudioClipInspector::refreshControlsFromClip()
{
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;
    const auto& d = *clip->getAudioData();

    gainSlider.setValue (d.gainDb, false);
    transposeSlider.setValue (d.transposeSemitones, false);
    fadeInSlider.setValue (d.fadeInLength, false);
    fadeOutSlider.setValue (d.fadeOutLength, false);
    reverseButton.isActive = d.reversed;
    beatSyncButton.isActive = ! d.beatDetectionDisabled;
    beatMatchButton.isEnabled = d.detectedBpm > 0.0f && ! d.beatDetectionDisabled;
    preservePitchToggle.setToggleState (d.preservePitch, juce::dontSendNotification);
    if (! bpmEditor.hasKeyboardFocus (true))
        bpmEditor.setText (d.detectedBpm > 0.0f ? juce::String (d.detectedBpm, 1) : juce::String(), false);
    for (auto* b : { &reverseButton, &beatMatchButton, &beatSyncButton })
        b->repaint();
}

void AudioClipInspector::applyEdit (std::function<void (model::AudioClipData&)> edit)
{
    jassert (edit != nullptr);
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;

    const auto before = clip->toValueTree().createCopy();
    auto working = model::Clip::fromValueTree (before);
    edit (working.getOrCreateAudioData());
    commitClipEdit (before, working.toValueTree().createCopy());

    if (auto* after = resolveClip())
        computeSourceSpan (*after);
    columnsDirty = imageDirty = true;
    repaint();
}

void AudioClipInspector::commitClipEdit (const juce::ValueTree& before, const juce::ValueTree& after)
{
    if (actionExecutor != nullptr)
    {
        (void) actionExecutor->perform (std::make_unique<model::EditClipAction> (project, clipId, before, after));
    }
    else
    {
        if (auto* clip = resolveClip())
            *clip = model::Clip::fromValueTree (after);
        project.markDirty();
        project.sendChangeMessage();
    }
    if (onClipEdited)
        onClipEdited();
}

//==============================================================================
void AudioClipInspector::sliderDragStarted()
{
    if (auto* clip = resolveClip())
    {
        sliderDragBefore = clip->toValueTree().createCopy();
        sliderDragActive = true;
    }
}

void AudioClipInspector::sliderDragEnded()
{
    if (! sliderDragActive)
        return;
    sliderDragActive = false;
    const auto before = sliderDragBefore;
    sliderDragBefore = {};
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;
    const auto after = clip->toValueTree().createCopy();
    if (after.isEquivalentTo (before))
        return;

    // The drag wrote the clip live; put the press state back so the one recorded step
    // holds the whole drag (and, without an executor, the commit writes it again).
    *clip = model::Clip::fromValueTree (before);
    commitClipEdit (before, after);
    if (auto* edited = resolveClip())
        computeSourceSpan (*edited);
    columnsDirty = imageDirty = true;
    repaint();
}

void AudioClipInspector::sliderChanged (InspectorSlider& slider, std::function<void (model::AudioClipData&, double)> write)
{
    const auto value = slider.getValue();
    if (sliderDragActive && slider.isDragging)
    {
        // Live feedback during the drag: the step is recorded at the release.
        if (auto* clip = resolveClip())
        {
            write (*clip->getAudioData(), value);
            columnsDirty = imageDirty = true;
            repaint();
        }
        return;
    }
    applyEdit ([write, value] (model::AudioClipData& d) { write (d, value); });
}

//==============================================================================
void AudioClipInspector::sizeClipToFile (model::Clip& working, const model::AudioClipData& data, double fileBpm) const
{
    const auto* info = fileManager.getFileInfo (data.sourceFilePath);
    if (info == nullptr || info->durationSeconds <= 0.0)
        return;
    // Only the part of the file after the source offset plays: the clip never runs past the file end.
    const auto playable = info->durationSeconds - juce::jlimit (0.0, info->durationSeconds, data.sourceOffset);
    if (playable <= 0.0)
        return;
    auto range = working.getRange();
    range.endBeat = range.startBeat + playable * fileBpm / 60.0;
    range.startSample = range.endSample = 0;
    working.setRange (range);
}

void AudioClipInspector::beatMatch()
{
    auto* clip = resolveClip();
    if (clip == nullptr || clip->getAudioData()->detectedBpm <= 0.0f)
        return;
    const auto tempo = project.getTempoMap().getTempoAtBeat (clip->getRange().startBeat);
    if (tempo <= 0.0)
        return;

    const auto before = clip->toValueTree().createCopy();
    auto working = model::Clip::fromValueTree (before);
    auto& d = working.getOrCreateAudioData();
    d.timeStretchRatio = tempo / d.detectedBpm;
    d.beatMatchApplied = true;
    sizeClipToFile (working, d, d.detectedBpm);
    commitClipEdit (before, working.toValueTree().createCopy());

    if (auto* after = resolveClip())
        computeSourceSpan (*after);
    columnsDirty = imageDirty = true;
    repaint();
}

void AudioClipInspector::commitBpmEdit()
{
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;

    const auto text = bpmEditor.getText().trim();
    const auto value = text.containsOnly ("0123456789.") && text.isNotEmpty() ? text.getDoubleValue() : 0.0;
    if (value < 20.0 || value > 999.0)
    {
        refreshControlsFromClip();
        if (bpmEditor.getText() != text)
            return;
        // The editor has the focus and kept the refused text: show the stored tempo again.
        const auto stored = clip->getAudioData()->detectedBpm;
        bpmEditor.setText (stored > 0.0f ? juce::String (stored, 1) : juce::String(), false);
        return;
    }
    const auto& audio = *clip->getAudioData();
    if (std::abs (value - audio.detectedBpm) < 0.01)
        return;

    const auto tempo = project.getTempoMap().getTempoAtBeat (clip->getRange().startBeat);
    if (audio.beatMatchApplied && tempo > 0.0)
    {
        const auto before = clip->toValueTree().createCopy();
        auto working = model::Clip::fromValueTree (before);
        auto& d = working.getOrCreateAudioData();
        d.detectedBpm = (float) value;
        d.timeStretchRatio = tempo / value;
        sizeClipToFile (working, d, value);
        commitClipEdit (before, working.toValueTree().createCopy());
        if (auto* after = resolveClip())
            computeSourceSpan (*after);
        columnsDirty = imageDirty = true;
        repaint();
        return;
    }
    applyEdit ([value] (model::AudioClipData& d) { d.detectedBpm = (float) value; });
}

void AudioClipInspector::fitWaveformToView()
{
    const auto span = viewEndSec - viewStartSec;
    if (span > 0.0)
        pixelsPerSecond = (canvasArea.getWidth() > 0 ? canvasArea.getWidth() : 800) / span;
    scrollOffsetSec = viewStartSec;
}

//==============================================================================
double AudioClipInspector::xToSec (float x) const noexcept { return x / pixelsPerSecond + scrollOffsetSec; }

float AudioClipInspector::secToX (double t) const noexcept { return (float) ((t - scrollOffsetSec) * pixelsPerSecond); }

double AudioClipInspector::visibleDurationSec() const noexcept
{
    return (canvasArea.getWidth() > 0 ? canvasArea.getWidth() : 1) / pixelsPerSecond;
}

double AudioClipInspector::maxScrollOffsetSec() const noexcept
{
    return juce::jmax (viewStartSec, viewEndSec - visibleDurationSec());
}

//==============================================================================
void AudioClipInspector::resized()
{
    auto bounds = getLocalBounds();
    toolbarArea = bounds.removeFromTop (juce::jmin (44, bounds.getHeight()));
    sidebarArea = bounds.removeFromLeft (juce::jmin (210, bounds.getWidth()));
    scrollBarArea = bounds.removeFromBottom (juce::jmin (10, bounds.getHeight()));
    waveArea = bounds;
    rulerArea = waveArea.removeFromTop (juce::jmin (26, waveArea.getHeight()));
    canvasArea = waveArea;

    auto bar = toolbarArea.reduced (6);
    closeButton.setBounds (bar.removeFromLeft (juce::jmin (30, bar.getWidth())));
    bar.removeFromLeft (juce::jmin (3, bar.getWidth()));
    fullscreenButton.setBounds (bar.removeFromLeft (juce::jmin (30, bar.getWidth())));
    bar.removeFromLeft (juce::jmin (3, bar.getWidth()));
    menuButton.setBounds (bar.removeFromLeft (juce::jmin (30, bar.getWidth())));
    bar.removeFromLeft (juce::jmin (10, bar.getWidth()));
    zoomOutButton.setBounds (bar.removeFromRight (juce::jmin (28, bar.getWidth())));
    bar.removeFromRight (juce::jmin (2, bar.getWidth()));
    zoomInButton.setBounds (bar.removeFromRight (juce::jmin (28, bar.getWidth())));
    bar.removeFromRight (juce::jmin (10, bar.getWidth()));
    fileNameLabel.setBounds (bar);

    scrollBar.setBounds (scrollBarArea);
    {
        const juce::ScopedValueSetter<bool> guard (updatingScrollBar, true);
        scrollBar.setRangeLimits (viewStartSec, viewEndSec, juce::sendNotificationAsync);
        const auto span = viewEndSec - viewStartSec > 0.0 ? viewEndSec - viewStartSec : 1.0;
        scrollBar.setCurrentRange (scrollOffsetSec, juce::jmin (span, visibleDurationSec()), juce::dontSendNotification);
    }

    sidebarViewport.setBounds (sidebarArea);
    const auto w = sidebarArea.getWidth() - 24;
    gainSlider.setBounds (12, 118, w, 22);
    transposeSlider.setBounds (12, gainSlider.getBottom() + 28, w, 22);
    reverseButton.setBounds (12, transposeSlider.getBottom() + 14, w, 28);
    fadeInSlider.setBounds (12, reverseButton.getBottom() + 54, w, 22);
    fadeOutSlider.setBounds (12, fadeInSlider.getBottom() + 28, w, 22);
    beatSyncButton.setBounds (12, fadeOutSlider.getBottom() + 40, w, 28);
    beatMatchButton.setBounds (12, beatSyncButton.getBottom() + 5, w, 28);
    preservePitchToggle.setBounds (12, beatMatchButton.getBottom() + 5, w, 22);
    bpmEditor.setBounds (12, preservePitchToggle.getBottom() + 22, w, 22);
    sidebarContent.setSize (sidebarArea.getWidth(), juce::jmax (sidebarArea.getHeight(), bpmEditor.getBottom() + 12));

    columnsDirty = imageDirty = true;
}

void AudioClipInspector::scrollBarMoved (juce::ScrollBar* bar, double newStart)
{
    if (bar != &scrollBar || updatingScrollBar)
        return;
    scrollOffsetSec = juce::jlimit (viewStartSec, maxScrollOffsetSec(), newStart);
    columnsDirty = imageDirty = true;
    repaint();
}

double AudioClipInspector::playheadSourceTime (const model::Clip& clip) const
{
    const auto* transport = engine.getTransportController();
    const auto& audio = *clip.getAudioData();
    const auto beats = juce::jmax (0.0, (transport != nullptr ? transport->getPositionBeats() : 0.0) - clip.getRange().startBeat);
    return project.getTempoMap().beatsToSeconds (beats) * audio.getSourceSecondsPerSecond() + audio.sourceOffset;
}

void AudioClipInspector::timerCallback()
{
    auto* clip = resolveClip();
    if (clip == nullptr || canvasArea.isEmpty())
        return;

    auto x = -1.0f;
    if (engine.getTransportController() != nullptr)
    {
        x = (float) (canvasArea.getX() + (playheadSourceTime (*clip) - scrollOffsetSec) * pixelsPerSecond);
        if (x < (float) canvasArea.getX() || x > (float) canvasArea.getRight())
            x = -1.0f;
    }
    if (std::abs (x - lastPlayheadX) < 0.5f)
        return;

    juce::Rectangle<int> strip;
    if (x >= 0.0f && lastPlayheadX >= 0.0f)
    {
        const auto left = (int) std::floor (juce::jmin (x, lastPlayheadX)) - 8;
        const auto right = (int) std::ceil (juce::jmax (x, lastPlayheadX)) + 10;
        strip = { left, canvasArea.getY(), right - left, canvasArea.getHeight() };
    }
    else if (x >= 0.0f || lastPlayheadX >= 0.0f)
    {
        strip = { (int) std::floor (x >= 0.0f ? x : lastPlayheadX) - 8, canvasArea.getY(), 18, canvasArea.getHeight() };
    }
    lastPlayheadX = x;
    if (! strip.isEmpty())
        repaint (strip.getIntersection (canvasArea));
}
} // namespace kavrodaw::ui
