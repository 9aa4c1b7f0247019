#include "stock_plugins/pad_sampler/KavroSamplerEditor.h"

#include "app/Logger.h"

#include <limits>

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* KavroSamplerPlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new kavrodaw::stock::ui::KavroSamplerEditor (*this);
}

namespace ui
{
void setParamInt (juce::AudioParameterInt* parameter, int value)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
}
} // namespace ui
} // namespace kavrodaw::stock

namespace kavrodaw::stock::ui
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
KavroSamplerEditor::KavroSamplerEditor (stock::KavroSamplerPlugin& p)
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

    chooseFile = [] (const juce::String& title, std::function<void (const juce::File&)> done)
    {
        auto chooser = std::make_shared<juce::FileChooser> (title, juce::File(), padAudioPatterns().joinIntoString (";"), true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [chooser, done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
    };

    chooseFiles = [] (const juce::String& title, std::function<void (const juce::Array<juce::File>&)> done)
    {
        auto chooser = std::make_shared<juce::FileChooser> (title, juce::File(), padAudioPatterns().joinIntoString (";"), true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [chooser, done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResults()); });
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
        stock::ui::styleKnobCaption (captions[(size_t) i]);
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
            k.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval, (double) range.skew, range.symmetricSkew });

            if (i == kNote)
                k.setNumDecimalPlacesToDisplay (0);
        }

        k.onValueChange = [this, &k, name, global, i]
        {
            // The trigger note is written as a whole number.
            const auto value = i == kNote ? (float) juce::roundToInt (k.getValue()) : (float) k.getValue();

            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, global ? name : padParamId (selectedPad, name))))
                p->setValueNotifyingHost (p->convertTo0to1 (value));

            switch (i)
            {
                case kNote: refreshAllPadCells(); break;
                case kCutoff: case kResonance: case kVelToFilter: repaintArea (filterCurveArea); break;
                case kLfoRate: case kLfoAmount: repaintArea (lfoCurveArea); break;
                case kStart: case kEnd: rebuildWavePeaks(); waveformStrip->repaint(); break;
                default: break;
            }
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

        s.onChange = [this, &s, name, i]
        {
            if (s.getSelectedId() <= 0)
                return;

            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, padParamId (selectedPad, name))))
                p->setValueNotifyingHost (p->convertTo0to1 ((float) (s.getSelectedId() - 1)));

            switch (i)
            {
                case sChoke: refreshAllPadCells(); break;
                case sFilterType: repaintArea (filterCurveArea); break;
                case sLfoShape: case sLfoTarget: repaintArea (lfoCurveArea); break;
                case sMode: waveformStrip->repaint(); break;
                default: break;
            }
        };
    }

    auto bindToggle = [this] (juce::ToggleButton& b, const juce::String& name, bool global)
    {
        b.onClick = [this, &b, name, global]
        {
            if (auto* p = findB (global ? name : padParamId (selectedPad, name)))
                p->setValueNotifyingHost (b.getToggleState() ? 1.0f : 0.0f);

            if (&b == &loopButton)
                waveformStrip->repaint();
        };
    };

    bindToggle (bypassButton, "bypass", true);
    bindToggle (monoButton, "mono_mode", true);
    bindToggle (loopButton, "loop_enabled", false);
    bindToggle (reverseButton, "reverse", false);

    kitPresetCombo.onChange = [this]
    {
        if (kitPresetCombo.getSelectedId() > 0)
            plugin.setCurrentProgram (kitPresetCombo.getSelectedId() - 1);

        sync();
        refreshPath();
        rebuildWavePeaks();
        waveformStrip->repaint();
        refreshAllPadCells();
    };

    defaultsButton.onClick = [this]
    {
        plugin.setCurrentProgram (0);
        kitPresetCombo.setSelectedId (1, juce::dontSendNotification);
        sync();
        refreshPath();
        rebuildWavePeaks();
        waveformStrip->repaint();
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

    rebuildWavePeaks();
    refreshAllPadCells();

    if (waveformStrip != nullptr)
        waveformStrip->repaint();
}

