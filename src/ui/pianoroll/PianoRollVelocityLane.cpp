#include "ui/pianoroll/PianoRollView.h"

#include "model/Project.h"
#include "ui/Theme.h"

#include <optional>

namespace kavrodaw::ui
{
namespace
{
constexpr int laneNone = 0, laneSingle = 1, lanePaint = 2, laneOffset = 3, laneScale = 4, laneBand = 5;
}

float PianoRollView::yToVelocity (int y) const
{
    const auto a = getVelocityArea();
    if (a.getHeight() <= 0)
        return 0.5f;
    return juce::jlimit (0.01f, 1.0f, 1.0f - (float) (y - a.getY()) / (float) a.getHeight());
}

void PianoRollView::handleVelocityLaneMouseDown (const juce::MouseEvent& e)
{
    hideVelocityNumericInput();

    const auto p = e.getPosition();
    const auto s = findVelocityStalkAt (p);
    velocityGestureStartPos_ = p;

    auto* data = getActiveMidiData();
    const auto validNote = data != nullptr && s >= 0 && s < (int) data->notes.size();

    if (s >= 0 && e.getNumberOfClicks() >= 2)
    {
        if (selectedNotes_.count (s) == 0)
            selectNote (s, false);
        showVelocityNumericInput();
        return;
    }

    if (currentTool_ == Draw)
    {
        velocityLaneGesture_ = lanePaint;
        velocityGestureStalks_ = buildVelocityStalks();
        if (e.mods.isShiftDown())
            velocityRampBetween (p, p);
        else
            velocityPaintBrushAt (p);
        return;
    }

    if (! validNote)
    {
        if (! (e.mods.isShiftDown() || e.mods.isCommandDown()))
            selectedNotes_.clear();
        velocityRubberBandBaseSelection_ = selectedNotes_;
        velocityRubberBand_ = { p.x, p.y, 0, 0 };
        velocityGestureStalks_ = buildVelocityStalks();
        velocityLaneGesture_ = laneBand;
        repaint();
        return;
    }

    const auto wasSelected = selectedNotes_.count (s) > 0;
    if (! wasSelected)
        selectNote (s, e.mods.isShiftDown() || e.mods.isCommandDown());
    velocityGestureNote_ = s;
    velocityToolDragStartY_ = p.y;

    if (wasSelected && selectedNotes_.size() >= 2)
    {
        velocityGestureOriginals_.clear();
        float sum = 0.0f;
        for (auto i : validSelection())
        {
            velocityGestureOriginals_[i] = data->notes[(size_t) i].velocity;
            sum += data->notes[(size_t) i].velocity;
        }
        velocityGestureMean_ = velocityGestureOriginals_.empty() ? 0.5f : sum / (float) velocityGestureOriginals_.size();
        velocityLaneGesture_ = e.mods.isAltDown() ? laneScale : laneOffset;
        return;
    }

    velocityLaneGesture_ = laneSingle;
    data->notes[(size_t) s].velocity = yToVelocity (p.y);
    data->bumpChangeCounter();
    gestureChangedNotes_ = true;
    updateVelocityStalkCacheVelocities();
    repaint (getVelocityArea());
}

void PianoRollView::handleVelocityLaneDrag (const juce::MouseEvent& e)
{
    const auto q = e.getPosition();
    switch (velocityLaneGesture_)
    {
        case laneSingle:
            if (auto* data = getActiveMidiData(); data != nullptr && velocityGestureNote_ >= 0
                                                  && velocityGestureNote_ < (int) data->notes.size())
            {
                data->notes[(size_t) velocityGestureNote_].velocity = yToVelocity (q.y);
                data->bumpChangeCounter();
                velocityGestureChanged();
            }
            break;
        case lanePaint:
            if (e.mods.isShiftDown())
                velocityRampBetween (velocityGestureStartPos_, q);
            else
                velocityPaintBrushAt (q);
            break;
        case laneOffset: velocityApplyDelta ((float) (velocityToolDragStartY_ - q.y) / 150.0f); break;
        case laneScale: velocityApplyScale (1.0f + (float) (velocityToolDragStartY_ - q.y) / 150.0f); break;
        case laneBand: velocityRubberBandUpdate (q); break;
        default: break;
    }
}

template <typename TargetOf>
void PianoRollView::velocitySetStalks (TargetOf&& targetOf)
{
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    const auto stalks = velocityGestureStalks_.empty() ? buildVelocityStalks() : velocityGestureStalks_;
    bool changed = false;
    for (const auto& s : stalks)
    {
        if (s.noteIndex < 0 || s.noteIndex >= (int) data->notes.size())
            continue;
        const auto v = targetOf (s);
        if (! v.has_value())
            continue;
        auto& n = data->notes[(size_t) s.noteIndex];
        if (std::abs (n.velocity - *v) >= 0.0001f)
        {
            n.velocity = *v;
            data->bumpChangeCounter();
            changed = true;
        }
    }
    if (changed)
        velocityGestureChanged();
}

template <typename NewVelocity>
void PianoRollView::velocitySetFromOriginals (NewVelocity&& newVelocity)
{
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    bool wrote = false;
    for (const auto& [index, original] : velocityGestureOriginals_)
    {
        if (index < 0 || index >= (int) data->notes.size())
            continue;
        data->notes[(size_t) index].velocity = juce::jlimit (0.01f, 1.0f, newVelocity (original));
        data->bumpChangeCounter();
        wrote = true;
    }
    if (wrote)
        velocityGestureChanged();
}

void PianoRollView::velocityGestureChanged()
{
    gestureChangedNotes_ = true;
    updateVelocityStalkCacheVelocities();
    repaint (getVelocityArea());
}

void PianoRollView::velocityPaintBrushAt (juce::Point<int> p)
{
    const auto v = yToVelocity (p.y);
    velocitySetStalks ([p, v] (const VelocityStalk& s) { return std::abs (s.x - p.x) > 3 ? std::optional<float>() : v; });
}

void PianoRollView::velocityRampBetween (juce::Point<int> a, juce::Point<int> b)
{
    if (a.x == b.x)
    {
        velocityPaintBrushAt (b);
        return;
    }

    const auto va = yToVelocity (a.y), vb = yToVelocity (b.y);
    const auto lo = juce::jmin (a.x, b.x) - 3, hi = juce::jmax (a.x, b.x) + 3;
    velocitySetStalks ([=] (const VelocityStalk& s)
    {
        if (s.x < lo || s.x > hi)
            return std::optional<float>();
        const auto t = juce::jlimit (0.0f, 1.0f, (float) (s.x - a.x) / (float) (b.x - a.x));
        return std::optional<float> (juce::jlimit (0.01f, 1.0f, va + t * (vb - va)));
    });
}

void PianoRollView::velocityApplyDelta (float delta)
{
    velocitySetFromOriginals ([delta] (float original) { return original + delta; });
}

void PianoRollView::velocityApplyScale (float factor)
{
    factor = juce::jlimit (0.0f, 4.0f, factor);
    velocitySetFromOriginals ([this, factor] (float original)
                              { return velocityGestureMean_ + (original - velocityGestureMean_) * factor; });
}

void PianoRollView::velocityRubberBandUpdate (juce::Point<int> q)
{
    const auto s = velocityGestureStartPos_;
    velocityRubberBand_ = juce::Rectangle<int>::leftTopRightBottom (juce::jmin (s.x, q.x), juce::jmin (s.y, q.y),
                                                                    juce::jmax (s.x, q.x), juce::jmax (s.y, q.y));

    if (velocityRubberBand_.getWidth() + velocityRubberBand_.getHeight() > 3)
    {
        const auto a = getVelocityArea();
        const auto stalks = velocityGestureStalks_.empty() ? buildVelocityStalks() : velocityGestureStalks_;
        selectedNotes_ = velocityRubberBandBaseSelection_;
        for (const auto& stalk : stalks)
        {
            const auto headY = a.getY() + a.getHeight() - 2 - (int) (stalk.velocity * (float) (a.getHeight() - 4));
            if (velocityRubberBand_.getX() <= stalk.x && stalk.x < velocityRubberBand_.getRight()
                && velocityRubberBand_.getY() <= headY && headY < velocityRubberBand_.getBottom())
                selectedNotes_.insert (stalk.noteIndex);
        }
    }
    repaint();
}

void PianoRollView::handleVelocityLaneMouseUp()
{
    hoverStalkIndex_ = -1;
    velocityLaneGesture_ = laneNone;
    velocityGestureOriginals_.clear();
    velocityGestureNote_ = -1;
    velocityRubberBand_ = {};
    velocityRubberBandBaseSelection_.clear();
    velocityGestureStalks_.clear();
}

//==============================================================================
void PianoRollView::showVelocityNumericInput()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    if (velocityNumericEditor_ == nullptr)
    {
        velocityNumericEditor_ = std::make_unique<juce::TextEditor> ("vel-input");
        auto& editor = *velocityNumericEditor_;
        editor.setInputRestrictions (3, "0123456789");
        editor.setJustification (juce::Justification::centred);
        editor.setSelectAllWhenFocused (true);
        editor.setMultiLine (false);
        editor.setReturnKeyStartsNewLine (false);
        editor.setTitle ("Velocity");
        juce::Component::SafePointer<PianoRollView> safeThis (this);
        editor.onReturnKey = [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->commitVelocityNumericInput();
        };
        editor.onEscapeKey = [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->hideVelocityNumericInput();
        };
        editor.onFocusLost = [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->hideVelocityNumericInput();
        };
        addAndMakeVisible (editor);
    }

