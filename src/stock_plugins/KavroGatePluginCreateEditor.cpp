#include "stock_plugins/KavroGatePlugin.h"
#include "stock_plugins/KavroGateEditor.h"

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* KavroGatePlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new ui::KavroGateEditor (*this);
}
} // namespace kavrodaw::stock