void KavroSamplerEditor::repaintArea (juce::Rectangle<int> area)
{
    if (area.getWidth() > 0 && area.getHeight() > 0)
        repaint (area);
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

    if (path.isEmpty())
    {
        samplePathLabel.setText ("No sample -- drop file or Load...", juce::dontSendNotification);
    }
    else
    {
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
        const auto name = file.existsAsFile() ? file.getFileName() : path;
        samplePathLabel.setText (name + "   " + juce::String (frames) + " smp", juce::dontSendNotification);
    }

    rebuildWavePeaks();

    if (waveformStrip != nullptr)
        waveformStrip->repaint();

    // The status line names the selected pad's sample too.
    if (! statusBarArea.isEmpty())
        repaint (statusBarArea);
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

const std::array<const char*, 16> PadClipboard::floatIds { "volume_db", "attack_ms", "decay_ms", "sustain_pct", "release_ms",
                                                          "filter_cutoff_hz", "filter_resonance", "fine_tune_cents", "sample_start_norm",
                                                          "sample_end_norm", "pan", "loop_start_norm", "loop_end_norm", "lfo_rate",
                                                          "lfo_amount", "vel_to_filter" };

namespace
{
juce::RangedAudioParameter* padRanged (stock::KavroSamplerPlugin& plugin, int pad, const char* name)
{
    return dynamic_cast<juce::RangedAudioParameter*> (padFindById (plugin, KavroSamplerEditor::padParamId (pad, name)));
}

float padPlain (stock::KavroSamplerPlugin& plugin, int pad, const char* name, float fallback)
{
    auto* p = padRanged (plugin, pad, name);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

void padWritePlain (stock::KavroSamplerPlugin& plugin, int pad, const char* name, float value)
{
    if (auto* p = padRanged (plugin, pad, name))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void padWriteSwitch (stock::KavroSamplerPlugin& plugin, int pad, const char* name, bool on)
{
    if (auto* p = padRanged (plugin, pad, name))
        p->setValueNotifyingHost (on ? 1.0f : 0.0f);
}
} // namespace

void KavroSamplerEditor::copyPadSettings (int pad)
{
    if (pad < 0 || pad > 15)
        return;

    padClipboard.hasData = true;

    for (size_t i = 0; i < PadClipboard::floatIds.size(); ++i)
        padClipboard.floats[i] = padPlain (plugin, pad, PadClipboard::floatIds[i], 0.0f);

    padClipboard.loopEnabled = padPlain (plugin, pad, "loop_enabled", 0.0f) >= 0.5f;
    padClipboard.reverse = padPlain (plugin, pad, "reverse", 0.0f) >= 0.5f;
    padClipboard.playbackMode = juce::roundToInt (padPlain (plugin, pad, "playback_mode", 0.0f));
    padClipboard.filterType = juce::roundToInt (padPlain (plugin, pad, "filter_type", 0.0f));
    padClipboard.lfoShape = juce::roundToInt (padPlain (plugin, pad, "lfo_shape", 0.0f));
    padClipboard.lfoTarget = juce::roundToInt (padPlain (plugin, pad, "lfo_target", 0.0f));
    padClipboard.chokeGroup = juce::roundToInt (padPlain (plugin, pad, "choke_group", 0.0f));
    padClipboard.rrMode = juce::roundToInt (padPlain (plugin, pad, "rr_mode", 0.0f));
}

void KavroSamplerEditor::pastePadSettings (int pad)
{
    if (! padClipboard.hasData || pad < 0 || pad > 15)
        return;

    Logger::info ("KavroSamplerEditor::pastePadSettings -- pad " + juce::String (pad));

    for (size_t i = 0; i < PadClipboard::floatIds.size(); ++i)
        padWritePlain (plugin, pad, PadClipboard::floatIds[i], padClipboard.floats[i]);

    padWriteSwitch (plugin, pad, "loop_enabled", padClipboard.loopEnabled);
    padWriteSwitch (plugin, pad, "reverse", padClipboard.reverse);
    padWritePlain (plugin, pad, "playback_mode", (float) padClipboard.playbackMode);
    padWritePlain (plugin, pad, "filter_type", (float) padClipboard.filterType);
    padWritePlain (plugin, pad, "lfo_shape", (float) padClipboard.lfoShape);
    padWritePlain (plugin, pad, "lfo_target", (float) padClipboard.lfoTarget);
    padWritePlain (plugin, pad, "choke_group", (float) padClipboard.chokeGroup);
    padWritePlain (plugin, pad, "rr_mode", (float) padClipboard.rrMode);

    if (pad == selectedPad)
        sync();
}

void KavroSamplerEditor::duplicatePadSettings (int sourcePad)
{
    if (sourcePad < 0 || sourcePad > 15)
        return;

    Logger::info ("KavroSamplerEditor::duplicatePadSettings -- src pad " + juce::String (sourcePad));
    copyPadSettings (sourcePad);
    pastePadSettings ((sourcePad + 1) % 16);
    refreshAllPadCells();
}

void KavroSamplerEditor::swapPadSettings (int a, int b)
{
    if (a == b || a < 0 || b < 0 || a > 15 || b > 15)
        return;

    // The settings change places; samples, layers and trigger notes stay with their pads.
    Logger::info ("KavroSamplerEditor::swapPadSettings -- " + juce::String (a) + " <-> " + juce::String (b));
    copyPadSettings (a);
    const auto kept = padClipboard;
    copyPadSettings (b);
    pastePadSettings (a);
    padClipboard = kept;
    pastePadSettings (b);
    refreshAllPadCells();

    if (a == selectedPad || b == selectedPad)
        sync();
}

void KavroSamplerEditor::resetPadToDefaults (int pad)
{
    if (pad < 0 || pad > 15)
        return;

    struct Default { const char* name; float value; };
    static const Default defaults[] = { { "volume_db", 0.0f }, { "attack_ms", 0.5f }, { "decay_ms", 0.0f }, { "sustain_pct", 100.0f },
                                        { "release_ms", 20.0f }, { "filter_cutoff_hz", 20000.0f }, { "filter_resonance", 0.0f },
                                        { "fine_tune_cents", 0.0f }, { "sample_start_norm", 0.0f }, { "sample_end_norm", 1.0f },
                                        { "pan", 0.0f }, { "loop_start_norm", 0.25f }, { "loop_end_norm", 0.75f } };

    for (const auto& d : defaults)
        padWritePlain (plugin, pad, d.name, d.value);

    padWriteSwitch (plugin, pad, "loop_enabled", false);
    padWriteSwitch (plugin, pad, "reverse", false);
    padWritePlain (plugin, pad, "playback_mode", 0.0f);
    padWritePlain (plugin, pad, "filter_type", 0.0f);
    padWritePlain (plugin, pad, "lfo_shape", 0.0f);
    padWritePlain (plugin, pad, "lfo_target", 2.0f);
    padWritePlain (plugin, pad, "lfo_rate", 1.0f);
    padWritePlain (plugin, pad, "lfo_amount", 0.0f);
    padWritePlain (plugin, pad, "vel_to_filter", 0.0f);
    padWritePlain (plugin, pad, "trigger_note", (float) (36 + pad));
    padWritePlain (plugin, pad, "choke_group", 0.0f);
    padWritePlain (plugin, pad, "rr_mode", 0.0f);

    if (pad == selectedPad)
        sync();

    refreshAllPadCells();
}

void KavroSamplerEditor::importVelocityLayersForPad (int pad)
{
    if (pad < 0 || pad > 15)
        return;

    selectPad (pad);
    chooseFiles ("Select audio files for velocity layers",
                 [safe = juce::Component::SafePointer<KavroSamplerEditor> (this), pad] (const juce::Array<juce::File>& chosen)
                 {
                     if (safe == nullptr || chosen.isEmpty())
                         return;

                     auto files = chosen;

                     if (files.size() > 1)
                         files.sort();

                     safe->plugin.importVelocityLayersFromFolder (pad, files);
                     safe->plugin.setSelectedLayerForPad (pad, 0);
                     safe->rebuildWavePeaks();
                     safe->refreshPath();
                     safe->refreshAllPadCells();

                     if (safe->velocityMap != nullptr)
                         safe->velocityMap->refresh();

                     if (safe->waveformStrip != nullptr)
                         safe->waveformStrip->repaint();
                 });
}

//==============================================================================
bool KavroSamplerEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const auto letter = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;

    if (mods.isCommandDown() && letter == 'Z')
        return false; // nothing to undo here, and the key travels on to the host

    if (mods.isCommandDown() && letter == 'L')
    {
        browseLoadSample();
        return true;
    }

    if (mods.isCommandDown() && letter == 'D')
    {
        duplicatePadSettings (selectedPad);
        return true;
    }

    if (code == juce::KeyPress::spaceKey)
    {
        onPadDoubleClick (selectedPad);
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        clearSampleForPad (selectedPad);
        return true;
    }

    // Arrows move over the matrix as drawn (pad 0 top left, four to a row), wrapping over all 16 pads.
    const int moves[4][2] = { { juce::KeyPress::leftKey, 15 }, { juce::KeyPress::rightKey, 1 },
                              { juce::KeyPress::upKey, 12 }, { juce::KeyPress::downKey, 4 } };

    for (const auto& m : moves)
    {
        if (code == m[0])
        {
            selectPad ((selectedPad + m[1]) % 16);
            return true;
        }
    }

    if (code == juce::KeyPress::escapeKey)
    {
        plugin.stopMidiLearn();
        refreshAllPadCells();
        return true;
    }

    if (! mods.isShiftDown() && ! mods.isCommandDown() && code >= '0' && code <= '9')
    {
        selectPad (code == '0' ? 9 : code - '1');
        return true;
    }

    // Shift+1..6 reach pads 10..15 (the shifted character may arrive as the key code on some layouts).
    if (mods.isShiftDown() && ! mods.isCommandDown())
    {
        static const juce::String shifted ("!@#$%^");
        auto digit = code >= '1' && code <= '6' ? code - '0' : 0;

        if (digit == 0 && shifted.indexOfChar ((juce::juce_wchar) code) >= 0)
            digit = shifted.indexOfChar ((juce::juce_wchar) code) + 1;

        if (digit >= 1 && digit <= 6)
        {
            selectPad (digit + 9);
            return true;
        }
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

    switch (activeTab)
    {
        case SamplerTab::Sample: layoutSampleTab (c); break;
        case SamplerTab::Envelope: layoutEnvelopeTab (c); break;
        case SamplerTab::Filter: layoutFilterTab (c); break;
        case SamplerTab::Lfo: layoutLfoTab (c); break;
        case SamplerTab::Mixer: layoutMixerTab (c); break;
        case SamplerTab::Fx: layoutFxTab (c); break;
        default: break;
    }
}

namespace
{
/** The curve panel of a tab on the left of its content (fraction of the width, at least 120 px),
    then an 8-pixel gap; what remains is the knob row's. */
juce::Rectangle<int> padTakeCurveArea (juce::Rectangle<int>& content, float fraction)
{
    const auto k = juce::jmin (content.getWidth(), juce::jmax (120, juce::roundToInt ((float) content.getWidth() * fraction)));
    const auto curve = content.removeFromLeft (k).reduced (4, 4);
    content.removeFromLeft (8);
    return curve;
}
} // namespace

void KavroSamplerEditor::layoutEnvelopeTab (juce::Rectangle<int> c)
{
    envelopeCurveArea = padTakeCurveArea (c, 0.42f);
    padLayoutKnobRow (c.removeFromTop (96), { { &captions[cAtk], &knobs[kAttack] }, { &captions[cDec], &knobs[kDecay] },
                                           { &captions[cSus], &knobs[kSustain] }, { &captions[cRel], &knobs[kRelease] } });
}

void KavroSamplerEditor::layoutFilterTab (juce::Rectangle<int> c)
{
    filterCurveArea = padTakeCurveArea (c, 0.42f);
    padLayoutKnobRow (c.removeFromTop (96), { { &captions[cType], &selectors[sFilterType] }, { &captions[cCut], &knobs[kCutoff] },
                                           { &captions[cRes], &knobs[kResonance] }, { &captions[cVF], &knobs[kVelToFilter] } });
}

void KavroSamplerEditor::layoutLfoTab (juce::Rectangle<int> c)
{
    lfoCurveArea = padTakeCurveArea (c, 0.4f);
    padLayoutKnobRow (c.removeFromTop (96), { { &captions[cShape], &selectors[sLfoShape] }, { &captions[cTgt], &selectors[sLfoTarget] },
                                           { &captions[cRate], &knobs[kLfoRate] }, { &captions[cAmt], &knobs[kLfoAmount] } });
}

void KavroSamplerEditor::layoutFxTab (juce::Rectangle<int> c) { fxStrip->setBounds (c); }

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
    const auto tab = detail::samplerTabRect (tabBarArea, samplerTabIndex (activeTab), samplerTabNames().size());

    if (tab.getWidth() <= 0)
        return;

    underlineTargetX = (float) (tab.getX() + 8);
    underlineTargetWidth = (float) juce::jmax (0, tab.getWidth() - 16);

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

    const auto n = samplerTabNames().size();

    for (int i = 0; i < n; ++i)
    {
        if (detail::samplerTabRect (tabBarArea, i, n).contains (pos))
        {
            setActiveTab ((SamplerTab) i);
            return;
        }
    }
}

//==============================================================================
//==============================================================================
namespace detail
{
namespace
{
void fillAndStrokeCurve (juce::Graphics& g, const juce::Path& curve, juce::Point<float> closeRight, juce::Point<float> closeLeft, float gradientTop,
                         float gradientBottom, juce::Colour colour, float topAlpha, float bottomAlpha)
{
    auto filled = curve;
    filled.lineTo (closeRight);
    filled.lineTo (closeLeft);
    filled.closeSubPath();
    const auto cx = filled.getBounds().getCentreX();
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (topAlpha), cx, gradientTop, colour.withAlpha (bottomAlpha), cx, gradientBottom, false));
    g.fillPath (filled);
    g.setColour (colour.withAlpha (0.85f));
    g.strokePath (curve, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintCurvePanel (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (padPanel);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (padOutline);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}
} // namespace

void paintSamplerCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, juce::Colour accent)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const juce::Rectangle<float> r ((float) area.getX() + 0.5f, (float) area.getY() + 0.5f, juce::jmax (0.0f, (float) area.getWidth() - 1.0f),
                                    juce::jmax (0.0f, (float) area.getHeight() - 1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e30).withAlpha (0.55f), r.getCentreX(), r.getY(), padPanel.withAlpha (0.85f),
                                             r.getCentreX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 8.0f);
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.07f), r.getCentreX(), r.getY(), accent.withAlpha (0.0f), r.getCentreX(),
                                             r.getY() + 0.7f * r.getHeight(), false));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (padOutline.withAlpha (0.85f));
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    if (title.isNotEmpty())
    {
        g.setColour (padBright.withAlpha (0.92f));
        g.setFont (padGrotesk (12.0f, true));
        g.drawText (title, area.getX() + 16, area.getY(), juce::jmax (0, area.getWidth() - 32), 22, juce::Justification::centredLeft, true);
        g.setColour (accent.withAlpha (0.75f));
        g.fillRect (r.getX() + 8.0f, r.getY() + 22.0f, r.getWidth() - 16.0f, 3.0f);
    }
}

void paintSamplerSectionDivider (juce::Graphics& g, juce::Rectangle<int> area, bool vertical)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    g.setColour (padOutline);

    if (vertical)
    {
        if (area.getHeight() > 16)
            g.fillRect (area.getX() + area.getWidth() / 2, area.getY() + 8, 1, area.getHeight() - 16);
    }
    else
    {
        g.fillRect (area.getX(), area.getY() + area.getHeight() / 2, area.getWidth(), 1);
    }
}

juce::Rectangle<int> samplerTabRect (juce::Rectangle<int> bar, int index, int count)
{
    if (bar.isEmpty() || count <= 0 || index < 0 || index >= count)
        return {};

    const auto x0 = index * bar.getWidth() / count, x1 = (index + 1) * bar.getWidth() / count;
    return { bar.getX() + x0, bar.getY(), x1 - x0, bar.getHeight() };
}

void paintSamplerTabBar (juce::Graphics& g, juce::Rectangle<int> bar, int activeIndex, const juce::StringArray& titles,
                         const juce::Array<juce::Colour>& accents, juce::Rectangle<float> underline)
{
    if (bar.getWidth() <= 0 || bar.getHeight() <= 0 || titles.isEmpty())
        return;

    const juce::Colour fallbackAccent (0xff5b7fff);
    g.setColour (padTabBarColour);
    g.fillRect (bar);
    g.setColour (padOutline);
    g.fillRect (bar.getX(), bar.getBottom() - 1, bar.getWidth(), 1);
    g.setFont (padGrotesk (12.0f, true));
    const auto activeAccent = activeIndex >= 0 && activeIndex < accents.size() ? accents[activeIndex] : fallbackAccent;
    const auto n = titles.size();

    for (int i = 0; i < n; ++i)
    {
        const auto tab = samplerTabRect (bar, i, n);

        if (i == activeIndex)
        {
            g.setColour ((i < accents.size() ? accents[i] : fallbackAccent).withAlpha (0.06f));
            g.fillRect (tab);
        }

        g.setColour (i == activeIndex ? padBright : padDim);
        g.drawText (titles[i], tab, juce::Justification::centred, true);
    }

    if (underline.getWidth() > 0.0f && underline.getHeight() > 0.0f)
    {
        g.setColour (activeAccent.withAlpha (0.28f));
        g.fillRect (juce::Rectangle<float> (underline.getX() - 2.0f, underline.getY() - 1.0f, juce::jmax (0.0f, underline.getWidth() + 4.0f),
                                            juce::jmax (0.0f, underline.getHeight() + 2.0f)));
        g.setColour (activeAccent);
        g.fillRect (underline);
    }
    else if (activeIndex >= 0 && activeIndex < n)
    {
        if (const auto tab = samplerTabRect (bar, activeIndex, n); tab.getWidth() > 0)
        {
            g.setColour (activeAccent);
            g.fillRect (tab.getX() + 8, bar.getBottom() - 3, tab.getWidth() - 16, 3);
        }
    }
}

void paintSamplerStatusBar (juce::Graphics& g, juce::Rectangle<int> area, int activeVoices, int maxVoices, const juce::String& padInfo)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    g.setColour (padStatusColour);
    g.fillRect (area);
    g.setColour (padOutline);
    g.fillRect (area.getX(), area.getY(), area.getWidth(), 1);
    g.setFont (padMono (11.0f));
    g.setColour (padDim);
    g.drawText ("Voices: " + juce::String (activeVoices) + "/" + juce::String (juce::jmax (0, maxVoices)), area.getX() + 10, area.getY(), 150,
                area.getHeight(), juce::Justification::centredLeft, true);

    if (padInfo.isNotEmpty())
    {
        g.setColour (padSecondary);
        g.drawText (padInfo, area.getX() + 170, area.getY(), juce::jmax (0, area.getWidth() - 180), area.getHeight(),
                    juce::Justification::centredLeft, true);
    }
}

