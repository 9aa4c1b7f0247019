#include "stock_plugins/pad_sampler/KavroSamplerEditor.h"

#include "app/Logger.h"

namespace kavrodaw::model
{
juce::AudioProcessorEditor* KavroSamplerPlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new kavrodaw::ui::stock_plugins::KavroSamplerEditor (*this);
}
} // namespace kavrodaw::model

namespace kavrodaw::ui::stock_plugins
{
namespace
{
const juce::Colour padBackground { 0xff14141f }, padTabBarColour { 0xff111122 }, padStatusColour { 0xff0e0e18 }, padOutline { 0xff2e2e4a },
    padBright { 0xffececf4 }, padDim { 0xff8080a0 }, padSecondary { 0xffaeaec8 }, padPanel { 0xff0e0e16 }, padSampleAccent { 0xffffcc44 };

juce::Font padGrotesk (float size, bool bold = false) { return juce::Font ("Space Grotesk", size, bold ? juce::Font::bold : juce::Font::plain); }
juce::Font padMono (float size) { return juce::Font ("Space Mono", size, juce::Font::plain); }

void padLayoutKnobRow (juce::Rectangle<int> area, std::initializer_list<std::pair<juce::Label*, juce::Component*>> pairs)
{
    if (area.isEmpty() || pairs.size() == 0)
        return;

    const auto n = (int) pairs.size();
    const auto cw = juce::jlimit (64, 92, area.getWidth() / n);
    const auto q = juce::jmin (area.getHeight(), 14);
    const auto rest = area.getHeight() - q;
    auto x = area.getX() + juce::jmax (0, (area.getWidth() - n * cw) / 2);

    for (const auto& [caption, control] : pairs)
    {
        if (caption != nullptr)
            caption->setBounds (x, area.getY(), cw, q);

        if (control != nullptr)
        {
            if (dynamic_cast<juce::ComboBox*> (control) != nullptr)
            {
                const auto s = juce::jmin (juce::jmax (0, rest), 26);
                control->setBounds (x + 2, area.getY() + q + (juce::jmax (0, rest) - s) / 2, cw - 4, s);
            }
            else
            {
                control->setBounds (x + 2, area.getY() + q + 4, cw - 4, juce::jmax (0, rest - 8));
            }
        }

        x += cw;
    }
}

juce::StringArray padAudioPatterns() { return { "*.wav", "*.aif", "*.aiff", "*.flac", "*.ogg", "*.mp3" }; }

bool padIsAudioFile (const juce::String& path)
{
    for (const auto& pattern : padAudioPatterns())
        if (path.endsWithIgnoreCase (pattern.substring (1)))
            return true;

    return false;
}

void padShowPopup (juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> done)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [safe = juce::Component::SafePointer<juce::Component> (target), done = std::move (done)] (int result)
                        {
                            if (safe != nullptr && result != 0)
                                done (result);
                        });
}
} // namespace

juce::StringArray samplerTabNames() { return { "SAMPLE", "ENVELOPE", "FILTER", "LFO", "MIXER", "FX" }; }

juce::Array<juce::Colour> samplerTabAccents()
{
    return { juce::Colour (0xffffcc44), juce::Colour (0xff00e5ff), juce::Colour (0xff2ed573),
             juce::Colour (0xffb44be8), juce::Colour (0xff5b7fff), juce::Colour (0xffff9500) };
}

//==============================================================================
KavroSamplerEditor::KavroSamplerEditor (model::KavroSamplerPlugin& p)
    : juce::AudioProcessorEditor (p), plugin (p)
{
    Logger::info ("KavroSamplerEditor ctor");
    setLookAndFeel (&pluginLookAndFeel);

    titleLabel.setFont (juce::Font ("Orbitron", 17.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, padBright);
    titleLabel.setTooltip ("MIDI triggers pads by note. Double-click pad = preview. CC1 = filter cutoff, CC11 = level (selected pad).");
    samplePathLabel.setFont (padMono (11.0f));
    samplePathLabel.setColour (juce::Label::textColourId, padSecondary);
    samplePathLabel.setJustificationType (juce::Justification::centredLeft);

    addAndMakeVisible (titleLabel);
    kitPresetCombo.setTextWhenNothingSelected ("Kit preset");

    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        kitPresetCombo.addItem (plugin.getProgramName (i), i + 1);

    addAndMakeVisible (kitPresetCombo);
    addAndMakeVisible (defaultsButton);
    loadButton.setName ("sampler_load");
    addAndMakeVisible (loadButton);
    addAndMakeVisible (samplePathLabel);

    waveformStrip = std::make_unique<SamplerWaveformStrip> (*this);
    velocityMap = std::make_unique<SamplerVelocityMap> (*this);
    fxStrip = std::make_unique<KavroSamplerFXStrip> (plugin, pluginLookAndFeel, KavroSamplerFXStrip::Mode::Embedded);
    addAndMakeVisible (*waveformStrip);
    addAndMakeVisible (*velocityMap);
    addChildComponent (*fxStrip);
    fxStrip->wireToPad (0);

    for (int i = 0; i < 16; ++i)
    {
        padCells[(size_t) i] = std::make_unique<PadMatrixCell> (*this, i);
        addAndMakeVisible (*padCells[(size_t) i]);
    }

    chooseFile = [this] (const juce::String& title, std::function<void (const juce::File&)> done)
    {
        auto chooser = std::make_shared<juce::FileChooser> (title, juce::File(), padAudioPatterns().joinIntoString (";"), true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [chooser, done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
    };

    applyControlStyling();
    wire();
    sync();
    refreshPath();
    rebuildWavePeaks();
    refreshAllPadCells();

    startTimerHz (30);
    setWantsKeyboardFocus (true);
    setResizable (true, true);
    setResizeLimits (960, 640, 2200, 1200);
    setSize (1200, 760);
}

KavroSamplerEditor::~KavroSamplerEditor()
{
    Logger::info ("KavroSamplerEditor dtor");
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::String KavroSamplerEditor::padParamId (int pad, const juce::String& name) { return "p" + juce::String (pad) + "_" + name; }

namespace
{
juce::AudioProcessorParameter* padFindById (const juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->getParameterID() == id)
            return p;

    return nullptr;
}
} // namespace

juce::AudioParameterFloat* KavroSamplerEditor::findFloat (const juce::String& id) const { return dynamic_cast<juce::AudioParameterFloat*> (padFindById (plugin, id)); }
juce::AudioParameterInt* KavroSamplerEditor::findI (const juce::String& id) const { return dynamic_cast<juce::AudioParameterInt*> (padFindById (plugin, id)); }
juce::AudioParameterChoice* KavroSamplerEditor::findC (const juce::String& id) const { return dynamic_cast<juce::AudioParameterChoice*> (padFindById (plugin, id)); }
juce::AudioParameterBool* KavroSamplerEditor::findB (const juce::String& id) const { return dynamic_cast<juce::AudioParameterBool*> (padFindById (plugin, id)); }

juce::Component* KavroSamplerEditor::findChild (const juce::String& caption)
{
    static const char* const captionTexts[] = { "Master", "Pad", "Pan", "Atk", "Dec", "Sus", "Rel", "Cut", "Res", "Note", "Fine",
                                                "Start", "End", "Mode", "Type", "V>F", "Shape", "Rate", "Amt", "Tgt", "Choke", "RR" };
    static const int knobFor[] = { kMaster, kPadVolume, kPan, kAttack, kDecay, kSustain, kRelease, kCutoff, kResonance, kNote, kFine,
                                   kStart, kEnd, -1, -1, kVelToFilter, -1, kLfoRate, kLfoAmount, -1, -1, -1 };
    static const int selectorFor[] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, sMode, sFilterType, -1, sLfoShape, -1, -1,
                                       sLfoTarget, sChoke, sRR };

    for (int i = 0; i < numCaptions; ++i)
    {
        if (caption != captionTexts[i])
            continue;

        if (knobFor[i] >= 0)
            return &knobs[(size_t) knobFor[i]];

        return &selectors[(size_t) selectorFor[i]];
    }

    if (caption == "Loop") return &loopButton;
    if (caption == "Rev") return &reverseButton;
    if (caption == "Bypass") return &bypassButton;
    if (caption == "Mono") return &monoButton;
    if (caption == "Kit") return &kitPresetCombo;
    if (caption == "Load") return &loadButton;
    if (caption == "Defaults") return &defaultsButton;
    if (caption == "SampleLabel") return &samplePathLabel;
    return nullptr;
}

//==============================================================================
void KavroSamplerEditor::applyControlStyling()
{
    static const char* const captionTexts[] = { "Master", "Pad", "Pan", "Atk", "Dec", "Sus", "Rel", "Cut", "Res", "Note", "Fine",
                                                "Start", "End", "Mode", "Type", "V>F", "Shape", "Rate", "Amt", "Tgt", "Choke", "RR" };

    for (int i = 0; i < numCaptions; ++i)
    {
        captions[(size_t) i].setText (captionTexts[i], juce::dontSendNotification);
        model::ui::styleKnobCaption (captions[(size_t) i]);
        addChildComponent (captions[(size_t) i]);
    }

    for (auto* t : { &bypassButton, &monoButton, &loopButton, &reverseButton })
    {
        t->setName ("sampler_header_toggle");
        t->setClickingTogglesState (true);
        addAndMakeVisible (*t);
    }

    const auto accents = samplerTabAccents();
    const juce::Colour knobAccent[numKnobs] = { accents[4], accents[4], accents[4], accents[1], accents[1], accents[1], accents[1],
                                                accents[2], accents[2], accents[0], accents[0], accents[0], accents[0], accents[2],
                                                accents[3], accents[3] };
    const char* suffixes[numKnobs] = { " dB", " dB", "", " ms", " ms", " %", " ms", " Hz", "", " ct", "", "", "", "", " Hz", "" };

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& k = knobs[(size_t) i];
        k.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        k.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 16);
        k.setColour (juce::Slider::textBoxTextColourId, padSecondary);
        k.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        k.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        k.setColour (juce::Slider::rotarySliderFillColourId, knobAccent[i]);
        k.setColour (juce::Slider::thumbColourId, knobAccent[i]);
        k.setTextValueSuffix (suffixes[i]);
        addChildComponent (k);
    }

    for (auto i : { kResonance, kVelToFilter, kLfoAmount })
        knobs[(size_t) i].textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; };

    knobs[kPan].textFromValueFunction = [] (double v) { return juce::String (v == 0.0 ? 0.0 : v, 2); }; // never "-0.00"

    selectors[sChoke].addItem ("Off", 1);
    for (int g = 1; g <= 8; ++g)
        selectors[sChoke].addItem (juce::String (g), g + 1);
    selectors[sChoke].setTooltip ("Choke group: pads sharing the same group cut each other off on note-on.");
    selectors[sRR].addItem ("Cycle", 1);
    selectors[sRR].addItem ("Random", 2);
    selectors[sRR].setTooltip ("Round-robin mode: Cycle plays variations in order; Random picks a different one each hit.");

    for (auto& s : selectors)
        addChildComponent (s);

    setActiveTab (activeTab);
}

