#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

namespace kavrodaw::model
{
juce::AudioProcessorEditor* KavroSamplerPlugin::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
} // namespace kavrodaw::model
