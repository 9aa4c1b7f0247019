#include "ui/pianoroll/PianoRollView.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/Project.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
using LaneType = CCLaneConfig::Type;

bool PianoRollView::hasAnyCCLaneVisible() const
{
    return visibleCCLaneCount() > 0;
}

int PianoRollView::visibleCCLaneCount() const
{
    return (int) std::count_if (ccLanes_.begin(), ccLanes_.end(), [] (const CCLaneConfig& l) { return l.visible; });
}

int PianoRollView::totalCCLaneHeight() const
{
    return ccLaneHeight * visibleCCLaneCount();
}

juce::Rectangle<int> PianoRollView::getCCLaneArea() const
{
    if (! hasAnyCCLaneVisible())
        return {};
    const auto v = getVelocityArea();
    return { v.getX(), v.getBottom(), v.getWidth(), totalCCLaneHeight() };
}

juce::Rectangle<int> PianoRollView::getCCLaneAreaForIndex (int lane) const
{
    if (lane < 0 || lane >= (int) ccLanes_.size() || ! ccLanes_[(size_t) lane].visible)
        return {};

    int k = 0;
    for (int i = 0; i < lane; ++i)
        if (ccLanes_[(size_t) i].visible)
            ++k;

    const auto v = getVelocityArea();
    return { v.getX(), v.getBottom() + ccLaneHeight * k, v.getWidth(), ccLaneHeight };
}

int PianoRollView::ccLaneIndexFromY (int y) const
{
    for (int i = 0; i < (int) ccLanes_.size(); ++i)
    {
        const auto a = getCCLaneAreaForIndex (i);
        if (! a.isEmpty() && y >= a.getY() && y < a.getBottom())
            return i;
    }
    return -1;
}

//==============================================================================
void PianoRollView::addCCLane (LaneType type, int ccNumber)
{
    for (int i = 0; i < (int) ccLanes_.size(); ++i)
    {
        const auto& l = ccLanes_[(size_t) i];
        if (l.type == type && (type != LaneType::Controller || l.ccNumber == ccNumber))
        {
            removeCCLane (i);
            return;
        }
    }

    CCLaneConfig lane;
    lane.type = type;
    lane.ccNumber = ccNumber;
    lane.rebuildLabel();
    ccLanes_.push_back (lane);
    Logger::info ("PianoRoll: added CC lane: " + lane.label);
    resized();
    repaint();
}

void PianoRollView::removeCCLane (int lane)
{
    if (lane < 0 || lane >= (int) ccLanes_.size())
        return;

    Logger::info ("PianoRoll: removed CC lane: " + ccLanes_[(size_t) lane].getLabel());
    ccLanes_.erase (ccLanes_.begin() + lane);
    selectedCCPoints_.clear();
    hoverCCLane_ = hoverCCPointIndex_ = -1;
    resized();
    repaint();
}

void PianoRollView::setCCLaneInterpolation (int lane, CCLaneConfig::Interpolation interpolation)
{
    if (lane < 0 || lane >= (int) ccLanes_.size())
        return;
    ccLanes_[(size_t) lane].interpolation = interpolation;
    repaint();
}

//==============================================================================
model::MidiClipData* PianoRollView::laneData (int lane) const
{
    return lane >= 0 && lane < (int) ccLanes_.size() ? getActiveMidiData() : nullptr;
}

std::vector<int> PianoRollView::ccEventIndices (int lane) const
{
    std::vector<int> indices;
    auto* data = laneData (lane);
    if (data == nullptr)
        return indices;

    const auto& l = ccLanes_[(size_t) lane];
    switch (l.type)
    {
        case LaneType::Controller:
            for (int i = 0; i < (int) data->controlChanges.size(); ++i)
                if (data->controlChanges[(size_t) i].controller == l.ccNumber)
                    indices.push_back (i);
            break;
        case LaneType::PitchBend:
            for (int i = 0; i < (int) data->pitchBends.size(); ++i)
                indices.push_back (i);
            break;
        case LaneType::Aftertouch:
            for (int i = 0; i < (int) data->channelPressure.size(); ++i)
                indices.push_back (i);
            break;
    }
    return indices;
}