void KavroSamplerEditor::wire()
{
    static const char* const knobIds[numKnobs] = { "master_volume_db", "volume_db", "pan", "attack_ms", "decay_ms", "sustain_pct",
                                                   "release_ms", "filter_cutoff_hz", "filter_resonance", "fine_tune_cents",
                                                   "sample_start_norm", "sample_end_norm", "trigger_note", "vel_to_filter",
                                                   "lfo_rate", "lfo_amount" };

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& k = knobs[(size_t) i];
        const juce::String name = knobIds[i];
        const bool global = i == kMaster;
        auto* reference = padFindById (plugin, global ? name : padParamId (0, name));

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (reference))
        {
            const auto range = ranged->getNormalisableRange();
            k.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval, (double) range.skew });
        }

        k.onValueChange = [this, &k, name, global]
        {
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, global ? name : padParamId (selectedPad, name))))
                p->setValueNotifyingHost (p->convertTo0to1 ((float) k.getValue()));

            if (name == "trigger_note")
                refreshAllPadCells();
        };
    }

    static const char* const selectorIds[numSelectors] = { "playback_mode", "filter_type", "lfo_shape", "lfo_target", "choke_group", "rr_mode" };

    for (int i = 0; i < numSelectors; ++i)
    {
        auto& s = selectors[(size_t) i];
        const juce::String name = selectorIds[i];

        if (i < sChoke)
            if (auto* choice = findC (padParamId (0, name)))
                for (int c = 0; c < choice->choices.size(); ++c)
                    s.addItem (choice->choices[c], c + 1);

        s.onChange = [this, &s, name]
        {
            if (s.getSelectedId() <= 0)
                return;

            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, padParamId (selectedPad, name))))
                p->setValueNotifyingHost (p->convertTo0to1 ((float) (s.getSelectedId() - 1)));

            if (name == "choke_group")
                refreshAllPadCells();
        };
    }

    auto bindToggle = [this] (juce::ToggleButton& b, const juce::String& name, bool global)
    {
        b.onClick = [this, &b, name, global]
        {
            if (auto* p = findB (global ? name : padParamId (selectedPad, name)))
                p->setValueNotifyingHost (b.getToggleState() ? 1.0f : 0.0f);
        };
    };

    bindToggle (bypassButton, "bypass", true);
    bindToggle (monoButton, "mono_mode", true);
    bindToggle (loopButton, "loop_enabled", false);
    bindToggle (reverseButton, "reverse", false);

    kitPresetCombo.onChange = [this]
    {
        if (kitPresetCombo.getSelectedId() > 0)
        {
            plugin.setCurrentProgram (kitPresetCombo.getSelectedId() - 1);
            sync();
            refreshAllPadCells();
        }
    };

    defaultsButton.onClick = [this]
    {
        plugin.setCurrentProgram (0);
        kitPresetCombo.setSelectedId (1, juce::dontSendNotification);
        sync();
        refreshAllPadCells();
    };

    loadButton.onClick = [this] { browseLoadSample(); };
}

void KavroSamplerEditor::sync()
{
    const auto hostPad = plugin.getSelectedPadIndex();
    const auto changed = juce::jlimit (0, 15, hostPad) != selectedPad;
    selectedPad = juce::jlimit (0, 15, hostPad);

    static const char* const knobIds[numKnobs] = { "master_volume_db", "volume_db", "pan", "attack_ms", "decay_ms", "sustain_pct",
                                                   "release_ms", "filter_cutoff_hz", "filter_resonance", "fine_tune_cents",
                                                   "sample_start_norm", "sample_end_norm", "trigger_note", "vel_to_filter",
                                                   "lfo_rate", "lfo_amount" };

    for (int i = 0; i < numKnobs; ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, i == kMaster ? juce::String (knobIds[i]) : padParamId (selectedPad, knobIds[i]))))
            knobs[(size_t) i].setValue (p->convertFrom0to1 (p->getValue()), juce::dontSendNotification);

    static const char* const selectorIds[numSelectors] = { "playback_mode", "filter_type", "lfo_shape", "lfo_target", "choke_group", "rr_mode" };

    for (int i = 0; i < numSelectors; ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, padParamId (selectedPad, selectorIds[i]))))
            selectors[(size_t) i].setSelectedId (juce::roundToInt (p->convertFrom0to1 (p->getValue())) + 1, juce::dontSendNotification);

    auto syncToggle = [this] (juce::ToggleButton& b, const juce::String& id)
    {
        if (auto* p = findB (id))
            b.setToggleState (p->get(), juce::dontSendNotification);
    };

    syncToggle (bypassButton, "bypass");
    syncToggle (monoButton, "mono_mode");
    syncToggle (loopButton, padParamId (selectedPad, "loop_enabled"));
    syncToggle (reverseButton, padParamId (selectedPad, "reverse"));

    // The effects strip always edits the pad the editor shows.
    if (fxStrip != nullptr && (changed || fxStrip->getCurrentPad() != selectedPad))
        fxStrip->wireToPad (selectedPad);

    if (fxStrip != nullptr)
        fxStrip->syncToPad (selectedPad);
}

//==============================================================================
void KavroSamplerEditor::selectPad (int pad)
{
    selectedPad = juce::jlimit (0, 15, pad);

    if (auto* p = findI ("selected_pad"))
        p->setValueNotifyingHost (p->convertTo0to1 ((float) selectedPad));

    waveformStrip->resetView();
    velocityMap->refresh();
    fxStrip->wireToPad (selectedPad);
    fxStrip->syncToPad (selectedPad);
    refreshAllPadCells();
    sync();
    refreshPath();
}

void KavroSamplerEditor::refreshAllPadCells()
{
    const auto learnPad = plugin.getMidiLearnPadIndex();

    for (int i = 0; i < 16; ++i)
    {
        auto* tn = findI (padParamId (i, "trigger_note"));
        const auto note = tn != nullptr ? (int) tn->get() : 36 + i;
        juce::String path;
        int frames = 0;
        plugin.peekSampleForPadForUi (i, path, frames);
        auto* choke = findI (padParamId (i, "choke_group"));
        padCells[(size_t) i]->refreshVisual (juce::MidiMessage::getMidiNoteName (note, true, true, 4), path.isNotEmpty(),
                                             i == selectedPad, padFlash[(size_t) i],
                                             path.isNotEmpty() ? formatPadSampleLabel (path, 14) : juce::String(),
                                             plugin.getActiveVoiceCountForPad (i), i == learnPad, choke != nullptr ? (int) choke->get() : 0);
    }
}

void KavroSamplerEditor::flashPad (int pad, float level)
{
    if (pad >= 0 && pad < 16)
        padFlash[(size_t) pad] = juce::jmax (padFlash[(size_t) pad], level);
}

void KavroSamplerEditor::onPadDoubleClick (int pad)
{
    plugin.requestPadPreview (pad);
    flashPad (pad, 1.0f);
}

void KavroSamplerEditor::onPadFilesDropped (int pad, const juce::File& file)
{
    plugin.loadSampleForPad (pad, file);
    selectPad (pad);
    refreshPath();
    refreshAllPadCells();
    rebuildWavePeaks();
    waveformStrip->repaint();
    velocityMap->refresh();
}

void KavroSamplerEditor::browseLoadSample()
{
    const auto pad = selectedPad;
    chooseFile ("Load sample for Pad " + juce::String (pad + 1),
                [safe = juce::Component::SafePointer<KavroSamplerEditor> (this), pad] (const juce::File& file)
                {
                    if (safe == nullptr)
                        return;

                    if (file.existsAsFile())
                        safe->plugin.loadSampleForPad (pad, file);

                    safe->waveformStrip->resetView();
                    safe->refreshPath();
                    safe->refreshAllPadCells();
                    safe->rebuildWavePeaks();
                    safe->waveformStrip->repaint();
                    safe->velocityMap->refresh();
                });
}

