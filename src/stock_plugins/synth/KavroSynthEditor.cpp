#include "stock_plugins/synth/KavroSynthEditorComponents.h"

#include "stock_plugins/StockEditorSupport.h"
#include "stock_plugins/synth/KavroSynthEditorShared.h"

namespace kavrodaw::stock::ui
{
using namespace stock::ui::synth_editor;

namespace
{
const juce::StringArray lfoShapeItems { "sine", "tri", "saw", "square", "s_h", "user" };
const juce::StringArray modDestItems { "filter", "wavetable", "level", "warp", "off" };

void paintLed (juce::Graphics& g, float cx, float cy, float level)
{
    level = juce::jlimit (0.0f, 1.0f, level);
    const auto core = juce::Colour (0xff303040).interpolatedWith (teal, level);

    if (level > 0.05f)
    {
        g.setColour (teal.withAlpha (0.35f * level));
        g.fillEllipse (cx - 8, cy - 8, 16, 16);
    }

    g.setColour (core);
    g.fillEllipse (cx - 4, cy - 4, 8, 8);
    g.setColour (juce::Colours::white.withAlpha (0.35f * level + 0.2f));
    g.fillEllipse (cx - 2, cy - 3.4f, 2.4f, 2.4f);
}

} // namespace

//==============================================================================
KavroSynthEditor::KavroSynthEditor (KavroSynthPlugin& p)
    : juce::AudioProcessorEditor (p), synth (p), lookAndFeel (std::make_unique<SynthLookAndFeel>())
{
    mainPage = std::make_unique<Page> ([this] (auto r) { layoutMainPage (r); }, 0, 0,
                                       [this] (auto& g, auto r) { paintMainPage (g, r); });
    advPage = std::make_unique<Page> ([this] (auto r) { layoutAdvPage (r); }, 680, 400);
    modAdvPage = std::make_unique<Page> ([this] (auto r) { layoutModAdvPage (r); }, 420, 400);
    fxPage = std::make_unique<Page> ([this] (auto r) { layoutFxPage (r); }, 580, 400);
    macroPage = std::make_unique<Page> ([this] (auto r) { layoutMacroPage (r); }, 420, 400);
    tabs = std::make_unique<AnimatedTabs>();
    preview = std::make_unique<WavetablePreview> (p);
    spectrum = std::make_unique<SpectrumDisplay> (p);

    setLookAndFeel (lookAndFeel.get());
    lookAndFeel->editor = this;
    setSize (1040, 680);
    setResizable (true, true);
    setResizeLimits (860, 580, 2000, 1100);

    // Header.
    title.setText ("ZOVad", juce::dontSendNotification);
    title.setFont (juce::Font ("Orbitron", 17.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, juce::Colour (0xffececf4));
    title.getProperties().set (SynthLookAndFeel::ownFontProperty, true);
    subtitle.setText ("Wavetable synthesizer", juce::dontSendNotification);
    subtitle.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::plain));
    subtitle.setColour (juce::Label::textColourId, juce::Colour (0xffaeaec8));

