#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
/** Starts an operating-system drag of one file out of the program (not movable),
    with the component as its source. The views hold one so that a test can watch
    what they would drag without a drag session. */
using ExternalFileDrag = std::function<void (const juce::File& file, juce::Component& source)>;

/** JUCE's external file drag. */
ExternalFileDrag operatingSystemFileDrag();

/** What the chord view and the bass view share: a bar timeline with a 20-px ruler on
    the left, and at the right a 172-px export strip whose card holds an "Export WAV"
    tile (with the rendered audio's peaks) above an "Export MIDI" tile. A press on a
    tile arms a drag; 6 px of movement asks the tile's provider for its file and drags
    it out when it exists, once per press.

    Message thread only. The view holds no engine: it paints what its setters hand it. */
class RemixTimelineView : public juce::Component
{
public:
    static constexpr int exportStripWidth = 172;
    static constexpr int rulerHeight = 20;

    std::function<void (double)> onSeek;
    std::function<juce::File()> getWavExportFile;
    std::function<juce::File()> getMidiExportFile;
    ExternalFileDrag startExternalFileDrag = operatingSystemFileDrag();

    RemixTimelineView();

    /** Values below 2 are stored as 1. Repaints. */
    void setNumBars (int bars);
    /** A fraction 0..1 of the timeline, negative to hide it; repaints only on a change. */
    void setPlayheadPosition (float fraction);
    /** Peaks 0..1 shown in the "Export WAV" tile. Repaints. */
    void setWaveformPeaks (std::vector<float> peaks);

    int getNumBars() const noexcept { return bars; }
    float getPlayheadPosition() const noexcept { return playhead; }
    /** 0 none, 1 the audio tile, 2 the MIDI tile. */
    int getArmedExportDrag() const noexcept { return exportDragKind; }

    /** The bars area left of the export strip (zero width below 173 px). */
    juce::Rectangle<int> timelineBounds() const;
    /** The rightmost min(width, 172) px at full height. */
    juce::Rectangle<int> exportStripBounds() const;
    /** A beat's x in an area that shows bars × 4 beats across its width. */
    float beatToX (double beat, juce::Rectangle<int> area) const;
    /** 1 on the audio tile, 2 on the MIDI tile, 0 elsewhere. */
    int exportHitTest (int x, int y) const;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    /** Bar lines and bar numbers over the area. */
    void paintRuler (juce::Graphics& g, juce::Rectangle<int> area) const;
    /** The card, its two labels, the audio peaks in the colour given, and the MIDI box's
        bounds for the caller's picture (empty when the strip is too small to draw). */
    juce::Rectangle<float> paintExportStrip (juce::Graphics& g, juce::Rectangle<int> strip, juce::Colour peakColour) const;
    void paintPlayheadLine (juce::Graphics& g, juce::Colour colour) const;
    /** Arms an export drag when the press is on a tile; true when it did. */
    bool armExportDrag (const juce::MouseEvent& e);
    /** The fraction of the timeline at x, clamped to 0..1. */
    double fractionAtX (int x) const;
    /** The playhead's column, the position clamped to the timeline. */
    int playheadX() const;
    void repaintPlayheadColumn();

    std::vector<float> waveformPeaks;
    int bars = 4;
    float playhead = -1.0f;
    int exportDragKind = 0;
};
} // namespace kavrodaw::ui
