#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

namespace kavrodaw::model
{
juce::AudioProcessorEditor* RirUdedovoPlugin::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
} // namespace kavrodaw::model