void KavroSamplerEditor::syncSlidersFromParams()
{
    if (auto* p = findFloat (padParamId (selectedPad, "sample_start_norm")))
        knobs[kStart].setValue (p->get(), juce::dontSendNotification);

    if (auto* p = findFloat (padParamId (selectedPad, "sample_end_norm")))
        knobs[kEnd].setValue (p->get(), juce::dontSendNotification);
}

juce::String KavroSamplerEditor::formatPadSampleLabel (const juce::String& path, int maxChars)
{
    if (path.isEmpty())
        return {};

    juce::String name;

    if ((path.containsChar ('/') || path.containsChar ('\\')) && juce::File::isAbsolutePath (path))
        name = juce::File (path).getFileNameWithoutExtension();
    else if (path.containsChar ('/') || path.containsChar ('\\'))
        name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false).upToLastOccurrenceOf (".", false, false);
    else
        name = path.lastIndexOfChar ('.') >= 1 ? path.substring (0, path.lastIndexOfChar ('.')) : path;

    name = name.trim();

    if (name.length() > maxChars)
        name = "..." + name.getLastCharacters (juce::jmax (maxChars, 7) - 3);

    return name;
}

juce::String KavroSamplerEditor::makeStatusPadInfo() const
{
    auto* tn = findI (padParamId (selectedPad, "trigger_note"));
    const auto note = tn != nullptr ? (int) tn->get() : selectedPad + 36;
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadForUi (selectedPad, path, frames);
    return juce::MidiMessage::getMidiNoteName (note, true, true, 4) + ": " + (path.isEmpty() ? juce::String ("(empty)") : formatPadSampleLabel (path, 14));
}

void KavroSamplerEditor::refreshPath()
{
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadForUi (selectedPad, path, frames);
    double rate = 44100.0;
    int channels = 0;
    long long bytes = 0;
    plugin.peekSampleInfoForUi (selectedPad, rate, frames, channels, bytes);

    if (path.isEmpty())
        samplePathLabel.setText ("No sample -- drop file or Load...", juce::dontSendNotification);
    else
        samplePathLabel.setText (formatPadSampleLabel (path, 40) + "  (" + juce::String ((double) frames / rate, 2) + " s)",
                                 juce::dontSendNotification);

    rebuildWavePeaks();
}

void KavroSamplerEditor::rebuildWavePeaks()
{
    plugin.peekWaveformPeaksRangedForUi (selectedPad, wavePeaksLeft, wavePeaksRight, wavePeakCount,
                                         waveformStrip != nullptr ? waveformStrip->getViewStart() : 0.0f,
                                         waveformStrip != nullptr ? waveformStrip->getViewEnd() : 1.0f);
}

void KavroSamplerEditor::clearSampleForPad (int pad)
{
    plugin.clearPad (pad);
    refreshPath();
    refreshAllPadCells();
    velocityMap->refresh();
    waveformStrip->repaint();
}

void KavroSamplerEditor::startMidiLearnForPad (int pad)
{
    plugin.startMidiLearnForPad (pad);
    refreshAllPadCells();
}

void KavroSamplerEditor::swapPadSettings (int a, int b)
{
    if (a == b || a < 0 || b < 0 || a > 15 || b > 15)
        return;

    // Every per-pad parameter but the trigger note changes places.
    for (auto* p : plugin.getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (withId == nullptr || ! withId->getParameterID().startsWith (padParamId (a, {})) || withId->getParameterID().endsWith ("trigger_note"))
            continue;

        const auto suffix = withId->getParameterID().fromFirstOccurrenceOf ("_", false, false);
        auto* other = dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, padParamId (b, suffix)));

        if (other == nullptr)
            continue;

        const auto va = withId->getValue(), vb = other->getValue();
        withId->setValueNotifyingHost (vb);
        other->setValueNotifyingHost (va);
    }

    plugin.swapPadSamples (a, b);
    sync();
    refreshPath();
    refreshAllPadCells();
}

//==============================================================================
bool KavroSamplerEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (mods.isCommandDown() && (code == 'L' || code == 'l'))
    {
        startMidiLearnForPad (selectedPad);
        return true;
    }

    if (mods.isCommandDown() && (code == 'Z' || code == 'z'))
        return false; // nothing to undo here: the kit is not reapplied

    if (code == juce::KeyPress::spaceKey)
    {
        onPadDoubleClick (selectedPad);
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        plugin.stopMidiLearn();
        refreshAllPadCells();
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        clearSampleForPad (selectedPad);
        return true;
    }

    // Arrows move over the matrix as drawn: pad 0 top left, four to a row.
    const int moves[4][2] = { { juce::KeyPress::leftKey, -1 }, { juce::KeyPress::rightKey, 1 },
                              { juce::KeyPress::upKey, -4 }, { juce::KeyPress::downKey, 4 } };

    for (const auto& m : moves)
    {
        if (code == m[0])
        {
            const auto next = selectedPad + m[1];

            if (next >= 0 && next < 16)
                selectPad (next);

            return true;
        }
    }

    if (! mods.isAnyModifierKeyDown() && code >= '1' && code <= '9')
    {
        selectPad (code - '1');
        return true;
    }

    return false;
}

//==============================================================================
void KavroSamplerEditor::timerCallback()
{
    bool changed = false;

    for (int pad = 0; pad < 16; ++pad)
    {
        const auto a = plugin.takePadActivity (pad);

        if (a > 0.01f)
            padFlash[(size_t) pad] = juce::jmax (padFlash[(size_t) pad], a);

        auto& f = padFlash[(size_t) pad];

        if (f > 0.02f)
        {
            f *= 0.85f;
            changed = true;
        }
        else if (f != 0.0f)
        {
            f = 0.0f;
            changed = true;
        }
    }

    if (changed)
        refreshAllPadCells();

    pulsePhase += 0.05f;

    if (pulsePhase > juce::MathConstants<float>::twoPi)
        pulsePhase -= juce::MathConstants<float>::twoPi;

    for (auto& cell : padCells)
        if (cell != nullptr)
            cell->tickAnimations (0.6f + 0.4f * std::sin (pulsePhase));

    if (std::abs (underlineTargetX - underlineX) > 0.25f || std::abs (underlineTargetWidth - underlineWidth) > 0.25f)
    {
        underlineX += (underlineTargetX - underlineX) * 0.25f;
        underlineWidth += (underlineTargetWidth - underlineWidth) * 0.25f;
        repaint (tabBarArea);
    }

    int pad = -1, note = -1;

    if (plugin.takeMidiLearnResult (pad, note))
    {
        Logger::info ("KavroSamplerEditor MIDI-learn captured -- pad " + juce::String (pad) + " note " + juce::String (note));

        if (auto* p = findI (padParamId (pad, "trigger_note")))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) note));

        refreshAllPadCells();
    }

    if (auto* p = findI ("selected_pad"))
    {
        const auto hostPad = juce::jlimit (0, 15, (int) p->get());

        if (hostPad != selectedPad)
        {
            waveformStrip->resetView();
            sync(); // takes the host's pad and retargets the effects strip
            refreshPath();
            refreshAllPadCells();
        }
    }

    if (activeTab == SamplerTab::Envelope && ! envelopeCurveArea.isEmpty()) repaint (envelopeCurveArea);
    if (activeTab == SamplerTab::Filter && ! filterCurveArea.isEmpty()) repaint (filterCurveArea);
    if (activeTab == SamplerTab::Lfo && ! lfoCurveArea.isEmpty()) repaint (lfoCurveArea);

    waveformStrip->repaint();
    velocityMap->repaint();
}

//==============================================================================
void KavroSamplerEditor::resized()
{
    if (padCells[0] == nullptr)
        return;

    waveformArea = velocityMapArea = envelopeCurveArea = filterCurveArea = lfoCurveArea = tabBarArea = tabContentArea = statusBarArea = {};
    auto r = getLocalBounds();
    auto h = r.removeFromTop (36);
    titleLabel.setBounds (h.removeFromLeft (220).reduced (12, 6));
    kitPresetCombo.setBounds (h.removeFromLeft (168).reduced (4, 6));
    defaultsButton.setBounds (h.removeFromLeft (88).reduced (4, 6));
    bypassButton.setBounds (h.removeFromRight (88).reduced (8, 6));
    monoButton.setBounds (h.removeFromRight (76).reduced (8, 6));

    statusBarArea = r.removeFromBottom (28);
    r.removeFromBottom (6);
    r.removeFromTop (6);

    const auto t = juce::jmin (r.getHeight(), juce::jmax (220, juce::roundToInt (juce::jmax (120, r.getHeight()) * 0.55)));
    auto u = r.removeFromTop (t);
    const auto g = u.removeFromLeft (280).reduced (10, 0).reduced (6, 6);
    const auto cw = juce::jmax (48, (g.getWidth() - 12) / 4), ch = juce::jmax (48, (g.getHeight() - 12) / 4);

    for (int i = 0; i < 16; ++i)
        padCells[(size_t) i]->setBounds (g.getX() + (i % 4) * (cw + 4), g.getY() + (i / 4) * (ch + 4), cw, ch);

    u.removeFromLeft (8);
    auto s = u.reduced (10, 0);
    auto w = s.removeFromTop (26).reduced (2, 0);
    loadButton.setBounds (w.removeFromRight (96));
    w.removeFromRight (8);
    samplePathLabel.setBounds (w);
    s.removeFromTop (2);
    velocityMapArea = s.removeFromBottom (44);
    s.removeFromBottom (8);
    waveformArea = s;
    velocityMap->setBounds (velocityMapArea);
    waveformStrip->setBounds (waveformArea);

    const auto peaks = juce::jlimit (256, 2048, 2 * juce::jmax (24, waveformArea.getWidth()) - 48);

    if (peaks != wavePeakCount)
    {
        wavePeakCount = peaks;
        rebuildWavePeaks();
    }

    r.removeFromTop (8);
    tabBarArea = r.removeFromTop (32);
    r.removeFromTop (6);
    tabContentArea = r;

    layoutActiveTabContent();
    updateTabUnderlineTarget (true);
}