std::vector<std::pair<double, float>> PianoRollView::ccPointsForLane (int lane) const
{
    std::vector<std::pair<double, float>> points;
    auto* data = laneData (lane);
    if (data == nullptr)
        return points;

    const auto& l = ccLanes_[(size_t) lane];
    switch (l.type)
    {
        case LaneType::Controller:
            for (const auto& e : data->controlChanges)
                if (e.controller == l.ccNumber)
                    points.push_back ({ e.beat, e.value });
            break;
        case LaneType::PitchBend:
            for (const auto& e : data->pitchBends)
                points.push_back ({ e.beat, (e.value + 1.0f) / 2.0f });
            break;
        case LaneType::Aftertouch:
            for (const auto& e : data->channelPressure)
                points.push_back ({ e.beat, (float) e.pressure / 127.0f });
            break;
    }
    return points;
}

float PianoRollView::ccPointValueForIndex (int lane, int ordinal) const
{
    const auto indices = ccEventIndices (lane);
    if (ordinal < 0 || ordinal >= (int) indices.size())
        return 0.0f;

    auto* data = getActiveMidiData();
    const auto i = (size_t) indices[(size_t) ordinal];
    switch (ccLanes_[(size_t) lane].type)
    {
        case LaneType::Controller: return data->controlChanges[i].value;
        case LaneType::PitchBend: return (data->pitchBends[i].value + 1.0f) / 2.0f;
        case LaneType::Aftertouch: return (float) data->channelPressure[i].pressure / 127.0f;
    }
    return 0.0f;
}

double PianoRollView::ccPointBeatForIndex (int lane, int ordinal) const
{
    const auto indices = ccEventIndices (lane);
    if (ordinal < 0 || ordinal >= (int) indices.size())
        return 0.0;

    auto* data = getActiveMidiData();
    const auto i = (size_t) indices[(size_t) ordinal];
    switch (ccLanes_[(size_t) lane].type)
    {
        case LaneType::Controller: return data->controlChanges[i].beat;
        case LaneType::PitchBend: return data->pitchBends[i].beat;
        case LaneType::Aftertouch: return data->channelPressure[i].beat;
    }
    return 0.0;
}

int PianoRollView::findCCPointNear (int lane, int x, int y) const
{
    const auto area = getCCLaneAreaForIndex (lane);
    if (area.isEmpty())
        return -1;

    const auto h = area.getHeight() - 4;
    const auto b = area.getY() + area.getHeight() - 2;
    const auto points = ccPointsForLane (lane);

    int best = -1;
    int bestD2 = 65;
    for (int k = 0; k < (int) points.size(); ++k)
    {
        const auto px = beatsToScreenX (points[(size_t) k].first);
        if (std::abs (px - x) > 9)
            continue;
        const auto py = b - (int) (points[(size_t) k].second * (float) h);
        const auto d2 = (x - px) * (x - px) + (y - py) * (y - py);
        if (d2 < bestD2)
        {
            bestD2 = d2;
            best = k;
        }
    }
    return best;
}

template <typename Event>
static void insertSorted (std::vector<Event>& events, const Event& e)
{
    const auto it = std::find_if (events.begin(), events.end(), [&] (const Event& x) { return ! (x.beat < e.beat); });
    events.insert (it, e);
}

void PianoRollView::insertCCPoint (int lane, double beat, float value)
{
    auto* data = laneData (lane);
    if (data == nullptr)
        return;

    const auto& l = ccLanes_[(size_t) lane];
    const auto near = [beat] (double b) { return std::abs (b - beat) <= 0.01; };
    value = juce::jlimit (0.0f, 1.0f, value);

    switch (l.type)
    {
        case LaneType::Controller:
        {
            auto& v = data->controlChanges;
            v.erase (std::remove_if (v.begin(), v.end(), [&] (const model::MidiCC& e)
                                     { return e.controller == l.ccNumber && near (e.beat); }),
                     v.end());
            insertSorted (v, model::MidiCC { beat, l.ccNumber, value, 1 });
            break;
        }
        case LaneType::PitchBend:
        {
            auto& v = data->pitchBends;
            v.erase (std::remove_if (v.begin(), v.end(), [&] (const model::MidiPitchBend& e) { return near (e.beat); }), v.end());
            insertSorted (v, model::MidiPitchBend { beat, 2.0f * value - 1.0f });
            break;
        }
        case LaneType::Aftertouch:
        {
            auto& v = data->channelPressure;
            v.erase (std::remove_if (v.begin(), v.end(), [&] (const auto& e) { return near (e.beat); }), v.end());
            insertSorted (v, model::MidiClipData::ChannelPressureEvent { beat, 1, (int) (127.0f * value) });
            break;
        }
    }
}

