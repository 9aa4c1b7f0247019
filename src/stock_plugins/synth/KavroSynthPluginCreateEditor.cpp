#include "stock_plugins/synth/KavroSynthPlugin.h"

namespace kavrodaw::model
{
juce::AudioProcessorEditor* KavroSynthPlugin::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
} // namespace kavrodaw::model
