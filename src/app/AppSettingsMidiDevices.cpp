#include "app/AppSettings.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier enabledMidiInputsKey ("enabledMidiInputs");
    const juce::Identifier enabledMidiOutputsKey ("enabledMidiOutputs");
    const juce::Identifier clockEnabledMidiOutputsKey ("clockEnabledMidiOutputs");

    juce::StringArray loadStringArray (const juce::Identifier& key)
    {
        return AppSettings::toStrings (AppSettings::getValue (key));
    }

    void saveStringArray (const juce::Identifier& key, const juce::StringArray& list)
    {
        AppSettings::setValue (key, AppSettings::fromNonBlankStrings (list));
    }
} // namespace

juce::StringArray AppSettings::getEnabledMidiInputs()        { return loadStringArray (enabledMidiInputsKey); }
void AppSettings::setEnabledMidiInputs (const juce::StringArray& ids) { saveStringArray (enabledMidiInputsKey, ids); }
juce::StringArray AppSettings::getEnabledMidiOutputs()       { return loadStringArray (enabledMidiOutputsKey); }
void AppSettings::setEnabledMidiOutputs (const juce::StringArray& ids) { saveStringArray (enabledMidiOutputsKey, ids); }
juce::StringArray AppSettings::getClockEnabledMidiOutputs()  { return loadStringArray (clockEnabledMidiOutputsKey); }
void AppSettings::setClockEnabledMidiOutputs (const juce::StringArray& ids) { saveStringArray (clockEnabledMidiOutputsKey, ids); }
} // namespace kavrodaw