void PianoRollView::eraseCCPointsNear (int lane, double beat)
{
    auto* data = laneData (lane);
    if (data == nullptr)
        return;

    const auto& l = ccLanes_[(size_t) lane];
    const auto near = [this, beat] (double b) { return std::abs (b - beat) < snapBeats_ * 0.5; };

    switch (l.type)
    {
        case LaneType::Controller:
        {
            auto& v = data->controlChanges;
            v.erase (std::remove_if (v.begin(), v.end(), [&] (const model::MidiCC& e)
                                     { return e.controller == l.ccNumber && near (e.beat); }),
                     v.end());
            break;
        }
        case LaneType::PitchBend:
        {
            auto& v = data->pitchBends;
            v.erase (std::remove_if (v.begin(), v.end(), [&] (const auto& e) { return near (e.beat); }), v.end());
            break;
        }
        case LaneType::Aftertouch:
        {
            auto& v = data->channelPressure;
            v.erase (std::remove_if (v.begin(), v.end(), [&] (const auto& e) { return near (e.beat); }), v.end());
            break;
        }
    }
}

void PianoRollView::deleteSelectedCCPoints()
{
    if (selectedCCPoints_.empty())
        return;
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    const auto before = *data;
    std::map<int, std::vector<int>> byLane;
    for (const auto& [lane, ordinal] : selectedCCPoints_)
        byLane[lane].push_back (ordinal);

    for (auto& [lane, ordinals] : byLane)
    {
        if (lane < 0 || lane >= (int) ccLanes_.size())
            continue;
        const auto indices = ccEventIndices (lane);
        std::sort (ordinals.rbegin(), ordinals.rend());
        for (auto ordinal : ordinals)
        {
            if (ordinal < 0 || ordinal >= (int) indices.size())
                continue;
            const auto i = indices[(size_t) ordinal];
            switch (ccLanes_[(size_t) lane].type)
            {
                case LaneType::Controller: data->controlChanges.erase (data->controlChanges.begin() + i); break;
                case LaneType::PitchBend: data->pitchBends.erase (data->pitchBends.begin() + i); break;
                case LaneType::Aftertouch: data->channelPressure.erase (data->channelPressure.begin() + i); break;
            }
        }
    }

    selectedCCPoints_.clear();
    data->bumpChangeCounter();
    commitEditAndRefresh (before);
}

//==============================================================================
double PianoRollView::ccBeatFromX (int x) const
{
    auto beat = screenXToBeats (x);
    if (snapEnabled_)
        beat = snapToGrid (beat);
    return juce::jmax (0.0, beat);
}

float PianoRollView::ccValueFromY (int lane, int y) const
{
    const auto a = getCCLaneAreaForIndex (lane);
    return juce::jlimit (0.0f, 1.0f, 1.0f - (float) (y - a.getY()) / (float) ccLaneHeight);
}

