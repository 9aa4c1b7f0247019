#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
/** A drum rhythm: hits in beats from the pattern start, over lengthBars bars. */
struct BeatPattern
{
    juce::String name;
    juce::String category;
    std::vector<double> hitBeats;
    int lengthBars = 1;
};

/** What the pattern drop dialog hands its owner on "Apply". */
struct PatternDropResult
{
    juce::File sampleFile;
    juce::String patternName;
    juce::String category;
    std::vector<double> hitBeats;
    int lengthBars = 1;
    int bars = 4;
    float variation = 0.0f;
    float velocitySpread = 0.1f;
};

/** Where the hits of a drop land, in beats from the drop start, in bar order.
    Bar k plays pattern bar k mod lengthBars; a hit is kept when its offset in that
    bar lies in [0, beatsPerBar) and, with a variation above 0, when a random draw
    in [0, 1) is not below the variation (no draws without a generator).
*/
std::vector<double> placePatternHits (const PatternDropResult& result, int beatsPerBar, juce::Random* random = nullptr);

/** The dialog that fills a stretch of a track with one drum sample in a rhythm:
    sample file, one of the built-in patterns, bars, variation and velocity spread.
    It only collects the choice and hands it to onApply; the owner places the
    clips and removes and deletes the dialog. Message thread only.
*/
class PatternDropDialog final : public juce::Component
{
public:
    PatternDropDialog();
    ~PatternDropDialog() override;

    std::function<void (const PatternDropResult&)> onApply;
    std::function<void()> onCancel;
    /** Picks the sample file; an empty file means cancelled. Tests replace it; by default a
        native chooser titled "Pick sample file" asks. */
    std::function<juce::File()> chooseSampleFile;

    static std::vector<BeatPattern> getBuiltInPatterns();
    void setUserPatterns (const std::vector<BeatPattern>& patterns);
    void rebuildPatternList();
    void updatePreview();
    /** Beats per bar of the meter in force where the pattern lands, used by the preview count (4 by default). */
    void setBeatsPerBar (int beats);
    int getBeatsPerBar() const noexcept { return beatsPerBar; }

    void browse();
    void apply();

    juce::ComboBox& getPatternCombo() noexcept { return patternCombo; }
    juce::Slider& getBarsSlider() noexcept { return barsSlider; }
    juce::Slider& getVariationSlider() noexcept { return variationSlider; }
    juce::Slider& getVelocitySlider() noexcept { return velocitySlider; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getBrowseButton() noexcept { return browseButton; }
    [[nodiscard]] juce::String getPreviewText() const { return previewLabel.getText(); }
    [[nodiscard]] juce::String getSampleNameText() const { return sampleNameLabel.getText(); }
    [[nodiscard]] const std::vector<BeatPattern>& getPatterns() const noexcept { return patterns; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    [[nodiscard]] const BeatPattern* selectedPattern() const;

    juce::Label titleLabel, sampleLabel, sampleNameLabel;
    juce::TextButton browseButton { "Browse..." };
    juce::File sampleFile;
    juce::Label patternLabel;
    juce::ComboBox patternCombo;
    juce::Label barsLabel;
    juce::Slider barsSlider;
    juce::Label variationLabel;
    juce::Slider variationSlider;
    juce::Label velocityLabel;
    juce::Slider velocitySlider;
    juce::Label previewLabel;
    juce::TextButton applyButton { "Apply" };
    juce::TextButton cancelButton { "Cancel" };
    std::vector<BeatPattern> patterns;
    int beatsPerBar = 4;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternDropDialog)
};
} // namespace kavrodaw::ui