void KavroSamplerEditor::layoutActiveTabContent()
{
    auto c = tabContentArea.reduced (16, 14);
    c.removeFromTop (30);

    auto curveTab = [&] (float fraction, juce::Rectangle<int>& curve)
    {
        const auto k = juce::jmin (c.getWidth(), juce::jmax (120, juce::roundToInt ((float) c.getWidth() * fraction)));
        curve = c.removeFromLeft (k).reduced (4, 4);
        c.removeFromLeft (8);
    };

    switch (activeTab)
    {
        case SamplerTab::Sample: layoutSampleTab (c); break;
        case SamplerTab::Envelope:
            curveTab (0.42f, envelopeCurveArea);
            padLayoutKnobRow (c.removeFromTop (96), { { &captions[cAtk], &knobs[kAttack] }, { &captions[cDec], &knobs[kDecay] },
                                                   { &captions[cSus], &knobs[kSustain] }, { &captions[cRel], &knobs[kRelease] } });
            break;
        case SamplerTab::Filter:
            curveTab (0.42f, filterCurveArea);
            padLayoutKnobRow (c.removeFromTop (96), { { &captions[cType], &selectors[sFilterType] }, { &captions[cCut], &knobs[kCutoff] },
                                                   { &captions[cRes], &knobs[kResonance] }, { &captions[cVF], &knobs[kVelToFilter] } });
            break;
        case SamplerTab::Lfo:
            curveTab (0.4f, lfoCurveArea);
            padLayoutKnobRow (c.removeFromTop (96), { { &captions[cShape], &selectors[sLfoShape] }, { &captions[cTgt], &selectors[sLfoTarget] },
                                                   { &captions[cRate], &knobs[kLfoRate] }, { &captions[cAmt], &knobs[kLfoAmount] } });
            break;
        case SamplerTab::Mixer: layoutMixerTab (c); break;
        case SamplerTab::Fx: fxStrip->setBounds (c); break;
        default: break;
    }
}

void KavroSamplerEditor::layoutSampleTab (juce::Rectangle<int> area)
{
    padLayoutKnobRow (area.withHeight (juce::jmin (area.getHeight(), 96)),
                   { { &captions[cNote], &knobs[kNote] }, { &captions[cFine], &knobs[kFine] },
                     { &captions[cStart], &knobs[kStart] }, { &captions[cEnd], &knobs[kEnd] } });
    area.removeFromTop (juce::jmin (area.getHeight(), 96));
    area.removeFromTop (juce::jmin (area.getHeight(), 8));

    if (area.isEmpty())
        return;

    const auto b = area.reduced (0, 4);
    const auto m = juce::jmin (area.getWidth(), juce::jmax (120, area.getWidth() / 3));
    const auto q = juce::jmin (b.getHeight(), 14);
    captions[cMode].setBounds (area.getX() + 2, b.getY(), juce::jmax (0, m - 4), q);
    const auto rest = b.getHeight() - q;
    const auto sh = juce::jmin (rest, 26);
    selectors[sMode].setBounds (area.getX() + 2, b.getY() + q + (rest - sh) / 2, juce::jmax (0, m - 4), sh);

    const auto th = juce::jmin (rest, 20);
    const auto ty = b.getY() + q + (rest - th) / 2;
    const auto half = juce::jmax (120, area.getWidth() / 3) / 2;
    const auto lw = juce::jmin (area.getWidth() - m, half);
    loopButton.setBounds (area.getX() + m + 2, ty, juce::jmax (0, lw - 4), th);
    const auto rw = juce::jmin (area.getWidth() - m - lw, half);
    reverseButton.setBounds (area.getX() + m + lw + 2, ty, juce::jmax (0, rw - 4), th);
}

void KavroSamplerEditor::layoutMixerTab (juce::Rectangle<int> area)
{
    padLayoutKnobRow (area.withHeight (juce::jmin (area.getHeight(), 96)),
                   { { &captions[cMaster], &knobs[kMaster] }, { &captions[cPad], &knobs[kPadVolume] }, { &captions[cPan], &knobs[kPan] } });
    area.removeFromTop (juce::jmin (area.getHeight(), 96));
    area.removeFromTop (juce::jmin (area.getHeight(), 8));

    if (area.isEmpty())
        return;

    const auto y = area.getY(), d = area.getHeight(), half = area.getWidth() / 2;
    const auto q = juce::jmin (d, 14), rest = d - q, sh = juce::jmin (rest, 26);
    captions[cChoke].setBounds (area.getX() + 4, y, juce::jmax (0, half - 8), q);
    selectors[sChoke].setBounds (area.getX() + 4, y + q + (rest - sh) / 2, juce::jmax (0, half - 8), sh);
    captions[cRR].setBounds (area.getX() + half + 4, y, juce::jmax (0, area.getWidth() - half - 8), q);
    selectors[sRR].setBounds (area.getX() + half + 4, y + q + (rest - sh) / 2, juce::jmax (0, area.getWidth() - half - 8), sh);
}

void KavroSamplerEditor::setActiveTab (SamplerTab tab)
{
    const auto oldX = underlineX, oldW = underlineWidth;
    activeTab = tab;

    std::vector<juce::Component*> shown;
    auto show = [&] (std::initializer_list<juce::Component*> list) { shown.insert (shown.end(), list); };

    switch (tab)
    {
        case SamplerTab::Sample:
            show ({ &knobs[kNote], &knobs[kFine], &knobs[kStart], &knobs[kEnd], &selectors[sMode], &reverseButton, &loopButton,
                    &captions[cNote], &captions[cFine], &captions[cStart], &captions[cEnd], &captions[cMode] });
            break;
        case SamplerTab::Envelope:
            show ({ &knobs[kAttack], &knobs[kDecay], &knobs[kSustain], &knobs[kRelease], &captions[cAtk], &captions[cDec], &captions[cSus], &captions[cRel] });
            break;
        case SamplerTab::Filter:
            show ({ &selectors[sFilterType], &knobs[kCutoff], &knobs[kResonance], &knobs[kVelToFilter], &captions[cType], &captions[cCut],
                    &captions[cRes], &captions[cVF] });
            break;
        case SamplerTab::Lfo:
            show ({ &selectors[sLfoShape], &knobs[kLfoRate], &knobs[kLfoAmount], &selectors[sLfoTarget], &captions[cShape], &captions[cRate],
                    &captions[cAmt], &captions[cTgt] });
            break;
        case SamplerTab::Mixer:
            show ({ &knobs[kMaster], &knobs[kPadVolume], &knobs[kPan], &selectors[sChoke], &selectors[sRR], &captions[cMaster], &captions[cPad],
                    &captions[cPan], &captions[cChoke], &captions[cRR] });
            break;
        case SamplerTab::Fx: show ({ fxStrip.get() }); break;
        default: break;
    }

    std::vector<juce::Component*> all;
    for (auto& k : knobs) all.push_back (&k);
    for (auto& s : selectors) all.push_back (&s);
    for (auto& c : captions) all.push_back (&c);
    all.push_back (&loopButton);
    all.push_back (&reverseButton);
    all.push_back (fxStrip.get());

    for (auto* c : all)
        if (c != nullptr)
            c->setVisible (std::find (shown.begin(), shown.end(), c) != shown.end());

    resized();

    if (oldW > 0.0f)
    {
        underlineX = oldX;
        underlineWidth = oldW;
    }

    updateTabUnderlineTarget (false);
    repaint();
}

void KavroSamplerEditor::updateTabUnderlineTarget (bool snap)
{
    const auto n = 6;
    const auto index = (int) activeTab;

    if (index < 0 || index >= n || tabBarArea.isEmpty())
        return;

    const auto x0 = (int) ((unsigned) index * (unsigned) tabBarArea.getWidth() / (unsigned) n);
    const auto x1 = (int) ((unsigned) (index + 1) * (unsigned) tabBarArea.getWidth() / (unsigned) n);

    if (x1 <= x0)
        return;

    underlineTargetX = (float) (tabBarArea.getX() + x0 + 8);
    underlineTargetWidth = (float) juce::jmax (0, x1 - x0 - 16);

    if (snap || underlineWidth <= 0.0f)
    {
        underlineX = underlineTargetX;
        underlineWidth = underlineTargetWidth;
    }
}

void KavroSamplerEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();

    if (! tabBarArea.contains (pos))
        return;

    for (int i = 0; i < 6; ++i)
    {
        const auto x0 = (int) ((unsigned) i * (unsigned) tabBarArea.getWidth() / 6u);
        const auto x1 = (int) ((unsigned) (i + 1) * (unsigned) tabBarArea.getWidth() / 6u);

        if (juce::Rectangle<int> (tabBarArea.getX() + x0, tabBarArea.getY(), x1 - x0, tabBarArea.getHeight()).contains (pos))
        {
            setActiveTab ((SamplerTab) i);
            return;
        }
    }
}

//==============================================================================
void KavroSamplerEditor::paint (juce::Graphics& g)
{
    g.fillAll (padBackground);
    model::ui::drawKavroPluginHeader (g, getLocalBounds().removeFromTop (36), padSampleAccent);

    const auto names = samplerTabNames();
    const auto accents = samplerTabAccents();
    const auto index = (int) activeTab;
    const auto accent = index >= 0 && index < accents.size() ? accents[index] : juce::Colour (0xff5b7fff);

    // Card.
    if (! tabContentArea.isEmpty())
    {
        const auto r = tabContentArea.toFloat().reduced (8.0f, 4.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e30).withAlpha (0.55f), r.getX(), r.getY(),
                                                 padPanel.withAlpha (0.85f), r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (padOutline.withAlpha (0.85f));
        g.drawRoundedRectangle (r, 8.0f, 1.0f);
        g.setColour (padBright.withAlpha (0.92f));
        g.setFont (padGrotesk (12.0f, true));
        g.drawText (index >= 0 && index < names.size() ? names[index] : juce::String(), tabContentArea.getX() + 16, tabContentArea.getY() + 4,
                    juce::jmax (0, tabContentArea.getWidth() - 32), 22, juce::Justification::centredLeft, true);
        g.setColour (accent.withAlpha (0.75f));
        g.fillRect (r.getX() + 8.0f, r.getY() + 22.0f, r.getWidth() - 16.0f, 3.0f);
    }

    // Tab bar with the sliding underline.
    if (! tabBarArea.isEmpty())
    {
        g.setColour (padTabBarColour);
        g.fillRect (tabBarArea);
        g.setColour (padOutline);
        g.fillRect (tabBarArea.getX(), tabBarArea.getBottom() - 1, tabBarArea.getWidth(), 1);
        g.setFont (padGrotesk (12.0f, true));

        for (int i = 0; i < names.size(); ++i)
        {
            const auto x0 = i * tabBarArea.getWidth() / names.size(), x1 = (i + 1) * tabBarArea.getWidth() / names.size();
            const juce::Rectangle<int> tabRect (tabBarArea.getX() + x0, tabBarArea.getY(), x1 - x0, tabBarArea.getHeight());

            if (i == index)
            {
                g.setColour (accents[i].withAlpha (0.06f));
                g.fillRect (tabRect);
            }

            g.setColour (i == index ? padBright : padDim);
            g.drawText (names[i], tabRect, juce::Justification::centred, true);
        }

        g.setColour (accent);
        g.fillRoundedRectangle (underlineX, (float) tabBarArea.getBottom() - 3.0f, underlineWidth, 2.0f, 1.0f);
    }

    // Curves of the active tab.
    auto curvePanel = [&] (juce::Rectangle<int> area)
    {
        g.setColour (padPanel);
        g.fillRoundedRectangle (area.toFloat(), 5.0f);
        g.setColour (padOutline);
        g.drawRoundedRectangle (area.toFloat(), 5.0f, 1.0f);
    };

    auto pad = [this] (const char* name, float fallback)
    {
        auto* p = findFloat (padParamId (selectedPad, name));
        return p != nullptr ? p->get() : fallback;
    };

    if (! envelopeCurveArea.isEmpty())
    {
        curvePanel (envelopeCurveArea);
        const auto a = envelopeCurveArea.toFloat().reduced (10.0f, 12.0f);
        // Times on a log scale, each segment a quarter of the width at 10 s.
        auto width = [&] (float ms) { return a.getWidth() * 0.25f * std::log10 (1.0f + juce::jmax (0.0f, ms)) / 4.0f; };
        const auto atk = width (pad ("attack_ms", 5.0f)), dec = width (pad ("decay_ms", 0.0f)), rel = width (pad ("release_ms", 200.0f));
        const auto sus = pad ("sustain_pct", 100.0f) / 100.0f;
        juce::Path path;
        auto x = a.getX();
        path.startNewSubPath (x, a.getBottom());
        path.lineTo (x += atk, a.getY());
        path.lineTo (x += dec, a.getBottom() - sus * a.getHeight());
        path.lineTo (x += a.getWidth() * 0.25f, a.getBottom() - sus * a.getHeight());
        path.lineTo (x + rel, a.getBottom());
        g.setColour (accents[1].withAlpha (0.15f));
        auto filled = path;
        filled.closeSubPath();
        g.fillPath (filled);
        g.setColour (accents[1]);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    if (! filterCurveArea.isEmpty())
    {
        curvePanel (filterCurveArea);
        const auto a = filterCurveArea.toFloat().reduced (10.0f, 12.0f);
        const auto cutoff = pad ("filter_cutoff_hz", 20000.0f);
        const auto position = cutoff < 20.0f ? 0.0f : std::log2 (juce::jmin (cutoff, 20000.0f) / 20.0f) / 9.965784f;
        const auto type = findC (padParamId (selectedPad, "filter_type")) != nullptr ? findC (padParamId (selectedPad, "filter_type"))->getIndex() : 0;
        const auto res = pad ("filter_resonance", 0.0f);
        juce::Path path;

        for (int i = 0; i <= 64; ++i)
        {
            const auto u = (float) i / 64.0f;
            const auto d = (u - position) * 6.0f; // octaves from the cutoff, schematic
            float gain;

            switch (type)
            {
                case 1: gain = d < 0 ? juce::jmax (0.0f, 1.0f + d * 0.5f) : 1.0f; break;
                case 2: gain = juce::jmax (0.0f, 1.0f - std::abs (d) * 0.5f); break;
                case 3: gain = juce::jmin (1.0f, std::abs (d) * 0.8f); break;
                default: gain = d > 0 ? juce::jmax (0.0f, 1.0f - d * 0.5f) : 1.0f; break;
            }

            gain += res * 0.6f * std::exp (-d * d * 4.0f);
            const auto y = a.getBottom() - juce::jlimit (0.0f, 1.0f, gain / 1.6f) * a.getHeight();
            i == 0 ? path.startNewSubPath (a.getX() + u * a.getWidth(), y) : path.lineTo (a.getX() + u * a.getWidth(), y);
        }

        g.setColour (accents[2]);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    if (! lfoCurveArea.isEmpty())
    {
        curvePanel (lfoCurveArea);
        const auto a = lfoCurveArea.toFloat().reduced (10.0f, 12.0f);
        auto* shapeParam = findC (padParamId (selectedPad, "lfo_shape"));
        const auto shape = shapeParam != nullptr ? shapeParam->getIndex() : 0;
        const float steps[] = { 0.3f, -0.6f, 0.8f, -0.2f, 0.5f, -0.9f, 0.1f, 0.7f };
        juce::Path path;

        for (int i = 0; i <= 128; ++i)
        {
            const auto u = (float) i / 128.0f;
            const auto p = std::fmod (u * 2.0f, 1.0f) * juce::MathConstants<float>::twoPi;
            float v;

            switch (shape)
            {
                case 1: { const auto q = p / juce::MathConstants<float>::twoPi; v = q < 0.5f ? 4.0f * q - 1.0f : 3.0f - 4.0f * q; break; }
                case 2: v = p < juce::MathConstants<float>::pi ? 1.0f : -1.0f; break;
                case 3: v = p / juce::MathConstants<float>::pi - 1.0f; break;
                case 4: v = steps[juce::jmin (7, (int) (u * 8.0f))]; break;
                default: v = std::sin (p); break;
            }

            const auto y = a.getCentreY() - v * a.getHeight() * 0.45f;
            i == 0 ? path.startNewSubPath (a.getX(), y) : path.lineTo (a.getX() + u * a.getWidth(), y);
        }

        g.setColour (accents[3]);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    // Status bar.
    if (! statusBarArea.isEmpty())
    {
        g.setColour (padStatusColour);
        g.fillRect (statusBarArea);
        g.setColour (padOutline);
        g.fillRect (statusBarArea.getX(), statusBarArea.getY(), statusBarArea.getWidth(), 1);
        g.setFont (padMono (11.0f));
        int voices = 0;

        for (int i = 0; i < 16; ++i)
            voices += plugin.getActiveVoiceCountForPad (i);

        g.setColour (padDim);
        g.drawText ("Voices: " + juce::String (voices) + "/32", statusBarArea.getX() + 10, statusBarArea.getY(), 150,
                    statusBarArea.getHeight(), juce::Justification::centredLeft, true);
        g.setColour (padSecondary);
        g.drawText (makeStatusPadInfo(), statusBarArea.getX() + 170, statusBarArea.getY(), juce::jmax (0, statusBarArea.getWidth() - 180),
                    statusBarArea.getHeight(), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
PadMatrixCell::PadMatrixCell (KavroSamplerEditor& editor, int padIndex) : owner (editor), pad (padIndex)
{
    showMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> done) { padShowPopup (menu, this, std::move (done)); };
}

void PadMatrixCell::refreshVisual (const juce::String& noteName, bool hasSample, bool selected, float flash, const juce::String& label,
                                   int voices, bool learning, int chokeGroup)
{
    const bool sampleChanged = hasSample != sample || label != sampleLabel;

    if (noteName == note && hasSample == sample && selected == isSelected && std::abs (flash - flashLevel) < 0.001f && label == sampleLabel
        && voices == voiceCount && learning == learn && chokeGroup == choke)
        return;

    note = noteName;
    sample = hasSample;
    isSelected = selected;
    flashLevel = flash;
    sampleLabel = label;
    voiceCount = voices;
    learn = learning;
    choke = chokeGroup;

    if (sampleChanged)
    {
        juce::Array<float> right;
        owner.plugin.peekWaveformPeaksRangedForUi (pad, miniPeaks, right, 32, 0.0f, 1.0f);
    }

    repaint();
}

void PadMatrixCell::tickAnimations (float pulse)
{
    if (voiceCount > 0 || learn)
    {
        pulseLevel = pulse;
        repaint();
    }
}

void PadMatrixCell::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    const auto accent = padSampleAccent;
    g.setColour (juce::Colour (0xff1a1a2a).interpolatedWith (accent, 0.25f * flashLevel + (hovered ? 0.04f : 0.0f)));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (isSelected ? accent : learn ? juce::Colour (0xffff4d6d).withAlpha (pulseLevel) : padOutline);
    g.drawRoundedRectangle (r, 6.0f, isSelected ? 2.0f : 1.0f);

    g.setFont (padGrotesk (13.0f, true));
    g.setColour (padBright);
    g.drawText (note, r.reduced (6.0f, 4.0f).removeFromTop (16.0f), juce::Justification::topLeft, false);
    g.setFont (padGrotesk (10.0f));
    g.setColour (padDim);
    g.drawText (juce::String (pad + 1), r.reduced (6.0f, 4.0f).removeFromTop (16.0f), juce::Justification::topRight, false);

    // Mini waveform.
    if (sample && miniPeaks.size() >= 2)
    {
        const auto wave = r.reduced (6.0f, 0.0f).withTrimmedTop (22.0f).withTrimmedBottom (18.0f);
        const auto buckets = miniPeaks.size() / 2;
        g.setColour (accent.withAlpha (0.6f));

        for (int i = 0; i < buckets; ++i)
        {
            const auto x = wave.getX() + wave.getWidth() * (float) i / (float) buckets;
            const auto lo = juce::jlimit (-1.0f, 1.0f, miniPeaks[2 * i]), hi = juce::jlimit (-1.0f, 1.0f, miniPeaks[2 * i + 1]);
            g.fillRect (x, wave.getCentreY() - hi * wave.getHeight() * 0.5f, juce::jmax (1.0f, wave.getWidth() / (float) buckets - 1.0f),
                        juce::jmax (1.0f, (hi - lo) * wave.getHeight() * 0.5f));
        }
    }

    g.setFont (padMono (9.0f));
    g.setColour (sample ? padSecondary : padDim);
    g.drawText (sample ? sampleLabel : juce::String ("empty"), r.reduced (5.0f, 3.0f).removeFromBottom (14.0f), juce::Justification::centredLeft, true);

    if (voiceCount > 0)
    {
        g.setColour (juce::Colour (0xff2ed573).withAlpha (pulseLevel));
        g.fillEllipse (r.getRight() - 11.0f, r.getBottom() - 11.0f, 6.0f, 6.0f);
    }

    if (choke > 0)
    {
        const auto badge = juce::Rectangle<float> (r.getRight() - 18.0f, r.getY() + 18.0f, 14.0f, 12.0f);
        g.setColour (juce::Colour (0xffff9500).withAlpha (0.8f));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (juce::Colours::black);
        g.setFont (padGrotesk (9.0f, true));
        g.drawText (juce::String (choke), badge, juce::Justification::centred, false);
    }
}

void PadMatrixCell::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        owner.selectPad (pad);
        openMenu();
        return;
    }

    owner.selectPad (pad);
    owner.flashPad (pad, 0.6f);
}

void PadMatrixCell::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        owner.onPadDoubleClick (pad);
}

void PadMatrixCell::mouseDrag (const juce::MouseEvent& e)
{
    // Dragging a pad onto another swaps their settings and samples.
    if (e.mods.isLeftButtonDown() && e.getDistanceFromDragStart() > 8)
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this); container != nullptr && ! container->isDragAndDropActive())
            container->startDragging ("kavro-pad-" + juce::String (pad), this);
}

