#include "plugins/PluginLoadMarker.h"

#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"

namespace kavrodaw::model
{
juce::File PluginLoadMarker::getMarkerFolder()
{
    return kavroConfigFolder()
        .getChildFile ("plugin_loading");
}

PluginLoadMarker::Scope::Scope (const juce::String& fileOrIdentifier, const juce::String& name)
{
    auto folder = getMarkerFolder();

    if (! folder.createDirectory())
        return;

    // The name carries no part of the plug-in's identifier, so no outside text
    // ever becomes part of a path.
    static std::atomic<juce::uint32> counter { 0 };
    auto candidate = folder.getChildFile ("loading-" + juce::String (juce::Time::currentTimeMillis())
                                          + "-" + juce::String (++counter) + ".marker");

    if (AtomicFileWriter::writeText (candidate, fileOrIdentifier + "\n" + name + "\n").wasOk())
        file = candidate;
}

PluginLoadMarker::Scope::~Scope()
{
    if (file != juce::File())
        (void) file.deleteFile(); // a marker that cannot be deleted only costs a needless blacklisting
}

juce::Array<PluginLoadMarker::Entry> PluginLoadMarker::takeSurvivingMarkers()
{
    juce::Array<Entry> result;
    auto folder = getMarkerFolder();

    if (! folder.isDirectory())
        return result;

    // Collected first: the folder is not changed while it is being listed.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.marker",
                                        juce::File::FollowSymlinks::no);
    files.sort();

    for (const auto& file : files)
    {
        // A marker is a few hundred bytes; anything else here (a FIFO, a link
        // to a device, a huge file) is not read, only removed.
        juce::String text;
        if (const auto read = OutsideText::readFile (file, text, 64 * 1024); read.failed())
        {
            Logger::warning ("Plug-in load marker not read: " + read.getErrorMessage());
            (void) file.deleteFile();
            continue;
        }

        auto lines = juce::StringArray::fromLines (text);
        auto id = lines[0].trim();

        if (id.isNotEmpty())
            result.add ({ id, lines[1].trim() });

        (void) file.deleteFile();
    }

    return result;
}
} // namespace kavrodaw::model