    for (auto* box : { &familyBox, &presetBox })
    {
        box->setColour (juce::ComboBox::backgroundColourId, boxBg);
        box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3a4a));
        box->setColour (juce::ComboBox::textColourId, juce::Colour (0xffe8e8f0));
    }

    familyBox.setTextWhenNothingSelected ("Family");
    familyBox.addItem ("All families", 1);
    {
        juce::StringArray families;
        for (int i = 0; i < synth.getNumPrograms(); ++i)
            if (auto* folder = kavroSynthPresetReferenceFolder (i))
                families.addIfNotAlreadyThere (folder);
        families.sort (true);
        for (int i = 0; i < families.size(); ++i)
            familyBox.addItem (families[i], i + 2);
    }
    familyBox.setSelectedId (1, juce::dontSendNotification);
    presetBox.setTextWhenNothingSelected ("Preset");

    for (auto* b : { &importButton, &defaultsButton, &panicButton, &browseButton, &skinButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e1e30));
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff303058));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffaeaec8));
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffececf4));
    }

    for (auto* b : { &importButton, &defaultsButton, &skinButton })
        b->setColour (juce::TextButton::buttonColourId, boxBg);

    importButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffc8c8d8));
    defaultsButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffc8c8d8));
    skinButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb0b0c8));
    panicButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffa502));
    browseButton.setColour (juce::TextButton::buttonColourId, purple.withAlpha (0.18f));
    browseButton.setColour (juce::TextButton::textColourOffId, purple.brighter (0.3f));
    importButton.setTooltip ("Load mono WAV; resampled into internal wavetable.");
    panicButton.setTooltip ("Silence all voices and FX tails.");
    browseButton.setTooltip ("Open the preset browser.");
    skinButton.setTooltip ("Load a PNG background skin (1040x660 or 2x retina).");
    bypassSwitch.setClickingTogglesState (true);
    bypassSwitch.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffaeaec8));
    bypassSwitch.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff5b7fff));

    for (juce::Component* c : std::initializer_list<juce::Component*> { &title, &subtitle, &familyBox, &presetBox, &importButton,
                                                                         &defaultsButton, &bypassSwitch, &panicButton,
                                                                         &browseButton, &skinButton })
        addAndMakeVisible (c);

    browser = kavrodaw::stock::ui::ProgramChooser::create();

    if (browser != nullptr)
    {
        addChildComponent (*browser);
        browser->onSampleSelected = [this] (const kavrodaw::stock::ui::ProgramChooser::Entry& row, bool commit)
        {
            if (! commit || row.databaseId < 0)
                return;
            synth.setCurrentProgram (row.databaseId);
            rebuildPresetItems();
            sync();
            preview->repaint();
        };
        browser->onCloseRequested = [this] { browser->hide(); };
    }

    browseButton.onClick = [this]
    {
        if (browser == nullptr)
            return;

        browser->setEntries (buildSynthPresetEntries());
        browser->setBounds (getLocalBounds());
        browser->show();
    };

    launchFileChooser = [this] (const juce::String& titleText, const juce::String& pattern, std::function<void (const juce::File&)> done)
    {
        auto& chooser = pattern == "*.png" ? skinChooser : wavetableChooser;
        chooser = std::make_unique<juce::FileChooser> (titleText, juce::File(), pattern, true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [done] (const juce::FileChooser& fc) { done (fc.getResult()); });
    };

    // Main page.
    auto& m = mainPage->inner;
    makeHeader (m, "hdr OSC A", "OSC A", purple.brighter (0.15f));
    makeHeader (m, "hdr FILTER", "FILTER", purple.brighter (0.15f));
    makeHeader (m, "hdr AMP ENV", "AMP ENV", purple.brighter (0.15f));
    makeHeader (m, "hdr LFO / MOD", "LFO / MOD", purple.brighter (0.15f));
    makeHeader (m, "OSC B", "OSC B", red.brighter (0.1f));
    makeCaption (m, "OSC A", "OSC A", "Oscillator A engine type").setJustificationType (juce::Justification::centredLeft);
    makeBox (m, "osc_engine", { "Wavetable", "Saw", "Square", "Sine", "Triangle" },
             "OSC A source. Wavetable uses morphable table; analog shapes bypass the table.");
    makeCaption (m, "Pos", "Pos", "Wavetable position (0-1)");
    makeSlider (m, "wavetable_position", true, {}, "Wavetable position (0 = start, 1 = end). Automatable and LFO-routable.");
    makeCaption (m, "Bank", "Bank", "Wavetable bank/category");
    {
        juce::StringArray banks { "(default)" };
        banks.addArray (KavroSynthPlugin::getWavetableCategories());
        makeBox (m, "Bank", banks, "Wavetable bank category.");
    }
    makeCaption (m, "Wave", "Wave", "Wavetable name within bank");
    makeBox (m, "Wave", {}, "Wavetable name.");
    makeCaption (m, "Voices", "Voices", "Number of unison voices");
    makeBox (m, "unison_voices", { "1 voice", "2 voices", "3 voices", "4 voices", "5 voices", "6 voices", "7 voices" }, "Unison voice count.");
    makeCaption (m, "Detune", "Detune", "Unison detune amount in cents");
    makeSlider (m, "unison_detune_cents", false, " ct", "Unison detuning in cents.");
    makeCaption (m, "Spread", "Spread", "Unison stereo spread");
    makeSlider (m, "unison_spread_pct", false, " %", "Stereo spread between unison voices.");
    m.addAndMakeVisible (*preview);

    makeCaption (m, "Type", "Type", "Filter type selector").setJustificationType (juce::Justification::centredLeft);
    makeBox (m, "filter_type", { "LP", "HP", "BP", "Notch" }, "Filter mode: LP / HP / BP / Notch.");
    const std::tuple<const char*, const char*, const char*, const char*, const char*> filterKnobs[] = {
        { "Cutoff", "filter_cutoff_hz", " Hz", "Filter cutoff frequency.", "Filter cutoff frequency" },
        { "Res", "filter_resonance", "", "Filter resonance / Q.", "Filter resonance" },
        { "Keytrk", "filter_keytrack_pct", " %", "Filter keytrack amount (%). Higher values make cutoff follow played notes.", "Filter keyboard tracking" },
        { "Env+", "filt_env_amount_semis", " st", "Filter envelope depth in semitones. How much the envelope opens the filter.", "Filter envelope depth" },
        { "F.Atk", "filt_env_attack_ms", " ms", "Filter envelope attack time (ms).", "Filter envelope attack" },
        { "F.Dec", "filt_env_decay_ms", " ms", "Filter envelope decay time (ms).", "Filter envelope decay" },
        { "F.Sus", "filt_env_sustain_pct", " %", "Filter envelope sustain level (%).", "Filter envelope sustain" },
        { "F.Rel", "filt_env_release_ms", " ms", "Filter envelope release time (ms).", "Filter envelope release" },
        { "Atk", "amp_attack_ms", " ms", "Amp envelope attack time (ms).", "Amp envelope attack time" },
        { "Dec", "amp_decay_ms", " ms", "Amp envelope decay time (ms).", "Amp envelope decay time" },
        { "Sus", "amp_sustain_pct", " %", "Amp envelope sustain level (%).", "Amp envelope sustain level" },
        { "Rel", "amp_release_ms", " ms", "Amp envelope release time (ms).", "Amp envelope release time" },
        { "Vol", "master_volume_db", " dB", "Master output volume. Turn down if clipping with many voices.", "Master output volume" },
    };
    for (const auto& [cap, id, suffix, tip, capTip] : filterKnobs)
    {
        makeCaption (m, cap, cap, capTip);
        makeSlider (m, id, false, suffix, tip);
    }
    getSlider ("filter_resonance")->textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; };
    m.addAndMakeVisible (adsr);

    makeCaption (m, "LFO1 Hz", "LFO1 Hz", "LFO 1 rate");
    makeSlider (m, "lfo_rate_hz", true, " Hz", "LFO 1 rate in Hz.");
    makeCaption (m, "Depth", "Depth", "LFO 1 modulation depth");
    makeSlider (m, "lfo_depth_filter_semis", true, " st", "LFO 1 modulation depth.");
    makeCaption (m, "LFO2", "LFO2", "LFO 2 rate");
    makeSlider (m, "lfo2_rate_hz", true, " Hz", "LFO 2 rate in Hz.");
    makeCaption (m, "Shape1", "Shape", "LFO 1 waveform shape");
    makeBox (m, "lfo1_shape", lfoShapeItems, "LFO 1 waveform shape.");
    makeCaption (m, "LFO1 >", "LFO1 >", "LFO 1 modulation target");
    makeBox (m, "mod_lfo1_dest", modDestItems, "LFO 1 modulation target.");
    makeSwitch (m, "lfo1_retrigger", "Retrig", "Retrigger LFO 1 phase on each new note.");
    makeCaption (m, "Shape2", "Shape", "LFO 2 waveform shape");
    makeBox (m, "lfo2_shape", lfoShapeItems, "LFO 2 waveform shape.");
    makeCaption (m, "LFO2 >", "LFO2 >", "LFO 2 modulation target");
    makeBox (m, "mod_lfo2_dest", modDestItems, "LFO 2 modulation target.");
    makeCaption (m, "ARP", "ARP", "Arpeggiator section");
    makeSwitch (m, "arp_enabled", "On", "Enable/disable built-in arpeggiator.");
    makeCaption (m, "Rate", "Rate", "Arpeggiator speed");
    makeSlider (m, "arp_rate_hz", true, " Hz", "Arpeggiator speed in Hz.");

    makeBox (m, "osc2_engine", { "off", "Saw", "Square", "Sine", "Triangle", "Wavetable" }, "OSC B waveform. 'off' disables OSC B.");
    makeCaption (m, "FM Mode", "FM Mode");
    makeBox (m, "fm_mode", { "off", "A<-B", "B<-A" }, "FM routing: A<-B uses OSC B to phase-modulate OSC A; B<-A reverses.");
    const std::tuple<const char*, const char*, const char*, const char*> oscBKnobs[] = {
        { "Level", "osc2_level_db", " dB", "OSC B output level in dB." }, { "Coarse", "osc2_coarse_st", " st", "OSC B coarse tuning in semitones." },
        { "Fine", "osc2_fine_cents", " ct", "OSC B fine tuning in cents." }, { "Table", "osc2_wt_pos", "", "OSC B wavetable position (when using Wavetable mode)." },
        { "FM Amt", "fm_amount", "", "FM modulation depth." },
    };
    for (const auto& [cap, id, suffix, tip] : oscBKnobs)
    {
        makeCaption (m, cap, cap);
        makeSlider (m, id, false, suffix, tip);
    }
    getSlider ("osc2_coarse_st")->setRange (-24.0, 24.0, 1.0);
    getSlider ("fm_amount")->setRange (0.0, 1.0, 0.001);

    // "OSC Adv" page.
    auto& a = advPage->inner;
    makeHeader (a, "page adv", "Sub oscillator, noise, pre-filter drive and warp", juce::Colour (0xffaeaec8));
    const std::tuple<const char*, const char*, const char*, const char*> advKnobs[] = {
        { "Sub dB", "sub_level_db", " dB", "Sub oscillator level in dB." }, { "Noise", "noise_level_db", " dB", "White noise level in dB." },
        { "PreDrv", "filter_input_drive", "", "Pre-filter drive/saturation amount." }, { "Warp Amt", "warp_amount", "", "Warp effect intensity." },
        { "P.Env", "pitch_env_amount_st", " st", "Pitch envelope depth in semitones." }, { "P.Atk", "pitch_env_attack_ms", " ms", "Pitch envelope attack time (ms)." },
        { "P.Dec", "pitch_env_decay_ms", " ms", "Pitch envelope decay time (ms)." },
    };
    for (const auto& [cap, id, suffix, tip] : advKnobs)
    {
        makeCaption (a, cap, cap);
        makeSlider (a, id, false, suffix, tip);
    }
    makeCaption (a, "Sub oct", "Sub oct");
    makeBox (a, "sub_octave", { "-1 oct", "-2 oct" }, "Sub oscillator octave offset.");
    makeCaption (a, "Warp", "Warp");
    makeBox (a, "warp_mode", { "off", "sync", "fold", "quant" }, {});

    // "Mod Adv" page.
    auto& ma = modAdvPage->inner;
    makeHeader (ma, "page mod", "LFO2 depths and LFO1 user breakpoint curve", juce::Colour (0xffaeaec8));
    makeCaption (ma, "LFO2>T", "LFO2>T");
    makeSlider (ma, "lfo2_depth_wt", false, {}, "LFO 2 modulation depth to wavetable position.");
    makeCaption (ma, "LFO2>F", "LFO2>F");
    makeSlider (ma, "lfo2_depth_filter_semis", false, " st", "LFO 2 modulation depth to filter cutoff (semitones).");
    makeCaption (ma, "LFO1 user (8 pts)", "LFO1 user (8 pts)").setJustificationType (juce::Justification::centredLeft);
    for (int i = 0; i < 8; ++i)
    {
        makeCaption (ma, "pt" + juce::String (i + 1), juce::String (i + 1));
        makeSlider (ma, "lfo1_pt" + juce::String (i), true, {}, {}).setRange (-1.0, 1.0, 0.01);
    }

    // "FX" page.
    auto& fx = fxPage->inner;
    makeHeader (fx, "page fx", "Built-in FX rack (order + multiband solo)", juce::Colour (0xffaeaec8));
    const std::tuple<const char*, const char*, const char*, const char*> fxKnobs[] = {
        { "Drive", "fx_drive_amount", "", "Drive/saturation amount." }, { "3band", "fx_mb_amount", "", "3-band waveshaper amount." },
        { "EQ L", "fx_eq_low_db", "", "EQ low band gain." }, { "EQ M", "fx_eq_mid_db", "", "EQ mid band gain." },
        { "EQ H", "fx_eq_high_db", "", "EQ high band gain." }, { "Dly ms", "fx_delay_time_ms", " ms", "Delay time in milliseconds." },
        { "Dly FB", "fx_delay_feedback_pct", " %", "Delay feedback amount (%)." }, { "Dly %", "fx_delay_mix_pct", " %", "Delay wet/dry mix (%)." },
        { "Verb", "fx_reverb_room", " %", "Reverb room size (%)." }, { "Verb %", "fx_reverb_mix_pct", " %", "Reverb wet/dry mix (%)." },
    };
    for (const auto& [cap, id, suffix, tip] : fxKnobs)
    {
        makeCaption (fx, cap, cap);
        makeSlider (fx, id, false, suffix, tip);
    }
    for (const auto* id : { "fx_eq_low_db", "fx_eq_mid_db", "fx_eq_high_db" })
        getSlider (id)->textFromValueFunction = [] (double v) { return juce::String (std::abs (v) < 0.005 ? 0.0 : v, 2); };

    makeCaption (fx, "FX order", "FX order");
    makeBox (fx, "fx_order", { "D-M-E", "E-D-M", "D-E-M", "M-D-E", "E-M-D", "M-E-D", "D-M-E-b", "MB-D-E" }, "FX processing order.");
    makeCaption (fx, "MB solo", "MB solo");
    makeBox (fx, "fx_mb_solo", { "all", "low", "mid", "high" }, "Solo a specific multiband frequency range.");
    makeSwitch (fx, "fx_drive_bypass", "Drive on", "Saturation/drive stage. Toggle on to hear.");
    makeSwitch (fx, "fx_mb_bypass", "3-band on", "3-band waveshaper.");
    makeSwitch (fx, "fx_eq_bypass", "EQ on", "3-band post-filter tone EQ.");
    makeSwitch (fx, "fx_delay_bypass", "Delay on", "Stereo delay; wet level scaled by Macro 6.");
    makeSwitch (fx, "fx_reverb_bypass", "Reverb on", "Algorithmic reverb; wet level scaled by Macro 7.");
    makeCaption (fx, "FxShape", "Shape");
    makeBox (fx, "drive_shape", { "Soft", "HardClip", "Fold", "Asym", "Bitcrush", "Rectify", "SineFold", "Tube" },
             "Drive waveshape: Soft/Tube=warm, HardClip/Fold/SineFold=aggressive, Bitcrush=digital, Rectify=octave-up.");
    makeCaption (fx, "OS", "OS");
    makeBox (fx, "oversample_mode", { "Off", "2x" }, "Oversample the drive stage to reduce aliasing.");

    // "Macro" page.
    auto& mc = macroPage->inner;
    makeHeader (mc, "page macro", "Performance macros (see tooltips on main strip)", juce::Colour (0xffaeaec8));
    for (int i = 1; i <= 8; ++i)
    {
        makeCaption (mc, "M" + juce::String (i), "M" + juce::String (i));
        makeSlider (mc, "macro_0" + juce::String (i), false, {}, {});
    }

    // Tabs.
    tabs->setTabBarDepth (30);
    tabs->setOutline (0);
    tabs->setColour (juce::TabbedComponent::outlineColourId, line);
    tabs->setColour (juce::TabbedComponent::backgroundColourId, deep);
    const std::pair<const char*, Page*> pages[] = { { "Main", mainPage.get() }, { "OSC Adv", advPage.get() },
                                                     { "Mod Adv", modAdvPage.get() }, { "FX", fxPage.get() },
                                                     { "Macro", macroPage.get() } };
    for (const auto& [name, page] : pages)
        tabs->addTab (name, deep.brighter (0.04f), page, false);

    for (int i = 0; i < tabs->getNumTabs(); ++i)
    {
        auto* b = tabs->getTabbedButtonBar().getTabButton (i);
        b->setColour (juce::TextButton::buttonColourId, deep.brighter (0.05f));
        b->setColour (juce::TextButton::buttonOnColourId, purple.withAlpha (0.22f));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb0b0c8));
        b->setColour (juce::TextButton::textColourOnId, purple.brighter (0.3f));
    }

    addAndMakeVisible (*spectrum);
    addAndMakeVisible (*tabs);
    tooltips = std::make_unique<juce::TooltipWindow> (this, 600);

    wire();
    sync();
    resized();
    startTimerHz (20);
}

