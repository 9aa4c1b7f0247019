#include "ui/generation/SampleGenTagBrowser.h"

#include "ui/generation/SampleGenCatalog.h"

#include <cmath>
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace detail
{
namespace
{
    constexpr int chipHeight = 22, chipGap = 6, rowStep = 26;
    constexpr int titleHeight = 20, titleGap = 2, bandExtra = 24, bandGap = 8, minContentHeight = 40;

    using namespace samplegen_catalog;

    juce::StringArray fromCombo (void (*fill) (juce::ComboBox&))
    {
        juce::StringArray items;
        comboToStrings (fill, items);
        return items;
    }

    juce::StringArray fromList (void (*fill) (juce::StringArray&))
    {
        juce::StringArray items;
        fill (items);
        return items;
    }

    struct BandSpec
    {
        const char* title;
        const char* categoryId;
        juce::StringArray tags;
    };

    void push (StackedBrowseContent& content, const TagCallback& callback, std::initializer_list<BandSpec> bands)
    {
        for (const auto& band : bands)
            content.pushBand (std::make_unique<CategoryBand> (band.title, band.tags, band.categoryId, callback));
    }

    void buildFoundation1 (StackedBrowseContent& c, const TagCallback& cb)
    {
        auto families = fromCombo (fillFoundationFamilies);
        families.remove (0); // "All" filters nothing
        push (c, cb, { { "Family", "f_family", families },
                       { "Instrument", "f_inst", allFoundationInstrumentNames() },
                       { "Timbre", "f_timbre", fromList (fillFoundationTimbres) },
                       { "FX", "f_fx", fromList (fillFoundationFx) },
                       { "Notation", "f_note", fromList (fillFoundationNotation) } });
    }

    void buildVocal (StackedBrowseContent& c, const TagCallback& cb)
    {
        push (c, cb, { { "Voice types", "v_voice", fromCombo (fillVocalVoices) } });
    }

    void buildEdm (StackedBrowseContent& c, const TagCallback& cb)
    {
        push (c, cb, { { "EDM preset timbre tokens", "e_tag", fromList (fillEdmUniqueTagPool) } });
    }

    void buildPiano (StackedBrowseContent& c, const TagCallback& cb)
    {
        push (c, cb, { { "Piano type", "p_type", fromCombo (fillPianoTypes) },
                       { "Mode", "p_mode", fromCombo (fillPianoModes) },
                       { "Chord modifier", "p_chord", fromCombo (fillPianoChordModifiers) },
                       { "Melody hints", "p_melody", fromCombo (fillPianoMelodies) },
                       { "Reverb", "p_rev", fromCombo (fillPianoReverbs) },
                       { "Tremolo", "p_tr", fromCombo (fillPianoTremolos) } });
    }

    void buildSaoBase (StackedBrowseContent& c, const TagCallback& cb)
    {
        push (c, cb, { { "Prose cues", "oa_hint", juce::StringArray { "ambient", "pads", "texture", "field recording", "analog hiss" } } });
    }

    void buildStableBeaT (StackedBrowseContent& c, const TagCallback& cb)
    {
        push (c, cb, { { "StableBeaT subgenre", "sb_sg", fromCombo (fillStableBeatSubgenres) },
                       { "StableBeaT energy", "sb_en", fromCombo (fillStableBeatEnergy) } });
    }

    void buildGluten (StackedBrowseContent& c, const TagCallback& cb)
    {
        push (c, cb, { { "Format", "g_fmt", fromCombo (fillGlutenFormats) },
                       { "Genre", "g_gen", fromCombo (fillGlutenGenres) },
                       { "Sub-genre", "g_sub", fromCombo (fillGlutenSubgenres) },
                       { "Tempo cue", "g_tp", fromCombo (fillGlutenTempo) },
                       { "Instrument tags", "g_instr", fromList (fillGlutenInstrumentRows) },
                       { "Moods", "g_mood", fromList (fillGlutenMoodRows) },
                       { "Styles", "g_style", fromList (fillGlutenStyleRows) } });
    }

    void buildSaoInstr (StackedBrowseContent& c, const TagCallback& cb)
    {
        push (c, cb, { { "Genre cues", "sa_gen", fromCombo (fillSaoInstrumentGenres) },
                       { "Energy cues", "sa_en", fromCombo (fillSaoInstrumentEnergy) },
                       { "Instrument cues", "sa_inst", fromList (fillSaoInstrumentInstrumentRows) } });
    }

    struct Tooltip
    {
        const char* tag;
        const char* text;
    };

    constexpr Tooltip tooltips[] = {
        { "303", "Acid-style resonant bass (Roland TB-303)" },
        { "Spiccato", "Short, detached bowing technique" },
        { "Reese", "Detuned sawtooth bass common in drum and bass" },
        { "Dubstep", "Heavy bass music character and texture" },
        { "Bitcrush", "Lo-fi digital distortion from low bit-depth" },
        { "Phaser", "Phaser modulation effect on the stereo field" },
        { "Supersaw", "Stacked detuned saw waves for dense leads or pads" },
        { "Pizzicato", "Plucked string articulation" },
        { "Formant Vocal", "Vowel-like resonances on a synth or voice" },
        { "Acid", "Squelchy resonant filter motion" },
        { "808", "Long-decay synthesized bass drum element" },
        { "Bell", "Metallic melodic strike timbre" },
        { "Tremolo", "Amplitude or pitch modulation wobble effect" },
    };
} // namespace

int chipWidthFor (const juce::String& tag)
{
    const auto width = (int) std::lround (7.8f * (float) juce::jmax (3, tag.length()) + 18.0f);
    return juce::jmax (40, width);
}

void applyChipTooltip (juce::TextButton& chip, const juce::String& tag)
{
    for (const auto& tip : tooltips)
        if (tag == tip.tag)
            return chip.setTooltip (tip.text);
}

void comboToStrings (void (*fill) (juce::ComboBox&), juce::StringArray& out)
{
    juce::ComboBox box;
    fill (box);
    for (int i = 0; i < box.getNumItems(); ++i)
        out.add (box.getItemText (i));
}

//==============================================================================
WrappedChipStrip::WrappedChipStrip (TagCallback callback, juce::String category)
    : onTag (std::move (callback)), categoryId (std::move (category))
{
}

WrappedChipStrip::~WrappedChipStrip()
{
    while (! chips.empty())
        chips.pop_back();
}

void WrappedChipStrip::setTags (const juce::StringArray& tags)
{
    while (! chips.empty())
        chips.pop_back();
    for (const auto& tag : tags)
    {
        auto chip = std::make_unique<juce::TextButton> (tag);
        applyChipTooltip (*chip, tag);
        chip->onClick = [this, tag]
        {
            if (onTag)
                onTag (categoryId, tag);
        };
        addAndMakeVisible (*chip);
        chips.push_back (std::move (chip));
    }
}

void WrappedChipStrip::layoutAtWidth (int width)
{
    int x = 0, y = 0;
    for (auto& chip : chips)
    {
        const auto w = chipWidthFor (chip->getButtonText());
        if (x > 0 && x + w > width)
        {
            x = 0;
            y += rowStep;
        }
        chip->setBounds (x, y, w, chipHeight);
        x += w + chipGap;
    }
    measuredHeight = y + chipHeight;

    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    setBounds (getX(), getY(), width, measuredHeight);
}

int WrappedChipStrip::measuredHeightAt (int width)
{
    layoutAtWidth (width);
    return measuredHeight;
}

void WrappedChipStrip::resized()
{
    if (! layingOut)
        layoutAtWidth (getWidth());
}

//==============================================================================
CategoryBand::CategoryBand (const juce::String& titleText, const juce::StringArray& tags, const juce::String& categoryId,
                            TagCallback callback)
    : strip (std::move (callback), categoryId)
{
    title.setText (titleText, juce::dontSendNotification);
    setThemeColour (title, juce::Label::textColourId, &Theme::vividYellow);
    addAndMakeVisible (title);
    strip.setTags (tags);
    addAndMakeVisible (strip);
}

CategoryBand::~CategoryBand() = default;

int CategoryBand::heightForWidth (int width)
{
    return strip.measuredHeightAt (width) + bandExtra;
}

void CategoryBand::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto titleH = juce::jmin (titleHeight, h);
    title.setBounds (0, 0, w, titleH);
    // The strip keeps its measured height; a band cut shorter than it clips the last rows.
    strip.setTopLeftPosition (0, titleH + juce::jmin (titleGap, h - titleH));
    strip.layoutAtWidth (w);
}

