#include "stock_plugins/KavroReverbEditor.h"

#include "stock_plugins/ProgramChooser.h"
#include "stock_plugins/KavroReverbPlugin.h"
#include "stock_plugins/StockEditorSupport.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;

namespace
{
constexpr const char* reverbCaptionTexts[] = { "Mode", "Mix", "PreDly", "Decay", "Size", "Damp", "Diff", "E/L", "Width", "Trim" };
constexpr const char* reverbKnobIds[] = { "mix_pct", "pre_delay_ms", "decay_time_s", "size", "damping",
                                    "diffusion", "early_late_balance", "stereo_width_pct", "output_trim_db" };
constexpr const char* reverbKnobSuffixes[] = { " %", " ms", " s", " %", " %", " %", " %", " %", " dB" };
} // namespace

const std::array<KavroReverbEditor::ProgramRow, 9> KavroReverbEditor::programRows { {
    { "Default", "Plate", "General", "Balanced" },
    { "Tight plate", "Plate", "Short", "Dense" },
    { "Large hall", "Hall", "Long", "Spacious" },
    { "Small room", "Room", "Short", "Intimate" },
    { "Vocal plate", "Plate", "Long", "Smooth" },
    { "Dark hall", "Hall", "Long", "Dark" },
    { "Drum room", "Room", "Short", "Punchy" },
    { "Shimmer plate", "Plate", "Long", "Ethereal" },
    { "Short bright", "Plate", "Short", "Bright" },
} };

KavroReverbEditor::KavroReverbEditor (KavroReverbPlugin& p) : juce::AudioProcessorEditor (p), plugin (p)
{
    title.setText ("Kavro Reverb", juce::dontSendNotification);
    subtitle.setText ("Algorithmic space", juce::dontSendNotification);

    for (size_t i = 0; i < captions.size(); ++i)
        captions[i].setText (reverbCaptionTexts[i], juce::dontSendNotification);

    roomBounds = {};
    setSize (920, 460);
    setLookAndFeel (&lookAndFeel);

    styleTitle (title);
    styleSubtitle (subtitle);
    styleSwitch (bypassSwitch);
    bypassSwitch.setTitle ("Bypass");
    addAndMakeVisible (title);
    addAndMakeVisible (subtitle);

    fillProgramBox (presetSelector, plugin);
    presetSelector.setTitle ("Preset");
    addAndMakeVisible (presetSelector);
    styleDefaultsButton (browseButton);
    addAndMakeVisible (browseButton);

    programBrowser = kavrodaw::stock::ui::ProgramChooser::create();

    if (programBrowser != nullptr)
    {
        std::vector<kavrodaw::stock::ui::ProgramChooser::Entry> entries;

        for (int i = 0; i < plugin.getNumPrograms() && i < (int) programRows.size(); ++i)
        {
            kavrodaw::stock::ui::ProgramChooser::Entry e;
            const auto& row = programRows[(size_t) i];
            e.name = row.name;
            e.category = row.folder;
            e.type = row.category;
            e.description = row.detail;
            e.databaseId = i;
            entries.push_back (std::move (e));
        }

        programBrowser->setEntries (std::move (entries));
        addChildComponent (*programBrowser);

        programBrowser->onSampleSelected = [this] (const kavrodaw::stock::ui::ProgramChooser::Entry& row, bool commit)
        {
            if (! commit || row.databaseId < 0)
                return;

            plugin.setCurrentProgram (row.databaseId);
            presetSelector.setSelectedId (row.databaseId + 1, juce::dontSendNotification);
            sync();
        };

        programBrowser->onCloseRequested = [this] { programBrowser->hide(); };
    }

    browseButton.onClick = [this]
    {
        if (programBrowser == nullptr)
            return;

        programBrowser->setBounds (getLocalBounds());
        programBrowser->show();
    };

    styleDefaultsButton (defaultsButton);
    addAndMakeVisible (defaultsButton);
    addAndMakeVisible (bypassSwitch);

    for (auto& caption : captions)
    {
        styleKnobCaption (caption);
        addAndMakeVisible (caption);
    }

    styleSelector (modeSelector);
    modeSelector.setTitle ("Mode");
    addAndMakeVisible (modeSelector);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        styleKnob (knobs[i], 52, 15, reverbKnobSuffixes[i]);
        knobs[i].setTitle (reverbCaptionTexts[i + 1]);
        addAndMakeVisible (knobs[i]);
    }

    resized();
    wire();
    sync();
    startTimerHz (12);
}