KavroSynthEditor::~KavroSynthEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
    tooltips.reset();
    captions.clear();
    switches.clear();
    boxes.clear();
    sliders.clear();
    auto* b = browser.release();
    delete b;
}

//==============================================================================
juce::Slider& KavroSynthEditor::makeSlider (juce::Component& parent, const juce::String& key, bool bar, const juce::String& suffix,
                                           const juce::String& tooltip)
{
    auto s = std::make_unique<juce::Slider>();
    s->setName (key);

    if (bar)
    {
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 18);
        s->setMouseDragSensitivity (key == "wavetable_position" ? 800 : (key == "lfo_rate_hz" || key == "lfo2_rate_hz") ? 500 : 440);
    }
    else
    {
        s->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        s->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 16);
        s->setMouseDragSensitivity (300);
    }

    s->setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffc8c8d8));
    s->setColour (juce::Slider::textBoxBackgroundColourId, boxBg);
    s->setColour (juce::Slider::textBoxOutlineColourId, line);
    s->setSliderSnapsToMousePosition (false);
    s->setVelocityBasedMode (false);
    s->setScrollWheelEnabled (false);
    s->setTextValueSuffix (suffix);
    s->setTooltip (tooltip);
    parent.addAndMakeVisible (*s);
    auto& ref = *s;
    sliders[key] = std::move (s);
    return ref;
}