//==============================================================================
StackedBrowseContent::~StackedBrowseContent() = default;

void StackedBrowseContent::pushBand (std::unique_ptr<CategoryBand> band)
{
    addAndMakeVisible (*band);
    bands.push_back (std::move (band));
}

void StackedBrowseContent::resized()
{
    const auto w = juce::jmax (1, getWidth());
    int y = 0;
    for (auto& band : bands)
    {
        const auto h = band->heightForWidth (w);
        band->setBounds (0, y, w, h);
        y += h + bandGap;
    }
    setSize (w, juce::jmax (minContentHeight, y)); // a changed size comes back here once, to the same stack
}

std::unique_ptr<StackedBrowseContent> buildContentFor (int uiModelIndex, const TagCallback& callback)
{
    auto content = std::make_unique<StackedBrowseContent>();
    using Builder = void (*) (StackedBrowseContent&, const TagCallback&);
    constexpr Builder builders[] = { buildFoundation1, buildVocal, buildEdm, buildPiano,
                                     buildSaoBase, buildStableBeaT, buildGluten, buildSaoInstr };
    if (juce::isPositiveAndBelow (uiModelIndex, (int) std::size (builders)))
        builders[uiModelIndex] (*content, callback);
    return content;
}
} // namespace detail

//==============================================================================
SampleGenTagBrowser::SampleGenTagBrowser (detail::TagCallback callback) : onTag (std::move (callback))
{
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
}

SampleGenTagBrowser::~SampleGenTagBrowser()
{
    viewport.setViewedComponent (nullptr, false);
}

void SampleGenTagBrowser::setUiModelIndex (int index)
{
    auto fresh = detail::buildContentFor (index, onTag);
    viewport.setViewedComponent (fresh.get(), false);
    content = std::move (fresh);
    resized();
}

void SampleGenTagBrowser::resized()
{
    viewport.setBounds (getLocalBounds());
    if (content == nullptr || getWidth() < 5)
        return;
    const auto room = viewport.getWidth() - viewport.getScrollBarThickness();
    const auto width = room < 8 ? 1 : room - 6;
    content->setBounds (0, 0, width, content->getHeight());
    content->resized(); // a width that did not change still stacks the new bands
}
} // namespace kavrodaw::ui