void paintSamplerHeaderGlow (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour accent)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const auto y = (float) area.getY();
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.55f), 0.0f, y, accent.withAlpha (0.0f), 0.0f, y + 10.0f, false));
    g.fillRect (area.getX(), area.getY(), area.getWidth(), 10);
}

void paintSamplerAdsrCurve (juce::Graphics& g, juce::Rectangle<float> r, float attackMs, float decayMs, float sustainPct, float releaseMs,
                            juce::Colour colour)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    paintCurvePanel (g, r);
    const auto a = attackMs < 0.5f ? 0.5f : juce::jmin (attackMs, 5000.0f);
    const auto d = decayMs < 0.0f ? 0.0f : juce::jmin (decayMs, 5000.0f);
    const auto rel = releaseMs < 5.0f ? 5.0f : juce::jmin (releaseMs, 10000.0f);
    const auto s = sustainPct < 0.0f ? 0.0f : juce::jmin (sustainPct, 100.0f) * 0.01f;
    const auto la = std::log (1.0f + a), ld = std::log (1.0f + d), lr = std::log (1.0f + rel);
    const auto total = juce::jmax (1.0f, la + ld + lr + 0.5f);
    const auto x0 = r.getX() + 6.0f, w = r.getWidth() - 12.0f, yB = r.getBottom() - 8.0f, h = r.getHeight() - 14.0f;

    if (w <= 0.0f || h <= 0.0f)
        return;

    const auto xA = x0 + la / total * w, xD = xA + ld / total * w, xS = xD + 0.12f * w;
    const auto xR = juce::jmin (xS + lr / total * w, x0 + w - 4.0f);
    juce::Path curve;
    curve.startNewSubPath (x0, yB);
    curve.lineTo (xA, yB - h);
    curve.lineTo (xD, yB - h * s);
    curve.lineTo (xS, yB - h * s);
    curve.lineTo (xR, yB);
    fillAndStrokeCurve (g, curve, { x0 + w, yB }, { x0, yB }, r.getY(), r.getBottom(), colour, 0.3f, 0.04f);
}

void paintSamplerFilterCurve (juce::Graphics& g, juce::Rectangle<float> r, int filterType, float cutoffPosition, float resonance, juce::Colour colour)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    paintCurvePanel (g, r);
    const auto x0 = r.getX() + 8.0f, pw = juce::jmax (0.0f, r.getWidth() - 16.0f), top = r.getY() + 10.0f, ph = juce::jmax (0.0f, r.getHeight() - 20.0f);
    const auto bottom = top + ph;

    if (pw <= 0.0f || ph <= 0.0f)
        return;

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (x0, top + ph / 2.0f - 0.5f, pw, 1.0f);
    const auto cp = cutoffPosition < 0.04f ? 0.04f : juce::jmin (cutoffPosition, 0.96f);
    const auto xc = x0 + cp * pw, q = juce::jlimit (0.0f, 1.0f, resonance);
    const auto sigma = juce::jmax (1.0f, (0.02f + 0.09f * (1.0f - q)) * pw);
    juce::Path curve;

    for (int i = 0; i <= 96; ++i)
    {
        const auto x = x0 + (float) i / 96.0f * pw;
        const auto bump = std::exp (-(x - xc) * (x - xc) / (2.0f * sigma * sigma));
        float v = 0.5f;

        switch (filterType)
        {
            case 0: v = 0.5f - 0.45f * q * bump + (x > xc ? juce::jmin (0.5f, 0.6f * (x - xc) / juce::jmax (1.0f, x0 + pw - xc)) : 0.0f); break;
            case 1: v = 0.5f - 0.45f * q * bump + (x < xc ? juce::jmin (0.5f, 0.6f * (xc - x) / juce::jmax (1.0f, xc - x0)) : 0.0f); break;
            case 2: v = 0.85f - (0.55f + 0.3f * q) * bump; break;
            case 3: v = 0.3f + (0.55f + 0.4f * q) * bump; break;
            default: break;
        }

        const auto y = juce::jlimit (top + 1.0f, bottom - 1.0f, top + juce::jlimit (0.0f, 1.0f, v) * ph);
        i == 0 ? curve.startNewSubPath (x, y) : curve.lineTo (x, y);
    }

    fillAndStrokeCurve (g, curve, { x0 + pw, bottom }, { x0, bottom }, top, bottom, colour, 0.3f, 0.03f);
}

float samplerLfoSample (int shape, float t)
{
    static const float kSteps[] = { 0.55f, -0.32f, 0.81f, -0.78f, 0.23f, -0.91f, 0.62f, -0.18f };
    const auto p = 2.0f * t, f = p - std::floor (p);

    switch (shape)
    {
        case 0: return std::sin (juce::MathConstants<float>::twoPi * p);
        case 1: return f < 0.5f ? 4.0f * f - 1.0f : 3.0f - 4.0f * f;
        case 2: return f < 0.5f ? -1.0f : 1.0f;
        case 3: return 2.0f * f - 1.0f;
        case 4: return kSteps[((int) std::floor (8.0f * p)) % 8];
        default: return 0.0f;
    }
}

void paintSamplerLfoShape (juce::Graphics& g, juce::Rectangle<float> r, int shape, juce::Colour colour)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    paintCurvePanel (g, r);
    const auto x0 = r.getX() + 10.0f, pw = juce::jmax (0.0f, r.getWidth() - 20.0f), top = r.getY() + 8.0f, ph = juce::jmax (0.0f, r.getHeight() - 16.0f);
    const auto mid = top + ph / 2.0f, amplitude = 0.42f * ph;

    if (pw <= 0.0f || ph <= 0.0f)
        return;

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (x0, mid - 0.5f, pw, 1.0f);
    juce::Path curve;
    curve.startNewSubPath (x0, mid - samplerLfoSample (shape, 0.0f) * amplitude);

    for (int i = 1; i <= 192; ++i)
    {
        const auto t = (float) i / 192.0f;
        curve.lineTo (x0 + t * pw, mid - samplerLfoSample (shape, t) * amplitude);
    }

    fillAndStrokeCurve (g, curve, { x0 + pw, mid }, { x0, mid }, top, top + ph, colour, 0.26f, 0.04f);
}
} // namespace detail

void KavroSamplerEditor::paint (juce::Graphics& g)
{
    g.fillAll (padBackground);
    stock::ui::drawKavroPluginHeader (g, getLocalBounds().removeFromTop (36), padSampleAccent);
    detail::paintSamplerHeaderGlow (g, { 0, 0, getWidth(), 2 }, padSampleAccent);

    const auto names = samplerTabNames();
    const auto accents = samplerTabAccents();
    const auto index = samplerTabIndex (activeTab);
    const auto hasEntry = index >= 0 && index < names.size();

    const auto underline = underlineWidth > 0.0f && tabBarArea.getWidth() > 0 && tabBarArea.getHeight() > 0
                               ? juce::Rectangle<float> (underlineX, (float) tabBarArea.getBottom() - 3.0f, underlineWidth, 3.0f)
                               : juce::Rectangle<float>();
    detail::paintSamplerTabBar (g, tabBarArea, index, names, accents, underline);

    if (! tabContentArea.isEmpty())
        detail::paintSamplerCard (g, tabContentArea, hasEntry ? names[index] : juce::String(), hasEntry ? accents[index] : padSampleAccent);

    auto pad = [this] (const char* name, float fallback)
    {
        auto* p = findFloat (padParamId (selectedPad, name));
        return p != nullptr ? p->get() : fallback;
    };

    auto choice = [this] (const char* name)
    {
        auto* p = findC (padParamId (selectedPad, name));
        return p != nullptr ? p->getIndex() : 0;
    };

    if (activeTab == SamplerTab::Envelope && ! envelopeCurveArea.isEmpty())
        detail::paintSamplerAdsrCurve (g, envelopeCurveArea.toFloat(), pad ("attack_ms", 5.0f), pad ("decay_ms", 0.0f), pad ("sustain_pct", 100.0f),
                                       pad ("release_ms", 200.0f), juce::Colour (0xff00e5ff));

    if (activeTab == SamplerTab::Filter && ! filterCurveArea.isEmpty())
    {
        const auto cutoff = pad ("filter_cutoff_hz", 20000.0f);
        const auto position = cutoff < 20.0f ? 0.0f : std::log2 (juce::jmin (cutoff, 20000.0f) / 20.0f) / 9.965784f;
        detail::paintSamplerFilterCurve (g, filterCurveArea.toFloat(), choice ("filter_type"), position, pad ("filter_resonance", 0.0f),
                                         juce::Colour (0xff2ed573));
    }

    if (activeTab == SamplerTab::Lfo && ! lfoCurveArea.isEmpty())
        detail::paintSamplerLfoShape (g, lfoCurveArea.toFloat(), choice ("lfo_shape"), juce::Colour (0xffb44be8));

    if (! waveformArea.isEmpty() && ! velocityMapArea.isEmpty())
        detail::paintSamplerSectionDivider (g, { velocityMapArea.getX(), waveformArea.getBottom(), velocityMapArea.getWidth(),
                                                 velocityMapArea.getY() - waveformArea.getBottom() }, false);

    int voices = 0;

    for (int i = 0; i < 16; ++i)
        voices += plugin.getActiveVoiceCountForPad (i);

    detail::paintSamplerStatusBar (g, statusBarArea, voices, 32, makeStatusPadInfo());
}

//==============================================================================
PadMatrixCell::PadMatrixCell (KavroSamplerEditor& editor, int padIndex) : owner (editor), pad (padIndex)
{
    setRepaintsOnMouseActivity (true);
    miniPeaks.ensureStorageAllocated (64);
    showMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> done) { padShowPopup (menu, this, std::move (done)); };
}

void PadMatrixCell::refreshVisual (const juce::String& noteName, bool hasSample, bool selected, float flash, const juce::String& label,
                                   int voices, bool learning, int chokeGroup)
{
    const auto waveChanged = refreshMiniWaveformIfNeeded (hasSample, label);

    if (! waveChanged && noteName == note && hasSample == sample && selected == isSelected && std::abs (flash - flashLevel) < 0.001f
        && label == sampleLabel && voices == voiceCount && learning == learn && chokeGroup == choke)
        return;

    note = noteName;
    sample = hasSample;
    isSelected = selected;
    flashLevel = flash;
    sampleLabel = label;
    voiceCount = voices;
    learn = learning;
    choke = chokeGroup;
    repaint();
}

bool PadMatrixCell::refreshMiniWaveformIfNeeded (bool hasSample, const juce::String& key)
{
    // The label alone would keep the old picture when another file of the same name (the
    // soft and hard takes of one sound in two folders, say) replaces the sample or becomes the
    // selected layer, so the key also holds the sample's full path and length.
    juce::String effectiveKey;

    if (hasSample)
    {
        juce::String path;
        int frames = 0;
        owner.plugin.peekSampleForPadForUi (pad, path, frames);
        effectiveKey = key + "\n" + path + "\n" + juce::String (frames);
    }

    if (effectiveKey == miniWaveKey)
        return false;

    miniWaveKey = effectiveKey;

    if (hasSample)
        owner.plugin.peekWaveformPeaksForUi (pad, miniPeaks, 32);
    else
        miniPeaks.clearQuick();

    return true;
}