juce::ComboBox& KavroSynthEditor::makeBox (juce::Component& parent, const juce::String& key, const juce::StringArray& items,
                                          const juce::String& tooltip)
{
    auto b = std::make_unique<juce::ComboBox> (key);
    b->addItemList (items, 1);
    b->setColour (juce::ComboBox::backgroundColourId, boxBg);
    b->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3a4a));
    b->setColour (juce::ComboBox::textColourId, juce::Colour (0xffe8e8f0));
    b->setTooltip (tooltip);
    parent.addAndMakeVisible (*b);
    auto& ref = *b;
    boxes[key] = std::move (b);
    return ref;
}

juce::ToggleButton& KavroSynthEditor::makeSwitch (juce::Component& parent, const juce::String& key, const juce::String& text,
                                                 const juce::String& tooltip)
{
    auto t = std::make_unique<juce::ToggleButton> (text);
    t->setClickingTogglesState (true);
    t->setColour (juce::ToggleButton::textColourId, juce::Colour (0xffc8c8d8));
    t->setColour (juce::ToggleButton::tickColourId, purple);
    t->setTooltip (tooltip);
    parent.addAndMakeVisible (*t);
    auto& ref = *t;
    switches[key] = std::move (t);
    return ref;
}

juce::Label& KavroSynthEditor::makeCaption (juce::Component& parent, const juce::String& key, const juce::String& text,
                                           const juce::String& tooltip)
{
    auto l = std::make_unique<juce::Label> (key, text);
    styleKnobCaption (*l);
    l->setColour (juce::Label::textColourId, juce::Colour (0xffb0b0c8));
    l->setJustificationType (juce::Justification::centred);
    l->setTooltip (tooltip);
    parent.addAndMakeVisible (*l);
    auto& ref = *l;
    captions[key] = std::move (l);
    return ref;
}

