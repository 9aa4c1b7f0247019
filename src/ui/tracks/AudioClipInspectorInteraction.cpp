#include "ui/tracks/AudioClipInspector.h"

#include "ui/TempoText.h"

#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/Clip.h"
#include "model/Track.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    constexpr double minZoom = 2.0, maxZoom = 50000.0;
} // namespace

bool AudioClipInspector::hasSelection() const noexcept
{
    return selectionStartSec >= 0.0 && selectionEndSec > selectionStartSec + 0.001;
}

void AudioClipInspector::clearSelection()
{
    selectionStartSec = selectionEndSec = -1.0;
    imageDirty = true;
    repaint();
}

void AudioClipInspector::clampScroll()
{
    scrollOffsetSec = juce::jlimit (viewStartSec, maxScrollOffsetSec(), scrollOffsetSec);
}

void AudioClipInspector::refreshAfterZoomOrScroll()
{
    columnsDirty = imageDirty = true;
    resized();
    repaint();
}

void AudioClipInspector::zoomToSelection()
{
    if (! hasSelection())
        return;
    pixelsPerSecond = (canvasArea.getWidth() > 0 ? canvasArea.getWidth() : 800) / (selectionEndSec - selectionStartSec);
    scrollOffsetSec = selectionStartSec;
    refreshAfterZoomOrScroll();
}

//==============================================================================
void AudioClipInspector::mouseDown (const juce::MouseEvent& e)
{
    pressInCanvas = canvasArea.contains (e.getPosition());
    if (! pressInCanvas)
        return;

    if (e.mods.isPopupMenu())
    {
        pressInCanvas = false;
        showCanvasContextMenu (e.getPosition());
        return;
    }

    dragStartPos = e.getPosition();
    dragStartPixelsPerSecond = pixelsPerSecond;
    dragStartScrollSec = scrollOffsetSec;
    dragMode = 0;
    if (e.mods.isAltDown())
        return;

    clearSelection();
    const auto t = xToSec ((float) (e.x - canvasArea.getX()));
    selectionStartSec = selectionEndSec = t;

    if (auto* transport = engine.getTransportController())
    {
        double start = 0.0, offset = 0.0, speed = 1.0;
        if (auto* clip = resolveClip())
        {
            start = clip->getRange().startBeat;
            offset = clip->getAudioData()->sourceOffset;
            speed = clip->getAudioData()->getSourceSecondsPerSecond();
        }
        transport->setPosition (start + project.getTempoMap().secondsToBeats ((t - offset) / speed));
    }
}

void AudioClipInspector::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressInCanvas && dragMode == 0)
        return;

    const auto dx = e.x - dragStartPos.x, dy = e.y - dragStartPos.y;
    if (dragMode == 0)
    {
        if (std::abs (dx) < 3 && std::abs (dy) < 3)
            return;
        if (! e.mods.isAltDown())
        {
            dragMode = 1;
            isSelecting = true;
        }
        else
        {
            dragMode = std::abs (dy) < std::abs (dx) ? 3 : 2;
        }
    }

    if (dragMode == 1)
    {
        const auto a = xToSec ((float) (dragStartPos.x - canvasArea.getX()));
        const auto b = xToSec ((float) (e.x - canvasArea.getX()));
        selectionStartSec = juce::jmin (a, b);
        selectionEndSec = juce::jmax (a, b);
        imageDirty = true;
        repaint();
        return;
    }

    if (dragMode == 2)
    {
        pixelsPerSecond = juce::jlimit (minZoom, maxZoom, dragStartPixelsPerSecond * std::exp (-0.009 * dy));
        const auto d = (double) (dragStartPos.x - canvasArea.getX());
        scrollOffsetSec = dragStartScrollSec + d / dragStartPixelsPerSecond - d / pixelsPerSecond;
    }
    else
    {
        scrollOffsetSec = dragStartScrollSec - dx / dragStartPixelsPerSecond;
    }
    clampScroll();
    refreshAfterZoomOrScroll();
}