void PadMatrixCell::openMenu()
{
    juce::PopupMenu menu, notes, modes, chokes;

    for (int n = 24; n <= 96; ++n)
        notes.addItem (1000 + n, juce::MidiMessage::getMidiNoteName (n, true, true, 4), true, owner.plugin.getTriggerNoteForPad (pad) == n);

    auto* mode = owner.findC (KavroSamplerEditor::padParamId (pad, "playback_mode"));
    modes.addItem (300, "One-shot", true, mode != nullptr && mode->getIndex() == 0);
    modes.addItem (301, "Gate", true, mode != nullptr && mode->getIndex() == 1);

    for (int g = 0; g <= 8; ++g)
        chokes.addItem (400 + g, g == 0 ? juce::String ("Off") : juce::String (g), true, choke == g);

    menu.addItem (1, "Load Sample...");
    menu.addItem (2, "Preview");
    menu.addItem (3, "MIDI Learn");
    menu.addItem (4, "Clear");
    menu.addSubMenu ("Trigger note", notes);
    menu.addSubMenu ("Play mode", modes);
    menu.addSubMenu ("Choke group", chokes);

    showMenu (menu, [safe = juce::Component::SafePointer<PadMatrixCell> (this)] (int result)
    {
        if (safe == nullptr)
            return;

        auto& editor = safe->owner;
        const auto p = safe->pad;

        if (result == 1) editor.browseLoadSample();
        else if (result == 2) editor.onPadDoubleClick (p);
        else if (result == 3) editor.startMidiLearnForPad (p);
        else if (result == 4) editor.clearSampleForPad (p);
        else if (result >= 1000) editor.plugin.setTriggerNoteForPad (p, result - 1000);
        else if (result >= 400 && result <= 408)
        {
            if (auto* c = editor.findI (KavroSamplerEditor::padParamId (p, "choke_group")))
                c->setValueNotifyingHost (c->convertTo0to1 ((float) (result - 400)));
        }
        else if (result == 300 || result == 301)
        {
            if (auto* m = editor.findC (KavroSamplerEditor::padParamId (p, "playback_mode")))
                m->setValueNotifyingHost (m->convertTo0to1 ((float) (result - 300)));
        }

        editor.refreshAllPadCells();
    });
}

bool PadMatrixCell::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() > 0 && padIsAudioFile (files[0]);
}

void PadMatrixCell::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.size() > 0 && padIsAudioFile (files[0]) && juce::File (files[0]).existsAsFile())
        owner.onPadFilesDropped (pad, juce::File (files[0]));
}

bool PadMatrixCell::isInterestedInDragSource (const SourceDetails& details)
{
    if (auto* other = dynamic_cast<PadMatrixCell*> (details.sourceComponent.get()))
        return other != this;

    return details.description.getProperty ("sampleFile", {}).toString().isNotEmpty();
}

void PadMatrixCell::itemDropped (const SourceDetails& details)
{
    if (auto* other = dynamic_cast<PadMatrixCell*> (details.sourceComponent.get()))
    {
        owner.swapPadSettings (other->pad, pad);
        return;
    }

    const juce::File file (details.description.getProperty ("sampleFile", {}).toString());

    if (file.existsAsFile() && padIsAudioFile (file.getFullPathName()))
        owner.onPadFilesDropped (pad, file);
}

//==============================================================================
SamplerWaveformStrip::SamplerWaveformStrip (KavroSamplerEditor& editor) : owner (editor) {}

void SamplerWaveformStrip::resetView()
{
    zoomFactor = 1.0f;
    viewStart = 0.0f;
    owner.rebuildWavePeaks();
    repaint();
}

void SamplerWaveformStrip::setZoom (float zoom)
{
    const auto centreNorm = viewStart + 0.5f / zoomFactor;
    zoomFactor = juce::jlimit (1.0f, 100.0f, zoom);
    viewStart = juce::jlimit (0.0f, 1.0f - 1.0f / zoomFactor, centreNorm - 0.5f / zoomFactor);
    owner.rebuildWavePeaks();
    repaint();
}

juce::String SamplerWaveformStrip::getInfoText() const
{
    double rate = 44100.0;
    int frames = 0, channels = 0;
    long long bytes = 0;

    if (! owner.plugin.peekSampleInfoForUi (owner.getSelectedPad(), rate, frames, channels, bytes))
        return "Zoom " + juce::String (zoomFactor, 1) + "x";

    return "Zoom " + juce::String (zoomFactor, 1) + "x   " + juce::String (juce::roundToInt (rate / 1000.0)) + "kHz   "
           + (channels >= 2 ? "Stereo" : "Mono") + "   " + juce::String ((double) frames / rate, 2) + "s";
}

juce::Rectangle<int> SamplerWaveformStrip::waveArea() const { return getLocalBounds().withTrimmedBottom (18); }

