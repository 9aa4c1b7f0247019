#include "plugins/PluginScannerChild.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace kavrodaw::plugins
{
std::optional<juce::String> findScanPluginArgument (const juce::StringArray& arguments)
{
    const auto index = arguments.indexOf ("--scan-plugin");

    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;

    return arguments[index + 1];
}

int runPluginScannerChild (const juce::String& fileOrIdentifier)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat()); // the manager owns its formats
    formats.addFormat (new juce::LV2PluginFormat());

    juce::XmlElement root ("PluginDescriptions");

    for (auto* format : formats.getFormats())
    {
        juce::OwnedArray<juce::PluginDescription> found;

        try
        {
            if (format->fileMightContainThisPluginType (fileOrIdentifier))
                format->findAllTypesForFile (found, fileOrIdentifier);
        }
        catch (const std::exception& e)
        {
            std::cerr << "Child scanner: " << format->getName() << ": " << e.what() << std::endl;
        }
        catch (...)
        {
            std::cerr << "Child scanner: unknown exception (" << format->getName() << ")" << std::endl;
        }

        // What was found before a failure is still reported.
        for (auto* d : found)
            if (d != nullptr && d->name.isNotEmpty())
                root.addChildElement (d->createXml().release()); // the root takes ownership
    }

    if (root.getNumChildElements() == 0)
        std::cerr << "Kavro --scan-plugin: no plugin types found in" << std::endl
                  << "  " << fileOrIdentifier << std::endl
                  << "(the path may not exist, the format may not be supported here, or the plugin failed its "
                     "scan-time checks)" << std::endl;

    std::cout << root.toString() << std::flush;
    return 0;
}
} // namespace kavrodaw::plugins