    const auto valid = validSelection();
    const auto value = valid.empty() ? 100 : juce::roundToInt (data->notes[(size_t) valid.front()].velocity * 127.0f);
    velocityNumericEditor_->setText (juce::String (value), juce::dontSendNotification);
    velocityNumericEditor_->setBounds (getSelectionStalkBounds());
    if (isShowing())
        velocityNumericEditor_->grabKeyboardFocus();
    velocityNumericEditor_->selectAll();
}

juce::Rectangle<int> PianoRollView::getSelectionStalkBounds() const
{
    const auto a = getVelocityArea();
    int minX = std::numeric_limits<int>::max(), maxX = std::numeric_limits<int>::min();
    int highestHead = std::numeric_limits<int>::max();
    bool any = false;

    for (const auto& s : getVelocityStalks())
    {
        if (selectedNotes_.count (s.noteIndex) == 0)
            continue;
        minX = juce::jmin (minX, s.x);
        maxX = juce::jmax (maxX, s.x);
        highestHead = juce::jmin (highestHead, a.getY() + a.getHeight() - 2 - (int) (s.velocity * (float) (a.getHeight() - 4)));
        any = true;
    }

    if (! any)
        return { a.getX() + 8, a.getY() + 8, 60, 22 };
    return { (minX + maxX) / 2 - 30, juce::jmax (highestHead - 24, a.getY() + 2), 60, 22 };
}