void AudioClipInspector::mouseUp (const juce::MouseEvent&)
{
    const auto wasGesture = pressInCanvas || dragMode != 0;
    pressInCanvas = false;
    isSelecting = false;
    dragMode = 0;
    if (! wasGesture)
        return;
    if (selectionStartSec > selectionEndSec)
        std::swap (selectionStartSec, selectionEndSec);
    if (selectionEndSec - selectionStartSec < 0.001)
        selectionStartSec = selectionEndSec = -1.0;
    imageDirty = true;
    repaint();
}

void AudioClipInspector::mouseMove (const juce::MouseEvent& e)
{
    if (canvasArea.contains (e.getPosition()))
    {
        hoverX = (float) (e.x - canvasArea.getX());
        repaint (canvasArea);
    }
    else if (hoverX >= 0.0f)
    {
        hoverX = -1.0f;
        repaint (canvasArea);
    }
}

void AudioClipInspector::mouseExit (const juce::MouseEvent&)
{
    if (hoverX >= 0.0f)
    {
        hoverX = -1.0f;
        repaint (canvasArea);
    }
}

void AudioClipInspector::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        const auto px = (double) (e.x - canvasArea.getX());
        const auto t = xToSec ((float) px);
        pixelsPerSecond = juce::jlimit (minZoom, maxZoom, pixelsPerSecond * (1.0 + 0.3 * wheel.deltaY));
        scrollOffsetSec = t - px / pixelsPerSecond;
    }
    else
    {
        scrollOffsetSec += visibleDurationSec() * (wheel.deltaX + wheel.deltaY) * -0.25;
    }
    clampScroll();
    refreshAfterZoomOrScroll();
}

bool AudioClipInspector::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (hasSelection())
            clearSelection();
        else if (onClose)
            onClose(); // may delete this inspector
        return true;
    }
    if ((key.getKeyCode() == 'F' || key.getKeyCode() == 'f') && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        if (hasSelection())
            zoomToSelection();
        else
        {
            fitWaveformToView();
            refreshAfterZoomOrScroll();
        }
        return true;
    }
    return false;
}

