#include "../EditorTestSupport.h"
#include "SynthTestSupport.h"

#include "stock_plugins/synth/KavroSynthEditor.h"
#include "ui/library/SampleBrowser.h"

namespace kavrodaw::test::synth
{
using stock::ui::KavroSynthEditor;

namespace
{
class KavroSynthEditorTest : public EditorTest
{
protected:
    KavroSynthEditorTest()
    {
        synth.prepareToPlay (48000, 512);
        editor = std::make_unique<KavroSynthEditor> (synth);
    }

    ~KavroSynthEditorTest() override { editor.reset(); }

    void showPage (int index)
    {
        editor->getTabs().setCurrentTabIndex (index);
        pumpUntil ([this] { return ! editor->isTabAnimating(); });
    }

    KavroSynthPlugin synth;
    std::unique_ptr<KavroSynthEditor> editor;
};
} // namespace

TEST_F (KavroSynthEditorTest, APngOfEveryPageAtBothSizes)
{
    render (synth, 4096, 512, { { 0, on (57) }, { 0, on (64) } });
    editor->getSpectrum().setVisible (true);

    for (auto [w, h] : { std::pair { 1040, 680 }, std::pair { 860, 580 } })
    {
        editor->setSize (w, h);

        for (int page = 0; page < 5; ++page)
        {
            showPage (page);
            const auto file = writeSnapshot (*editor, "synth-" + juce::String (w) + "-page" + juce::String (page));
            EXPECT_TRUE (file.existsAsFile());
        }
    }
}

TEST_F (KavroSynthEditorTest, TheTitleAndHeadersShowTheirOwnFontsAndCaptionsTheStockFont)
{
    auto& look = editor->getLookAndFeel();
    juce::Label* title = nullptr;

    for (auto* child : editor->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "ZOVad")
            title = label;

    ASSERT_NE (title, nullptr);
    const auto titleFont = look.getLabelFont (*title);
    EXPECT_EQ (titleFont.getTypefaceName(), "Orbitron");
    EXPECT_FLOAT_EQ (titleFont.getHeight(), 17.0f);
    EXPECT_TRUE (titleFont.isBold());

    for (const auto* key : { "hdr OSC A", "hdr LFO / MOD", "OSC B", "page fx" })
    {
        const auto font = look.getLabelFont (*editor->getCaption (key));
        EXPECT_EQ (font.getTypefaceName(), "Space Grotesk") << key;
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f) << key;
        EXPECT_TRUE (font.isBold()) << key;
    }

    const auto caption = look.getLabelFont (*editor->getCaption ("Voices"));
    EXPECT_EQ (caption.getTypefaceName(), "Space Grotesk");
    EXPECT_FALSE (caption.isBold());
}

TEST_F (KavroSynthEditorTest, HeaderAndMainPanelsFollowTheLayout)
{
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 680);
    EXPECT_EQ (editor->getSpectrum().getWidth(), 126);
    EXPECT_EQ (editor->getSpectrum().getHeight(), 38);
    EXPECT_EQ (editor->getSwitch ("bypass")->getWidth(), 72);
    EXPECT_EQ (editor->getButton ("Panic").getWidth(), 54);

    // The main page's content is 1040 x 604 at the default size.
    const auto panels = editor->getPanelRects();
    EXPECT_EQ (panels[0].getHeight(), 254);
    EXPECT_EQ (panels[0].getWidth(), 541);
    EXPECT_EQ (panels[1].getWidth(), 493);
    EXPECT_EQ (panels[2].getHeight(), 181);
    EXPECT_EQ (panels[3].getHeight(), 157);
    EXPECT_EQ (editor->getWavetablePreview().getHeight(), 60); // a third of the 182 px left

    editor->setSize (860, 580);
    EXPECT_EQ (editor->getSpectrum().getWidth(), 0);
    EXPECT_EQ (editor->getSwitch ("bypass")->getWidth(), 22);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 860);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1100);
}

