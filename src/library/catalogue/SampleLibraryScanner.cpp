#include "SampleLibraryScanner.h"

#include "FilenameMetadata.h"
#include "SampleLibraryDatabase.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "app/OutsideText.h"

#include <unistd.h>

namespace kavrodaw::library
{
SampleLibraryScanner::SampleLibraryScanner() : juce::Thread ("SampleLibraryScanner") {}

SampleLibraryScanner::~SampleLibraryScanner()
{
    // Never killed: a thread stopped by force could be inside SQLite or a decoder.
    signalThreadShouldExit();
    if (! waitForThreadToExit (5000))
    {
        Logger::warning ("SampleLibraryScanner: still finishing after 5000 ms, waiting for it");
        waitForThreadToExit (-1);
    }
}

void SampleLibraryScanner::setDatabase (SampleLibraryDatabase* newDatabase) { database = newDatabase; }
void SampleLibraryScanner::setRootFolders (const juce::StringArray& roots) { rootFolders = roots; }
void SampleLibraryScanner::setSourceTag (const juce::String& tag) { sourceTag = tag; }

void SampleLibraryScanner::startScan()
{
    if (isThreadRunning())
        return;
    filesFound = 0;
    filesIndexed = 0;
    filesUnreadable = 0;
    unreadableNames.clear();
    startThread (juce::Thread::Priority::background);
}

void SampleLibraryScanner::cancelScan() { signalThreadShouldExit(); }

bool SampleLibraryScanner::isScanning() const { return isThreadRunning(); }

bool SampleLibraryScanner::isSupportedAudioFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".aiff" || extension == ".aif" || extension == ".flac"
           || extension == ".mp3" || extension == ".ogg";
}

juce::String SampleLibraryScanner::whyNotALibraryFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return "it is not a folder";
    if (! folder.isDirectory())
        return folder.isSymbolicLink() ? "it is a link that loops or leads nowhere" : "it is not a folder";
    // The root of a disk holds the whole system: far more than samples, and slow to walk.
    if (folder.getParentDirectory() == folder || folder.getLinkedTarget().getParentDirectory() == folder.getLinkedTarget())
        return "it is the root of the disk; choose the folder that holds your samples";
    if (::access (path.toRawUTF8(), R_OK | X_OK) != 0)
        return "it cannot be read (no permission)";
    return {};
}