//==============================================================================
void AudioClipInspector::paintSelection (juce::Graphics& g)
{
    if (! hasSelection() || canvasArea.isEmpty())
        return;
    const auto cx = (float) canvasArea.getX();
    const auto x1 = cx + secToX (selectionStartSec), x2 = cx + secToX (selectionEndSec);
    const auto left = juce::jmax (x1, cx), right = juce::jmin (x2, (float) canvasArea.getRight());
    if (right <= left)
        return;

    const auto top = (float) canvasArea.getY(), h = (float) canvasArea.getHeight();
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (left, top, right - left, h);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    if (x1 >= cx && x1 <= (float) canvasArea.getRight())
        g.fillRect (x1, top, 1.0f, h);
    if (x2 >= cx && x2 <= (float) canvasArea.getRight())
        g.fillRect (x2, top, 1.0f, h);

    const auto text = selectionLabel (selectionEndSec - selectionStartSec);
    const juce::Font font ("Space Grotesk", 9.0f, juce::Font::bold);
    const auto w = (int) font.getStringWidthFloat (text) + 10;
    const auto pillLeft = (int) ((left + right) * 0.5f) - w / 2;
    g.setColour (juce::Colour (0xee1a1a2a));
    g.fillRoundedRectangle ((float) pillLeft, top + 4.0f, (float) w, 15.0f, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (font);
    g.drawText (text, pillLeft, (int) top + 4, w, 15, juce::Justification::centred, true);
}

juce::String AudioClipInspector::selectionLabel (double lengthSec)
{
    if (lengthSec < 1.0)
        return juce::String (lengthSec * 1000.0, 1) + " ms";
    return juce::String (lengthSec, 3) + " s";
}

//==============================================================================
juce::PopupMenu AudioClipInspector::buildClipMenu()
{
    juce::PopupMenu menu;
    auto* clip = resolveClip();
    const model::AudioClipData none;
    const auto& d = clip != nullptr ? *clip->getAudioData() : none;

    menu.addItem (1, d.reversed ? "Un-Reverse" : "Reverse");
    menu.addSeparator();
    if (clip != nullptr && d.detectedBpm > 0.0f && ! d.beatDetectionDisabled)
    {
        const auto tempo = project.getTempoMap().getTempoAtBeat (clip->getRange().startBeat);
        menu.addItem (2, "Apply Beat Match (" + tempoText (d.detectedBpm) + " -> " + tempoText (tempo) + ")");
    }
    if (d.beatMatchApplied)
        menu.addItem (3, "Reset Beat Match");
    menu.addItem (4, d.beatDetectionDisabled ? "Enable Beat Detection" : "Disable Beat Detection");
    menu.addItem (9, "Preserve Pitch", true, d.preservePitch);
    menu.addSeparator();
    menu.addItem (5, "Reset Gain to 0 dB");
    menu.addItem (6, "Reset Fades");
    menu.addItem (7, "Reset Transpose");
    menu.addSeparator();
    menu.addItem (8, "Fit Waveform to View  (F)");
    return menu;
}

void AudioClipInspector::handleClipMenuResult (int id)
{
    if (id == 0)
        return;
    if (id == 8)
    {
        fitWaveformToView();
        refreshAfterZoomOrScroll();
        return;
    }
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;

    switch (id)
    {
        case 1: applyEdit ([] (model::AudioClipData& d) { d.reversed = ! d.reversed; }); break;
        case 2:
        {
            const auto tempo = project.getTempoMap().getTempoAtBeat (clip->getRange().startBeat);
            if (clip->getAudioData()->detectedBpm > 0.0f && tempo > 0.0)
                applyEdit ([tempo] (model::AudioClipData& d)
                           {
                               d.timeStretchRatio = tempo / d.detectedBpm;
                               d.beatMatchApplied = true;
                           });
            break;
        }
        case 3:
            applyEdit ([] (model::AudioClipData& d)
                       {
                           d.timeStretchRatio = 1.0;
                           d.beatMatchApplied = false;
                       });
            break;
        case 4:
            applyEdit ([] (model::AudioClipData& d) { d.beatDetectionDisabled = ! d.beatDetectionDisabled; });
            refreshControlsFromClip();
            break;
        case 9:
            applyEdit ([] (model::AudioClipData& d) { d.preservePitch = ! d.preservePitch; });
            refreshControlsFromClip();
            break;
        case 5: applyEdit ([] (model::AudioClipData& d) { d.gainDb = 0.0f; }); break;
        case 6:
            applyEdit ([] (model::AudioClipData& d)
                       {
                           d.fadeInLength = d.fadeOutLength = 0.0;
                           d.fadeInType = d.fadeOutType = model::ClipFadeType::none;
                       });
            break;
        case 7: applyEdit ([] (model::AudioClipData& d) { d.transposeSemitones = 0; }); break;
        default: break;
    }
}

void AudioClipInspector::showClipContextMenu()
{
    juce::Component::SafePointer<AudioClipInspector> safeThis (this);
    buildClipMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                   [safeThis] (int result)
                                   {
                                       if (safeThis != nullptr)
                                           safeThis->handleClipMenuResult (result);
                                   });
}

