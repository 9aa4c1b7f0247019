#pragma once

#include "model/music/ChordVocabulary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The popup grid in which a custom chord voicing is built: one row per semitone
    offset from +24 (top) down to −12 around the chord root; a click adds or removes
    that offset. Preset buttons load a preset voicing, and "Play", "Clear" and
    "Save..." audition, reset and save it. Every change is reported at once through
    onVoicingChanged. Owns no model data. Message thread only.
*/
class ChordVoicingEditor final : public juce::Component
{
public:
    ChordVoicingEditor();
    ~ChordVoicingEditor() override;

    /** Opens an editor in a call-out box on the desktop pointing at the anchor; the box owns it. */
    static void show (juce::Component& anchor, int rootPc, music::ChordQuality quality, int octave,
                      const music::CustomVoicing& voicing,
                      std::function<void (const music::CustomVoicing&)> onVoicingChanged,
                      std::function<void()> onAudition,
                      std::function<void (const music::CustomVoicing&)> onSave);

    std::function<void (const music::CustomVoicing&)> onVoicingChanged;
    std::function<void()> onAudition;
    std::function<void (const music::CustomVoicing&)> onSave;

    void setChord (int rootPc, music::ChordQuality quality, int octave);
    void setVoicing (const music::CustomVoicing& voicing);
    void loadPreset (music::VoicingPreset preset);
    void clearVoicing();
    void toggleOffset (int offset);
    void notifyChanged();

    [[nodiscard]] bool isOffsetActive (int offset) const;
    [[nodiscard]] bool isChordTone (int offset) const;
    [[nodiscard]] juce::String labelForOffset (int offset) const;
    [[nodiscard]] const music::CustomVoicing& getVoicing() const noexcept { return voicing_; }
    [[nodiscard]] int getOctave() const noexcept { return octave_; }

    juce::Rectangle<int> presetRowArea() const;
    juce::Rectangle<int> bottomRowArea() const;
    juce::Rectangle<int> gridArea() const;
    int cellHeight() const;
    juce::Rectangle<int> cellRectForOffset (int offset) const;
    int offsetForY (int y) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int offsetInGridBand (juce::Point<int> p) const;

    int rootPc_ = 0;
    music::ChordQuality quality_ = music::ChordQuality::major;
    int octave_ = 4;
    music::CustomVoicing voicing_;
    int hoveredOffset_ = 1000;

    juce::TextButton closePresetButton_ { "Close" }, drop2PresetButton_ { "Drop2" }, octaveBassPresetButton_ { "Oct" },
        powerPresetButton_ { "Pow" }, widePresetButton_ { "Wide" }, dancePresetButton_ { "Dance" },
        playButton_ { "Play" }, clearButton_ { "Clear" }, saveButton_ { "Save..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordVoicingEditor)
};
} // namespace kavrodaw::ui