TEST_F (KavroSynthEditorTest, ControlsWriteTheirParametersWithoutGestures)
{
    ParameterRecorder recorder (synth);

    // A knob drag.
    auto* cutoff = editor->getSlider ("filter_cutoff_hz");
    const auto before = get (synth, "filter_cutoff_hz");
    drag (*cutoff, cutoff->getLocalBounds().getCentre().toFloat(), cutoff->getLocalBounds().getCentre().toFloat() - juce::Point<float> (0, 60));
    EXPECT_GT (get (synth, "filter_cutoff_hz"), before);
    EXPECT_FALSE (recorder.valuesFor ("filter_cutoff_hz").empty());
    EXPECT_EQ (recorder.gestures, 0);

    // An effect switch on writes 0 to its bypass.
    showPage (3);
    click (*editor->getSwitch ("fx_delay_bypass"));
    EXPECT_EQ (recorder.valuesFor ("fx_delay_bypass"), std::vector<float> { 0.0f });
    click (*editor->getSwitch ("arp_enabled"));
    EXPECT_EQ (get (synth, "arp_enabled"), 1.0f);

    // Boxes by arrow keys.
    auto* order = editor->getBox ("fx_order");
    pressKey (*order, juce::KeyPress::downKey);
    EXPECT_EQ (get (synth, "fx_order"), 1.0f);
    auto* voices = editor->getBox ("unison_voices");
    voices->setSelectedId (3);
    pumpFor (50);
    EXPECT_EQ (get (synth, "unison_voices"), 3.0f);

    // A box with nothing selected writes nothing.
    const auto writes = recorder.changes.size();
    editor->getBox ("filter_type")->setSelectedId (0);
    pumpFor (50);
    EXPECT_EQ (recorder.changes.size(), writes);

    // The user-curve points go to LFO1's knots.
    editor->getSlider ("lfo1_pt2")->setValue (-0.5);
    pumpFor (50);
    EXPECT_FLOAT_EQ (synth.getLfo1BreakpointValues()[2], -0.5f);

    // Coarse snaps to whole semitones.
    editor->getSlider ("osc2_coarse_st")->setValue (6.6);
    pumpFor (50);
    EXPECT_EQ (get (synth, "osc2_coarse_st"), 7.0f);
    EXPECT_EQ (recorder.gestures, 0);
}

TEST_F (KavroSynthEditorTest, SyncFollowsProgramsButNotAutomation)
{
    set (synth, "filter_cutoff_hz", 900);
    EXPECT_NE (editor->getSlider ("filter_cutoff_hz")->getValue(), 900.0);

    editor->getPresetBox().setSelectedId (4); // "Acid 303"
    pumpFor (50);
    EXPECT_EQ (synth.getCurrentProgram(), 3);
    EXPECT_EQ (editor->getSlider ("filter_cutoff_hz")->getValue(), 600.0);
    EXPECT_EQ (editor->getBox ("osc_engine")->getSelectedId(), 3);
    EXPECT_TRUE (editor->getSwitch ("fx_drive_bypass")->getToggleState());
    EXPECT_FALSE (editor->getSwitch ("fx_reverb_bypass")->getToggleState());

    // The position knob follows the engine within one tick.
    pumpUntil ([this] { return ! editor->getSlider ("wavetable_position")->isEnabled(); });
    EXPECT_FALSE (editor->getSlider ("wavetable_position")->isEnabled());
    EXPECT_FALSE (editor->getCaption ("Pos")->isEnabled());
    EXPECT_EQ (editor->getAdsrDisplay().getAmp().attack, 2.0f);
}

TEST_F (KavroSynthEditorTest, FamiliesFilterThePresetsAndDefaultsRestoresInit)
{
    auto& family = editor->getFamilyBox();
    juce::StringArray families;
    for (int i = 0; i < family.getNumItems(); ++i)
        families.add (family.getItemText (i));
    EXPECT_EQ (families, juce::StringArray ({ "All families", "acid", "basses", "hardstyle", "hoovers", "neuro", "screeches", "stabs" }));
    EXPECT_EQ (editor->getPresetBox().getNumItems(), 18);

    family.setSelectedId (5); // hoovers: programs 1 and 9
    pumpFor (50);
    EXPECT_EQ (editor->getPresetBox().getNumItems(), 2);
    EXPECT_EQ (synth.getCurrentProgram(), 1);
    EXPECT_EQ (editor->getPresetBox().getSelectedId(), 2);

    click (editor->getButton ("Defaults"));
    EXPECT_EQ (family.getSelectedId(), 1);
    EXPECT_EQ (synth.getCurrentProgram(), 0);
    EXPECT_EQ (editor->getPresetBox().getNumItems(), 18);
    EXPECT_EQ (editor->getPresetBox().getSelectedId(), 1);
}

TEST_F (KavroSynthEditorTest, TheBrowserListsTheProgramsAndADoubleClickLoadsOne)
{
    click (editor->getButton ("BROWSE"));
    auto* chooser = dynamic_cast<kavrodaw::ui::SampleBrowser*> (editor->getBrowser());
    ASSERT_NE (chooser, nullptr);
    auto& browser = *chooser;
    EXPECT_TRUE (browser.isVisible());
    ASSERT_EQ (browser.getNumRows(), 18);
    EXPECT_EQ (browser.entryForRow (0)->type, "Init");
    EXPECT_EQ (browser.entryForRow (4)->type, "Lead");
    EXPECT_EQ (browser.entryForRow (0)->category, "init");
    pumpUntil ([&] { return browser.fadeProgress >= 1.0f; });
    editor->setSize (1040, 680);
    showPage (0);
    writeSnapshot (*editor, "synth-browser");

    auto& list = browser.list;
    list.selectRow (9);
    list.scrollToEnsureRowIsOnscreen (9);
    const auto area = list.getRowPosition (9, true);
    ASSERT_FALSE (area.isEmpty());
    list.getModel()->listBoxItemDoubleClicked (9, mouseEvent (list, area.getCentre().toFloat(), area.getCentre().toFloat(), 2));
    pumpFor (50);
    EXPECT_EQ (synth.getCurrentProgram(), 9);
    EXPECT_EQ (editor->getPresetBox().getSelectedId(), 10);
}

