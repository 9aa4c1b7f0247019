#include "plugins/PluginLoadMarker.h"

#include "app/CrashReporter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace kavrodaw::plugins
{
juce::File PluginLoadMarker::getMarkerFolder()
{
    return kavroConfigFolder()
        .getChildFile ("plugin_loading");
}

namespace
{
    // The batch the loads of this thread go into, if any.
    thread_local PluginLoadMarker::Batch* currentBatch = nullptr;

    /** A fresh marker name. It carries no part of the plug-in's identifier, so no
        outside text ever becomes part of a path. */
    juce::File freshMarkerFile (const juce::File& folder)
    {
        static std::atomic<juce::uint32> counter { 0 };
        return folder.getChildFile ("loading-" + juce::String (juce::Time::currentTimeMillis()) + "-" + juce::String (++counter)
                                    + "-" + juce::String (::getpid()) + ".marker");
    }

    juce::String markerText (const juce::String& fileOrIdentifier, const juce::String& name, const char* activity)
    {
        return PluginLoadMarker::makeMarkerText (fileOrIdentifier, name, activity);
    }

    /** Writes a marker under a fresh name; -1 (nothing left behind) when any step fails.
        Not synced to the disk: a marker tells the next start that the process died inside a
        plug-in, and the data written reaches the next start however the process dies (a
        crash, a kill of a hung program); only the machine's own crash loses it, which is no
        plug-in's fault. A sync for each of them held the message thread as long as the disk
        took to flush (a call of an agent writes four). */
    int writeMarker (const juce::File& file, const juce::String& text)
    {
        const auto path = file.getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        const auto bytes = (ssize_t) text.getNumBytesAsUTF8();
        if (::pwrite (fd, text.toRawUTF8(), (size_t) bytes, 0) != bytes)
        {
            ::close (fd);
            ::unlink (path.toRawUTF8());
            return -1;
        }
        return fd;
    }
} // namespace

juce::String PluginLoadMarker::describeActivity (const juce::String& activity)
{
    if (activity == processingActivity)
        return "processing audio";
    if (activity == editorActivity)
        return "showing its editor";
    if (activity == savingStateActivity)
        return "saving its settings";
    if (activity == restoringStateActivity)
        return "restoring its settings";
    if (activity == programActivity)
        return "changing its program";
    if (activity == parameterActivity)
        return "setting its parameters";
    return "loading";
}

juce::String PluginLoadMarker::makeMarkerText (const juce::String& fileOrIdentifier, const juce::String& name,
                                               const juce::String& activity)
{
    // One field a line: line breaks inside a field would shift the ones after it.
    const auto field = [] (const juce::String& text) { return text.removeCharacters ("\r\n"); };
    return field (fileOrIdentifier) + "\n" + field (name) + "\n" + field (activity) + "\n";
}

juce::File PluginLoadMarker::getCrashRecordFile()
{
    return getMarkerFolder().getChildFile ("crashed-" + juce::String (::getpid()) + ".marker");
}

void PluginLoadMarker::installCrashRecord()
{
    // The folder is made now: the signal handler only opens the file.
    if (! getMarkerFolder().createDirectory())
        Logger::warning ("Plug-in crash record: cannot create " + getMarkerFolder().getFullPathName());
    CrashReporter::installCrashRecord (getCrashRecordFile());
}

bool PluginLoadMarker::needsMarker (const juce::String& formatName)
{
    return formatName != InternalStockPlugins::formatName;
}

PluginLoadMarker::Scope::Scope (const juce::String& fileOrIdentifier, const juce::String& name, const juce::String& formatName,
                                const char* activity)
{
    if (! needsMarker (formatName))
        return;

    if (currentBatch != nullptr)
    {
        batch = currentBatch;
        batch->begin (fileOrIdentifier, name, activity);
        return;
    }

    auto folder = getMarkerFolder();
    if (! folder.createDirectory())
        return;

    const auto candidate = freshMarkerFile (folder);
    if (const int fd = writeMarker (candidate, markerText (fileOrIdentifier, name, activity)); fd >= 0)
    {
        if (::close (fd) == 0)
            file = candidate;
        else
            (void) candidate.deleteFile();
    }
}

PluginLoadMarker::Scope::~Scope()
{
    if (batch != nullptr)
        batch->end();
    if (file != juce::File())
        (void) file.deleteFile(); // a marker that cannot be deleted only costs a needless blacklisting
}

PluginLoadMarker::Batch::Batch() : outer (currentBatch)
{
    currentBatch = this;
}

PluginLoadMarker::Batch::~Batch()
{
    currentBatch = outer;
    if (fd >= 0)
        ::close (fd);
    if (file != juce::File())
        (void) file.deleteFile();
}

void PluginLoadMarker::Batch::begin (const juce::String& fileOrIdentifier, const juce::String& name, const char* activity)
{
    ++depth;
    if (fd < 0 && ! failed)
    {
        // Made once per batch, and rewritten in place for each load in it.
        auto folder = getMarkerFolder();
        const auto candidate = freshMarkerFile (folder);
        if (folder.createDirectory())
        {
            const auto text = markerText (fileOrIdentifier, name, activity);
            fd = writeMarker (candidate, text);
            writtenBytes = text.getNumBytesAsUTF8();
        }
        if (fd < 0)
        {
            failed = true;
            Logger::warning ("Plug-in load marker: cannot create " + candidate.getFullPathName());
            return;
        }
        file = candidate;
        return;
    }
    if (fd < 0)
        return;

    rewrite (markerText (fileOrIdentifier, name, activity));
}

void PluginLoadMarker::Batch::rewrite (const juce::String& text)
{
    // Written over in place, padded with empty lines to the longest text written before
    // (a reader trims them): truncating the file for each load cost the file system a
    // change of its size two times a plug-in.
    auto bytes = text.toStdString();
    if (bytes.size() < writtenBytes)
        bytes.append (writtenBytes - bytes.size(), '\n');
    if (::pwrite (fd, bytes.data(), bytes.size(), 0) != (ssize_t) bytes.size())
        Logger::warning ("Plug-in load marker: cannot write " + file.getFullPathName());
    writtenBytes = std::max (writtenBytes, bytes.size());
}

void PluginLoadMarker::Batch::end()
{
    if (depth > 0)
        --depth;
    // Empty between loads: a marker without a name blames nobody.
    if (depth == 0 && fd >= 0)
        rewrite ({});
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
            result.add ({ id, lines[1].trim(), lines[2].trim().isNotEmpty() ? lines[2].trim() : juce::String (loadingActivity) });

        (void) file.deleteFile();
    }

    return result;
}
} // namespace kavrodaw::plugins