void PadMatrixCell::tickAnimations (float pulse)
{
    const auto target = hovered ? 1.0f : 0.0f;
    const auto oldHover = hoverAmount, oldPulse = pulseLevel;
    hoverAmount = hovered ? juce::jmin (hoverAmount + 0.15f, 1.0f) : juce::jmax (hoverAmount - 0.15f, 0.0f);
    pulseLevel = voiceCount > 0 ? pulse : 1.0f;

    if (hoverAmount != target || std::abs (hoverAmount - oldHover) > 0.001f || (voiceCount > 0 && std::abs (pulseLevel - oldPulse) > 0.005f)
        || learn)
        repaint();
}

void PadMatrixCell::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    const juce::Colour cyan (0xff00e5ff), learnRed (0xffff6b8a);
    constexpr float radius = 8.0f;

    juce::Graphics::ScopedSaveState state (g);
    const auto scale = 1.0f + 0.05f * flashLevel;
    g.addTransform (juce::AffineTransform::scale (scale, scale, r.getCentreX(), r.getCentreY()));

    // Background: by state, toward the hover colour, darker while pressed, tinted while something is dragged over.
    auto base = ! sample ? juce::Colour (0xff1a1a2e) : (isSelected ? juce::Colour (0xff2a2a50) : juce::Colour (0xff222240));
    base = base.interpolatedWith (juce::Colour (0xff303058), juce::jlimit (0.0f, 1.0f, hoverAmount));

    if (pressed)
        base = base.darker (0.1f);

    if (dragOver)
        base = base.overlaidWith (cyan.withAlpha (0.3f));

    g.setGradientFill (juce::ColourGradient (base.brighter (0.05f), r.getCentreX(), r.getY(), base.darker (0.3f), r.getCentreX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, radius);

    // Mini waveform.
    if (sample && miniPeaks.size() >= 4)
    {
        const auto n = miniPeaks.size() / 2;
        const auto top = r.getY() + (r.getHeight() - 22.0f) / 2.0f - 2.0f, centre = top + 11.0f;
        auto yOf = [&] (float v) { return juce::jlimit (top, top + 22.0f, centre - 11.0f * juce::jlimit (-1.0f, 1.0f, v)); };
        auto xOf = [&] (int i) { return r.getX() + 6.0f + ((float) i + 0.5f) * (r.getWidth() - 12.0f) / (float) n; };
        juce::Path wave;
        wave.startNewSubPath (xOf (0), yOf (miniPeaks[1]));

        for (int i = 1; i < n; ++i)
            wave.lineTo (xOf (i), yOf (miniPeaks[2 * i + 1]));

        for (int i = n - 1; i >= 0; --i)
            wave.lineTo (xOf (i), yOf (miniPeaks[2 * i]));

        wave.closeSubPath();
        g.setColour (cyan.withAlpha (isSelected ? 0.32f : 0.18f));
        g.fillPath (wave);
        g.setColour (cyan.withAlpha (isSelected ? 0.75f : 0.5f));
        g.strokePath (wave, juce::PathStrokeType (0.9f));
    }

    // Border with glow; blinking while learning.
    auto border = learn ? learnRed.withAlpha ((juce::Time::currentTimeMillis() / 350) % 2 == 1 ? 0.45f : 1.0f)
                        : (isSelected ? cyan : (sample ? juce::Colour (0xff3a3a5c) : padOutline));

    if (isSelected || learn)
    {
        const auto gl = learn ? 0.35f : 0.55f + 0.25f * flashLevel;
        const float sizes[][2] = { { 7.2f, 0.045f }, { 5.4f, 0.06f }, { 3.6f, 0.09f }, { 1.8f, 0.18f } };

        for (const auto& sz : sizes)
        {
            g.setColour (border.withAlpha (sz[1] * gl));
            g.drawRoundedRectangle (r.expanded (sz[0]), radius + sz[0], 1.4f);
        }
    }

    if (dragOver)
    {
        juce::Path outline, dashed;
        outline.addRoundedRectangle (r, radius);
        const float dashes[] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.6f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (cyan.withAlpha (0.85f));
        g.fillPath (dashed);
    }
    else
    {
        if (! isSelected && ! learn && hoverAmount > 0.001f)
            border = border.interpolatedWith (cyan.withAlpha (0.55f), juce::jlimit (0.0f, 0.55f, 0.55f * hoverAmount));

        g.setColour (border);
        g.drawRoundedRectangle (r, radius, isSelected || learn ? 2.0f : 1.0f);
    }

    // Labels: the sample name on top, the note name at the bottom.
    const auto inner = r.reduced (6.0f, 5.0f).toNearestInt();
    const auto topStrip = inner.withHeight (juce::jmin (inner.getHeight(), 12));

    if (learn)
    {
        g.setColour (learnRed);
        g.setFont (padGrotesk (12.0f).withHeight (10.0f).withStyle (juce::Font::bold));
        g.drawText ("LEARN", topStrip, juce::Justification::centred, true);
    }
    else if (sample && sampleLabel.isNotEmpty())
    {
        g.setColour (padSecondary);
        g.setFont (padGrotesk (12.0f).withHeight (10.0f).withStyle (juce::Font::bold));
        g.drawFittedText (sampleLabel, topStrip, juce::Justification::centredLeft, 1, 0.85f);
    }
    else if (! sample)
    {
        g.setColour (padDim.withAlpha (hovered || dragOver ? 0.95f : 0.55f));
        g.setFont (padGrotesk (12.0f).withHeight (10.0f));
        g.drawFittedText (dragOver ? "Drop here" : "empty", inner, juce::Justification::centred, 1, 0.9f);
    }

    if (! learn)
    {
        g.setColour (padDim);
        g.setFont (padMono (11.0f).withHeight (10.0f));
        g.drawText (note, inner.withTrimmedTop (inner.getHeight() - juce::jmin (inner.getHeight(), 12)), juce::Justification::bottomLeft, true);
    }

    // Voice dot and choke badge.
    if (sample)
    {
        g.setColour (voiceCount > 0 ? juce::Colour (0xff2ed573).withAlpha (juce::jlimit (0.4f, 1.0f, pulseLevel)) : padDim.withAlpha (0.45f));
        g.fillEllipse (r.getRight() - 12.0f, r.getBottom() - 12.0f, 5.0f, 5.0f);
    }

    if (choke > 0)
    {
        const juce::Rectangle<float> badge (r.getRight() - 19.0f, r.getBottom() - 26.0f, 14.0f, 12.0f);
        g.setColour (learnRed.withAlpha (0.3f));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (learnRed);
        g.drawRoundedRectangle (badge, 3.0f, 0.8f);
        g.setColour (padBright);
        g.setFont (padGrotesk (12.0f).withHeight (8.5f).withStyle (juce::Font::bold));
        g.drawText (juce::String (choke), badge, juce::Justification::centred, false);
    }

    if (flashLevel > 0.001f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f * flashLevel));
        g.fillRoundedRectangle (r, radius);
    }
}

void PadMatrixCell::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;

    if (e.mods.isPopupMenu())
    {
        owner.selectPad (pad);
        openMenu();
        return;
    }

    if (e.getNumberOfClicks() >= 2)
    {
        owner.onPadDoubleClick (pad);
        owner.flashPad (pad, 1.0f);
        return;
    }

    owner.selectPad (pad);
    owner.flashPad (pad, 0.18f);
}

void PadMatrixCell::mouseDrag (const juce::MouseEvent& e)
{
    // Dragging a pad onto another swaps their settings.
    if (! e.mods.isPopupMenu() && e.getDistanceFromDragStart() >= 8)
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this); container != nullptr && ! container->isDragAndDropActive())
        {
            auto description = std::make_unique<juce::DynamicObject>();
            description->setProperty ("padReorder", true);
            description->setProperty ("fromPad", pad);
            container->startDragging (juce::var (description.release()), this, juce::ScaledImage(), true);
        }
}

void PadMatrixCell::openMenu()
{
    juce::String path;
    int frames = 0;
    owner.plugin.peekSampleForPadForUi (pad, path, frames);
    const auto withSample = path.isNotEmpty();

    juce::PopupMenu menu, notes, modes, chokes;

    for (int n = 0; n <= 127; ++n)
        notes.addItem (200 + n, juce::MidiMessage::getMidiNoteName (n, true, true, 4));

    modes.addItem (101, "One-shot");
    modes.addItem (102, "Gate");

    auto* chokeParam = owner.findI (KavroSamplerEditor::padParamId (pad, "choke_group"));
    const auto chokeNow = chokeParam != nullptr ? (int) chokeParam->get() : 0;

    for (int g = 0; g <= 8; ++g)
        chokes.addItem (400 + g, g == 0 ? juce::String ("Off") : "Group " + juce::String (g), true, chokeNow == g);

    auto* loop = owner.findB (KavroSamplerEditor::padParamId (pad, "loop_enabled"));

    menu.addItem (1, "Load Sample...");
    menu.addItem (2, "Preview", withSample);
    menu.addSeparator();
    menu.addItem (3, "Copy Pad Settings");
    menu.addItem (4, "Paste Pad Settings", owner.getPadClipboard().hasData);
    menu.addItem (5, "Duplicate to Next Pad");
    menu.addSeparator();
    menu.addSubMenu ("Set Trigger Note", notes);
    menu.addSubMenu ("Playback Mode", modes);
    menu.addItem (6, "Enable Loop", true, loop != nullptr && loop->get());
    menu.addSubMenu ("Choke Group", chokes);
    menu.addSeparator();
    menu.addItem (10, "Import Velocity Layers...");
    menu.addSeparator();
    menu.addItem (7, "MIDI Learn");
    menu.addSeparator();
    menu.addItem (8, "Clear Sample", withSample);
    menu.addItem (9, "Reset to Defaults");

    showMenu (menu, [safe = juce::Component::SafePointer<PadMatrixCell> (this)] (int result)
    {
        if (safe == nullptr)
            return;

        auto& editor = safe->owner;
        const auto p = safe->pad;

        switch (result)
        {
            case 1: editor.selectPad (p); editor.browseLoadSample(); return;
            case 2: editor.onPadDoubleClick (p); return;
            case 3: editor.copyPadSettings (p); return;
            case 4: editor.pastePadSettings (p); return;
            case 5: editor.duplicatePadSettings (p); return;
            case 7: editor.startMidiLearnForPad (p); return;
            case 8: editor.clearSampleForPad (p); return;
            case 9: editor.resetPadToDefaults (p); return;
            case 10: editor.importVelocityLayersForPad (p); return;
            case 6:
                if (auto* l = editor.findB (KavroSamplerEditor::padParamId (p, "loop_enabled")))
                    l->setValueNotifyingHost (l->get() ? 0.0f : 1.0f);
                return;
            default: break;
        }

        if (result >= 200 && result <= 327)
        {
            stock::ui::setParamInt (editor.findI (KavroSamplerEditor::padParamId (p, "trigger_note")), result - 200);

            editor.refreshAllPadCells();
        }
        else if (result == 101 || result == 102)
        {
            if (auto* m = editor.findC (KavroSamplerEditor::padParamId (p, "playback_mode")))
                m->setValueNotifyingHost (m->convertTo0to1 ((float) (result - 101)));
        }
        else if (result >= 400 && result <= 408)
        {
            stock::ui::setParamInt (editor.findI (KavroSamplerEditor::padParamId (p, "choke_group")), result - 400);

            editor.refreshAllPadCells();
        }
    });
}

