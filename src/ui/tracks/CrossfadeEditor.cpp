#include "ui/tracks/CrossfadeEditor.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
CrossfadeEditor::CrossfadeEditor (model::Project& p, model::ActionExecutor* e, const model::CrossfadeRegion& region)
    : project (p), executor (e), clipAId (region.firstClipId), clipBId (region.secondClipId),
      overlapStartBeat (region.overlapStart), overlapEndBeat (region.overlapEnd)
{
    setSize (400, 250);

    readEachClip();

    curveCombo.addItem ("Linear", 1);
    curveCombo.addItem ("Equal Power", 2);
    curveCombo.addItem ("S-Curve", 3);
    const auto stored = (int) clipAData.crossfadeCurveType;
    curveCombo.setSelectedId (stored <= 1 ? 1 : stored == 2 ? 2 : 3, juce::dontSendNotification);

    // The slider opens on the stored length. An overlap too short for the 0.01 minimum
    // offers just its own length (the slider cannot hold an empty range, so it is fixed).
    const auto overlap = juce::jmax (0.0, overlapEndBeat - overlapStartBeat);
    lengthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    lengthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    if (overlap >= 0.01 + 1.0e-9)
    {
        lengthSlider.setRange (0.01, overlap, 0.01);
        const auto storedLength = clipAData.crossfadeLength > 1.0e-9 ? clipAData.crossfadeLength : overlap;
        lengthSlider.setValue (juce::jlimit (0.01, overlap, storedLength), juce::dontSendNotification);
    }
    else
    {
        lengthSlider.setRange (overlap, overlap + 1.0e-6, 0.0);
        lengthSlider.setValue (overlap, juce::dontSendNotification);
        lengthSlider.setEnabled (false);
    }

    curveCombo.onChange = [this]
    {
        updateCrossfade();
        repaint();
    };
    lengthSlider.onDragStart = [this] { sliderDragStarted(); };
    lengthSlider.onDragEnd = [this] { sliderDragEnded(); };
    lengthSlider.onValueChange = [this]
    {
        if (dragging)
            apply (clipAData, clipBData, false);
        else
            updateCrossfade();
        repaint();
    };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose(); // may delete this editor: nothing after it
    };

    addAndMakeVisible (curveCombo);
    addAndMakeVisible (lengthSlider);
    addAndMakeVisible (closeButton);

    Logger::info ("CrossfadeEditor opened for overlap region");
}

CrossfadeEditor::~CrossfadeEditor() = default;

model::Clip* CrossfadeEditor::findClip (juce::Uuid id) const
{
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            if (auto* clip = track->getClip (id))
                return clip;
    return nullptr;
}

std::pair<model::Clip*, model::Clip*> CrossfadeEditor::findBothClips() const
{
    auto* a = findClip (clipAId);
    auto* b = findClip (clipBId);
    if (a == nullptr || b == nullptr || a->getAudioData() == nullptr || b->getAudioData() == nullptr)
        return { nullptr, nullptr };
    return { a, b };
}

void CrossfadeEditor::readEachClip()
{
    if (auto* a = findClip (clipAId); a != nullptr && a->getAudioData() != nullptr)
        clipAData = *a->getAudioData();
    if (auto* b = findClip (clipBId); b != nullptr && b->getAudioData() != nullptr)
        clipBData = *b->getAudioData();
}

bool CrossfadeEditor::readBothClips()
{
    const auto [a, b] = findBothClips();
    if (a == nullptr)
        return false;
    clipAData = *a->getAudioData();
    clipBData = *b->getAudioData();
    return true;
}

int CrossfadeEditor::getCurveCode() const noexcept
{
    const auto id = curveCombo.getSelectedId();
    return id == 1 ? 1 : id == 3 ? 3 : 2;
}

void CrossfadeEditor::apply (const model::AudioClipData& beforeA, const model::AudioClipData& beforeB, bool record)
{
    const auto [a, b] = findBothClips();
    if (a == nullptr)
        return;

    auto newA = *a->getAudioData();
    auto newB = *b->getAudioData();
    for (auto* data : { &newA, &newB })
    {
        data->crossfadeCurveType = (model::ClipFadeType) getCurveCode();
        data->crossfadeLength = lengthSlider.getValue();
    }

    if (record && executor != nullptr)
    {
        (void) executor->perform (std::make_unique<model::SetCrossfadeAction> (project, clipAId, beforeA, newA,
                                                                               clipBId, beforeB, newB));
    }
    else
    {
        a->setAudioData (newA);
        b->setAudioData (newB);
        if (record)
        {
            project.markDirty();
            project.sendChangeMessage();
        }
    }
    Logger::info ("Crossfade set: curve " + juce::String (getCurveCode()) + ", "
                  + juce::String (lengthSlider.getValue(), 2) + " beats");
}

