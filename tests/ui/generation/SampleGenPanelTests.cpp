#include "ai/chat/BuiltInCommands.h"
#include "cloud/InferenceGatewayClient.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/generation/SampleGenModelControls.h"
#include "ui/generation/SampleGenTagBrowser.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
    struct Panel
    {
        Panel() { panel = std::make_unique<SampleGenPanel> (gateway); }

        SampleGenPanel::ModelControls& m() { return panel->getModelControls(); }
        void chooseModel (int id) { panel->getModelCombo().setSelectedId (id, juce::sendNotificationSync); }
        juce::String preview() { return panel->getPromptPreview().getText(); }

        test::TempAppData appData;
        cloud::InferenceGatewayClient gateway;
        std::unique_ptr<SampleGenPanel> panel;
    };

    bool shown (juce::Component* c) { return c != nullptr && c->isVisible(); }
} // namespace

TEST (SampleGenPanel, ANewPanelOnFoundation1)
{
    Panel p;
    auto& panel = *p.panel;
    EXPECT_EQ (panel.getWidth(), 520);
    EXPECT_EQ (panel.getHeight(), 900);
    EXPECT_FALSE (panel.isPanelShown());
    EXPECT_EQ (panel.getModelCombo().getText(), "Foundation-1");
    for (const auto* title : { "Sound", "Effects", "Pattern" })
        EXPECT_TRUE (shown (panel.findSection (title))) << title;
    for (const auto* title : { "Vocal", "EDM Elements", "Behavior", "Infinite Pianos", "StableBeaT", "Gluten-V1", "SAO Instrumental" })
        EXPECT_FALSE (shown (panel.findSection (title))) << title;
    EXPECT_TRUE (panel.findSection ("Sound")->isExpanded());
    EXPECT_FALSE (panel.findSection ("Effects")->isExpanded());
    EXPECT_FALSE (panel.findSection ("Advanced")->isExpanded());

    EXPECT_EQ (panel.getBpmCombo().getText(), "120");
    EXPECT_EQ (panel.getBarsCombo().getText(), "4");
    EXPECT_EQ (panel.getKeyRootCombo().getText(), "C");
    EXPECT_EQ (panel.getKeyQualityCombo().getSelectedId(), 0);
    EXPECT_EQ (panel.composeKeyString(), "C major");
    EXPECT_EQ (p.m().foundationFamilyCombo.getText(), "All");
    EXPECT_EQ (p.m().foundationInstrumentCombo.getText(), "Synth Lead");
    EXPECT_EQ (p.preview(), "Synth Lead");
    EXPECT_EQ (panel.getLengthHintLabel().getText(), "Typical max ~20s for fine-tuned models.");
    EXPECT_DOUBLE_EQ (panel.getCfgSlider().getValue(), 7.0);
    EXPECT_DOUBLE_EQ (panel.getStepsSlider().getValue(), 100.0);
    EXPECT_EQ (panel.getSamplerCombo().getText(), "dpmpp-2m-sde");
    EXPECT_EQ (panel.getInitFileLabel().getText(), "(drop file or browse)");

    panel.getKeyRootCombo().setSelectedId (1);
    EXPECT_EQ (panel.composeKeyString(), "C major");
    panel.getKeyQualityCombo().setSelectedId (2);
    EXPECT_EQ (panel.composeKeyString(), "A minor");
}

TEST (SampleGenPanel, FoundationControlsFeedThePreview)
{
    Panel p;
    auto& m = p.m();
    m.foundationFamilyCombo.setSelectedId (10, juce::sendNotificationSync); // "Vocal"
    EXPECT_EQ (m.foundationInstrumentCombo.getNumItems(), 3);
    EXPECT_EQ (m.foundationInstrumentCombo.getText(), "Choir");
    EXPECT_EQ (p.preview(), "Choir");

    for (int i = 0; i < 9; ++i)
        m.foundationTimbreStrip->clickChip (i);
    EXPECT_EQ (m.foundationTimbreStrip->getSelectedTags().size(), 8); // the ninth is refused
    m.foundationNotationStrip->clickChip (0);
    m.foundationFxStrip->clickChip (0);
    p.panel->getExtraNotesEditor().setText ("  dusty  ", true);
    test::pumpPostedMessages();
    EXPECT_EQ (p.preview(), "Choir, Upper Mids, Mids, Highs, Warm, Wide, Bright, Low Mids, Thick, chord progression, Low Reverb, dusty");

    // Values survive a trip through other models.
    p.chooseModel (3);
    p.chooseModel (7);
    p.chooseModel (1);
    EXPECT_EQ (m.foundationInstrumentCombo.getText(), "Choir");
    EXPECT_EQ (m.foundationTimbreStrip->getSelectedTags().size(), 8);
    EXPECT_TRUE (p.preview().startsWith ("Choir, Upper Mids"));
}

