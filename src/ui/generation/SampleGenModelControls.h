#pragma once

#include "ui/ChipStrip.h"
#include "ui/CollapsibleSection.h"
#include "ui/generation/SampleGenPanel.h"

namespace kavrodaw::ui
{
/** The model groups of the sample generation panel: one group of sections per
    sample model, built once and kept for the panel's life, so each model's choices
    survive switching models. Only the selected model's group is visible.
*/
struct SampleGenPanel::ModelControls
{
    // Foundation-1 (model id 1).
    juce::ComboBox foundationFamilyCombo, foundationInstrumentCombo;
    std::unique_ptr<ChipStrip> foundationTimbreStrip, foundationFxStrip, foundationNotationStrip;
    juce::Component foundationSoundContent;
    std::unique_ptr<CollapsibleSection> foundationSoundSection, foundationEffectsSection, foundationPatternSection;

    // Vocal Textures (2).
    juce::ComboBox vocalVoiceCombo;
    std::unique_ptr<CollapsibleSection> vocalSection;

    // EDM Elements (3).
    juce::ComboBox edmPresetCombo;
    std::unique_ptr<ChipStrip> edmTagStrip;
    juce::ComboBox edmReverbCombo, edmSweepCombo, edmGateCombo, edmSpeedCombo;
    std::unique_ptr<ChipStrip> edmBehaviorStrip;
    juce::StringArray edmSelectedTags;
    juce::Component edmContent;
    std::unique_ptr<CollapsibleSection> edmSection, edmBehaviorSection;

    // Infinite Pianos (4).
    juce::ComboBox pianoTypeCombo, pianoModeCombo, pianoChordCombo, pianoMelodyCombo, pianoReverbCombo, pianoTremoloCombo;
    juce::Component pianoContent;
    std::unique_ptr<CollapsibleSection> pianoSection;

    // StableBeaT (6).
    juce::ComboBox stableBeatSubgenreCombo, stableBeatEnergyCombo;
    juce::Component stableBeatContent;
    std::unique_ptr<CollapsibleSection> stableBeatSection;

    // Gluten-V1 (7).
    juce::ComboBox glutenFormatCombo, glutenGenreCombo, glutenSubgenreCombo, glutenTempoCombo;
    std::unique_ptr<ChipStrip> glutenInstrumentStrip, glutenMoodStrip, glutenStyleStrip;
    juce::Component glutenContent;
    std::unique_ptr<CollapsibleSection> glutenSection;

    // SAO Instrumental (8).
    juce::ComboBox saoGenreCombo, saoEnergyCombo;
    std::unique_ptr<ChipStrip> saoInstrumentStrip;
    juce::Component saoContent;
    std::unique_ptr<CollapsibleSection> saoSection;

    /** The sections of a model id, in layout order; none for id 5 and ids outside 1 to 8. */
    std::vector<CollapsibleSection*> sectionsFor (int modelId) const;
    std::vector<CollapsibleSection*> allSections() const;
};
} // namespace kavrodaw::ui