void PianoRollView::handleCCLaneMouseDown (const juce::MouseEvent& e)
{
    const auto lane = ccLaneIndexFromY (e.y);
    if (lane < 0)
        return;

    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        const auto linear = ccLanes_[(size_t) lane].interpolation == CCLaneConfig::Interpolation::Linear;
        menu.addItem (1, "Linear", true, linear);
        menu.addItem (2, "Step", true, ! linear);
        menu.addSeparator();
        menu.addItem (10, "Remove Lane");

        const auto screen = localPointToGlobal (e.getPosition());
        juce::Component::SafePointer<PianoRollView> safeThis (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
                                juce::Rectangle<int> (getWidth(), getHeight()).withCentre (screen)),
                            [safeThis, lane] (int result)
                            {
                                if (safeThis == nullptr || lane >= (int) safeThis->ccLanes_.size())
                                    return;
                                if (result == 1)
                                    safeThis->setCCLaneInterpolation (lane, CCLaneConfig::Interpolation::Linear);
                                else if (result == 2)
                                    safeThis->setCCLaneInterpolation (lane, CCLaneConfig::Interpolation::Step);
                                else if (result == 10)
                                    safeThis->removeCCLane (lane);
                            });
        return;
    }

    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    gestureSnapshot_ = *data;
    gestureChangedNotes_ = false;
    const auto point = findCCPointNear (lane, e.x, e.y);
    const auto beat = ccBeatFromX (e.x);

    if (e.mods.isAltDown())
    {
        eraseCCPointsNear (lane, beat);
    }
    else if (point >= 0)
    {
        ccPointDragActive_ = true;
        ccPointDragLane_ = lane;
        ccPointDragIndex_ = point;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }
    else
    {
        insertCCPoint (lane, beat, ccValueFromY (lane, e.y));
        ccDrawActive_ = true;
        ccDrawLane_ = lane;
        ccDrawLastBeat_ = beat;
    }

    gestureChangedNotes_ = true;
    data->bumpChangeCounter();
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::handleCCLaneDrag (const juce::MouseEvent& e)
{
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    if (ccPointDragActive_ && ccPointDragLane_ >= 0 && ccPointDragIndex_ >= 0)
    {
        const auto lane = ccPointDragLane_;
        if (getCCLaneAreaForIndex (lane).getWidth() <= 0)
            return;

        const auto beat = ccBeatFromX (e.x);
        const auto u = ccValueFromY (lane, e.y);
        const auto& l = ccLanes_[(size_t) lane];
        const auto indices = ccEventIndices (lane);

        switch (l.type)
        {
            case LaneType::Controller:
            {
                if (ccPointDragIndex_ < (int) indices.size())
                    data->controlChanges.erase (data->controlChanges.begin() + indices[(size_t) ccPointDragIndex_]);
                const model::MidiCC event { beat, l.ccNumber, u, 1 };
                insertSorted (data->controlChanges, event);
                int ordinal = 0;
                for (const auto& c : data->controlChanges)
                {
                    if (c.controller != l.ccNumber)
                        continue;
                    if (c == event)
                        break;
                    ++ordinal;
                }
                ccPointDragIndex_ = ordinal;
                break;
            }
            case LaneType::PitchBend:
            {
                auto& v = data->pitchBends;
                if (ccPointDragIndex_ < (int) v.size())
                    v.erase (v.begin() + ccPointDragIndex_);
                const model::MidiPitchBend event { beat, 2.0f * u - 1.0f };
                const auto it = std::find_if (v.begin(), v.end(), [&] (const auto& x) { return ! (x.beat < beat); });
                ccPointDragIndex_ = (int) (it - v.begin());
                v.insert (it, event);
                break;
            }
            case LaneType::Aftertouch:
            {
                auto& v = data->channelPressure;
                if (ccPointDragIndex_ < (int) v.size())
                    v.erase (v.begin() + ccPointDragIndex_);
                const model::MidiClipData::ChannelPressureEvent event { beat, 1, (int) (127.0f * u) };
                const auto it = std::find_if (v.begin(), v.end(), [&] (const auto& x) { return ! (x.beat < beat); });
                ccPointDragIndex_ = (int) (it - v.begin());
                v.insert (it, event);
                break;
            }
        }
    }
    else if (ccDrawActive_ && ccDrawLane_ >= 0)
    {
        if (getCCLaneAreaForIndex (ccDrawLane_).isEmpty())
            return;
        const auto beat = ccBeatFromX (e.x);
        if (std::abs (beat - ccDrawLastBeat_) < 0.001)
            return;
        insertCCPoint (ccDrawLane_, beat, ccValueFromY (ccDrawLane_, e.y));
        ccDrawLastBeat_ = beat;
    }
    else
    {
        return;
    }

    gestureChangedNotes_ = true;
    data->bumpChangeCounter();
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::handleCCLaneMouseUp (const juce::MouseEvent&)
{
    if (ccDrawActive_ || ccPointDragActive_)
    {
        auto* data = getActiveMidiData();
        if (data != nullptr && gestureSnapshot_.has_value() && actionExecutor_ != nullptr && ! (*data == *gestureSnapshot_))
            (void) actionExecutor_->perform (
                std::make_unique<model::EditMidiNotesAction> (project_, clip_->getId(), *gestureSnapshot_, *data));
    }

    ccDrawActive_ = ccPointDragActive_ = false;
    ccDrawLane_ = ccPointDragLane_ = ccPointDragIndex_ = -1;
    ccDrawLastBeat_ = -1.0;
    gestureSnapshot_.reset();
    gestureChangedNotes_ = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
void PianoRollView::paintCCLanes (juce::Graphics& g)
{
    for (int i = 0; i < (int) ccLanes_.size(); ++i)
    {
        const auto a = getCCLaneAreaForIndex (i);
        if (a.getWidth() > 0)
            paintSingleCCLane (g, ccLanes_[(size_t) i], a, i);
    }
}

void PianoRollView::paintSingleCCLane (juce::Graphics& g, const CCLaneConfig& lane, juce::Rectangle<int> a, int laneIndex)
{
    const auto& theme = getTheme();
    g.setColour (theme.insetBackground.brighter (0.03f));
    g.fillRect (a);
    g.setColour (theme.border);
    g.fillRect (a.getX(), a.getY(), a.getWidth(), 1);

    g.setColour (theme.textMuted);
    g.setFont (theme.typography.mono.withHeight (9.0f));
    g.drawText (lane.getLabel(), a.getX() + 4, a.getY() + 2, 80, 12, juce::Justification::centredLeft, true);

    if (getActiveMidiData() == nullptr)
        return;

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (a);

    const auto h = a.getHeight() - 4;
    const auto b = a.getY() + a.getHeight() - 2;
    const auto c = a.getY() + a.getHeight() / 2;
    const auto colour = lane.type == LaneType::Controller  ? theme.accent
                        : lane.type == LaneType::PitchBend ? theme.success
                                                           : theme.warning;

    if (lane.type == LaneType::PitchBend)
    {
        g.setColour (theme.border.withAlpha (0.3f));
        g.drawLine ((float) a.getX(), (float) c, (float) a.getRight(), (float) c, 0.5f);
    }

    const auto points = ccPointsForLane (laneIndex);
    std::optional<juce::Point<int>> previous;
    for (const auto& [beat, value] : points)
    {
        const auto x = beatsToScreenX (beat);
        if (x < a.getX() - 8 || x > a.getRight() + 8)
            continue;
        const auto y = b - (int) (value * (float) h);

        if (lane.type == LaneType::PitchBend)
        {
            g.setColour (colour.withAlpha (0.3f));
            g.fillRect (x - 1, juce::jmin (y, c), 3, std::abs (y - c));
        }
        else
        {
            g.setColour (colour.withAlpha (0.35f));
            g.fillRect (x - 1, y, 3, b - y);
        }

        if (previous.has_value())
        {
            g.setColour (colour.withAlpha (0.6f));
            if (lane.interpolation == CCLaneConfig::Interpolation::Linear)
            {
                g.drawLine ((float) previous->x, (float) previous->y, (float) x, (float) y, 1.0f);
            }
            else
            {
                g.drawLine ((float) previous->x, (float) previous->y, (float) x, (float) previous->y, 1.0f);
                g.drawLine ((float) x, (float) previous->y, (float) x, (float) y, 1.0f);
            }
        }

        g.setColour (colour);
        g.fillEllipse ((float) x - 4.0f, (float) y - 4.0f, 8.0f, 8.0f);
        previous = juce::Point<int> (x, y);
    }

    if (hoverCCLane_ == laneIndex && hoverCCPointIndex_ >= 0)
    {
        const auto x = beatsToScreenX (ccPointBeatForIndex (laneIndex, hoverCCPointIndex_));
        const auto y = b - (int) ((float) h * ccPointValueForIndex (laneIndex, hoverCCPointIndex_));
        g.setColour (theme.accent.brighter (0.4f));
        g.drawEllipse ((float) x - 5.0f, (float) y - 5.0f, 10.0f, 10.0f, 2.0f);
    }
}
} // namespace kavrodaw::ui