juce::StringArray SampleLibraryScanner::detectSpliceFolders()
{
    return detectSpliceFolders (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

juce::StringArray SampleLibraryScanner::detectSpliceFolders (const juce::File& homeFolder)
{
    juce::StringArray found;
    const juce::File candidates[] = { homeFolder.getChildFile ("Music").getChildFile ("Splice").getChildFile ("sounds"),
                                      homeFolder.getChildFile ("Splice").getChildFile ("sounds"),
                                      homeFolder.getChildFile ("Music").getChildFile ("Splice"),
                                      homeFolder.getChildFile ("Splice") };
    for (const auto& folder : candidates)
    {
        if (folder.isDirectory() && ! found.contains (folder.getFullPathName()))
        {
            found.add (folder.getFullPathName());
            Logger::info ("SampleLibraryScanner: detected Splice folder: " + folder.getFullPathName());
        }
    }
    return found;
}

std::optional<juce::int64> SampleLibraryScanner::readDurationMs (const juce::File& file)
{
    // Only a regular file is opened (a FIFO or device would block the scan), and only
    // through the guarded readers.
    juce::String error;
    const auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->lengthInSamples <= 0)
        return std::nullopt;

    // A file made to break a metadata parser is no sample: it stays out of the catalogue.
    if (const auto refusal = OutsideAudio::refusedMetadata (*reader); refusal.isNotEmpty())
    {
        Logger::warning ("SampleLibraryScanner: refused " + file.getFullPathName() + " (" + refusal + ")");
        return std::nullopt;
    }

    const double ms = static_cast<double> (reader->lengthInSamples) / reader->sampleRate * 1000.0;
    return std::isfinite (ms) && ms < 9.0e15 ? static_cast<juce::int64> (ms) : 0;
}

void SampleLibraryScanner::report (bool finished, const juce::String& outcome)
{
    if (onProgress)
        onProgress ({ filesFound.load(), filesIndexed.load(), finished, filesUnreadable.load(), outcome });
}

void SampleLibraryScanner::run()
{
    Logger::info ("SampleLibraryScanner: starting scan of " + juce::String (rootFolders.size()) + " root(s)");

    for (const auto& root : rootFolders)
    {
        if (threadShouldExit())
            break;

        const juce::File folder = juce::File::isAbsolutePath (root) ? juce::File (root) : juce::File();
        if (const auto why = whyNotALibraryFolder (folder); why.isNotEmpty())
        {
            Logger::warning ("SampleLibraryScanner: skipping " + root + ": " + why);
            continue;
        }

        juce::String source = sourceTag;
        if (source.isEmpty())
            source = root.toLowerCase().contains ("splice") ? "splice" : "user";
        scanFolder (folder, source);
    }

    juce::String unreadable;
    if (const int count = filesUnreadable.load(); count > 0)
        unreadable << "; " << count << " unreadable, left out (" << unreadableNames.joinIntoString (", ")
                   << (count > unreadableNames.size() ? ", ..." : "") << ")";
    const auto counts = juce::String (filesIndexed.load()) + " indexed out of " + juce::String (filesFound.load()) + " found" + unreadable;
    Logger::info ("SampleLibraryScanner: scan complete -- " + counts);
    report (true, (threadShouldExit() ? "Sample library scan stopped: " : "Sample library scanned: ") + counts + ".");
}

void SampleLibraryScanner::scanFolder (const juce::File& folder, const juce::String& source)
{
    if (database == nullptr || threadShouldExit())
        return;

    std::vector<SampleRecord> batch;
    batch.reserve (batchSize);

    auto writeBatch = [this, &batch]
    {
        // What the catalogue actually wrote is counted: a failed commit adds nothing.
        filesIndexed += database->upsertSamples (batch);
        batch.clear();
    };

    // What the catalogue holds is read once: an unchanged file then costs no statement.
    const auto known = database->getPathMtimes (folder.getFullPathName() + juce::File::getSeparatorString());

    int entries = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (threadShouldExit())
            break;
        if (++entries > maxEntriesPerRoot)
        {
            Logger::warning ("SampleLibraryScanner: stopped the scan of " + folder.getFullPathName() + " after "
                             + juce::String (maxEntriesPerRoot) + " files; add the folders that hold samples instead");
            break;
        }

        const auto file = entry.getFile();
        if (! isSupportedAudioFile (file) || ! OutsideText::isRegularFile (file))
            continue;

        ++filesFound;
        const auto path = file.getFullPathName();
        // The walk has already read the file's time and size.
        const auto mtime = entry.getModificationTime().toMilliseconds();
        const auto stored = known.find (path);
        if (stored != known.end() && stored->second == mtime)
            continue;

        SampleRecord record;
        record.path = path;
        record.name = file.getFileNameWithoutExtension();
        record.mtime = mtime;
        record.sizeBytes = entry.getFileSize();
        const auto durationMs = readDurationMs (file);
        if (! durationMs)
        {
            ++filesUnreadable;
            if (unreadableNames.size() < 5)
                unreadableNames.add (file.getFileName());
            // A row an earlier scan made for it goes, so that the browser never lists it.
            if (database->getByPath (path).has_value())
                (void) database->removeByPath (path); // a failed removal leaves the row for the next scan
            continue;
        }
        record.durationMs = *durationMs;
        record.source = source;
        const auto parsed = parseFilenameMetadata (record.name);
        record.bpm = parsed.bpm;
        record.key = parsed.key;
        record.tags = parsed.tags;
        batch.push_back (std::move (record));

        if (static_cast<int> (batch.size()) >= batchSize)
        {
            writeBatch();
            report (false);
        }
    }

    if (! batch.empty() && ! threadShouldExit())
        writeBatch();
}
} // namespace kavrodaw::library
