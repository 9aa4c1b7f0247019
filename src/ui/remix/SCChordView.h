#pragma once

#include "remix/ChordEngine.h"
#include "ui/remix/RemixTimelineView.h"

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
/** The remix panel's chord progression on a bar timeline: a ruler with bar numbers,
    one block per chord coloured by its quality with its symbol, its roman numeral in
    the key and a small picture of its notes, a playhead, and the export strip whose
    tiles drag the progression out as audio or MIDI (RemixTimelineView).

    A press in the ruler seeks; a press on a chord reports it (the panel opens the
    chord picker); right button or ctrl reports it as a popup-menu click.
    Message thread only. */
class SCChordView final : public RemixTimelineView
{
public:
    std::function<void (int, juce::Point<int>)> onChordClicked;
    std::function<void (int)> onChordRightClicked;

    SCChordView() = default;

    void setProgression (const std::vector<remix::RevarevChord>& chords);
    /** The key the roman numerals are given in. */
    void setKey (int root, music::NoteScale scale);

    const std::vector<remix::RevarevChord>& getProgression() const noexcept { return progression; }
    int getHoveredChord() const noexcept { return hoveredChord; }

    /** The first chord whose span in the timeline holds x; −1 over the export strip or between chords. */
    int chordAtX (int x) const;

    /** The block colour of a chord quality; the muted text colour for an unknown one. */
    static juce::Colour qualityColour (music::ChordQuality quality);
    /** The numeral of the scale degree whose root is the chord's, or empty off the scale. */
    juce::String numeralFor (const remix::RevarevChord& chord) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void paintChordBlocks (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintMidiPreview (juce::Graphics& g, juce::Rectangle<float> box) const;
    void setHoveredChord (int index);

    std::vector<remix::RevarevChord> progression;
    int keyRoot = 0;
    music::NoteScale scale = music::NoteScale::major;
    int hoveredChord = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SCChordView)
};

/** The chord picker's list: one row per alternative chord, rows outside the key
    dimmed; a click on a row reports it and closes the call-out box around the list. */
class SCChordPickerContent final : public juce::Component,
                                   private juce::ListBoxModel
{
public:
    static constexpr int rowHeight = 26;

    /** Missing flags count as in the key. */
    SCChordPickerContent (std::vector<juce::String> items, std::vector<bool> inKeyFlags, std::function<void (int)> onPick);

    int getNumRows() override;
    void resized() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    juce::ListBox& getListBox() noexcept { return list; }
    const std::vector<bool>& getInKeyFlags() const noexcept { return inKeyFlags; }

private:
    juce::ListBox list;
    std::vector<juce::String> items;
    std::vector<bool> inKeyFlags;
    std::function<void (int)> onPick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SCChordPickerContent)
};
} // namespace kavrodaw::ui
