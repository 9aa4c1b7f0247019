#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/KavroEQEditor.h"

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* KavroEQPlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new ui::KavroEQEditor (*this);
}
} // namespace kavrodaw::stock
