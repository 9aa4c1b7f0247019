#pragma once

#include "model/MidiClipData.h"
#include "ui/remix/RemixTimelineView.h"

namespace kavrodaw::ui
{
/** The remix panel's bassline under the chord view: a ruler, a beat grid, the notes
    as bars placed by pitch, a playhead, and the export strip whose tiles drag the
    bassline out as audio or MIDI (RemixTimelineView). A press anywhere outside the
    export card seeks. The view does not edit notes. Message thread only. */
class SCBassView final : public RemixTimelineView
{
public:
    SCBassView() = default;

    void setBassNotes (const model::MidiClipData& notes);
    const model::MidiClipData& getBassNotes() const noexcept { return bassNotes; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void paintNotes (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintMidiPreview (juce::Graphics& g, juce::Rectangle<float> box) const;

    model::MidiClipData bassNotes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SCBassView)
};
} // namespace kavrodaw::ui
