#include "stock_plugins/synth/KavroSynthEditorComponents.h"

#include "stock_plugins/StockEditorSupport.h"
#include "stock_plugins/synth/KavroSynthEditorShared.h"

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* KavroSynthPlugin::createEditor()
{
    return new ui::KavroSynthEditor (*this);
}
} // namespace kavrodaw::stock

namespace kavrodaw::stock::ui
{
namespace
{
const char* const synthFloatIds[] = {
    "wavetable_position", "filter_cutoff_hz", "filter_resonance", "amp_attack_ms", "amp_decay_ms", "amp_sustain_pct",
    "amp_release_ms", "master_volume_db", "lfo_rate_hz", "lfo_depth_filter_semis", "unison_detune_cents", "unison_spread_pct",
    "filt_env_amount_semis", "filt_env_attack_ms", "filt_env_decay_ms", "filt_env_sustain_pct", "filt_env_release_ms",
    "lfo2_rate_hz", "lfo2_depth_wt", "lfo2_depth_filter_semis", "arp_rate_hz", "sub_level_db", "noise_level_db",
    "filter_input_drive", "warp_amount", "osc2_level_db", "osc2_fine_cents", "osc2_wt_pos", "fm_amount", "macro_01",
    "macro_02", "macro_03", "macro_04", "macro_05", "macro_06", "macro_07", "macro_08", "fx_drive_amount", "fx_mb_amount",
    "fx_eq_low_db", "fx_eq_mid_db", "fx_eq_high_db", "fx_delay_time_ms", "fx_delay_feedback_pct", "fx_delay_mix_pct",
    "fx_reverb_room", "fx_reverb_mix_pct", "filter_keytrack_pct", "pitch_env_amount_st", "pitch_env_attack_ms",
    "pitch_env_decay_ms",
};
const char* const synthChoiceIds[] = { "osc_engine", "filter_type", "lfo1_shape", "lfo2_shape", "mod_lfo1_dest", "mod_lfo2_dest",
                                  "sub_octave", "warp_mode", "fx_order", "fx_mb_solo", "osc2_engine", "fm_mode", "drive_shape",
                                  "oversample_mode" };
const char* const effectSwitchIds[] = { "fx_drive_bypass", "fx_mb_bypass", "fx_eq_bypass", "fx_delay_bypass", "fx_reverb_bypass" };
const char* const plainSwitchIds[] = { "bypass", "lfo1_retrigger", "arp_enabled" };
} // namespace

void KavroSynthEditor::wire()
{
    for (const auto* id : synthFloatIds)
        if (auto* s = getSlider (id))
            bindSlider (*s, findStockParameter<juce::AudioParameterFloat> (synth, id));

    for (const auto* id : synthChoiceIds)
    {
        auto* box = getBox (id);
        auto* p = findStockParameter<juce::AudioParameterChoice> (synth, id);

        if (box != nullptr && p != nullptr)
            box->onChange = [box, p]
            {
                if (box->getSelectedId() > 0)
                    p->setValueNotifyingHost (p->convertTo0to1 ((float) (box->getSelectedId() - 1)));
            };
    }

    for (const auto* id : effectSwitchIds)
    {
        auto* sw = getSwitch (id);
        auto* p = findStockParameter<juce::AudioParameterBool> (synth, id);

        if (sw != nullptr && p != nullptr)
            sw->onClick = [sw, p] { p->setValueNotifyingHost (sw->getToggleState() ? 0.0f : 1.0f); }; // on = the effect runs
    }

    for (const auto* id : plainSwitchIds)
        if (auto* sw = getSwitch (id))
            bindSwitch (*sw, findStockParameter<juce::AudioParameterBool> (synth, id));

    if (auto* voices = findStockParameter<juce::AudioParameterInt> (synth, "unison_voices"))
    {
        auto* box = getBox ("unison_voices");
        box->onChange = [box, voices]
        {
            if (box->getSelectedId() > 0)
                voices->setValueNotifyingHost (voices->convertTo0to1 ((float) box->getSelectedId()));
        };
    }

    if (auto* coarse = findStockParameter<juce::AudioParameterInt> (synth, "osc2_coarse_st"))
    {
        auto* slider = getSlider ("osc2_coarse_st");
        slider->onValueChange = [slider, coarse]
        { coarse->setValueNotifyingHost (coarse->convertTo0to1 ((float) juce::roundToInt (slider->getValue()))); };
    }

    for (int i = 0; i < 8; ++i)
        getSlider ("lfo1_pt" + juce::String (i))->onValueChange = [this]
        {
            std::array<float, 8> knots {};
            for (int k = 0; k < 8; ++k)
                knots[(size_t) k] = (float) getSlider ("lfo1_pt" + juce::String (k))->getValue();
            synth.setLfo1UserKnots (knots);
        };

    familyBox.onChange = [this]
    {
        rebuildPresetItems();
        sync();
    };
    presetBox.onChange = [this]
    {
        if (presetBox.getSelectedId() > 0)
            synth.setCurrentProgram (presetBox.getSelectedId() - 1);
        sync();
    };
    defaultsButton.onClick = [this]
    {
        familyBox.setSelectedId (1, juce::dontSendNotification);
        synth.setCurrentProgram (0);
        rebuildPresetItems();
        sync();
    };
    panicButton.onClick = [this] { synth.requestPanic(); };
    importButton.onClick = [this]
    {
        launchFileChooser ("Import wavetable (WAV)", "*.wav", [safe = juce::Component::SafePointer<KavroSynthEditor> (this)] (const juce::File& f)
        {
            if (safe != nullptr && f.existsAsFile() && safe->synth.importWavetableFromFile (f))
                safe->preview->repaint();
        });
    };
    skinButton.onClick = [this]
    {
        launchFileChooser ("Load skin PNG", "*.png", [safe = juce::Component::SafePointer<KavroSynthEditor> (this)] (const juce::File& f)
        {
            if (safe != nullptr && f.existsAsFile())
                safe->loadSkinBackground (f);
        });
    };

    auto* bank = getBox ("Bank");
    auto* wave = getBox ("Wave");
    bank->onChange = [this, bank, wave]
    {
        wave->clear (juce::dontSendNotification);

        if (bank->getSelectedId() <= 1)
        {
            wave->setEnabled (false);
            wave->setTextWhenNothingSelected (synth.isCustomWavetableLoaded() ? "Unchanged" : "Built-in");
            return;
        }

        fillWaveBox (bank->getText());
    };
    wave->onChange = [this, bank, wave]
    {
        if (bank->getSelectedId() >= 2 && wave->getSelectedId() > 0 && synth.loadWavetableByName (bank->getText(), wave->getText()))
            preview->repaint();
    };
    wave->setEnabled (false);
    // An empty box says why it is empty instead of showing nothing.
    wave->setTextWhenNothingSelected ("Built-in");
}

void KavroSynthEditor::fillWaveBox (const juce::String& category)
{
    auto* wave = getBox ("Wave");
    wave->clear (juce::dontSendNotification);
    wave->addItemList (KavroSynthPlugin::getWavetablesInCategory (category), 1);
    wave->setTextWhenNothingSelected ("Choose a wave");
    wave->setEnabled (true);
}

void KavroSynthEditor::sync()
{
    rebuildPresetItems();

    if (presetBox.indexOfItemId (synth.getCurrentProgram() + 1) >= 0)
        presetBox.setSelectedId (synth.getCurrentProgram() + 1, juce::dontSendNotification);

    for (const auto* id : synthFloatIds)
        if (auto* s = getSlider (id))
            syncSlider (*s, findStockParameter<juce::AudioParameterFloat> (synth, id));

    for (const auto* id : synthChoiceIds)
        if (auto* p = findStockParameter<juce::AudioParameterChoice> (synth, id))
            getBox (id)->setSelectedId (p->getIndex() + 1, juce::dontSendNotification);

    for (const auto* id : effectSwitchIds)
        if (auto* p = findStockParameter<juce::AudioParameterBool> (synth, id))
            getSwitch (id)->setToggleState (! p->get(), juce::dontSendNotification);

    for (const auto* id : plainSwitchIds)
        syncSwitch (*getSwitch (id), findStockParameter<juce::AudioParameterBool> (synth, id));

    if (auto* voices = findStockParameter<juce::AudioParameterInt> (synth, "unison_voices"))
        getBox ("unison_voices")->setSelectedId (voices->get(), juce::dontSendNotification);

    if (auto* coarse = findStockParameter<juce::AudioParameterInt> (synth, "osc2_coarse_st"))
        getSlider ("osc2_coarse_st")->setValue (coarse->get(), juce::dontSendNotification);

    const auto knots = synth.getLfo1BreakpointValues();
    for (int i = 0; i < 8; ++i)
        getSlider ("lfo1_pt" + juce::String (i))->setValue (knots[(size_t) i], juce::dontSendNotification);

    if (const auto path = synth.getWavetableFile(); path.isEmpty())
    {
        // The built-in table plays: the bank box says "(default)" rather than nothing.
        getBox ("Bank")->setSelectedId (1, juce::dontSendNotification);
        getBox ("Wave")->clear (juce::dontSendNotification);
        getBox ("Wave")->setTextWhenNothingSelected ("Built-in");
        getBox ("Wave")->setEnabled (false);
    }
    else
    {
        const auto file = juce::File (path);
        auto* bank = getBox ("Bank");

        for (int i = 0; i < bank->getNumItems(); ++i)
        {
            if (bank->getItemText (i) == file.getParentDirectory().getFileName())
            {
                bank->setSelectedItemIndex (i, juce::dontSendNotification);
                fillWaveBox (bank->getItemText (i));
                getBox ("Wave")->setText (file.getFileNameWithoutExtension(), juce::dontSendNotification);
                break;
            }
        }
    }

    timerCallback();
}

void KavroSynthEditor::timerCallback()
{
    auto value = [this] (const char* id) { return (float) getSlider (id)->getValue(); };
    adsr.setAmpAdsr (value ("amp_attack_ms"), value ("amp_decay_ms"), value ("amp_sustain_pct") / 100.0f, value ("amp_release_ms"));
    adsr.setFiltAdsr (value ("filt_env_attack_ms"), value ("filt_env_decay_ms"), value ("filt_env_sustain_pct") / 100.0f,
                      value ("filt_env_release_ms"));

    auto* engine = findStockParameter<juce::AudioParameterChoice> (synth, "osc_engine");
    const auto wavetableEngine = engine == nullptr || engine->getIndex() == 0;
    getSlider ("wavetable_position")->setEnabled (wavetableEngine);
    getCaption ("Pos")->setEnabled (wavetableEngine);

    preview->repaint();
    getSlider ("filter_cutoff_hz")->repaint();
    adsr.repaint();
    mainPage->inner.repaint();
}

bool KavroSynthEditor::presetPassesFamilyFilter (int index) const
{
    if (familyBox.getSelectedId() < 2)
        return true;

    const auto* folder = kavroSynthPresetReferenceFolder (index);
    return folder != nullptr && familyBox.getText() == folder;
}

void KavroSynthEditor::rebuildPresetItems()
{
    presetBox.clear (juce::dontSendNotification);
    int first = -1;

    for (int i = 0; i < synth.getNumPrograms(); ++i)
    {
        if (presetPassesFamilyFilter (i))
        {
            presetBox.addItem (synth.getProgramName (i), i + 1);
            if (first < 0)
                first = i;
        }
    }

    if (first < 0)
        return;

    if (! presetPassesFamilyFilter (synth.getCurrentProgram()))
        synth.setCurrentProgram (first);

    presetBox.setSelectedId (synth.getCurrentProgram() + 1, juce::dontSendNotification);
}

std::vector<kavrodaw::stock::ui::ProgramChooser::Entry> KavroSynthEditor::buildSynthPresetEntries() const
{
    std::vector<kavrodaw::stock::ui::ProgramChooser::Entry> rows;

    for (int i = 0; i < synth.getNumPrograms(); ++i)
    {
        kavrodaw::stock::ui::ProgramChooser::Entry e;
        const auto* folder = kavroSynthPresetReferenceFolder (i);
        e.name = synth.getProgramName (i);
        e.category = folder != nullptr ? juce::String (folder) : juce::String ("init");

        e.type = synth_editor::familyLabel (folder);
        e.databaseId = i;
        rows.push_back (std::move (e));
    }

    return rows;
}
} // namespace kavrodaw::stock::ui