bool PadMatrixCell::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (padIsAudioFile (f))
            return true;

    return false;
}

void PadMatrixCell::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;

    for (const auto& path : files)
    {
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());

        if (file.existsAsFile() && padIsAudioFile (path))
        {
            owner.onPadFilesDropped (pad, file);
            break;
        }
    }

    repaint();
}

bool PadMatrixCell::isInterestedInDragSource (const SourceDetails& details)
{
    auto* object = details.description.getDynamicObject();
    return object != nullptr && (object->hasProperty ("sampleFile") || object->hasProperty ("padReorder"));
}

void PadMatrixCell::itemDropped (const SourceDetails& details)
{
    dragOver = false;
    repaint();

    if (! details.description.getProperty ("padReorder", {}).isVoid())
    {
        const auto from = (int) details.description.getProperty ("fromPad", -1);

        if (from != pad)
            owner.swapPadSettings (from, pad);

        return;
    }

    const auto path = details.description.getProperty ("sampleFile", {}).toString();
    const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());

    if (file.existsAsFile())
        owner.onPadFilesDropped (pad, file);
}

//==============================================================================
SamplerWaveformStrip::SamplerWaveformStrip (KavroSamplerEditor& editor) : owner (editor)
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    showMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> done) { padShowPopup (menu, this, std::move (done)); };
}

void SamplerWaveformStrip::resetView()
{
    viewStart = 0.0f;
    viewEnd = 1.0f;
    selectionStart = selectionEnd = 0.0f;
    dragTarget = 0;
    owner.rebuildWavePeaks();
    repaint();
}

void SamplerWaveformStrip::setView (float start, float end)
{
    viewStart = start;
    viewEnd = end;
    owner.rebuildWavePeaks();
    repaint();
}

void SamplerWaveformStrip::setZoom (float zoom)
{
    const auto span = 1.0f / juce::jlimit (1.0f, 100.0f, zoom);
    const auto centre = (viewStart + viewEnd) * 0.5f;
    const auto start = juce::jlimit (0.0f, 1.0f - span, centre - span * 0.5f);
    setView (start, start + span);
}

void SamplerWaveformStrip::zoomAround (float px, float factor)
{
    const auto span = juce::jmax (viewEnd - viewStart, 0.000001f);
    const auto zoom = factor / span;
    const auto s = zoom < 1.0f ? 1.0f : 1.0f / juce::jmin (zoom, 100.0f);

    if (std::abs (s - span) < 0.0000001f)
        return;

    // The point under the pointer stays where it is.
    const auto w = innerWave();
    const auto t = juce::jlimit (0.0f, 1.0f, (px - (float) w.getX()) / juce::jmax ((float) w.getWidth(), 1.0f));
    auto start = juce::jmax (0.0f, viewStart + span * t - s * t);

    if (start + s > 1.0f)
        start = juce::jmax (0.0f, 1.0f - s);

    setView (start, start + s);
}

juce::String SamplerWaveformStrip::getInfoText() const
{
    double rate = 44100.0;
    int frames = 0, channels = 0;
    long long bytes = 0;
    const auto has = owner.plugin.peekSampleInfoForUi (owner.getSelectedPad(), rate, frames, channels, bytes);

    if (rate <= 0.0)
        rate = 44100.0;

    const auto z = getZoom();
    const auto zoomText = "Zoom " + (z < 10.0f ? juce::String (z, 1) : juce::String (z)) + "x";

    if (! has)
        return z > 1.05f ? zoomText : juce::String();

    const auto wholeHz = juce::roundToInt (rate);
    const auto rateText = (wholeHz % 1000 == 0 ? juce::String (wholeHz / 1000) : juce::String (rate / 1000.0, 1)) + "kHz";
    const auto seconds = (double) frames / rate;
    juce::String duration;

    if (seconds >= 60.0)
        duration = juce::String::formatted ("%d:%02d", (int) seconds / 60, (int) seconds % 60);
    else
        duration = juce::String (seconds, seconds >= 10.0 ? 1 : 2) + "s";

    const auto details = rateText + "   " + (channels == 2 ? "Stereo" : "Mono") + "   " + duration;
    return z > 1.05f ? zoomText + "   " + details : details;
}

juce::Rectangle<int> SamplerWaveformStrip::innerWave() const
{
    const auto hh = juce::jmax (getHeight() - 8, 0);
    return { 8, 4, juce::jmax (getWidth() - 16, 0), juce::jmax (hh - 22, 0) };
}

float SamplerWaveformStrip::xToNorm (float px) const
{
    const auto w = (float) juce::jmax (getWidth() - 16, 0);
    return juce::jlimit (0.0f, 1.0f, viewStart + (viewEnd - viewStart) * juce::jlimit (0.0f, 1.0f, (px - 8.0f) / juce::jmax (w, 1.0f)));
}

float SamplerWaveformStrip::normToX (float norm) const
{
    const auto w = (float) juce::jmax (getWidth() - 16, 0);
    return 8.0f + juce::jlimit (0.0f, 1.0f, (norm - viewStart) / juce::jmax (viewEnd - viewStart, 0.000001f)) * w;
}

float SamplerWaveformStrip::markerValue (int marker) const
{
    static const char* const ids[] = { "sample_start_norm", "sample_end_norm", "loop_start_norm", "loop_end_norm" };
    static const float fallback[] = { 0.0f, 1.0f, 0.25f, 0.75f };
    auto* p = owner.findFloat (KavroSamplerEditor::padParamId (owner.getSelectedPad(), ids[marker]));
    return p != nullptr ? p->get() : fallback[marker];
}

float SamplerWaveformStrip::findZeroCrossing (int pad, float norm) const
{
    if (pad < 0)
        return norm;

    double rate = 44100.0;
    int frames = 0, channels = 0;
    long long bytes = 0;

    if (! owner.plugin.peekSampleInfoForUi (pad, rate, frames, channels, bytes) || frames < 4)
        return norm;

    const auto centre = juce::jlimit (0, frames - 1, (int) (norm * (float) frames));
    const auto from = juce::jmax (0, centre - 256), to = juce::jmin (frames, centre + 256);

    if (to - from < 4)
        return norm;

    juce::Array<float> left, right;
    const auto a = (float) from / (float) frames, b = (float) to / (float) frames;
    owner.plugin.peekWaveformPeaksRangedForUi (pad, left, right, to - from, a, b);
    const auto m = left.size() / 2;

    if (m < 4)
        return norm;

    auto sign = [] (float v) { return v > 0.000001f ? 1 : (v < -0.000001f ? -1 : 0); };
    auto carried = sign (left[1]);
    int best = -1, bestDistance = std::numeric_limits<int>::max();

    for (int k = 1; k < m; ++k)
    {
        const auto s = sign (left[2 * k + 1]);

        if (s == 0)
            continue;

        if (carried != 0 && s != carried)
        {
            const auto distance = std::abs (k - m / 2);

            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = k;
            }
        }

        carried = s;
    }

    return best < 0 ? norm : a + ((float) best / (float) m) * (b - a);
}

void SamplerWaveformStrip::applySelectionToLoop()
{
    if (! hasSelection())
        return;

    const auto pad = owner.getSelectedPad();
    auto* ls = owner.findFloat (KavroSamplerEditor::padParamId (pad, "loop_start_norm"));
    auto* le = owner.findFloat (KavroSamplerEditor::padParamId (pad, "loop_end_norm"));

    if (ls == nullptr || le == nullptr)
        return;

    ls->setValueNotifyingHost (ls->convertTo0to1 (juce::jlimit (0.0f, 1.0f, selectionStart)));
    le->setValueNotifyingHost (le->convertTo0to1 (juce::jlimit (0.0f, 1.0f, selectionEnd)));

    if (auto* loop = owner.findB (KavroSamplerEditor::padParamId (pad, "loop_enabled")))
        loop->setValueNotifyingHost (1.0f);

    owner.syncSlidersFromParams();
    repaint();
}

void SamplerWaveformStrip::applySelectionToTrim()
{
    if (! hasSelection())
        return;

    const auto pad = owner.getSelectedPad();
    auto* s = owner.findFloat (KavroSamplerEditor::padParamId (pad, "sample_start_norm"));
    auto* e = owner.findFloat (KavroSamplerEditor::padParamId (pad, "sample_end_norm"));

    if (s == nullptr || e == nullptr)
        return;

    s->setValueNotifyingHost (s->convertTo0to1 (juce::jlimit (0.0f, 1.0f, selectionStart)));
    e->setValueNotifyingHost (e->convertTo0to1 (juce::jlimit (0.0f, 1.0f, selectionEnd)));
    owner.syncSlidersFromParams();
    owner.rebuildWavePeaks();
    repaint();
}

void SamplerWaveformStrip::showContextMenu()
{
    const auto pad = owner.getSelectedPad();
    const auto selection = hasSelection();
    juce::PopupMenu menu;
    menu.addItem (1, "Zoom to Full");
    menu.addItem (2, "Zoom to Loop Region");
    menu.addItem (5, "Zoom to Selection", selection);
    menu.addSeparator();
    menu.addItem (6, "Set Loop to Selection", selection);
    menu.addItem (7, "Set Start/End to Selection", selection);
    menu.addItem (8, "Clear Selection", selection);
    menu.addSeparator();
    menu.addItem (3, "Set Start to Zero Crossing");
    menu.addItem (4, "Set End to Zero Crossing");

    showMenu (menu, [safe = juce::Component::SafePointer<SamplerWaveformStrip> (this), pad] (int result)
    {
        if (safe == nullptr || result == 0)
            return;

        auto& s = *safe;
        auto zoomTo = [&s] (float from, float to)
        {
            const auto start = juce::jlimit (0.0f, 1.0f, from);
            s.setView (start, juce::jmin (1.0f, juce::jmax (to, start + 0.001f)));
        };

        if (result == 1)
        {
            s.resetView();
        }
        else if (result == 2)
        {
            auto* ls = s.owner.findFloat (KavroSamplerEditor::padParamId (pad, "loop_start_norm"));
            auto* le = s.owner.findFloat (KavroSamplerEditor::padParamId (pad, "loop_end_norm"));

            if (ls != nullptr && le != nullptr && le->get() > ls->get() + 0.001f)
                zoomTo (ls->get(), le->get());
        }
        else if (result == 5 && s.hasSelection())
        {
            zoomTo (s.selectionStart, s.selectionEnd);
        }
        else if (result == 6)
        {
            s.applySelectionToLoop();
        }
        else if (result == 7)
        {
            s.applySelectionToTrim();
        }
        else if (result == 8)
        {
            s.selectionStart = s.selectionEnd = 0.0f;
            s.repaint();
        }
        else if (result == 3 || result == 4)
        {
            if (auto* p = s.owner.findFloat (KavroSamplerEditor::padParamId (pad, result == 3 ? "sample_start_norm" : "sample_end_norm")))
            {
                p->setValueNotifyingHost (p->convertTo0to1 (s.findZeroCrossing (pad, p->get())));
                s.owner.syncSlidersFromParams();
                s.owner.rebuildWavePeaks();
                s.repaint();
            }
        }
    });
}