void CrossfadeEditor::updateCrossfade()
{
    // The "before" of each step is what the clips hold now, not what this editor last wrote.
    if (! readBothClips())
        return;
    apply (clipAData, clipBData, true);
    readEachClip();
}

void CrossfadeEditor::sliderDragStarted()
{
    if (readBothClips())
        dragging = true;
}

void CrossfadeEditor::sliderDragEnded()
{
    if (! dragging)
        return;
    dragging = false;
    const auto [a, b] = findBothClips();
    if (a == nullptr)
        return;
    // The drag wrote the clips live; record the whole drag as one step from the press state.
    if (*a->getAudioData() == clipAData && *b->getAudioData() == clipBData)
        return;
    apply (clipAData, clipBData, true);
    clipAData = *findClip (clipAId)->getAudioData();
    clipBData = *findClip (clipBId)->getAudioData();
}

float CrossfadeEditor::curveGain (int curveCode, bool outgoing, float t) noexcept
{
    const auto u = outgoing ? 1.0f - t : t;
    switch (curveCode)
    {
        case 1: return u;
        case 3: return 3.0f * u * u - 2.0f * u * u * u;
        default: return outgoing ? std::cos (t * juce::MathConstants<float>::halfPi)
                                 : std::sin (t * juce::MathConstants<float>::halfPi);
    }
}

void CrossfadeEditor::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> body (0.0f, 0.0f, bounds.getWidth() - 1.0f, bounds.getHeight() - 1.0f);
    g.setColour (theme.controlBackground.withMultipliedAlpha (0.96f));
    g.fillRoundedRectangle (body, 8.0f);
    g.setColour (theme.border);
    g.drawRoundedRectangle (body.translated (0.5f, 0.5f), 8.0f, 1.5f);

    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.heading);
    g.drawText ("Crossfade Editor", 12, 8, getWidth() - 50, 24, juce::Justification::centredLeft, true);

    const auto x = 0.0f, y = 0.0f, w = (float) getWidth();
    g.setColour (theme.insetBackground.withMultipliedAlpha (0.8f));
    g.fillRoundedRectangle (x + 12.0f, y + 48.0f, w - 24.0f, 60.0f, 4.0f);

    const auto curve = getCurveCode();
    for (const auto outgoing : { true, false })
    {
        juce::Path path;
        for (int i = 0; i <= 50; ++i)
        {
            const auto t = (float) i / 50.0f;
            const auto px = x + 12.0f + t * (w - 24.0f);
            const auto py = (y + 104.0f) - curveGain (curve, outgoing, t) * 52.0f;
            if (i == 0)
                path.startNewSubPath (px, py);
            else
                path.lineTo (px, py);
        }
        g.setColour ((outgoing ? theme.accent : theme.warning).withMultipliedAlpha (0.8f));
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    // The row labels sit left of their controls (which are laid out to their right).
    g.setColour (theme.textSecondary);
    g.setFont (theme.typography.tiny);
    g.drawText ("Curve type:", 12, (int) y + 120, 80, 20, juce::Justification::centredLeft, true);
    g.drawText ("Length (beats):", 12, (int) y + 152, 100, 20, juce::Justification::centredLeft, true);
}

void CrossfadeEditor::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto top = area.removeFromTop (24);
    closeButton.setBounds (top.removeFromRight (24));
    area.removeFromTop (80);
    // Each row leaves its label's width free at the left, so the painted labels stay visible.
    auto curveRow = area.removeFromTop (28);
    curveRow.removeFromLeft (juce::jmin (84, curveRow.getWidth()));
    curveCombo.setBounds (curveRow.removeFromLeft (juce::jmin (200, curveRow.getWidth())));
    area.removeFromTop (8);
    auto lengthRow = area.removeFromTop (28);
    lengthRow.removeFromLeft (juce::jmin (104, lengthRow.getWidth()));
    lengthSlider.setBounds (lengthRow);
}
} // namespace kavrodaw::ui