KavroReverbEditor::~KavroReverbEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::AudioParameterFloat* KavroReverbEditor::findFloat (const juce::String& id) const { return findStockParameter<juce::AudioParameterFloat> (plugin, id); }
juce::AudioParameterChoice* KavroReverbEditor::findC (const juce::String& id) const { return findStockParameter<juce::AudioParameterChoice> (plugin, id); }
juce::AudioParameterBool* KavroReverbEditor::findB (const juce::String& id) const { return findStockParameter<juce::AudioParameterBool> (plugin, id); }

void KavroReverbEditor::wire()
{
    bindProgramControls (presetSelector, defaultsButton, plugin, [this] { sync(); });

    for (size_t i = 0; i < knobs.size(); ++i)
        bindSlider (knobs[i], findFloat (reverbKnobIds[i]));

    bindChoiceBox (modeSelector, findC ("mode"));
    bindSwitch (bypassSwitch, findB ("bypass"));
}

void KavroReverbEditor::sync()
{
    presetSelector.setSelectedId (plugin.getCurrentProgram() + 1, juce::dontSendNotification);

    for (size_t i = 0; i < knobs.size(); ++i)
        syncSlider (knobs[i], findFloat (reverbKnobIds[i]));

    refillChoiceBox (modeSelector, findC ("mode"));
    syncSwitch (bypassSwitch, findB ("bypass"));
}

void KavroReverbEditor::timerCallback()
{
    repaint (roomBounds);
}

std::pair<float, float> KavroReverbEditor::getRoomFieldAlphas() const
{
    const auto* sizeParameter = findFloat ("size");
    const auto* mixParameter = findFloat ("mix_pct");
    const auto glow = sizeParameter != nullptr ? 0.08f * juce::jlimit (0.0f, 1.0f, sizeParameter->get() / 100.0f) : 0.04f;
    const auto mix = mixParameter != nullptr ? juce::jlimit (0.0f, 1.0f, mixParameter->get() / 100.0f) : 0.25f;
    return { mix * 0.35f + 0.22f, glow };
}

void KavroReverbEditor::paint (juce::Graphics& g)
{
    g.fillAll (P::headerBottom);
    drawKavroPluginHeader (g, getLocalBounds().withHeight (juce::jmin (stockHeaderHeight, getHeight())), P::accent);

    if (roomBounds.getWidth() <= 0 || roomBounds.getHeight() <= 0)
        return;

    const auto [centreAlpha, stopAlpha] = getRoomFieldAlphas();
    const auto r = controls_internal::reducedClamped (roomBounds.toFloat(), 4.0f);
    juce::ColourGradient glow (P::accent.withAlpha (centreAlpha), r.getCentreX(), r.getCentreY(), P::deepest, r.getX(), r.getY(), true);
    glow.addColour (0.45, P::accent.withAlpha (stopAlpha));
    g.setGradientFill (glow);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (P::outline);
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    g.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::plain));
    g.setColour (P::mutedText);
    g.drawText ("Room field", r.withHeight (juce::jmin (16.0f, r.getHeight())), juce::Justification::centred, true);
}

void KavroReverbEditor::resized()
{
    auto body = getLocalBounds();
    auto header = body.removeFromTop (stockHeaderHeight);

    title.setBounds (header.removeFromLeft (200).reduced (12, 8));
    subtitle.setBounds (header.removeFromLeft (180).reduced (0, 10));
    presetSelector.setBounds (header.removeFromLeft (160).reduced (4, 10));
    browseButton.setBounds (header.removeFromLeft (72).reduced (4, 10));
    defaultsButton.setBounds (header.removeFromLeft (72).reduced (4, 10));
    bypassSwitch.setBounds (header.removeFromRight (92).reduced (8, 10));

    roomBounds = body.removeFromLeft (200).reduced (12, 10);

    auto knobArea = body.reduced (10, 8);
    const auto a = knobArea.getWidth(), h = knobArea.getHeight();
    auto upper = knobArea.removeFromTop (juce::jmin (h, juce::jmax (144, h / 2) - 4));
    auto lower = knobArea;
    auto upperCaptions = upper.removeFromTop (14);
    auto lowerCaptions = lower.removeFromTop (14);

    captions[0].setBounds (upperCaptions.removeFromLeft (100));
    modeSelector.setBounds (upper.removeFromLeft (100).reduced (0, 14));
    const auto k = juce::jmax (68, (a - 100) / 5);

    for (size_t i = 0; i < 5; ++i)
    {
        knobs[i].setBounds (upper.removeFromLeft (k));
        captions[i + 1].setBounds (upperCaptions.removeFromLeft (k));
    }

    const auto v = juce::jmax (68, a / 5);

    for (size_t i = 5; i < 9; ++i)
    {
        knobs[i].setBounds (lower.removeFromLeft (v));
        captions[i + 1].setBounds (lowerCaptions.removeFromLeft (v));
    }
}
} // namespace kavrodaw::stock::ui
