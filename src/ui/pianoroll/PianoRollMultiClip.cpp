#include "ui/pianoroll/PianoRollView.h"

#include "app/Logger.h"
#include "model/Project.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
int PianoRollView::activeClipIndex() const
{
    for (size_t i = 0; i < clipRefs_.size(); ++i)
        if (clipRefs_[i].active)
            return (int) i;
    return 0;
}

void PianoRollView::setActiveClip (int index)
{
    if (index < 0 || index >= (int) clipRefs_.size())
        return;

    // A press snapshot belongs to the clip it was taken from; it must never be committed onto another.
    gestureSnapshot_.reset();
    clearSelection();
    for (auto& ref : clipRefs_)
        ref.active = false;
    clipRefs_[(size_t) index].active = true;
    trackId_ = clipRefs_[(size_t) index].trackId;
    clipId_ = clipRefs_[(size_t) index].clipId;
    refreshClipPointer();

    Logger::info ("PianoRollView: switched active clip to index " + juce::String (index));

    afterNotesRemovedOrAdded();
    layoutPianoRollScrollbars();
    repaint();
}

double PianoRollView::clipBeatOffset (int index) const
{
    if (index < 0 || index >= (int) clipRefs_.size())
        return 0.0;

    refreshClipPointer();
    if (clip_ == nullptr)
        return 0.0;

    const auto& ref = clipRefs_[(size_t) index];
    auto* track = project_.getTrack (ref.trackId);
    auto* clip = track != nullptr ? track->getClip (ref.clipId) : nullptr;
    return clip != nullptr ? clip->getRange().startBeat - clip_->getRange().startBeat : 0.0;
}

std::vector<PianoRollView::ResolvedPassiveClip> PianoRollView::resolvePassiveClips() const
{
    std::vector<ResolvedPassiveClip> result;
    refreshClipPointer();
    if (clip_ == nullptr)
        return result;

    const auto s0 = clip_->getRange().startBeat;
    for (const auto& ref : clipRefs_)
    {
        if (ref.active)
            continue;
        auto* track = project_.getTrack (ref.trackId);
        auto* clip = track != nullptr ? track->getClip (ref.clipId) : nullptr;
        if (clip == nullptr || ! clip->isMidi())
            continue;
        result.push_back ({ track, clip, ref.colour, clip->getRange().startBeat - s0 });
    }
    return result;
}

int PianoRollView::findNoteInPassiveClips (juce::Point<int> p, int& clipIndex) const
{
    const auto passives = resolvePassiveClips();
    for (size_t c = 0; c < passives.size(); ++c)
    {
        const auto* data = passives[c].clip->getMidiData();
        if (data == nullptr)
            continue;

        for (int i = (int) data->notes.size(); --i >= 0;)
        {
            const auto& n = data->notes[(size_t) i];
            const auto x1 = beatsToScreenX (passives[c].beatOffset + n.startBeat);
            const auto w = juce::jmax (2, beatsToScreenX (passives[c].beatOffset + n.startBeat + n.lengthBeats) - x1);
            const auto yc = noteNumberToScreenY (n.noteNumber);
            const auto top = yc - rowHeight_ / 2;
            const auto bottom = top + rowHeight_ - 1;
            if (p.x >= x1 && p.x < x1 + w && p.y > top && p.y < bottom)
            {
                clipIndex = (int) c;
                return i;
            }
        }
    }
    clipIndex = -1;
    return -1;
}

void PianoRollView::switchToPassiveClipById (juce::Uuid id)
{
    for (size_t i = 0; i < clipRefs_.size(); ++i)
    {
        if (clipRefs_[i].clipId == id)
        {
            setActiveClip ((int) i);
            return;
        }
    }
}

void PianoRollView::paintPassiveClipNotes (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (clipRefs_.size() < 2 || area.isEmpty() || rowHeight_ < 3)
        return;

    const auto& theme = getTheme();
    const auto font = theme.typography.mono.withHeight (8.0f);

    for (const auto& passive : resolvePassiveClips())
    {
        const auto c = passive.colour.isTransparent() ? theme.textMuted : passive.colour;
        const auto* data = passive.clip->getMidiData();
        if (data == nullptr)
            continue;

        for (const auto& n : data->notes)
        {
            const auto x1 = beatsToScreenX (passive.beatOffset + n.startBeat);
            const auto x2 = beatsToScreenX (passive.beatOffset + n.startBeat + n.lengthBeats);
            auto w = x2 - x1;
            if (w < 3)
                w = 2;
            const auto yc = noteNumberToScreenY (n.noteNumber);
            const juce::Rectangle<int> full (x1, yc + 1 - rowHeight_ / 2, w, rowHeight_ - 2);
            const auto r = full.getIntersection (area);
            if (r.isEmpty())
                continue;

            g.setColour (c.withAlpha (0.22f));
            g.fillRoundedRectangle (r.toFloat(), 2.0f);
            g.setColour (c.withAlpha (0.4f));
            g.drawRoundedRectangle ((float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) juce::jmax (0, r.getWidth() - 1),
                                    (float) juce::jmax (0, r.getHeight() - 1), 2.0f, 0.8f);

            if (r.getWidth() >= 23 && r.getHeight() >= 10)
            {
                g.setColour (c.withAlpha (0.5f));
                g.setFont (font);
                g.drawText (getNoteNameForNumber (n.noteNumber), r.getX() + 3, r.getY(), r.getWidth() - 6, r.getHeight(),
                            juce::Justification::centredLeft, true);
            }
        }
    }
}
} // namespace kavrodaw::ui