TEST (SampleGenPanel, StableAudioOpenHidesTheTempoRow)
{
    Panel p;
    auto& panel = *p.panel;
    p.chooseModel (5);
    EXPECT_FALSE (panel.getTempoKeyLabel().isVisible());
    EXPECT_FALSE (panel.getBpmCombo().isVisible());
    for (int id = 1; id <= 8; ++id)
        for (auto* section : p.m().sectionsFor (id))
            EXPECT_FALSE (section->isVisible());
    EXPECT_EQ (panel.getLengthHintLabel().getText(), "Max length ~47s (Stable Audio family).");
    EXPECT_EQ (p.preview(), "ambient texture");
    EXPECT_EQ (panel.getPreviewLabel().getY(), getTheme().sectionGap);
    panel.getExtraNotesEditor().setText ("  tape hiss  ", true);
    test::pumpPostedMessages();
    EXPECT_EQ (p.preview(), "tape hiss");
    panel.getExtraNotesEditor().setText (" \t ", true);
    test::pumpPostedMessages();
    EXPECT_EQ (p.preview(), "ambient texture");
}

TEST (SampleGenPanel, EdmPresetsChipsAndEffects)
{
    Panel p;
    auto& m = p.m();
    p.chooseModel (3);
    EXPECT_EQ (p.preview(), "");
    m.edmPresetCombo.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (m.edmTagStrip->getSelectedTags().joinIntoString (", "), "Lead, Synth, Warm, Saw, Supersaw"); // strip order
    EXPECT_EQ (p.preview(), "Lead, Saw, Synth, Warm, Supersaw");

    m.edmReverbCombo.setSelectedId (1, juce::sendNotificationSync); // "(none)"
    m.edmGateCombo.setSelectedId (3, juce::sendNotificationSync);
    m.edmBehaviorStrip->clickChip (5);
    m.edmBehaviorStrip->clickChip (1);
    EXPECT_EQ (p.preview(), "Lead, Saw, Synth, Warm, Supersaw, Arp, Epic, with half-beat gate");

    // Deselecting every chip falls back to the preset's tag text.
    for (int i = 0; i < m.edmTagStrip->getNumChips(); ++i)
        if (m.edmTagStrip->getChip (i)->selected)
            m.edmTagStrip->clickChip (i);
    EXPECT_TRUE (m.edmSelectedTags.isEmpty());
    EXPECT_TRUE (p.preview().startsWith ("Lead, Saw, Synth, Warm, Supersaw, Arp"));

    for (int i = 0; i < 16; ++i)
        m.edmTagStrip->clickChip (i);
    EXPECT_EQ (m.edmTagStrip->getSelectedTags().size(), 16); // the limit is 20 here
    for (int i = 0; i < 10; ++i)
        m.edmBehaviorStrip->clickChip (i);
    EXPECT_EQ (m.edmBehaviorStrip->getSelectedTags().size(), 8);
}

