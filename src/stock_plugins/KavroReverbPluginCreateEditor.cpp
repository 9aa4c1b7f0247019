#include "stock_plugins/KavroReverbPlugin.h"
#include "stock_plugins/KavroReverbEditor.h"

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* KavroReverbPlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new ui::KavroReverbEditor (*this);
}
} // namespace kavrodaw::stock