juce::Label& KavroSynthEditor::makeHeader (juce::Component& parent, const juce::String& key, const juce::String& text, juce::Colour colour)
{
    auto& l = makeCaption (parent, key, text);
    l.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::bold));
    l.getProperties().set (SynthLookAndFeel::ownFontProperty, true);
    l.setColour (juce::Label::textColourId, colour);
    l.setJustificationType (juce::Justification::centredLeft);
    return l;
}

juce::Slider* KavroSynthEditor::getSlider (const juce::String& key) const
{
    auto it = sliders.find (key);
    return it != sliders.end() ? it->second.get() : nullptr;
}

juce::ComboBox* KavroSynthEditor::getBox (const juce::String& key) const
{
    auto it = boxes.find (key);
    return it != boxes.end() ? it->second.get() : nullptr;
}

juce::ToggleButton* KavroSynthEditor::getSwitch (const juce::String& key) const
{
    if (key == "bypass")
        return const_cast<juce::ToggleButton*> (&bypassSwitch);
    auto it = switches.find (key);
    return it != switches.end() ? it->second.get() : nullptr;
}

juce::Label* KavroSynthEditor::getCaption (const juce::String& key) const
{
    auto it = captions.find (key);
    return it != captions.end() ? it->second.get() : nullptr;
}

