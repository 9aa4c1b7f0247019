#include "stock_plugins/KavroDelayPlugin.h"
#include "stock_plugins/KavroDelayEditor.h"

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* KavroDelayPlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new ui::KavroDelayEditor (*this);
}
} // namespace kavrodaw::stock