void SamplerWaveformStrip::mouseDown (const juce::MouseEvent& e)
{
    if (isShowing())
        grabKeyboardFocus();

    if (e.mods.isPopupMenu())
    {
        showContextMenu();
        return;
    }

    dragTarget = 0;
    const auto pad = owner.getSelectedPad();

    for (const auto* id : { "sample_start_norm", "sample_end_norm", "loop_start_norm", "loop_end_norm" })
        if (owner.findFloat (KavroSamplerEditor::padParamId (pad, id)) == nullptr)
            return;

    const auto mx = e.x;
    auto hit = [&] (int marker)
    {
        const auto v = markerValue (marker);
        return v >= viewStart && v <= viewEnd && std::abs (mx - (int) normToX (v)) <= 8;
    };

    // Loop markers first (the loop end wins within reach); grabbing one switches the loop on.
    if (markerValue (2) < markerValue (3) && (hit (3) || hit (2)))
    {
        if (auto* loop = owner.findB (KavroSamplerEditor::padParamId (pad, "loop_enabled")); loop != nullptr && ! loop->get())
        {
            loop->setValueNotifyingHost (1.0f);

            if (auto* button = dynamic_cast<juce::Button*> (owner.findChild ("Loop")))
                button->setToggleState (true, juce::dontSendNotification);
        }

        dragTarget = hit (3) ? 4 : 3;
    }
    else if (hit (1))
    {
        dragTarget = 2;
    }
    else if (hit (0))
    {
        dragTarget = 1;
    }
    else
    {
        selectionAnchor = selectionStart = selectionEnd = xToNorm ((float) mx);
        dragTarget = 5;
    }

    repaint();
}

void SamplerWaveformStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget == 0)
        return;

    auto n = xToNorm ((float) e.x);

    if (dragTarget == 5)
    {
        selectionStart = juce::jmin (selectionAnchor, n);
        selectionEnd = juce::jmax (selectionAnchor, n);
        repaint();
        return;
    }

    static const char* const ids[] = { "sample_start_norm", "sample_end_norm", "loop_start_norm", "loop_end_norm" };
    const auto pad = owner.getSelectedPad();
    std::array<juce::AudioParameterFloat*, 4> params {};

    for (size_t i = 0; i < 4; ++i)
        if ((params[i] = owner.findFloat (KavroSamplerEditor::padParamId (pad, ids[i]))) == nullptr)
            return;

    if (e.mods.isShiftDown())
        n = findZeroCrossing (pad, n);

    constexpr float gap = 0.004f;
    const auto start = params[0]->get(), end = params[1]->get(), loopStart = params[2]->get(), loopEnd = params[3]->get();
    float value = n;

    switch (dragTarget)
    {
        case 1: value = juce::jmax (0.0f, juce::jmin (n, end - gap)); break;
        case 2: value = n < start + gap ? start + gap : juce::jmin (n, 1.0f); break;
        case 3: value = n < start + gap ? start + gap : juce::jmin (n, loopEnd - gap); break;
        default: value = n < loopStart + gap ? loopStart + gap : juce::jmin (n, end - gap); break;
    }

    auto* p = params[(size_t) dragTarget - 1];
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    owner.syncSlidersFromParams();
    owner.rebuildWavePeaks();
    repaint();
}

void SamplerWaveformStrip::mouseUp (const juce::MouseEvent&)
{
    dragTarget = 0;
    repaint();
}

void SamplerWaveformStrip::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
    owner.rebuildWavePeaks();
}

void SamplerWaveformStrip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        if (wheel.deltaY != 0.0f)
            zoomAround ((float) e.x, wheel.deltaY > 0.0f ? 1.2f : 1.0f / 1.2f);

        return;
    }

    const auto d = wheel.deltaX + (e.mods.isShiftDown() ? -wheel.deltaY : 0.0f);
    const auto span = viewEnd - viewStart;

    if (d == 0.0f || span >= 1.0f)
        return;

    const auto start = juce::jlimit (0.0f, 1.0f - span, viewStart + d * span * 0.5f);
    setView (start, start + span);
}

bool SamplerWaveformStrip::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();
    const auto letter = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;

    if (mods.isCommandDown() && mods.isShiftDown() && letter == 'L')
    {
        applySelectionToLoop();
        return true;
    }

    if (mods.isCommandDown() && mods.isShiftDown() && letter == 'S')
    {
        applySelectionToTrim();
        return true;
    }

    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && selectionEnd > selectionStart)
    {
        selectionStart = selectionEnd = 0.0f;
        repaint();
        return true;
    }

    return false;
}

void SamplerWaveformStrip::paintInfoBar (juce::Graphics& g, juce::Rectangle<int> bar) const
{
    g.setColour (juce::Colour (0xff0e0e18));
    g.fillRoundedRectangle (bar.toFloat(), 4.0f);
    g.setColour (padOutline.withAlpha (0.6f));
    g.drawRoundedRectangle (bar.toFloat(), 4.0f, 1.0f);

    auto text = juce::Rectangle<int> (bar.getX() + 10, bar.getY(), juce::jmax (bar.getWidth() - 20, 0), bar.getHeight());
    juce::String path;
    int frames = 0;
    owner.plugin.peekSampleForPadForUi (owner.getSelectedPad(), path, frames);
    double rate = 44100.0;
    int channels = 0;
    long long bytes = 0;

    if (! owner.plugin.peekSampleInfoForUi (owner.getSelectedPad(), rate, frames, channels, bytes))
    {
        g.setColour (padDim.withAlpha (0.6f));
        g.setFont (padGrotesk (10.5f));
        g.drawText ("No sample loaded -- drop a file onto a pad", text, juce::Justification::centredLeft, false);
        return;
    }

    g.setFont (padMono (11.0f));
    g.setColour (padBright);
    g.drawText (KavroSamplerEditor::formatPadSampleLabel (path, 30), text.removeFromLeft ((int) ((float) text.getWidth() * 0.55f)),
                juce::Justification::centredLeft, true);
    g.setColour (padDim);
    g.drawText (getInfoText(), text, juce::Justification::centredRight, true);
}

void SamplerWaveformStrip::paint (juce::Graphics& g)
{
    const auto w = innerWave();
    const auto wf = w.toFloat();
    const auto hh = juce::jmax (getHeight() - 8, 0);
    const auto bh = juce::jmin (hh, 22);
    const juce::Rectangle<int> bar (8, 4 + hh - bh, juce::jmax (getWidth() - 16, 0), bh);
    const juce::Colour cyan (0xff00e5ff), blue (0xff5b7fff), waveBack (0xff0d0d1a);

    g.setColour (waveBack);
    g.fillRoundedRectangle (wf, 6.0f);
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    g.drawHorizontalLine ((int) wf.getCentreY(), wf.getX() + 4.0f, wf.getRight() - 4.0f);
    g.setColour (padOutline);
    g.drawRoundedRectangle (wf, 6.0f, 1.0f);

    const auto& left = owner.wavePeaksLeft;
    const auto& right = owner.wavePeaksRight;

    if (left.size() <= 3)
    {
        g.setColour (padDim);
        g.setFont (padGrotesk (12.0f));
        g.drawText ("Load a sample -- drag files onto pads", w, juce::Justification::centred, false);
        paintInfoBar (g, bar);
        return;
    }

    const auto pad = owner.getSelectedPad();
    auto* loopParam = owner.findB (KavroSamplerEditor::padParamId (pad, "loop_enabled"));
    const auto loopOn = loopParam != nullptr && loopParam->get();
    const auto start = markerValue (0), end = markerValue (1), loopStart = markerValue (2), loopEnd = markerValue (3);

    auto paintChannel = [&] (const juce::Array<float>& peaks, juce::Rectangle<float> rect, float f)
    {
        if (peaks.size() < 4 || rect.getHeight() < 2.0f)
            return;

        const auto n = peaks.size() / 2;
        const auto mid = rect.getCentreY(), amplitude = 0.46f * rect.getHeight();
        auto yOf = [&] (float v) { return juce::jlimit (rect.getY() + 1.0f, rect.getBottom() - 1.0f, mid - juce::jlimit (-1.0f, 1.0f, v) * amplitude); };
        auto xOf = [&] (int i) { return rect.getX() + ((float) i + 0.5f) * rect.getWidth() / (float) n; };
        juce::Path path;
        path.startNewSubPath (xOf (0), yOf (peaks[1]));

        for (int i = 1; i < n; ++i)
            path.lineTo (xOf (i), yOf (peaks[2 * i + 1]));

        for (int i = n - 1; i >= 0; --i)
            path.lineTo (xOf (i), yOf (peaks[2 * i]));

        path.closeSubPath();
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (path);
            g.setGradientFill (juce::ColourGradient (cyan.withAlpha (0.85f * f), 0.0f, rect.getY(), blue.withAlpha (0.3f * f), 0.0f, rect.getBottom(), false));
            g.fillRect (rect);
        }
        g.setColour (cyan.withAlpha (0.8f * f));
        g.strokePath (path, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawHorizontalLine ((int) mid, rect.getX(), rect.getRight());
    };

    if (right.size() >= 2 && right.size() == left.size())
    {
        const auto mid = (float) w.getY() + (float) w.getHeight() / 2.0f;
        paintChannel (left, { wf.getX(), wf.getY(), wf.getWidth(), juce::jmax (0.0f, mid - 1.0f - wf.getY()) }, 1.0f);
        paintChannel (right, { wf.getX(), mid + 1.0f, wf.getWidth(), juce::jmax (0.0f, wf.getBottom() - mid - 1.0f) }, 0.85f);
    }
    else
    {
        paintChannel (left, wf, 1.0f);
    }

    auto band = [&] (float fromX, float toX, juce::Colour colour)
    {
        const auto l = juce::jmax (fromX, wf.getX()), r = juce::jmin (toX, wf.getRight());

        if (r > l)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (l, wf.getY(), r, wf.getBottom()));
        }
    };

    if (start > viewStart)
        band (normToX (viewStart), normToX (start), waveBack.withAlpha (0.55f));

    if (viewEnd > end)
        band (normToX (end), normToX (viewEnd), waveBack.withAlpha (0.55f));

    const auto lo = juce::jmax (juce::jmin (loopStart, loopEnd), start), hi = juce::jmin (juce::jmax (loopStart, loopEnd), end);

    if (hi > lo + 0.00001f)
        band (normToX (lo), normToX (hi), loopOn ? blue.withAlpha (0.15f) : padDim.withAlpha (0.05f));

    if (hasSelection())
    {
        band (normToX (selectionStart), normToX (selectionEnd), blue.withAlpha (0.22f));
        g.setColour (blue.withAlpha (0.7f));
        g.drawRect (juce::Rectangle<float>::leftTopRightBottom (normToX (selectionStart), wf.getY(), normToX (selectionEnd), wf.getBottom()), 1.0f);
    }

    for (const auto v : { start, end })
    {
        if (v < viewStart || v > viewEnd)
            continue;

        const auto x = normToX (v);
        g.setColour (blue.withAlpha (0.85f));
        g.fillRect (x - 0.5f, wf.getY() + 1.0f, 1.0f, wf.getHeight() - 2.0f);
        juce::Path flag;
        flag.addTriangle (x - 6.0f, wf.getY() - 1.0f, x + 6.0f, wf.getY() - 1.0f, x, wf.getY() + 9.0f);
        g.setColour (blue);
        g.fillPath (flag);
    }

    if (loopOn)
    {
        const float dashes[] = { 4.0f, 3.0f };

        for (const auto v : { loopStart, loopEnd })
        {
            if (v < viewStart || v > viewEnd)
                continue;

            const auto x = normToX (v);
            g.setColour (blue.withAlpha (0.9f));
            g.drawDashedLine ({ x, wf.getY() + 2.0f, x, wf.getBottom() - 2.0f }, dashes, 2, 1.4f);
        }
    }

    int playPad = -1;
    bool active = false;
    float position = 0.0f;
    owner.plugin.peekVoicePlayheadForUi (playPad, active, position);

    if (active && playPad == pad && position >= viewStart && position <= viewEnd)
    {
        const auto x = normToX (position);
        const juce::Colour amber (0xffffcc44);
        g.setColour (amber.withAlpha (0.2f));
        g.fillRect (x - 2.0f, wf.getY() + 1.0f, 4.0f, wf.getHeight() - 2.0f);
        g.setColour (amber.withAlpha (0.95f));
        g.fillRect (x - 1.0f, wf.getY() + 1.0f, 2.0f, wf.getHeight() - 2.0f);
        juce::Path head;
        head.addTriangle (x - 5.0f, wf.getY(), x + 5.0f, wf.getY(), x, wf.getY() + 7.0f);
        g.setColour (amber);
        g.fillPath (head);
    }

    paintInfoBar (g, bar);
}