void PianoRollView::commitVelocityNumericInput()
{
    if (velocityNumericEditor_ == nullptr)
        return;

    auto* data = getActiveMidiData();
    if (data == nullptr)
    {
        hideVelocityNumericInput();
        return;
    }

    // Text that is not a number reads as 0, then clamps.
    const auto n = juce::jlimit (0, 127, velocityNumericEditor_->getText().getIntValue());
    const auto v = juce::jmax ((float) n / 127.0f, 0.01f);
    const auto before = *data;
    bool changed = false;
    for (auto i : validSelection())
    {
        auto& note = data->notes[(size_t) i];
        if (std::abs (note.velocity - v) >= 0.0001f)
        {
            note.velocity = v;
            data->bumpChangeCounter();
            changed = true;
        }
    }

    if (changed)
    {
        commitEdit (before);
        if (onNotesChanged)
            onNotesChanged();
        velocityStalksDirty_ = true;
    }
    hideVelocityNumericInput();
    repaint();
}

void PianoRollView::hideVelocityNumericInput()
{
    if (velocityNumericEditor_ == nullptr)
        return;

    auto editor = std::move (velocityNumericEditor_);
    editor->onReturnKey = nullptr;
    editor->onEscapeKey = nullptr;
    editor->onFocusLost = nullptr;
    editor->setVisible (false);
    removeChildComponent (editor.get());
    editor.reset();
    if (isShowing())
        grabKeyboardFocus();
    repaint();
}

void PianoRollView::paintVelocityLaneOverlays (juce::Graphics& g)
{
    if (velocityLaneGesture_ != laneBand || velocityRubberBand_.getWidth() <= 0 || velocityRubberBand_.getHeight() <= 0)
        return;

    const auto band = velocityRubberBand_.getIntersection (getVelocityArea());
    if (band.getWidth() == 0 || band.getHeight() == 0)
        return;

    const auto& theme = getTheme();
    g.setColour (theme.accent.withAlpha (0.1f));
    g.fillRect (band);

    g.setColour (theme.accent.withAlpha (0.55f));
    const float dashes[] { 4.0f, 3.0f };
    const auto r = band.toFloat();
    g.drawDashedLine ({ r.getTopLeft(), r.getTopRight() }, dashes, 2, 1.0f);
    g.drawDashedLine ({ r.getTopRight(), r.getBottomRight() }, dashes, 2, 1.0f);
    g.drawDashedLine ({ r.getBottomRight(), r.getBottomLeft() }, dashes, 2, 1.0f);
    g.drawDashedLine ({ r.getBottomLeft(), r.getTopLeft() }, dashes, 2, 1.0f);
}
} // namespace kavrodaw::ui