juce::TextButton& KavroSynthEditor::getButton (const juce::String& text)
{
    for (auto* b : { &importButton, &defaultsButton, &panicButton, &browseButton, &skinButton })
        if (b->getButtonText() == text)
            return *b;
    jassertfalse;
    return defaultsButton;
}

juce::TabbedComponent& KavroSynthEditor::getTabs() noexcept { return *tabs; }
juce::Component& KavroSynthEditor::getSpectrum() noexcept { return *spectrum; }
juce::Component& KavroSynthEditor::getWavetablePreview() noexcept { return *preview; }
float KavroSynthEditor::getTabIndicatorX() const noexcept { return tabs->indicatorX; }
bool KavroSynthEditor::isTabAnimating() const noexcept { return tabs->animating; }

//==============================================================================
void KavroSynthEditor::paint (juce::Graphics& g)
{
    if (skin.isValid())
    {
        g.setColour (juce::Colours::white);
        g.drawImage (skin, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return;
    }

    g.setGradientFill (juce::ColourGradient (deep, 0, 0, deep.darker (0.2f), 0, (float) getHeight(), false));
    g.fillAll();
    g.setColour (red.withAlpha (0.07f));
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 46));
    g.setColour (red.withAlpha (0.22f));
    g.drawHorizontalLine (46, 0.0f, (float) getWidth());
}