//==============================================================================
SamplerVelocityMap::SamplerVelocityMap (KavroSamplerEditor& editor) : owner (editor)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    showMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> done) { padShowPopup (menu, this, std::move (done)); };
}

juce::Colour SamplerVelocityMap::layerColour (int layer, bool emphasised)
{
    static const juce::Colour kPalette[] = { juce::Colour (0xff4a9eff), juce::Colour (0xff4adf80), juce::Colour (0xffff9b42),
                                             juce::Colour (0xffcf65ff), juce::Colour (0xffff4a6e), juce::Colour (0xff4af5f0),
                                             juce::Colour (0xffffe34a), juce::Colour (0xffff8cde) };
    const auto c = kPalette[((layer % 8) + 8) % 8];
    return emphasised ? c : c.withAlpha (0.52f);
}

float SamplerVelocityMap::velToX (int velocity) const
{
    const auto span = (float) getWidth() - 2.0f;
    const auto g = (float) velocity / 127.0f * span;
    return g < 0.0f ? 1.0f : juce::jmin (g, span) + 1.0f;
}

int SamplerVelocityMap::xToVel (float x) const
{
    const auto span = (float) getWidth() - 2.0f;

    if (span < 1.0f)
        return 0;

    return juce::jlimit (0, 127, (int) std::lround ((x - 1.0f) / span * 127.0f));
}

void SamplerVelocityMap::layerRange (int layer, int& lo, int& hi) const
{
    owner.plugin.getLayerVelocityRange (owner.getSelectedPad(), layer, lo, hi);
}

int SamplerVelocityMap::hitTestBoundary (float x, int n) const
{
    if (n < 2)
        return -1;

    // The boundary after layer i lies where layer i + 1 would start.
    for (int i = 0; i <= n - 2; ++i)
    {
        int lo, hi;
        layerRange (i, lo, hi);

        if (std::abs (x - velToX (hi + 1)) <= 6.0f)
            return i;
    }

    return -1;
}

int SamplerVelocityMap::hitTestLayer (float x, int n) const
{
    for (int i = 0; i < n; ++i)
    {
        int lo, hi;
        layerRange (i, lo, hi);

        if (x >= velToX (lo) && x <= velToX (hi + 1))
            return i;
    }

    return -1;
}

void SamplerVelocityMap::mouseMove (const juce::MouseEvent& e)
{
    const auto n = owner.plugin.getNumLayersForPad (owner.getSelectedPad());
    auto hover = -1;

    if (n >= 2 && hitTestBoundary (e.position.x, n) >= 0)
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    }
    else
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        hover = hitTestLayer (e.position.x, n);
    }

    if (hover != hoverLayer)
    {
        hoverLayer = hover;
        repaint();
    }
}

void SamplerVelocityMap::mouseExit (const juce::MouseEvent&)
{
    hoverLayer = -1;
    repaint();
}

void SamplerVelocityMap::mouseDown (const juce::MouseEvent& e)
{
    const auto pad = owner.getSelectedPad();
    const auto n = owner.plugin.getNumLayersForPad (pad);
    const auto x = e.position.x;

    // Only the right button opens the menu; a Control-click selects like a left click.
    if (e.mods.isRightButtonDown())
    {
        showContextMenu (hitTestLayer (x, n));
        return;
    }

    if (const auto b = hitTestBoundary (x, n); b >= 0)
    {
        dragBoundary = b;
        return;
    }

    dragBoundary = -1;

    if (const auto layer = hitTestLayer (x, n); layer >= 0)
    {
        owner.plugin.setSelectedLayerForPad (pad, layer);
        owner.refreshPath(); // fetches the wave peaks of the layer again
        owner.refreshAllPadCells();
        repaint();
    }
}

void SamplerVelocityMap::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBoundary < 0)
        return;

    const auto pad = owner.getSelectedPad();
    const auto v = xToVel (e.position.x);
    int loA, hiA, loB, hiB;
    layerRange (dragBoundary, loA, hiA);
    layerRange (dragBoundary + 1, loB, hiB);

    // Two neighbours that share fewer than three velocities have no split that leaves the lower
    // one a velocity and the upper one two: such a boundary stays where it is.
    if (hiB - loA + 1 < 3)
        return;

    const auto split = v <= loA ? loA + 1 : juce::jmin (v, hiB - 1);
    owner.plugin.setLayerVelocityRange (pad, dragBoundary, loA, split - 1);
    owner.plugin.setLayerVelocityRange (pad, dragBoundary + 1, split, hiB);
    repaint();
}

void SamplerVelocityMap::showContextMenu (int layer)
{
    const auto pad = owner.getSelectedPad();
    const auto n = owner.plugin.getNumLayersForPad (pad);
    juce::PopupMenu menu;
    menu.addItem (1, "Add layer");

    if (layer >= 0 && n >= 2)
        menu.addItem (2, "Remove layer " + juce::String (layer + 1));

    menu.addSeparator();

    if (layer >= 0)
        menu.addItem (4, "Add round-robin variation...");

    if (layer >= 0 && owner.plugin.getNumRoundRobinsForLayer (pad, layer) >= 2)
        menu.addItem (5, "Remove last round-robin variation");

    menu.addSeparator();
    menu.addItem (3, "Import velocity layers from folder...");

    showMenu (menu, [safe = juce::Component::SafePointer<SamplerVelocityMap> (this), pad, layer] (int result)
    {
        if (safe == nullptr)
            return;

        auto& editor = safe->owner;
        auto& plugin = editor.plugin;

        switch (result)
        {
            case 1:
                plugin.addLayerToPad (pad);
                editor.refreshAllPadCells();
                safe->repaint();
                break;
            case 2:
                plugin.removeLayerFromPad (pad, layer);
                editor.refreshPath();
                editor.refreshAllPadCells();
                safe->repaint();
                break;
            case 3: safe->importVelocityLayers(); break;
            case 4: safe->addRoundRobinVariation (pad, layer); break;
            case 5:
                if (const auto count = plugin.getNumRoundRobinsForLayer (pad, layer); count >= 2)
                    plugin.removeRoundRobinFromLayer (pad, layer, count - 1);

                safe->repaint();
                break;
            default: break;
        }
    });
}

void SamplerVelocityMap::addRoundRobinVariation (int pad, int layer)
{
    owner.chooseFile ("Add round-robin variation for Layer " + juce::String (layer + 1),
                      [safe = juce::Component::SafePointer<SamplerVelocityMap> (this), pad, layer] (const juce::File& file)
                      {
                          if (safe == nullptr || ! file.existsAsFile())
                              return;

                          safe->owner.plugin.addRoundRobinToLayer (pad, layer, file);
                          safe->repaint();
                      });
}

void SamplerVelocityMap::importVelocityLayers() { owner.importVelocityLayersForPad (owner.getSelectedPad()); }

bool SamplerVelocityMap::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (padIsAudioFile (f))
            return true;

    return false;
}

void SamplerVelocityMap::filesDropped (const juce::StringArray& files, int x, int)
{
    const auto pad = owner.getSelectedPad();
    const auto n = owner.plugin.getNumLayersForPad (pad);
    auto target = n > 0 ? hitTestLayer ((float) x, n) : -1;

    // Beside every layer (or on a pad without layers) the drop adds a layer first.
    if (target < 0)
        target = owner.plugin.addLayerToPad (pad);

    for (const auto& path : files)
    {
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());

        if (! file.existsAsFile())
            continue;

        owner.plugin.loadSampleForPadLayer (pad, target, file);
        owner.plugin.setSelectedLayerForPad (pad, target);
        owner.refreshPath();
        owner.refreshAllPadCells();
        break;
    }

    repaint();
}

void SamplerVelocityMap::paint (juce::Graphics& g)
{
    const auto pad = owner.getSelectedPad();
    const auto n = owner.plugin.getNumLayersForPad (pad);
    const auto selected = owner.plugin.getSelectedLayerForPad (pad);
    const auto w = getWidth(), h = getHeight();

    g.setColour (padPanel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (padOutline);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);

    if (n == 0)
    {
        g.setColour (padDim);
        g.setFont (padGrotesk (11.0f));
        g.drawText ("No sample -- drop or Load... to add layers", 8, 0, juce::jmax (w - 16, 0), h, juce::Justification::centredLeft, true);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        int lo, hi;
        layerRange (i, lo, hi);
        const auto x1 = velToX (lo), x2 = velToX (hi + 1);
        const auto left = x1 + 1.0f, width = juce::jmax (x2 - x1 - 2.0f, 2.0f);
        const auto isSelected = i == selected;
        const auto c = layerColour (i, isSelected || i == hoverLayer);

        g.setColour (c.withAlpha (isSelected ? 0.35f : 0.18f));
        g.fillRoundedRectangle (left, 4.0f, width, (float) h - 8.0f, 3.0f);
        g.setColour (c);
        g.drawRoundedRectangle (left + 0.5f, 4.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax ((float) h - 9.0f, 0.0f), 3.0f,
                                isSelected ? 1.5f : 1.0f);

        juce::String path;
        int frames = 0;
        owner.plugin.peekSampleForPadLayerForUi (pad, i, path, frames);
        const auto name = path.isNotEmpty() ? KavroSamplerEditor::formatPadSampleLabel (path, 16) : juce::String ("empty");
        g.setColour (c.brighter (0.4f).withAlpha (c.getFloatAlpha()));
        g.setFont (padGrotesk (10.0f));
        g.drawText ("[" + juce::String (lo) + "-" + juce::String (hi) + "] " + name,
                    juce::Rectangle<int> (juce::roundToInt (left) + 4, 6, juce::jmax (juce::roundToInt (width) - 8, 0), juce::jmax (h - 12, 0)),
                    juce::Justification::centredLeft, true);

        if (const auto rr = owner.plugin.getNumRoundRobinsForLayer (pad, i); rr >= 2)
        {
            const juce::Rectangle<float> badge (left + width - 24.0f, 6.0f, 22.0f, 13.0f);
            g.setColour (c.withAlpha (0.7f));
            g.fillRoundedRectangle (badge, 3.0f);
            g.setColour (padPanel);
            g.setFont (padGrotesk (9.0f, true));
            g.drawText ("x" + juce::String (rr), badge, juce::Justification::centred, false);
        }
    }

    g.setColour (padDim.withAlpha (0.7f));

    for (int j = 0; n >= 2 && j <= n - 2; ++j)
    {
        int lo, hi;
        layerRange (j, lo, hi);
        g.drawVerticalLine (juce::roundToInt (velToX (hi + 1)), 4.0f, (float) h - 4.0f);
    }

    // Velocity ruler.
    g.setColour (padDim.withAlpha (0.4f));
    g.setFont (padGrotesk (9.0f));

    for (int v = 0; v <= 112; v += 16)
    {
        const auto x = juce::roundToInt (velToX (v));
        g.drawVerticalLine (x, (float) h - 8.0f, (float) h - 4.0f);

        if (v % 32 == 0)
            g.drawText (juce::String (v), x - 8, (h - 4) - 13, 16, 12, juce::Justification::centred, false);
    }
}