TEST (SampleGenPanel, PianoTremoloRuleAndTheOtherModelsDefaults)
{
    Panel p;
    auto& m = p.m();
    auto& panel = *p.panel;
    p.chooseModel (4);
    m.pianoTypeCombo.setSelectedId (1, juce::sendNotificationSync);
    m.pianoModeCombo.setSelectedId (3, juce::sendNotificationSync);
    m.pianoMelodyCombo.setSelectedId (5, juce::sendNotificationSync);
    m.pianoReverbCombo.setSelectedId (1, juce::sendNotificationSync);
    m.pianoTremoloCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (p.preview(), "Soft E. Piano, top melody, No Reverb, Low Tremolo");
    m.pianoTypeCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FALSE (m.pianoTremoloCombo.isEnabled());
    EXPECT_EQ (m.pianoTremoloCombo.getText(), "No Tremolo");
    EXPECT_EQ (p.preview(), "Grand Piano, top melody, No Reverb");
    m.pianoTypeCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (m.pianoTremoloCombo.isEnabled());
    EXPECT_EQ (m.pianoTremoloCombo.getText(), "No Tremolo");

    p.chooseModel (6);
    EXPECT_DOUBLE_EQ (panel.getCfgSlider().getValue(), 7.0);
    EXPECT_DOUBLE_EQ (panel.getStepsSlider().getValue(), 200.0);
    EXPECT_EQ (p.preview(), ",  energy drums");

    p.chooseModel (7);
    EXPECT_DOUBLE_EQ (panel.getCfgSlider().getValue(), 9.0);
    EXPECT_DOUBLE_EQ (panel.getStepsSlider().getValue(), 100.0);
    EXPECT_EQ (panel.getSamplerCombo().getText(), "dpmpp-3m-sde");
    EXPECT_EQ (p.preview(), "Format: Solo | Genre:  | Sub-Genre:  | Instruments: Piano | Moods: Melancholic | Styles: Catchy | "
                            "Tempo: Medium | BPM: 120 | Key: C");
    panel.getExtraNotesEditor().setText ("never in this prompt", true);
    test::pumpPostedMessages();
    EXPECT_FALSE (p.preview().contains ("never"));
    for (int i = 1; i < 10; ++i)
        m.glutenStyleStrip->clickChip (i);
    EXPECT_EQ (m.glutenStyleStrip->getSelectedTags().size(), 8);

    p.chooseModel (1); // a hand-made change to Foundation-1 keeps the presets
    EXPECT_DOUBLE_EQ (panel.getCfgSlider().getValue(), 9.0);

    p.chooseModel (8);
    EXPECT_DOUBLE_EQ (panel.getStepsSlider().getValue(), 250.0);
    panel.getExtraNotesEditor().setText ({}, true);
    test::pumpPostedMessages();
    EXPECT_EQ (p.preview(), "Indie instrumental featuring mixed instrumentation. Moderate energy. 120 BPM, C major.");
}

TEST (SampleGenPanel, InitAudioDropsAndClear)
{
    Panel p;
    auto& panel = *p.panel;
    const auto folder = p.appData.getRoot().getChildFile ("drops");
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("loop.WAV");
    ASSERT_TRUE (wav.replaceWithText ("RIFF"));
    const auto aiff = folder.getChildFile ("loop.aiff");
    ASSERT_TRUE (aiff.replaceWithText ("FORM"));
    const auto folderNamedWav = folder.getChildFile ("a.WAV");
    ASSERT_TRUE (folderNamedWav.createDirectory());

    EXPECT_FALSE (panel.isInterestedInFileDrag ({ aiff.getFullPathName() }));
    EXPECT_TRUE (panel.isInterestedInFileDrag ({ wav.getFullPathName() }));

    panel.filesDropped ({ folderNamedWav.getFullPathName(), folder.getChildFile ("missing.wav").getFullPathName() }, 0, 0);
    EXPECT_EQ (panel.getInitAudioFile(), juce::File());
    EXPECT_EQ (panel.getInitFileLabel().getText(), "(drop file or browse)");
    EXPECT_EQ (panel.getStatusLabel().getText(), "Drop a WAV file of at most 50 MB.");

    panel.filesDropped ({ aiff.getFullPathName(), wav.getFullPathName(), folderNamedWav.getFullPathName() }, 0, 0);
    EXPECT_EQ (panel.getInitAudioFile(), wav);
    EXPECT_EQ (panel.getInitFileLabel().getText(), "loop.WAV");

    panel.getInitBase64Editor().setText ("UklGRg==");
    panel.getClearButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&panel] { return panel.getInitAudioFile() == juce::File(); }));
    EXPECT_EQ (panel.getInitFileLabel().getText(), "(drop file or browse)");
    EXPECT_EQ (panel.getInitBase64Editor().getText(), "");
}