juce::PopupMenu AudioClipInspector::buildCanvasMenu()
{
    auto* clip = resolveClip();
    const auto audio = clip != nullptr;
    const model::AudioClipData none;
    const auto& d = clip != nullptr ? *clip->getAudioData() : none;
    // Items without an operation behind them are shown disabled, so no choice silently does nothing.
    constexpr bool noOperation = false;

    juce::PopupMenu menu;
    if (hasSelection())
    {
        menu.addSectionHeader ("Selection: " + juce::String (selectionEndSec - selectionStartSec, 3) + "s");
        menu.addItem (701, "Zoom to Selection");
        menu.addItem (702, "Trim to Selection", noOperation);
        menu.addItem (703, "Normalize Selection", noOperation);
        menu.addItem (704, "Normalize Selection to -3 dB", noOperation);
        menu.addItem (705, "Silence Selection", noOperation);
        menu.addItem (706, "Fade In Selection (Linear)", noOperation);
        menu.addItem (707, "Fade Out Selection (Linear)", noOperation);
        menu.addItem (708, "Clear Selection");
        menu.addSeparator();
    }

    juce::PopupMenu edit;
    edit.addItem (101, "Split at Playhead", noOperation);
    edit.addItem (102, "Crop to Active Region", noOperation);
    edit.addSeparator();
    edit.addItem (103, "Duplicate Clip", noOperation);
    edit.addItem (104, "Delete Clip", noOperation);
    menu.addSubMenu ("Edit", edit);

    juce::PopupMenu process;
    process.addItem (201, "Normalize", noOperation);
    process.addItem (202, "Normalize to -3 dB", noOperation);
    process.addItem (203, "Normalize to -6 dB", noOperation);
    process.addSeparator();
    process.addItem (204, "Remove Silence", noOperation);
    process.addItem (205, "Strip Silence...", noOperation);
    process.addItem (206, "Remove DC Offset", noOperation);
    process.addSeparator();
    process.addItem (207, "Fade In (Linear)", audio);
    process.addItem (208, "Fade In (S-Curve)", audio);
    process.addItem (209, "Fade Out (Linear)", audio);
    process.addItem (210, "Fade Out (S-Curve)", audio);
    process.addItem (211, "Crossfade...", false);
    menu.addSubMenu ("Process", process);

    juce::PopupMenu effects;
    effects.addItem (301, "Apply EQ...", false);
    effects.addItem (302, "Apply Compressor...", false);
    effects.addItem (303, "Apply Reverb...", false);
    effects.addItem (304, "Apply Delay...", false);
    effects.addSeparator();
    effects.addItem (305, "Time Stretch...", noOperation);
    effects.addItem (306, "Pitch Shift...", noOperation);
    effects.addSeparator();
    effects.addItem (307, "Render in Place", noOperation);
    menu.addSubMenu ("Effects", effects);

    juce::PopupMenu detect;
    detect.addItem (401, "Detect Tempo", noOperation);
    detect.addItem (402, "Detect Transients", noOperation);
    detect.addItem (403, "Detect Pitch", false);
    menu.addSubMenu ("Detect", detect);

    menu.addSeparator();
    if (audio)
    {
        menu.addItem (501, d.reversed ? "Un-Reverse" : "Reverse");
        menu.addItem (502, "Reset Gain");
        menu.addItem (503, "Reset All Properties");
    }
    menu.addSeparator();
    menu.addItem (601, "Fit to View  (F)");
    if (! hasSelection())
        menu.addItem (602, "Zoom to Selection", false);
    return menu;
}

void AudioClipInspector::handleCanvasMenuResult (int id)
{
    if (id == 0 || resolveClip() == nullptr)
        return;
    switch (id)
    {
        case 207: applyEdit ([] (model::AudioClipData& d) { d.fadeInLength = 1.0; d.fadeInType = model::ClipFadeType::linear; }); break;
        case 208: applyEdit ([] (model::AudioClipData& d) { d.fadeInLength = 1.0; d.fadeInType = model::ClipFadeType::sCurve; }); break;
        case 209: applyEdit ([] (model::AudioClipData& d) { d.fadeOutLength = 1.0; d.fadeOutType = model::ClipFadeType::linear; }); break;
        case 210: applyEdit ([] (model::AudioClipData& d) { d.fadeOutLength = 1.0; d.fadeOutType = model::ClipFadeType::sCurve; }); break;
        case 501: applyEdit ([] (model::AudioClipData& d) { d.reversed = ! d.reversed; }); break;
        case 502: applyEdit ([] (model::AudioClipData& d) { d.gainDb = 0.0f; }); break;
        case 503:
            applyEdit ([] (model::AudioClipData& d)
                       {
                           d.reversed = false;
                           d.gainDb = 0.0f;
                           d.transposeSemitones = 0;
                           d.fadeInLength = d.fadeOutLength = 0.0;
                           d.fadeInType = d.fadeOutType = model::ClipFadeType::none;
                           d.timeStretchRatio = 1.0;
                           d.beatMatchApplied = false;
                       });
            break;
        case 601:
            fitWaveformToView();
            refreshAfterZoomOrScroll();
            break;
        case 701: zoomToSelection(); break;
        case 708: clearSelection(); break;
        default: break;
    }
}

void AudioClipInspector::showCanvasContextMenu (juce::Point<int> position)
{
    juce::Component::SafePointer<AudioClipInspector> safeThis (this);
    const auto screen = localPointToGlobal (position);
    buildCanvasMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                     [safeThis] (int result)
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->handleCanvasMenuResult (result);
                                     });
}
} // namespace kavrodaw::ui