TEST_F (KavroSynthEditorTest, PanicTabsLibraryAndChoosers)
{
    render (synth, 512, 512, { { 0, on (60) } });
    EXPECT_EQ (synth.countActiveVoices(), 1);
    click (editor->getButton ("Panic"));
    render (synth, 512, 512);
    EXPECT_EQ (synth.countActiveVoices(), 0);

    // A tab change with nothing running moves the indicator at once; a quick second one slides.
    auto& tabs = editor->getTabs();
    pumpUntil ([this] { return ! editor->isTabAnimating(); });
    tabs.setCurrentTabIndex (2);
    const auto target = (float) tabs.getTabbedButtonBar().getTabButton (2)->getX();
    EXPECT_FLOAT_EQ (editor->getTabIndicatorX(), target);
    tabs.setCurrentTabIndex (4);
    EXPECT_FLOAT_EQ (editor->getTabIndicatorX(), target);
    pumpUntil ([this] { return ! editor->isTabAnimating(); });
    EXPECT_FLOAT_EQ (editor->getTabIndicatorX(), (float) tabs.getTabbedButtonBar().getTabButton (4)->getX());
    EXPECT_FLOAT_EQ (tabs.getCurrentContentComponent()->getAlpha(), 1.0f);

    // Bank and wave boxes load library tables; "(default)" disables the wave box.
    auto* bank = editor->getBox ("Bank");
    auto* wave = editor->getBox ("Wave");
    EXPECT_FALSE (wave->isEnabled());
    // On opening with the built-in table neither box is blank.
    EXPECT_EQ (bank->getText(), "(default)");
    EXPECT_EQ (wave->getTextWhenNothingSelected(), "Built-in");
    bank->setSelectedItemIndex (bank->indexOfItemId (1) + 1 + KavroSynthPlugin::getWavetableCategories().indexOf ("Digital"));
    pumpFor (50);
    EXPECT_TRUE (wave->isEnabled());
    EXPECT_EQ (wave->getNumItems(), 2);
    wave->setSelectedId (2);
    pumpFor (50);
    EXPECT_TRUE (synth.getWavetableFile().endsWith ("Scream.wav"));
    {
        // A fresh editor over a library table shows its bank and name.
        KavroSynthEditor reopened (synth);
        EXPECT_EQ (reopened.getBox ("Bank")->getText(), "Digital");
        EXPECT_EQ (reopened.getBox ("Wave")->getText(), "Scream");
    }
    bank->setSelectedId (1);
    pumpFor (50);
    EXPECT_FALSE (wave->isEnabled());
    EXPECT_TRUE (synth.isCustomWavetableLoaded());
    EXPECT_EQ (wave->getTextWhenNothingSelected(), "Unchanged"); // "(default)" keeps the table playing

    // File choosers go through the seam.
    juce::TemporaryFile png (".png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        juce::FileOutputStream out (png.getFile());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    juce::StringArray titles;
    editor->launchFileChooser = [&] (const juce::String& title, const juce::String&, std::function<void (const juce::File&)> done)
    {
        titles.add (title);
        done (title == "Load skin PNG" ? png.getFile() : juce::File ("/no/such.wav"));
    };
    click (editor->getButton ("Skin"));
    EXPECT_TRUE (editor->hasSkin());
    const auto table = synth.copyWavetable();
    click (editor->getButton ("Import WAV"));
    EXPECT_EQ (synth.copyWavetable(), table);
    EXPECT_EQ (titles, juce::StringArray ({ "Load skin PNG", "Import wavetable (WAV)" }));
    editor->loadSkinBackground (juce::File ("/no/such.png"));
    EXPECT_FALSE (editor->hasSkin());
}

TEST_F (KavroSynthEditorTest, TheEnvelopeDisplayLimitsItsValues)
{
    auto& d = editor->getAdsrDisplay();
    d.setAmpAdsr (0, 0, -0.2f, 0);
    EXPECT_EQ (d.getAmp().attack, 0.5f);
    EXPECT_EQ (d.getAmp().sustain, 0.0f);
    EXPECT_EQ (d.getAmp().release, 5.0f);
    d.setFiltAdsr (10, 20, 1.5f, 30);
    EXPECT_EQ (d.getFilt().sustain, 1.0f);
}
} // namespace kavrodaw::test::synth