//==============================================================================
KavroSamplerFXStrip::KavroSamplerFXStrip (stock::KavroSamplerPlugin& p, stock::ui::KavroPluginLookAndFeel& lookAndFeel, Mode m)
    : processor (p), mode (m == Mode::Embedded ? Mode::Embedded : Mode::Accordion)
{
    setLookAndFeel (&lookAndFeel);
    static const char* const titles[] = { "Drive", "EQ", "Sends" };
    static const char* const names[] = { "Amt", "Mix", "Lo", "Mid", "Hi", "Rev", "Del", "Type" };
    static const char* const tips[] = { "Drive amount", "Drive dry/wet mix", "EQ Low shelf (200 Hz)", "EQ Mid peak (1 kHz)",
                                        "EQ High shelf (8 kHz)", "Reverb send amount", "Delay send amount" };
    const juce::Colour accent (0xffff9500);

    for (size_t i = 0; i < sectionTitles.size(); ++i)
        sectionTitles[i].setText (titles[i], juce::dontSendNotification);

    for (size_t i = 0; i < captions.size(); ++i)
        captions[i].setText (names[i], juce::dontSendNotification);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& k = knobs[i];
        k.setLookAndFeel (&lookAndFeel);
        k.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        k.setTooltip (tips[i]);
        k.setRange (i >= 2 && i <= 4 ? -18.0 : 0.0, i >= 2 && i <= 4 ? 18.0 : 1.0, i >= 2 && i <= 4 ? 0.1 : 0.001);
    }

    driveType.addItemList ({ "Soft", "Hard", "Tube" }, 1);
    driveType.setTooltip ("Drive type");

    if (isEmbedded())
    {
        for (auto& t : sectionTitles)
        {
            t.setFont (padGrotesk (12.0f, true));
            t.setJustificationType (juce::Justification::centredLeft);
            t.setColour (juce::Label::textColourId, accent);
            addAndMakeVisible (t);
        }

        for (auto& c : captions)
        {
            stock::ui::styleKnobCaption (c);
            addAndMakeVisible (c);
        }

        for (size_t i = 0; i < knobs.size(); ++i)
        {
            auto& k = knobs[i];
            k.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 16);
            k.setColour (juce::Slider::textBoxTextColourId, padSecondary);
            k.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
            k.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            k.setColour (juce::Slider::rotarySliderFillColourId, accent);
            k.setColour (juce::Slider::thumbColourId, accent);

            if (i >= 2 && i <= 4)
                k.setTextValueSuffix (" dB");
            else
                k.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; };

            addAndMakeVisible (k);
        }

        addAndMakeVisible (driveType);
    }
    else
    {
        addAndMakeVisible (fxToggle);
        fxToggle.onClick = [this] { setExpanded (! expanded); };

        for (auto& t : sectionTitles)
        {
            t.setFont (juce::Font (9.0f));
            t.setJustificationType (juce::Justification::centred);
            addChildComponent (t);
        }

        for (auto& k : knobs)
        {
            k.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            addChildComponent (k);
        }

        addChildComponent (driveType);
        setExpanded (false);
    }
}

void KavroSamplerFXStrip::setExpanded (bool shouldBeExpanded)
{
    if (isEmbedded())
        return;

    expanded = shouldBeExpanded;
    fxToggle.setButtonText (expanded ? "FX [-]" : "FX [+]");

    for (auto& t : sectionTitles)
        t.setVisible (expanded);

    for (auto& k : knobs)
        k.setVisible (expanded);

    driveType.setVisible (expanded);
    resized();

    if (auto* parent = getParentComponent())
        parent->resized();
}

KavroSamplerFXStrip::~KavroSamplerFXStrip()
{
    for (auto& k : knobs)
        k.setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

namespace
{
const char* const padFxIds[] = { "drive_amount", "drive_mix", "eq_low_db", "eq_mid_db", "eq_high_db", "send_reverb", "send_delay" };
}

void KavroSamplerFXStrip::wireToPad (int pad)
{
    currentPad = pad;

    // Each callback resolves its parameter from the pad wired at the time of the change.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (padFindById (processor, KavroSamplerEditor::padParamId (currentPad, padFxIds[i]))))
        {
            const auto range = p->getNormalisableRange();
            knobs[i].setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval, (double) range.skew });
        }

        knobs[i].onValueChange = [this, i]
        {
            if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (padFindById (processor, KavroSamplerEditor::padParamId (currentPad, padFxIds[i]))))
                p->setValueNotifyingHost (p->convertTo0to1 ((float) knobs[i].getValue()));
        };
    }

    driveType.onChange = [this]
    {
        if (auto* type = dynamic_cast<juce::AudioParameterChoice*> (padFindById (processor, KavroSamplerEditor::padParamId (currentPad, "drive_type")));
            type != nullptr && driveType.getSelectedId() > 0)
            type->setValueNotifyingHost (type->convertTo0to1 ((float) (driveType.getSelectedId() - 1)));
    };
}

void KavroSamplerFXStrip::syncToPad (int pad)
{
    currentPad = pad;

    for (size_t i = 0; i < knobs.size(); ++i)
        if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (padFindById (processor, KavroSamplerEditor::padParamId (pad, padFxIds[i]))))
            knobs[i].setValue (p->get(), juce::dontSendNotification);

    if (auto* type = dynamic_cast<juce::AudioParameterChoice*> (padFindById (processor, KavroSamplerEditor::padParamId (pad, "drive_type"))))
        driveType.setSelectedId (type->getIndex() + 1, juce::dontSendNotification);
}

void KavroSamplerFXStrip::resized()
{
    if (isEmbedded())
        layoutEmbedded();
    else
        layoutAccordion();
}

void KavroSamplerFXStrip::layoutEmbedded()
{
    const auto b = getLocalBounds();
    const auto u = juce::jmax (b.getWidth() / 8, 36);
    const auto top = b.getY() + 6, height = juce::jmax (b.getHeight() - 12, 0);
    const auto driveW = juce::jmin (b.getWidth(), 3 * u);
    const auto eqW = juce::jmin (b.getWidth() - driveW, 3 * u);
    const auto sendsW = juce::jmax (0, b.getWidth() - driveW - eqW);

    auto section = [&] (int sx, int sw, juce::Label& title, std::initializer_list<std::pair<juce::Label*, juce::Component*>> columns)
    {
        const auto iw = juce::jmax (sw - 8, 0);
        const auto titleH = juce::jmin (height, 18);
        title.setBounds (sx + 4, top, iw, titleH);
        auto rest = height - titleH;

        if (rest <= 0 || iw == 0)
            return;

        const auto n = (int) columns.size();
        auto cw = iw / n;

        if (cw < 65)
            cw = 64;

        cw = juce::jmin (cw, 92);
        auto x = sx + 6 + juce::jmax ((iw - n * cw) / 2, 0);
        const auto captionH = juce::jmin (rest, 14);
        const auto captionY = top + titleH;
        const auto below = rest - captionH;

        for (const auto& [caption, control] : columns)
        {
            caption->setBounds (x - 2, captionY, cw, captionH);

            if (control == &driveType)
            {
                const auto h = juce::jmin (juce::jmax (below, 0), 26);
                control->setBounds (x, captionY + captionH + (juce::jmax (below, 0) - h) / 2, cw - 4, h);
            }
            else
            {
                control->setBounds (x, captionY + captionH + 4, cw - 4, juce::jmax (below - 8, 0));
            }

            x += cw;
        }
    };

    section (b.getX(), driveW, sectionTitles[0], { { &captions[0], &knobs[0] }, { &captions[1], &knobs[1] }, { &captions[7], &driveType } });
    section (b.getX() + driveW, eqW, sectionTitles[1], { { &captions[2], &knobs[2] }, { &captions[3], &knobs[3] }, { &captions[4], &knobs[4] } });
    section (b.getX() + driveW + eqW, sendsW, sectionTitles[2], { { &captions[5], &knobs[5] }, { &captions[6], &knobs[6] } });
}

void KavroSamplerFXStrip::layoutAccordion()
{
    auto area = getLocalBounds();
    fxToggle.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 28)));

    if (! expanded)
        return;

    const auto t = juce::jmin (area.getHeight(), 14);
    const auto controlH = juce::jmax (0, juce::jmin (juce::jmin (area.getHeight(), 60) - t, 32));
    auto titles = area.removeFromTop (t);
    auto controls = area.removeFromTop (controlH);
    const auto w = getWidth();
    const auto driveW = w / 3;
    const auto eqW = juce::jmax (0, w - driveW - 4) / 2;
    const auto sendsW = juce::jmax (0, w - driveW - 4 - eqW - 4);
    const int xs[] = { 0, driveW + 4, driveW + 4 + eqW + 4 };
    const int ws[] = { driveW, eqW, sendsW };

    for (size_t i = 0; i < 3; ++i)
        sectionTitles[i].setBounds (xs[i], titles.getY(), ws[i], t);

    auto cells = [&] (int section, std::initializer_list<juce::Component*> parts)
    {
        const auto n = (int) parts.size();
        int k = 0;

        for (auto* c : parts)
        {
            const auto x0 = xs[section] + ws[section] * k / n, x1 = xs[section] + ws[section] * (k + 1) / n;
            const juce::Rectangle<int> cell (x0, controls.getY(), x1 - x0, controls.getHeight());
            c->setBounds (c == &driveType ? cell.reduced (2, 4) : cell.reduced (2));
            ++k;
        }
    };

    cells (0, { &knobs[0], &knobs[1], &driveType });
    cells (1, { &knobs[2], &knobs[3], &knobs[4] });
    cells (2, { &knobs[5], &knobs[6] });
}

void KavroSamplerFXStrip::paint (juce::Graphics& g)
{
    if (! isEmbedded())
    {
        if (expanded)
        {
            g.setColour (juce::Colour (0xff1e1e2e).withAlpha (0.85f));
            g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f);
            g.setColour (juce::Colour (0xff6c6c8a));
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
        }

        return;
    }

    // Title underlines and the two section dividers.
    const auto u = juce::jmax ((float) getWidth() * 0.125f, 36.0f);
    const auto top = 6.0f, bottom = (float) getHeight() - 6.0f;
    g.setColour (juce::Colour (0xffff9500));

    if (3.0f * u - 8.0f > 0.0f)
    {
        g.fillRect (4.0f, top + 16.5f, 3.0f * u - 8.0f, 1.5f);
        g.fillRect (3.0f * u + 4.0f, top + 16.5f, 3.0f * u - 8.0f, 1.5f);
    }

    if (2.0f * u - 8.0f > 0.0f)
        g.fillRect (6.0f * u + 4.0f, top + 16.5f, 2.0f * u - 8.0f, 1.5f);

    g.setColour (padOutline);

    for (const auto x : { 3.0f * u, 6.0f * u })
        g.fillRect (x, top + 4.0f, 1.0f, juce::jmax (0.0f, bottom - 4.0f - (top + 4.0f)));
}
} // namespace kavrodaw::stock::ui
