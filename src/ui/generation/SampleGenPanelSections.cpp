#include "ui/ChipPickerPopup.h"
#include "ui/generation/SampleGenCatalog.h"
#include "ui/generation/SampleGenModelControls.h"
#include "ui/generation/SampleGenPrompt.h"

namespace kavrodaw::ui
{
namespace catalog = samplegen_catalog;
namespace prompt = samplegen_prompt;

namespace
{
    std::unique_ptr<ChipStrip> makeStrip (void (*vocabulary) (juce::StringArray&))
    {
        juce::StringArray tags;
        vocabulary (tags);
        auto strip = std::make_unique<ChipStrip>();
        strip->setTags (tags);
        return strip;
    }

    void addRows (juce::Component& holder, std::initializer_list<juce::Component*> rows)
    {
        for (auto* row : rows)
            holder.addAndMakeVisible (*row);
    }

    /** The text of a combo's choice past its "(none)" entry; empty for "(none)" or no choice. */
    juce::String effectChoice (const juce::ComboBox& box)
    {
        return box.getSelectedId() > 1 ? box.getText() : juce::String();
    }
} // namespace

std::vector<CollapsibleSection*> SampleGenPanel::ModelControls::sectionsFor (int modelId) const
{
    switch (modelId)
    {
        case 1: return { foundationSoundSection.get(), foundationEffectsSection.get(), foundationPatternSection.get() };
        case 2: return { vocalSection.get() };
        case 3: return { edmSection.get(), edmBehaviorSection.get() };
        case 4: return { pianoSection.get() };
        case 6: return { stableBeatSection.get() };
        case 7: return { glutenSection.get() };
        case 8: return { saoSection.get() };
        default: return {};
    }
}

std::vector<CollapsibleSection*> SampleGenPanel::ModelControls::allSections() const
{
    std::vector<CollapsibleSection*> all;
    for (int id = 1; id <= catalog::numModels; ++id)
        for (auto* section : sectionsFor (id))
            if (section != nullptr)
                all.push_back (section);
    return all;
}

//==============================================================================
void SampleGenPanel::offerMoreTags (ChipStrip& strip, void (*vocabulary) (juce::StringArray&))
{
    juce::StringArray all;
    vocabulary (all);
    juce::Component::SafePointer<SampleGenPanel> safe (this);
    juce::Component::SafePointer<ChipStrip> safeStrip (&strip);
    ChipPickerPopup::show (strip, all, strip.getSelectedTags(), [safe, safeStrip] (const juce::String& tag)
    {
        if (safe == nullptr || safeStrip == nullptr)
            return;
        auto selected = safeStrip->getSelectedTags();
        selected.addIfNotAlreadyThere (tag);
        safeStrip->setSelectedTags (selected);
        if (safeStrip.getComponent() == safe->models->edmTagStrip.get())
            safe->models->edmSelectedTags = safeStrip->getSelectedTags();
        safe->refreshPromptPreview();
    });
}

void SampleGenPanel::setupFoundationControls()
{
    auto& m = *models;
    catalog::fillFoundationFamilies (m.foundationFamilyCombo);
    rebuildFoundationInstrumentCombo();
    m.foundationTimbreStrip = makeStrip (catalog::fillFoundationTimbres);
    m.foundationFxStrip = makeStrip (catalog::fillFoundationFx);
    m.foundationNotationStrip = makeStrip (catalog::fillFoundationNotation);

    m.foundationFamilyCombo.onChange = [this]
    {
        rebuildFoundationInstrumentCombo();
        refreshPromptPreview();
    };
    m.foundationInstrumentCombo.onChange = [this] { refreshPromptPreview(); };
    struct StripVocabulary
    {
        ChipStrip* strip;
        void (*vocabulary) (juce::StringArray&);
    };
    for (const auto& entry : { StripVocabulary { m.foundationTimbreStrip.get(), catalog::fillFoundationTimbres },
                               StripVocabulary { m.foundationFxStrip.get(), catalog::fillFoundationFx },
                               StripVocabulary { m.foundationNotationStrip.get(), catalog::fillFoundationNotation } })
    {
        entry.strip->setShowAddButton (true);
        entry.strip->onSelectionChanged = [this] { refreshPromptPreview(); };
        entry.strip->onAddClicked = [this, entry] { offerMoreTags (*entry.strip, entry.vocabulary); };
    }

    addRows (m.foundationSoundContent, { &m.foundationFamilyCombo, &m.foundationInstrumentCombo, m.foundationTimbreStrip.get() });
    m.foundationSoundSection = std::make_unique<CollapsibleSection> ("Sound", true);
    m.foundationEffectsSection = std::make_unique<CollapsibleSection> ("Effects", false);
    m.foundationPatternSection = std::make_unique<CollapsibleSection> ("Pattern", false);
    addSection (*m.foundationSoundSection, m.foundationSoundContent);
    addSection (*m.foundationEffectsSection, *m.foundationFxStrip);
    addSection (*m.foundationPatternSection, *m.foundationNotationStrip);
}

void SampleGenPanel::rebuildFoundationInstrumentCombo()
{
    auto& m = *models;
    m.foundationInstrumentCombo.clear (juce::dontSendNotification);
    const auto familyId = m.foundationFamilyCombo.getSelectedId();
    const auto names = familyId > 1 ? catalog::instrumentsForFamily (familyId - 2) : catalog::allFoundationInstrumentNames();
    m.foundationInstrumentCombo.addItemList (names, 1);
    m.foundationInstrumentCombo.setSelectedId (1, juce::dontSendNotification);
}

void SampleGenPanel::setupVocalControls()
{
    auto& m = *models;
    catalog::fillVocalVoices (m.vocalVoiceCombo);
    m.vocalVoiceCombo.onChange = [this] { refreshPromptPreview(); };
    m.vocalSection = std::make_unique<CollapsibleSection> ("Vocal", true);
    addSection (*m.vocalSection, m.vocalVoiceCombo);
}

void SampleGenPanel::setupEdmControls()
{
    auto& m = *models;
    catalog::fillEdmPresetNames (m.edmPresetCombo);
    m.edmTagStrip = makeStrip (catalog::fillEdmUniqueTagPool);
    catalog::fillEdmReverb (m.edmReverbCombo);
    catalog::fillEdmSweep (m.edmSweepCombo);
    catalog::fillEdmGate (m.edmGateCombo);
    catalog::fillEdmSpeed (m.edmSpeedCombo);
    m.edmBehaviorStrip = std::make_unique<ChipStrip>();
    m.edmBehaviorStrip->setTags ({ "Chord Progression", "Arp", "Melody", "Triplets", "Bounce", "Epic", "Simple",
                                   "Complex", "Rising", "Falling" });

    m.edmTagStrip->setMaxSelected (20);
    m.edmTagStrip->setShowAddButton (true);

    m.edmPresetCombo.onChange = [this] { edmPresetChosen(); };
    m.edmTagStrip->onSelectionChanged = [this]
    {
        models->edmSelectedTags = models->edmTagStrip->getSelectedTags();
        refreshPromptPreview();
    };
    m.edmTagStrip->onAddClicked = [this] { offerMoreTags (*models->edmTagStrip, catalog::fillEdmUniqueTagPool); };
    for (auto* box : { &m.edmReverbCombo, &m.edmSweepCombo, &m.edmGateCombo, &m.edmSpeedCombo })
        box->onChange = [this] { refreshPromptPreview(); };
    m.edmBehaviorStrip->onSelectionChanged = [this] { refreshPromptPreview(); };

    addRows (m.edmContent, { &m.edmPresetCombo, m.edmTagStrip.get(), &m.edmReverbCombo, &m.edmSweepCombo,
                             &m.edmGateCombo, &m.edmSpeedCombo });
    m.edmSection = std::make_unique<CollapsibleSection> ("EDM Elements", true);
    m.edmBehaviorSection = std::make_unique<CollapsibleSection> ("Behavior", false);
    addSection (*m.edmSection, m.edmContent);
    addSection (*m.edmBehaviorSection, *m.edmBehaviorStrip);
}

void SampleGenPanel::edmPresetChosen()
{
    auto& m = *models;
    m.edmSelectedTags.clear();
    for (const auto& token : juce::StringArray::fromTokens (catalog::getEdmPresetTags (m.edmPresetCombo.getSelectedItemIndex()), ",", {}))
        if (token.trim().isNotEmpty())
            m.edmSelectedTags.addIfNotAlreadyThere (token.trim());
    m.edmTagStrip->setSelectedTags (m.edmSelectedTags);
    refreshPromptPreview();
    resized();
}

void SampleGenPanel::setupPianoControls()
{
    auto& m = *models;
    catalog::fillPianoTypes (m.pianoTypeCombo);
    catalog::fillPianoModes (m.pianoModeCombo);
    catalog::fillPianoChordModifiers (m.pianoChordCombo);
    catalog::fillPianoMelodies (m.pianoMelodyCombo);
    catalog::fillPianoReverbs (m.pianoReverbCombo);
    catalog::fillPianoTremolos (m.pianoTremoloCombo);

    m.pianoTypeCombo.onChange = [this] { pianoTypeChanged(); };
    for (auto* box : { &m.pianoModeCombo, &m.pianoChordCombo, &m.pianoMelodyCombo, &m.pianoReverbCombo, &m.pianoTremoloCombo })
        box->onChange = [this] { refreshPromptPreview(); };

    addRows (m.pianoContent, { &m.pianoTypeCombo, &m.pianoModeCombo, &m.pianoChordCombo, &m.pianoMelodyCombo,
                               &m.pianoReverbCombo, &m.pianoTremoloCombo });
    m.pianoSection = std::make_unique<CollapsibleSection> ("Infinite Pianos", true);
    addSection (*m.pianoSection, m.pianoContent);
}

void SampleGenPanel::pianoTypeChanged()
{
    auto& m = *models;
    const bool grand = m.pianoTypeCombo.getSelectedId() == 3;
    m.pianoTremoloCombo.setEnabled (! grand);
    if (grand)
        m.pianoTremoloCombo.setSelectedId (1, juce::dontSendNotification);
    refreshPromptPreview();
}

void SampleGenPanel::setupStableBeatControls()
{
    auto& m = *models;
    catalog::fillStableBeatSubgenres (m.stableBeatSubgenreCombo);
    catalog::fillStableBeatEnergy (m.stableBeatEnergyCombo);
    for (auto* box : { &m.stableBeatSubgenreCombo, &m.stableBeatEnergyCombo })
        box->onChange = [this] { refreshPromptPreview(); };
    addRows (m.stableBeatContent, { &m.stableBeatSubgenreCombo, &m.stableBeatEnergyCombo });
    m.stableBeatSection = std::make_unique<CollapsibleSection> ("StableBeaT", true);
    addSection (*m.stableBeatSection, m.stableBeatContent);
}

void SampleGenPanel::setupGlutenControls()
{
    auto& m = *models;
    catalog::fillGlutenFormats (m.glutenFormatCombo);
    catalog::fillGlutenGenres (m.glutenGenreCombo);
    catalog::fillGlutenSubgenres (m.glutenSubgenreCombo);
    catalog::fillGlutenTempo (m.glutenTempoCombo);
    m.glutenFormatCombo.setSelectedId (1, juce::dontSendNotification);
    m.glutenTempoCombo.setSelectedId (2, juce::dontSendNotification);
    m.glutenInstrumentStrip = makeStrip (catalog::fillGlutenInstrumentRows);
    m.glutenMoodStrip = makeStrip (catalog::fillGlutenMoodRows);
    m.glutenStyleStrip = makeStrip (catalog::fillGlutenStyleRows);
    m.glutenInstrumentStrip->setSelectedTags ({ "Piano" });
    m.glutenMoodStrip->setSelectedTags ({ "Melancholic" });
    m.glutenStyleStrip->setSelectedTags ({ "Catchy" });

    for (auto* box : { &m.glutenFormatCombo, &m.glutenGenreCombo, &m.glutenSubgenreCombo, &m.glutenTempoCombo })
        box->onChange = [this] { refreshPromptPreview(); };
    for (auto* strip : { m.glutenInstrumentStrip.get(), m.glutenMoodStrip.get(), m.glutenStyleStrip.get() })
        strip->onSelectionChanged = [this] { refreshPromptPreview(); };

    addRows (m.glutenContent, { &m.glutenFormatCombo, &m.glutenGenreCombo, &m.glutenSubgenreCombo, &m.glutenTempoCombo,
                                m.glutenInstrumentStrip.get(), m.glutenMoodStrip.get(), m.glutenStyleStrip.get() });
    m.glutenSection = std::make_unique<CollapsibleSection> ("Gluten-V1", true);
    addSection (*m.glutenSection, m.glutenContent);
}

void SampleGenPanel::setupSaoInstrumentalControls()
{
    auto& m = *models;
    catalog::fillSaoInstrumentGenres (m.saoGenreCombo);
    catalog::fillSaoInstrumentEnergy (m.saoEnergyCombo);
    m.saoGenreCombo.setSelectedId (1, juce::dontSendNotification);
    m.saoEnergyCombo.setSelectedId (3, juce::dontSendNotification);
    m.saoInstrumentStrip = makeStrip (catalog::fillSaoInstrumentInstrumentRows);
    for (auto* box : { &m.saoGenreCombo, &m.saoEnergyCombo })
        box->onChange = [this] { refreshPromptPreview(); };
    m.saoInstrumentStrip->onSelectionChanged = [this] { refreshPromptPreview(); };
    addRows (m.saoContent, { &m.saoGenreCombo, &m.saoEnergyCombo, m.saoInstrumentStrip.get() });
    m.saoSection = std::make_unique<CollapsibleSection> ("SAO Instrumental", true);
    addSection (*m.saoSection, m.saoContent);
}

//==============================================================================
juce::String SampleGenPanel::trimmedNotes() const
{
    return prompt::trimExtraNotes (extraNotesEditor.getText());
}

int SampleGenPanel::selectedTempo (int fallback) const
{
    const auto tempo = bpmCombo.getText().getIntValue();
    return tempo > 0 ? tempo : fallback;
}

juce::String SampleGenPanel::buildPromptFoundationUi() const
{
    const auto& m = *models;
    return prompt::buildFoundationPrompt (m.foundationInstrumentCombo.getText(), m.foundationTimbreStrip->getSelectedTags(),
                                          m.foundationFxStrip->getSelectedTags(), m.foundationNotationStrip->getSelectedTags(),
                                          trimmedNotes());
}

juce::String SampleGenPanel::buildPromptVocalUi() const
{
    return prompt::buildVocalPrompt (models->vocalVoiceCombo.getText());
}

juce::String SampleGenPanel::buildPromptEdmUi() const
{
    const auto& m = *models;
    const auto tags = m.edmSelectedTags.isEmpty() ? catalog::getEdmPresetTags (m.edmPresetCombo.getSelectedItemIndex())
                                                  : m.edmSelectedTags.joinIntoString (", ");
    return prompt::buildEdmPrompt (tags, effectChoice (m.edmReverbCombo), effectChoice (m.edmSweepCombo),
                                   effectChoice (m.edmGateCombo), effectChoice (m.edmSpeedCombo),
                                   m.edmBehaviorStrip->getSelectedTags(), trimmedNotes());
}

juce::String SampleGenPanel::buildPromptPianoUi() const
{
    const auto& m = *models;
    const bool tremoloAllowed = m.pianoTypeCombo.getSelectedId() != 3 && m.pianoTremoloCombo.isEnabled();
    return prompt::buildPianoPrompt (m.pianoTypeCombo.getText(), m.pianoModeCombo.getSelectedItemIndex(),
                                     m.pianoChordCombo.getText(), m.pianoMelodyCombo.getText(), m.pianoReverbCombo.getText(),
                                     m.pianoTremoloCombo.getText(), tremoloAllowed, trimmedNotes());
}

juce::String SampleGenPanel::buildPromptStable() const
{
    const auto notes = trimmedNotes();
    return notes.isNotEmpty() ? notes : juce::String ("ambient texture");
}

juce::String SampleGenPanel::buildPromptStableBeatUi() const
{
    return prompt::buildStableBeatPrompt (models->stableBeatSubgenreCombo.getText(), models->stableBeatEnergyCombo.getText(),
                                          trimmedNotes());
}

juce::String SampleGenPanel::buildPromptGlutenUi() const
{
    const auto& m = *models;
    return prompt::buildGlutenPrompt (m.glutenFormatCombo.getText(), m.glutenGenreCombo.getText(), m.glutenSubgenreCombo.getText(),
                                      m.glutenInstrumentStrip->getSelectedTags(), m.glutenMoodStrip->getSelectedTags(),
                                      m.glutenStyleStrip->getSelectedTags(), m.glutenTempoCombo.getText(), selectedTempo (140),
                                      composeKeyString());
}

juce::String SampleGenPanel::buildPromptSaoInstrumentalUi() const
{
    const auto& m = *models;
    return prompt::buildSaoInstrumentalPrompt (m.saoGenreCombo.getText(), m.saoInstrumentStrip->getSelectedTags(),
                                               m.saoEnergyCombo.getText(), selectedTempo (120), composeKeyString(),
                                               trimmedNotes());
}
} // namespace kavrodaw::ui
