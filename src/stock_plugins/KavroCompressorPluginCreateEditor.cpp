#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroCompressorEditor.h"

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* KavroCompressorPlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new ui::KavroCompressorEditor (*this);
}
} // namespace kavrodaw::stock