TEST (SampleGenPanel, AssistantPrefill)
{
    struct Case
    {
        ai::SampleGenPrefill prefill;
        const char* model;
        const char* root;
        int quality; // selected id of the quality box
        const char* bpm;
        const char* bars;
        const char* notes;
    };
    const auto make = [] (const char* model, const char* prompt, const char* key, int tempo, int bars)
    {
        ai::SampleGenPrefill f;
        f.model = model;
        f.prompt = prompt;
        f.keyScale = key;
        f.tempo = tempo;
        f.bars = bars;
        return f;
    };
    const Case cases[] = {
        { make ("stablebeat", "dark trap", "D minor", 140, 8), "StableBeaT", "D", 2, "140", "8", "dark trap" },
        { make ("GLUTEN-V1", "", "c# MINOR", 125, 16), "Foundation-1", "C#", 2, "120", "4", "" },
        { make ("no-such-model", "", "minor", 0, 4), "Foundation-1", "C", 2, "120", "4", "" },
        { make ("", "", "C", -3, 4), "Foundation-1", "C", 1, "120", "4", "" },
        { make ("", "", "H major", 100, 4), "Foundation-1", "C", 1, "100", "4", "" },
        { make ("", "", "", 128, 8), "Foundation-1", "C", 0, "128", "8", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.prefill.model + " / " + c.prefill.keyScale);
        Panel p;
        auto& panel = *p.panel;
        panel.applyAIPrefill (c.prefill);
        EXPECT_EQ (panel.getModelCombo().getText(), c.model);
        EXPECT_EQ (panel.getKeyRootCombo().getText(), c.root);
        EXPECT_EQ (panel.getKeyQualityCombo().getSelectedId(), c.quality);
        EXPECT_EQ (panel.getBpmCombo().getText(), c.bpm);
        EXPECT_EQ (panel.getBarsCombo().getText(), c.bars);
        EXPECT_EQ (panel.getExtraNotesEditor().getText(), c.notes);
        EXPECT_EQ (p.preview(), panel.buildStructuredPromptSnapshot());
        EXPECT_DOUBLE_EQ (panel.getStepsSlider().getValue(), 100.0); // a prefill applies no model presets
    }

    // A key that differs from a wire key in letter case only keeps the model chosen.
    Panel p;
    p.chooseModel (6);
    p.panel->applyAIPrefill (make ("Foundation-1", "", "", 0, 0));
    EXPECT_EQ (p.panel->getModelCombo().getSelectedId(), 6);
    p.panel->applyAIPrefill (make ("foundation-1", "", "", 0, 0));
    EXPECT_EQ (p.panel->getModelCombo().getSelectedId(), 1);
}

TEST (SampleGenPanel, LayoutHoldsAtAnySizeAndScale)
{
    Panel p;
    auto& panel = *p.panel;
    for (const float scale : { 0.5f, 1.5f, 3.0f })
    {
        applyUiScale (scale);
        for (const int width : { 0, 7, 14, 15, 29, 200, 520 })
            for (int id = 1; id <= 8; ++id)
            {
                p.chooseModel (id);
                panel.setSize (width, width * 2);
                EXPECT_GE (panel.getConfigContent().getHeight(), 100);
            }
    }
    applyUiScale (1.0f);
    panel.setSize (520, 900);
    p.chooseModel (1);
    const auto before = panel.getConfigContent().getBounds();
    panel.setSize (2 * getTheme().panelPadding + 10, 900);
    EXPECT_EQ (panel.getConfigContent().getBounds(), before); // a viewport under 15 px lays nothing out

    panel.getShowTagsToggle().setToggleState (true, juce::dontSendNotification);
    panel.getShowTagsToggle().onClick();
    ASSERT_NE (panel.getTagBrowser(), nullptr);
    EXPECT_TRUE (panel.getTagBrowser()->isVisible());
    EXPECT_EQ (panel.getTagBrowser()->getContent()->getNumBands(), 5);
    p.chooseModel (7);
    EXPECT_EQ (panel.getTagBrowser()->getContent()->getNumBands(), 5); // told only on a click
}
} // namespace kavrodaw::ui
