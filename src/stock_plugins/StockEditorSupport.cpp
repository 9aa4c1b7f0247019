#include "stock_plugins/StockEditorSupport.h"

#include "stock_plugins/KavroPluginLookAndFeel.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;

void bindSlider (juce::Slider& slider, juce::AudioParameterFloat* parameter)
{
    if (parameter == nullptr)
        return;

    const auto& r = parameter->getNormalisableRange();
    slider.setNormalisableRange ({ (double) r.start, (double) r.end, (double) r.interval, (double) r.skew, r.symmetricSkew });
    slider.onValueChange = [parameter, &slider]
    {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) slider.getValue()));
    };
}

void bindChoiceBox (juce::ComboBox& box, juce::AudioParameterChoice* parameter)
{
    if (parameter == nullptr)
        return;

    box.onChange = [parameter, &box]
    {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (box.getSelectedId() - 1)));
    };
}

void bindSwitch (juce::Button& button, juce::AudioParameterBool* parameter)
{
    if (parameter == nullptr)
        return;

    button.onClick = [parameter, &button] { parameter->setValueNotifyingHost (button.getToggleState() ? 1.0f : 0.0f); };
}

void syncSlider (juce::Slider& slider, juce::AudioParameterFloat* parameter)
{
    if (parameter != nullptr)
        slider.setValue (parameter->get(), juce::dontSendNotification);
}

void syncChoiceBox (juce::ComboBox& box, juce::AudioParameterChoice* parameter)
{
    if (parameter != nullptr)
        box.setSelectedId (parameter->getIndex() + 1, juce::dontSendNotification);
}

void syncSwitch (juce::Button& button, juce::AudioParameterBool* parameter)
{
    if (parameter != nullptr)
        button.setToggleState (parameter->get(), juce::dontSendNotification);
}

void refillChoiceBox (juce::ComboBox& box, juce::AudioParameterChoice* parameter)
{
    if (parameter == nullptr)
        return;

    box.clear();
    box.addItemList (parameter->choices, 1);
    box.setSelectedId (parameter->getIndex() + 1, juce::dontSendNotification);
}

void fillProgramBox (juce::ComboBox& box, juce::AudioProcessor& processor)
{
    box.setTextWhenNothingSelected ("Preset");
    styleSelector (box);

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        box.addItem (processor.getProgramName (i), i + 1);
}

void bindProgramControls (juce::ComboBox& presets, juce::Button& defaults, juce::AudioProcessor& processor,
                          std::function<void()> afterChange)
{
    presets.onChange = [&presets, &processor, afterChange]
    {
        if (presets.getSelectedId() > 0)
            processor.setCurrentProgram (presets.getSelectedId() - 1);

        if (afterChange)
            afterChange();
    };

    defaults.onClick = [&processor, afterChange]
    {
        processor.setCurrentProgram (0);

        if (afterChange)
            afterChange();
    };
}

void styleKnob (juce::Slider& slider, int textBoxWidth, int textBoxHeight, const juce::String& suffix)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    slider.setColour (juce::Slider::textBoxTextColourId, P::secondaryText);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, P::deepest);
    slider.setColour (juce::Slider::textBoxOutlineColourId, P::outline);
    slider.setTextValueSuffix (suffix);
}

void styleLinearSlider (juce::Slider& slider, const juce::String& suffix)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 18);
    slider.setColour (juce::Slider::textBoxTextColourId, P::secondaryText);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, P::deepest);
    slider.setColour (juce::Slider::textBoxOutlineColourId, P::outline);
    slider.setSliderSnapsToMousePosition (false);
    slider.setVelocityBasedMode (false);
    slider.setScrollWheelEnabled (false);
    slider.setMouseDragSensitivity (440);
    slider.setTextValueSuffix (suffix);
}

void styleSelector (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, P::face);
    box.setColour (juce::ComboBox::outlineColourId, P::outline);
    box.setColour (juce::ComboBox::textColourId, P::primaryText);
}

void styleDefaultsButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, P::face);
    button.setColour (juce::TextButton::buttonOnColourId, P::raised);
    button.setColour (juce::TextButton::textColourOffId, P::secondaryText);
    button.setColour (juce::TextButton::textColourOnId, P::primaryText);
}

void styleSwitch (juce::ToggleButton& button)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::ToggleButton::textColourId, P::secondaryText);
    button.setColour (juce::ToggleButton::tickColourId, P::accent);
}

void styleTitle (juce::Label& label)
{
    label.setFont (juce::Font ("Orbitron", 17.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, P::primaryText);
}

void styleSubtitle (juce::Label& label)
{
    label.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, P::mutedText);
}

void styleMutedCaption (juce::Label& label)
{
    label.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, P::mutedText);
    label.setJustificationType (juce::Justification::centred);
}

juce::String formatMeterValue (float db)
{
    return juce::String (db, 1) + " dB";
}

void paintBarMeter (juce::Graphics& g, juce::Rectangle<int> bounds, float v, float fullScaleDb, const juce::String& caption)
{
    const auto b = bounds.toFloat();
    const juce::Rectangle<float> track (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (0.0f, b.getWidth() - 2.0f),
                                        juce::jmax (0.0f, b.getHeight() - 2.0f));
    g.setColour (P::deepest);
    g.fillRoundedRectangle (track, 4.0f);
    g.setColour (P::outline);
    g.drawRoundedRectangle (track, 4.0f, 1.0f);

    const auto fraction = juce::jlimit (0.0f, 1.0f, v / fullScaleDb);

    if (fraction > 0.0f)
    {
        const auto bar = track.withTrimmedTop (track.getHeight() * (1.0f - fraction));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2ed573).withAlpha (0.9f), track.getX(), bar.getBottom(),
                                                 P::accent.withAlpha (0.85f), track.getX(), bar.getY(), false));
        g.fillRoundedRectangle (bar, 3.0f);
    }

    const auto inner = bounds.reduced (2);
    g.setColour (P::mutedText);
    g.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::plain));
    g.drawText (caption, inner.withHeight (juce::jmin (12, inner.getHeight())), juce::Justification::centred, true);
    // The meter is narrower than "-24.0 dB": the number and its unit take a line each,
    // the number squeezed a little where it must be, so neither is ever cut short.
    const auto text = formatMeterValue (v);
    auto valueArea = inner.withTrimmedTop (juce::jmax (0, inner.getHeight() - 28));
    g.setColour (P::secondaryText);
    g.setFont (juce::Font ("Space Mono", 11.0f, juce::Font::plain));
    g.drawFittedText (text.upToFirstOccurrenceOf (" ", false, false), valueArea.removeFromTop (14), juce::Justification::centred, 1, 0.6f);
    g.drawText (text.fromFirstOccurrenceOf (" ", false, false), valueArea, juce::Justification::centred, false);
}
} // namespace kavrodaw::stock::ui