float SamplerWaveformStrip::xToNorm (float x) const
{
    const auto a = waveArea();
    return juce::jlimit (0.0f, 1.0f, viewStart + (x - (float) a.getX()) / juce::jmax (1.0f, (float) a.getWidth()) / zoomFactor);
}

float SamplerWaveformStrip::normToX (float norm) const
{
    const auto a = waveArea();
    return (float) a.getX() + (norm - viewStart) * zoomFactor * (float) a.getWidth();
}

float SamplerWaveformStrip::markerValue (int marker) const
{
    static const char* const ids[] = { "sample_start_norm", "sample_end_norm", "loop_start_norm", "loop_end_norm" };
    auto* p = owner.findFloat (KavroSamplerEditor::padParamId (owner.getSelectedPad(), ids[marker]));
    return p != nullptr ? p->get() : 0.0f;
}

float SamplerWaveformStrip::snapToZeroCrossing (float norm) const
{
    auto snap = owner.plugin.getSnapshotForUi();
    const auto& layers = snap->pads[(size_t) owner.getSelectedPad()].layers;

    if (layers.empty())
        return norm;

    const auto& layer = layers[(size_t) juce::jlimit (0, (int) layers.size() - 1, owner.plugin.getSelectedLayerForPad (owner.getSelectedPad()))];

    if (layer.sample == nullptr || layer.numFrames() < 2)
        return norm;

    const auto n = layer.numFrames();
    const auto& left = layer.sample->left;
    const auto centre = juce::jlimit (0, n - 1, (int) (norm * (float) n));

    for (int d = 0; d <= 256; ++d)
    {
        for (const auto i : { centre - d, centre + d })
        {
            if (i >= 1 && i < n && ((left[(size_t) i - 1] <= 0.0f && left[(size_t) i] > 0.0f) || (left[(size_t) i - 1] >= 0.0f && left[(size_t) i] < 0.0f)))
                return (float) i / (float) n;
        }
    }

    return norm;
}

void SamplerWaveformStrip::setMarker (int marker, float value, bool snap)
{
    static const char* const ids[] = { "sample_start_norm", "sample_end_norm", "loop_start_norm", "loop_end_norm" };
    constexpr float gap = 0.004f;

    if (snap)
        value = snapToZeroCrossing (value);

    // Each pair keeps at least the gap between its two markers.
    switch (marker)
    {
        case 0: value = juce::jlimit (0.0f, juce::jmax (0.0f, markerValue (1) - gap), value); break;
        case 1: value = juce::jlimit (juce::jmin (1.0f, markerValue (0) + gap), 1.0f, value); break;
        case 2: value = juce::jlimit (0.0f, juce::jmax (0.0f, markerValue (3) - gap), value); break;
        default: value = juce::jlimit (juce::jmin (1.0f, markerValue (2) + gap), 1.0f, value); break;
    }

    if (auto* p = owner.findFloat (KavroSamplerEditor::padParamId (owner.getSelectedPad(), ids[marker])))
        p->setValueNotifyingHost (p->convertTo0to1 (value));

    owner.syncSlidersFromParams();
    repaint();
}

void SamplerWaveformStrip::mouseDown (const juce::MouseEvent& e)
{
    dragged = -1;
    float best = 8.0f;

    for (int m = 0; m < 4; ++m)
    {
        const auto d = std::abs (normToX (markerValue (m)) - (float) e.x);

        if (d < best)
        {
            best = d;
            dragged = m;
        }
    }

    // Grabbing a loop marker turns the loop on.
    if (dragged >= 2)
        if (auto* loop = owner.findB (KavroSamplerEditor::padParamId (owner.getSelectedPad(), "loop_enabled")); loop != nullptr && ! loop->get())
            loop->setValueNotifyingHost (1.0f);

    repaint();
}

void SamplerWaveformStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged >= 0)
        setMarker (dragged, xToNorm ((float) e.x), e.mods.isShiftDown());
}

void SamplerWaveformStrip::mouseUp (const juce::MouseEvent&)
{
    dragged = -1;
    repaint();
}

void SamplerWaveformStrip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        setZoom (zoomFactor * (wheel.deltaY > 0 ? 1.25f : 0.8f));
        return;
    }

    viewStart = juce::jlimit (0.0f, 1.0f - 1.0f / zoomFactor, viewStart - wheel.deltaY * 0.1f / zoomFactor);
    owner.rebuildWavePeaks();
    repaint();
}

void SamplerWaveformStrip::paint (juce::Graphics& g)
{
    const auto a = waveArea();
    g.setColour (padPanel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (padOutline);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 6.0f, 1.0f);

    const auto& left = owner.wavePeaksLeft;
    const auto& right = owner.wavePeaksRight;

    if (left.size() < 2)
    {
        g.setColour (padDim);
        g.setFont (padGrotesk (13.0f));
        g.drawText ("No sample -- drop file or Load...", a, juce::Justification::centred, false);
    }
    else
    {
        auto drawChannel = [&] (const juce::Array<float>& peaks, juce::Rectangle<float> lane)
        {
            const auto buckets = peaks.size() / 2;
            g.setColour (padSampleAccent.withAlpha (0.8f));

            for (int i = 0; i < buckets; ++i)
            {
                const auto x = lane.getX() + lane.getWidth() * (float) i / (float) buckets;
                const auto lo = juce::jlimit (-1.0f, 1.0f, peaks[2 * i]), hi = juce::jlimit (-1.0f, 1.0f, peaks[2 * i + 1]);
                g.drawVerticalLine ((int) x, lane.getCentreY() - hi * lane.getHeight() * 0.48f, lane.getCentreY() - lo * lane.getHeight() * 0.48f + 1.0f);
            }
        };

        auto lanes = a.toFloat().reduced (2.0f, 4.0f);

        if (right.size() >= 2)
        {
            drawChannel (left, lanes.removeFromTop (lanes.getHeight() * 0.5f));
            drawChannel (right, lanes);
        }
        else
        {
            drawChannel (left, lanes);
        }
    }

    // Outside the start..end region is dimmed; then the loop region and the four markers.
    const auto pad = owner.getSelectedPad();
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom ((float) a.getX(), (float) a.getY(), juce::jmax ((float) a.getX(), normToX (markerValue (0))), (float) a.getBottom()));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (juce::jmin ((float) a.getRight(), normToX (markerValue (1))), (float) a.getY(), (float) a.getRight(), (float) a.getBottom()));

    auto* loopOn = owner.findB (KavroSamplerEditor::padParamId (pad, "loop_enabled"));

    if (loopOn != nullptr && loopOn->get())
    {
        g.setColour (juce::Colour (0xff00e5ff).withAlpha (0.08f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (normToX (markerValue (2)), (float) a.getY(), normToX (markerValue (3)), (float) a.getBottom()));
    }

    const juce::Colour markerColours[] = { juce::Colour (0xff2ed573), juce::Colour (0xffff4d6d), juce::Colour (0xff00e5ff), juce::Colour (0xff00e5ff) };
    const char* markerNames[] = { "S", "E", "LS", "LE" };

    for (int m = 0; m < 4; ++m)
    {
        if (m >= 2 && (loopOn == nullptr || ! loopOn->get()) && dragged != m)
            continue;

        const auto x = normToX (markerValue (m));
        g.setColour (markerColours[m].withAlpha (dragged == m ? 1.0f : 0.8f));
        g.fillRect (x - 1.0f, (float) a.getY(), 2.0f, (float) a.getHeight());
        g.setFont (padGrotesk (10.0f, true));
        g.drawText (markerNames[m], juce::Rectangle<float> (x + 3.0f, (float) a.getY() + 2.0f, 20.0f, 12.0f), juce::Justification::centredLeft, false);
    }

    int playPad = -1;
    bool active = false;
    float position = 0.0f;
    owner.plugin.peekVoicePlayheadForUi (playPad, active, position);

    if (active && playPad == pad)
    {
        g.setColour (padBright.withAlpha (0.9f));
        g.fillRect (normToX (position) - 0.5f, (float) a.getY(), 1.5f, (float) a.getHeight());
    }

    g.setColour (padDim);
    g.setFont (padMono (10.0f));
    g.drawText (getInfoText(), getLocalBounds().removeFromBottom (18).reduced (8, 0), juce::Justification::centredRight, true);
}

//==============================================================================
SamplerVelocityMap::SamplerVelocityMap (KavroSamplerEditor& editor) : owner (editor)
{
    showMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> done) { padShowPopup (menu, this, std::move (done)); };
}

float SamplerVelocityMap::velocityToX (int v) const { return (float) v * (float) getWidth() / 128.0f; }
int SamplerVelocityMap::xToVelocity (float x) const { return juce::jlimit (0, 127, (int) (x * 128.0f / juce::jmax (1.0f, (float) getWidth()))); }

int SamplerVelocityMap::layerAtX (float x) const
{
    const auto v = xToVelocity (x);
    const auto pad = owner.getSelectedPad();

    for (int l = 0; l < owner.plugin.getNumLayersForPad (pad); ++l)
    {
        int lo, hi;
        owner.plugin.getLayerVelocityRange (pad, l, lo, hi);

        if (lo <= v && v <= hi)
            return l;
    }

    return -1;
}

