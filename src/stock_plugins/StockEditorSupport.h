#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kavrodaw::stock::ui
{
/** The height of every stock editor's title band. */
inline constexpr int stockHeaderHeight = 44;

/** The parameter of a processor with this identifier, as the wanted kind: the first
    parameter whose identifier matches decides, and it is null when that one is of
    another kind. Nothing is cached.
*/
template <typename ParameterType>
ParameterType* findStockParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->getParameterID() == id)
            return dynamic_cast<ParameterType*> (p);

    return nullptr;
}

/** A knob or slider takes the parameter's range and sends every value change at once. */
void bindSlider (juce::Slider&, juce::AudioParameterFloat*);

/** A box sends (item id - 1) as the choice index. */
void bindChoiceBox (juce::ComboBox&, juce::AudioParameterChoice*);

/** A switch sends 1 when on and 0 when off. */
void bindSwitch (juce::Button&, juce::AudioParameterBool*);

/** Sets a control from its parameter without notifying anyone. */
void syncSlider (juce::Slider&, juce::AudioParameterFloat*);
void syncChoiceBox (juce::ComboBox&, juce::AudioParameterChoice*);
void syncSwitch (juce::Button&, juce::AudioParameterBool*);

/** Clears the box (with the framework's default notification), lists the parameter's
    choice texts with ids 1, 2, ... and selects the current one without notification.
*/
void refillChoiceBox (juce::ComboBox&, juce::AudioParameterChoice*);

/** Lists the processor's programs (id = index + 1) with the placeholder "Preset". */
void fillProgramBox (juce::ComboBox&, juce::AudioProcessor&);

/** The title band's preset box and defaults button: picking a preset (id = index + 1) or pressing
    defaults (the first program) switches the processor's program, and then afterChange runs.
*/
void bindProgramControls (juce::ComboBox& presets, juce::Button& defaults, juce::AudioProcessor&,
                          std::function<void()> afterChange);

/** The editors' control styles. */
void styleKnob (juce::Slider&, int textBoxWidth, int textBoxHeight, const juce::String& suffix);
void styleLinearSlider (juce::Slider&, const juce::String& suffix);
void styleSelector (juce::ComboBox&);
void styleDefaultsButton (juce::TextButton&);
void styleSwitch (juce::ToggleButton&);
void styleTitle (juce::Label&);
void styleSubtitle (juce::Label&);
void styleMutedCaption (juce::Label&);

/** The value text of a dB meter: one decimal and " dB", not clamped. */
juce::String formatMeterValue (float db);

/** Paints the bar meter of the dynamics editors into bounds. */
void paintBarMeter (juce::Graphics&, juce::Rectangle<int> bounds, float valueDb, float fullScaleDb, const juce::String& caption);
} // namespace kavrodaw::stock::ui