void KavroSynthEditor::resized()
{
    Cutter c { getLocalBounds() };
    auto header = c.top (46);
    if (tabs != nullptr)
        tabs->setBounds (getLocalBounds().getX(), getLocalBounds().getY() + 46, getWidth(), juce::jmax (0, getHeight() - 46));

    Cutter h { header };
    title.setBounds (inset (h.left (100), 10, 8));
    subtitle.setBounds (inset (h.left (130), 0, 11));
    familyBox.setBounds (inset (h.left (106), 2, 10));
    presetBox.setBounds (inset (h.left (164), 2, 10));
    browseButton.setBounds (inset (h.left (72), 2, 10));
    importButton.setBounds (inset (h.left (80), 2, 10));
    defaultsButton.setBounds (inset (h.left (70), 2, 10));
    skinButton.setBounds (inset (h.left (46), 2, 10));
    panicButton.setBounds (inset (h.right (62), 4, 10));
    bypassSwitch.setBounds (inset (h.right (80), 4, 10));

    if (spectrum != nullptr)
        spectrum->setBounds (inset (h.r, 2, 4));

    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}

void KavroSynthEditor::paintPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& panelTitle) const
{
    const auto r = juce::Rectangle<float> ((float) area.getX() + 2, (float) area.getY() + 2, juce::jmax (0.0f, (float) area.getWidth() - 4),
                                           juce::jmax (0.0f, (float) area.getHeight() - 4));
    g.setColour (juce::Colour (0xff18181f));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (line.withAlpha (0.8f));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    if (panelTitle.isNotEmpty())
    {
        g.setColour (purple.withAlpha (0.7f));
        g.fillRoundedRectangle (r.getX() + 8, r.getY(), 28, 3, 1.5f);
    }
}

void KavroSynthEditor::paintMainPage (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setGradientFill (juce::ColourGradient (deep, 0, 0, deep.darker (0.15f), 0, (float) bounds.getHeight(), false));
    g.fillRect (bounds);
    paintPanel (g, panels[0], "OSC A");
    paintPanel (g, panels[1], "FILTER");
    paintPanel (g, panels[4], "OSC B + FM");
    paintPanel (g, panels[2], "AMP ENV");
    paintPanel (g, panels[3], "LFO / MOD");

    const auto osc = synth.uiOscLevel.load (std::memory_order_relaxed);
    const auto filtered = synth.uiFilteredLevel.load (std::memory_order_relaxed);
    const auto out = synth.uiOutputPeak.load (std::memory_order_relaxed);
    const float levels[] = { osc, filtered, osc, out };

    for (int i = 0; i < 4; ++i)
        paintLed (g, (float) panels[(size_t) i].getRight() - 14.0f, (float) panels[(size_t) i].getY() + 12.0f, levels[i]);
}

void KavroSynthEditor::loadSkinBackground (const juce::File& file)
{
    if (file.existsAsFile())
        skin = juce::ImageFileFormat::loadFrom (file);
    else
        skin = {};

    repaint();
}
} // namespace kavrodaw::stock::ui