int SamplerVelocityMap::boundaryNear (float x) const
{
    const auto pad = owner.getSelectedPad();

    // The boundary between layer l and l + 1 lies where layer l ends.
    for (int l = 0; l + 1 < owner.plugin.getNumLayersForPad (pad); ++l)
    {
        int lo, hi;
        owner.plugin.getLayerVelocityRange (pad, l, lo, hi);

        if (std::abs (velocityToX (hi + 1) - x) < 6.0f)
            return l;
    }

    return -1;
}

void SamplerVelocityMap::mouseDown (const juce::MouseEvent& e)
{
    const auto pad = owner.getSelectedPad();

    if (e.mods.isPopupMenu())
    {
        const auto layer = layerAtX ((float) e.x);
        juce::PopupMenu menu;
        menu.addItem (1, "Add velocity layer");
        menu.addItem (2, "Remove layer", layer >= 0 && owner.plugin.getNumLayersForPad (pad) > 1);
        menu.addItem (3, "Remove last round-robin", layer >= 0 && owner.plugin.getNumRoundRobinsForLayer (pad, layer) > 1);
        showMenu (menu, [safe = juce::Component::SafePointer<SamplerVelocityMap> (this), pad, layer] (int result)
        {
            if (safe == nullptr)
                return;

            auto& plugin = safe->owner.plugin;

            if (result == 1) plugin.addLayerToPad (pad);
            else if (result == 2) plugin.removeLayerFromPad (pad, layer);
            else if (result == 3) plugin.removeRoundRobinFromLayer (pad, layer, plugin.getNumRoundRobinsForLayer (pad, layer) - 1);

            safe->owner.refreshPath();
            safe->owner.refreshAllPadCells();
            safe->repaint();
        });
        return;
    }

    dragLayer = boundaryNear ((float) e.x);

    if (dragLayer < 0)
    {
        if (const auto layer = layerAtX ((float) e.x); layer >= 0)
        {
            owner.plugin.setSelectedLayerForPad (pad, layer);
            owner.refreshPath();
            owner.refreshAllPadCells();
        }
    }

    repaint();
}

void SamplerVelocityMap::mouseDrag (const juce::MouseEvent& e)
{
    if (dragLayer < 0)
        return;

    const auto pad = owner.getSelectedPad();
    int lo, hi, nextLo, nextHi;
    owner.plugin.getLayerVelocityRange (pad, dragLayer, lo, hi);
    owner.plugin.getLayerVelocityRange (pad, dragLayer + 1, nextLo, nextHi);
    const auto boundary = xToVelocity ((float) e.x); // first velocity of the upper layer

    // A move that would leave either layer under 3 velocities is ignored.
    if (boundary - lo < 3 || nextHi - boundary + 1 < 3 || boundary - 1 == hi)
        return;

    owner.plugin.setLayerVelocityRange (pad, dragLayer, lo, boundary - 1);
    owner.plugin.setLayerVelocityRange (pad, dragLayer + 1, boundary, nextHi);
    repaint();
}

bool SamplerVelocityMap::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() > 0 && padIsAudioFile (files[0]);
}

void SamplerVelocityMap::filesDropped (const juce::StringArray& files, int x, int)
{
    const auto pad = owner.getSelectedPad();
    const juce::File file (files[0]);

    if (! file.existsAsFile())
        return;

    // Onto a layer: replace its sample; onto a gap: a new layer.
    auto layer = layerAtX ((float) x);

    if (layer < 0)
        layer = owner.plugin.addLayerToPad (pad);

    owner.plugin.loadSampleForPadLayer (pad, layer, file);
    owner.plugin.setSelectedLayerForPad (pad, layer);
    owner.refreshPath();
    owner.refreshAllPadCells();
    repaint();
}

void SamplerVelocityMap::paint (juce::Graphics& g)
{
    g.setColour (padPanel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    const auto pad = owner.getSelectedPad();
    const auto count = owner.plugin.getNumLayersForPad (pad);
    const auto selected = owner.plugin.getSelectedLayerForPad (pad);

    for (int l = 0; l < count; ++l)
    {
        int lo, hi;
        owner.plugin.getLayerVelocityRange (pad, l, lo, hi);

        if (hi < lo)
            continue;

        const auto bar = juce::Rectangle<float>::leftTopRightBottom (velocityToX (lo) + 1.0f, 4.0f, velocityToX (hi + 1) - 1.0f, (float) getHeight() - 4.0f);
        juce::String path;
        int frames = 0;
        owner.plugin.peekSampleForPadLayerForUi (pad, l, path, frames);
        g.setColour (padSampleAccent.withAlpha (l == selected ? 0.55f : 0.22f));
        g.fillRoundedRectangle (bar, 3.0f);
        g.setColour (l == selected ? padBright : padSecondary);
        g.setFont (padMono (10.0f));
        const auto rr = owner.plugin.getNumRoundRobinsForLayer (pad, l);
        g.drawText ("L" + juce::String (l + 1) + " " + juce::String (lo) + "-" + juce::String (hi) + (rr > 1 ? "  RR" + juce::String (rr) : juce::String())
                        + (path.isEmpty() ? "  (empty)" : "  " + KavroSamplerEditor::formatPadSampleLabel (path, 12)),
                    bar.reduced (4.0f, 0.0f), juce::Justification::centredLeft, true);
    }

    g.setColour (padOutline);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 5.0f, 1.0f);
}

//==============================================================================
KavroSamplerFXStrip::KavroSamplerFXStrip (model::KavroSamplerPlugin& p, model::ui::KavroPluginLookAndFeel& lookAndFeel, Mode)
    : processor (p)
{
    setLookAndFeel (&lookAndFeel);
    static const char* const names[] = { "Drive", "Mix", "Low", "Mid", "High", "Reverb", "Delay", "Type" };

    for (size_t i = 0; i < captions.size(); ++i)
    {
        captions[i].setText (names[i], juce::dontSendNotification);
        model::ui::styleKnobCaption (captions[i]);
        addAndMakeVisible (captions[i]);
    }

    const juce::Colour accent (0xffff9500);

    for (auto& k : knobs)
    {
        k.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        k.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 16);
        k.setColour (juce::Slider::textBoxTextColourId, padSecondary);
        k.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        k.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        k.setColour (juce::Slider::rotarySliderFillColourId, accent);
        k.setColour (juce::Slider::thumbColourId, accent);
        addAndMakeVisible (k);
    }

    for (auto i : { 2, 3, 4 })
        knobs[(size_t) i].setTextValueSuffix (" dB");

    driveType.addItemList ({ "Soft", "Hard", "Tube" }, 1);
    addAndMakeVisible (driveType);
}

KavroSamplerFXStrip::~KavroSamplerFXStrip()
{
    setLookAndFeel (nullptr);
}

namespace
{
const char* const padFxIds[] = { "drive_amount", "drive_mix", "eq_low_db", "eq_mid_db", "eq_high_db", "send_reverb", "send_delay" };
}

void KavroSamplerFXStrip::wireToPad (int pad)
{
    currentPad = juce::jlimit (0, 15, pad);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (padFindById (processor, KavroSamplerEditor::padParamId (currentPad, padFxIds[i])));

        if (p == nullptr)
            continue;

        const auto range = p->getNormalisableRange();
        knobs[i].setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval, (double) range.skew });
        knobs[i].onValueChange = [p, &k = knobs[i]] { p->setValueNotifyingHost (p->convertTo0to1 ((float) k.getValue())); };
    }

    if (auto* type = dynamic_cast<juce::AudioParameterChoice*> (padFindById (processor, KavroSamplerEditor::padParamId (currentPad, "drive_type"))))
        driveType.onChange = [this, type]
        {
            if (driveType.getSelectedId() > 0)
                type->setValueNotifyingHost (type->convertTo0to1 ((float) (driveType.getSelectedId() - 1)));
        };

    syncToPad (currentPad);
}

void KavroSamplerFXStrip::syncToPad (int pad)
{
    for (size_t i = 0; i < knobs.size(); ++i)
        if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (padFindById (processor, KavroSamplerEditor::padParamId (pad, padFxIds[i]))))
            knobs[i].setValue (p->get(), juce::dontSendNotification);

    if (auto* type = dynamic_cast<juce::AudioParameterChoice*> (padFindById (processor, KavroSamplerEditor::padParamId (pad, "drive_type"))))
        driveType.setSelectedId (type->getIndex() + 1, juce::dontSendNotification);
}

void KavroSamplerFXStrip::resized()
{
    // Three groups side by side: drive (type, amount, mix), EQ (low, mid, high), sends (reverb, delay).
    auto area = getLocalBounds();
    const auto w = area.getWidth() / 8;

    auto column = [&] (juce::Label& caption, juce::Component& control, bool selector)
    {
        auto c = area.removeFromLeft (w);
        caption.setBounds (c.removeFromTop (14));
        control.setBounds (selector ? c.withSizeKeepingCentre (c.getWidth() - 8, 26) : c.reduced (2, 4).withHeight (juce::jmin (c.getHeight(), 82)));
    };

    column (captions[7], driveType, true);

    for (size_t i = 0; i < knobs.size(); ++i)
        column (captions[i], knobs[i], false);
}

void KavroSamplerFXStrip::paint (juce::Graphics& g)
{
    g.setColour (padOutline);
    const auto w = getWidth() / 8;

    for (const auto x : { 3 * w, 6 * w })
        g.fillRect (x, 4, 1, juce::jmax (0, getHeight() - 8));
}
} // namespace kavrodaw::ui::stock_plugins
