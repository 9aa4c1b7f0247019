#include "plugins/PluginManager.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <thread>

namespace kavrodaw::plugins
{
namespace
{
constexpr int scanTimerIntervalMs = 50;
constexpr auto readerWaitAfterKill = std::chrono::seconds (2);

// A registry identifier (an LV2 URI, or an "AudioUnit:" identifier) rather than a path.
bool isRegistryIdentifier (const juce::String& candidate)
{
    return candidate.startsWith ("AudioUnit:") || ! juce::File::isAbsolutePath (candidate);
}

// The file name without extension of the entry taken as a path.
juce::String displayNameOf (const juce::String& candidate)
{
    auto last = candidate.fromLastOccurrenceOf ("/", false, false);

    if (last.isEmpty())
        last = candidate;

    return last.containsChar ('.') ? last.upToLastOccurrenceOf (".", false, false) : last;
}

// Bundles (directories) named by the pattern anywhere below the root. Symbolic links
// are followed, but never round a cycle.
void collectBundles (const juce::File& root, const juce::String& pattern, juce::StringArray& out,
                     const std::atomic<bool>& cancelled)
{
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, pattern, juce::File::findDirectories,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        if (cancelled.load())
            return;

        out.add (entry.getFile().getFullPathName());
    }
}

bool isStockFormat (const juce::String& formatName)
{
    return formatName == InternalStockPlugins::formatName || formatName == "Internal";
}
} // namespace

//==============================================================================
juce::String PluginManager::expandScanPath (const juce::String& path)
{
    auto text = path.trim();

    if (text.startsWith ("~/"))
        text = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + text.substring (1);

    if (! juce::File::isAbsolutePath (text))
        return juce::File::getCurrentWorkingDirectory().getChildFile (text).getFullPathName();

    return juce::File (text).getFullPathName();
}

juce::StringArray PluginManager::getDefaultScanPaths()
{
    juce::StringArray result;
    const auto roots = juce::VST3PluginFormat().getDefaultLocationsToSearch();

    for (int i = 0; i < roots.getNumPaths(); ++i)
        result.addIfNotAlreadyThere (expandScanPath (roots[i].getFullPathName()));

    return result;
}

juce::String PluginManager::describeScanFolders (const juce::StringArray& roots)
{
    juce::StringArray parts;
    for (const auto& root : roots)
    {
        const juce::File dir (expandScanPath (root));
        if (! dir.isDirectory())
        {
            parts.add (dir.getFullPathName() + " absent");
            continue;
        }
        parts.add (dir.getFullPathName() + " " + juce::String (dir.getLastModificationTime().toMilliseconds()) + " "
                   + juce::String (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles)));
    }
    return parts.joinIntoString ("\n");
}

void PluginManager::scanDefaultPaths()
{
    scanPaths (getDefaultScanPaths());
}

void PluginManager::forceRescan (const juce::StringArray& roots)
{
    invalidateCache();
    scanPaths (roots);
}

juce::String PluginManager::getCurrentScanFile() const
{
    const juce::ScopedLock sl (currentScanFileLock);
    return currentScanFile;
}

juce::File PluginManager::getScannerExecutable() const
{
    return scannerExecutable != juce::File() ? scannerExecutable
                                             : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

//==============================================================================
void PluginManager::scanPaths (const juce::StringArray& roots)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (scanning.exchange (true))
        return;

    killChildAndWait();

    Logger::info ("Starting plugin scan for " + juce::String (roots.size()) + " paths");
    injectInternalStockPlugins();

    filesProcessed = pluginsAdded = filesWithNoResults = xmlParseFailures = 0;
    validationRejections = childLaunchFailures = childNoOutput = childTimeouts = blacklistedSkipped = 0;
    scanQueue.clear();
    scanIndex = 0;
    reportedIdentifiers.clear();
    candidatesWithValidOutput.clear();
    registrySearched = false;

    juce::StringArray expanded;

    for (const auto& root : roots)
        expanded.add (expandScanPath (root));

    scannedPaths = expanded;

    // The folder walk can be long (network folders, deep trees): it runs on a worker
    // and the scan continues on the message thread with its result.
    const auto generation = ++scanGeneration;

    if (collectionCancelled != nullptr)
        collectionCancelled->store (true);

    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    collectionCancelled = cancelled;
    juce::WeakReference<PluginManager> weakThis (this);

    collectionPool.get().addJob ([expanded, cancelled, weakThis, generation]
    {
        juce::StringArray found;

        for (const auto& root : expanded)
        {
            const juce::File dir (root);

            if (cancelled->load())
                return;

            if (! dir.isDirectory())
                continue;

            collectBundles (dir, "*.vst3", found, *cancelled);
            collectBundles (dir, "*.component", found, *cancelled);
        }

        if (cancelled->load())
            return;

        juce::MessageManager::callAsync ([weakThis, found, generation]
        {
            if (auto* self = weakThis.get())
                self->continueScanWithCandidates (found, generation);
        });
    });
}

void PluginManager::continueScanWithCandidates (juce::StringArray candidates, int generation)
{
    if (generation != scanGeneration || ! scanning.load())
        return;

    scanQueue = std::move (candidates);
    collectRegistryPlugins (scanQueue);

    bool hasAudioUnitIds = false;

    for (const auto& c : scanQueue)
        hasAudioUnitIds = hasAudioUnitIds || c.startsWith ("AudioUnit:");

    if (hasAudioUnitIds)
    {
        const auto before = scanQueue.size();
        for (int i = scanQueue.size(); --i >= 0;)
            if (scanQueue[i].endsWith (".component"))
                scanQueue.remove (i);

        if (const auto removed = before - scanQueue.size(); removed > 0)
            Logger::info ("Removed " + juce::String (removed) + " .component file paths (covered by AudioUnit: registry IDs)");
    }

    scanQueue.removeDuplicates (false);
    scanQueue.sort (true);
    scanIndex = 0;

    Logger::info ("Found " + juce::String (scanQueue.size()) + " plugin files to scan");
    notifyListeners ([] (Listener& l) { l.pluginScanStarted(); });

    if (scanQueue.isEmpty())
        finishScan();
    else
        startTimer (scanTimerIntervalMs);
}

void PluginManager::collectRegistryPlugins (juce::StringArray& queue)
{
    if (! includeRegistryPlugins)
        return;

    // LV2 plug-ins are found through the format's own registry of installed bundles.
    if (auto* lv2 = findFormat ("LV2"))
    {
        registrySearched = true;

        for (const auto& id : lv2->searchPathsForPlugins (lv2->getDefaultLocationsToSearch(), true, false))
            queue.addIfNotAlreadyThere (id);
    }
}

//==============================================================================
void PluginManager::timerCallback()
{
    if (skipRequested.exchange (false))
    {
        if (scanIndex >= scanQueue.size())
            return;

        Logger::warning ("Scan: skipping file " + scanQueue[scanIndex]);
        killChildAndWait();
        ++scanIndex;
        return;
    }

    if (scanProcess != nullptr && ! scanProcess->isRunning())
    {
        if (scanOutput.valid() && scanOutput.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
            return;

        const auto output = scanOutput.valid() ? scanOutput.get() : juce::String();
        joinScanReader();
        scanProcess.reset();
        scanOutput = {};
        ++filesProcessed;
        const auto candidate = getCurrentScanFile();

        if (scanning.load())
        {
            if (output.isNotEmpty())
            {
                parseChildProcessOutput (output, candidate);
            }
            else
            {
                ++childNoOutput;
                Logger::warning ("Child scanner returned no output for: " + candidate);
            }
        }

        {
            const juce::ScopedLock sl (currentScanFileLock);
            currentScanFile.clear();
        }

        ++scanIndex;
    }

    if (scanProcess != nullptr)
    {
        if (! childTimedOut && juce::Time::getCurrentTime() - scanStartTime > juce::RelativeTime::milliseconds (childTimeoutMs))
        {
            childTimedOut = true;
            ++childTimeouts;
            Logger::warning ("Child scanner timeout (5 min), killing: " + getCurrentScanFile());
            scanProcess->kill();
        }

        return;
    }

    if (scanIndex >= scanQueue.size())
    {
        stopTimer();
        finishScan();
        return;
    }

    const auto candidate = scanQueue[scanIndex];
    const auto displayName = displayNameOf (candidate);
    const auto progress = (float) scanIndex / (float) juce::jmax (1, scanQueue.size());
    notifyListeners ([&] (Listener& l) { l.pluginScanProgress (progress, displayName); });

    for (const auto& entry : blacklist)
    {
        if (entry.fileOrIdentifier == candidate)
        {
            Logger::warning ("Skipping blacklisted plugin: " + displayName);
            ++blacklistedSkipped;
            ++scanIndex;
            return;
        }
    }

    if (! isRegistryIdentifier (candidate))
    {
        const juce::File file (candidate);

        if (! file.exists())
        {
            Logger::warning ("Plugin file does not exist: " + candidate);
            ++scanIndex;
            return;
        }

        if (shouldSkipProblematicPluginFile (file.getFileName()))
        {
            Logger::warning ("Skipping user-configured problematic plugin file: " + file.getFileName());
            ++scanIndex;
            return;
        }
    }

    if (! launchChild (candidate))
    {
        ++childLaunchFailures;
        Logger::error ("Failed to launch child scanner for: " + candidate);
        scanProcess.reset();
        scanOutput = {};

        {
            const juce::ScopedLock sl (currentScanFileLock);
            currentScanFile.clear();
        }

        ++scanIndex;
        return;
    }

    Logger::info ("Scanning (child process): " + candidate);
}

void PluginManager::joinScanReader()
{
    if (scanReader.joinable())
        scanReader.join();
}

bool PluginManager::launchChild (const juce::String& candidate)
{
    joinScanReader(); // the previous child's reader, should one still be owned

    scanProcess = std::make_shared<juce::ChildProcess>();

    {
        const juce::ScopedLock sl (currentScanFileLock);
        currentScanFile = candidate;
    }

    scanStartTime = juce::Time::getCurrentTime();
    childTimedOut = false;

    // An argument vector: the candidate reaches the child as one argument, never
    // through a shell.
    const juce::StringArray arguments { getScannerExecutable().getFullPathName(), "--scan-plugin", candidate };

    if (! scanProcess->start (arguments, juce::ChildProcess::wantStdOut))
        return false;

    // The reader drains the pipe while the child runs (a full pipe would block the
    // child). It belongs to the manager and is joined before the child is let go.
    std::promise<juce::String> promise;
    scanOutput = promise.get_future();

    scanReader = std::thread ([child = scanProcess, result = std::move (promise)]() mutable
    {
        result.set_value (child->readAllProcessOutput());
    });

    return true;
}

void PluginManager::killChildAndWait()
{
    if (scanProcess != nullptr)
    {
        scanProcess->kill();

        // The killed child's pipe ends, so the reader returns; a reader that is still
        // busy after the wait (a grandchild holding the pipe) is waited for all the same.
        if (scanOutput.valid() && scanOutput.wait_for (readerWaitAfterKill) != std::future_status::ready)
            Logger::warning ("Scan: the scanner's output is still open after it was killed; waiting for it");

        joinScanReader();
        (void) scanProcess->waitForProcessToFinish (500); // reaps the killed child
        scanProcess.reset();
        scanOutput = {};
    }

    joinScanReader();

    const juce::ScopedLock sl (currentScanFileLock);
    currentScanFile.clear();
}

//==============================================================================
void PluginManager::parseChildProcessOutput (const juce::String& output, const juce::String& candidate)
{
    Logger::info ("Child scanner XML length " + juce::String (output.length()) + " for " + candidate);

    auto text = output;
    auto start = text.indexOf ("<?xml");

    if (start < 0)
        start = text.indexOf ("<PluginDescriptions>");

    if (start > 0)
    {
        Logger::info ("Sanitizing XML output (stripping " + juce::String (start) + " leading chars) for: " + candidate);
        text = text.substring (start);
    }

    // What a child prints is outside text: a plug-in can write to its standard output.
    std::unique_ptr<juce::XmlElement> xml;
    (void) OutsideText::parseXml (text, xml);

    if (xml == nullptr)
    {
        ++xmlParseFailures;
        Logger::error ("Child scanner XML parse failed for: " + candidate);
        Logger::error ("XML content (first 200 chars): " + output.substring (0, 200));
        return;
    }

    if (! xml->hasTagName ("PluginDescriptions"))
    {
        ++xmlParseFailures;
        Logger::error ("Child scanner returned XML with wrong root tag '" + xml->getTagName() + "' for: " + candidate);
        return;
    }

    candidatesWithValidOutput.insert (candidate);
    int accepted = 0, rejected = 0;

    for (auto* child : xml->getChildIterator())
    {
        juce::PluginDescription d;

        if (! d.loadFromXml (*child))
        {
            Logger::error ("Child scanner: could not parse a PLUGIN tag for bundle: " + candidate);
            continue;
        }

        if (! validatePluginDescription (d, candidate))
        {
            ++validationRejections;
            ++rejected;
            Logger::warning ("Plugin rejected by validation: " + d.name + " (format=" + d.pluginFormatName
                             + ", fileOrIdentifier=" + d.fileOrIdentifier + ") bundle=" + candidate);
            continue;
        }

        PluginDescription entry (d, categorizePlugin (d), false);
        const auto identifier = d.createIdentifierString();
        reportedIdentifiers.insert (identifier);

        {
            const juce::ScopedLock sl (catalogueLock);
            auto it = std::find_if (descriptions.begin(), descriptions.end(),
                                    [&] (const PluginDescription& e) { return e.createIdentifierString() == identifier; });

            if (it != descriptions.end())
            {
                entry.blacklisted = it->blacklisted;
                *it = entry;
            }
            else
            {
                descriptions.push_back (entry);
            }
            catalogueChanged();
        }

        ++pluginsAdded;
        ++accepted;
        Logger::info ("Added plugin: " + d.name + " (format=" + d.pluginFormatName + ", isInstrument="
                      + (d.isInstrument ? "YES" : "NO") + ")");
    }

    if (accepted == 0)
    {
        ++filesWithNoResults;
        Logger::warning ("Child scanner found 0 valid plugins in: " + candidate + " (rejected=" + juce::String (rejected) + ")");
    }
}

bool PluginManager::validatePluginDescription (const juce::PluginDescription& d, const juce::String& candidate) const
{
    if (d.name.isEmpty() || d.fileOrIdentifier.isEmpty())
        return false;

    if (! isPluginCompatible (d))
        return false;

    const auto existsOnDisk = [] (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) && juce::File (path).exists();
    };

    if (! existsOnDisk (d.fileOrIdentifier) && (candidate.isEmpty() || ! existsOnDisk (candidate)))
        Logger::info ("Plugin validation: accepting " + d.name + " (format=" + d.pluginFormatName
                      + ") even though fileOrIdentifier is not a direct path on disk: " + d.fileOrIdentifier);

    return true;
}

//==============================================================================
int PluginManager::dropEntriesNoLongerReported()
{
    // After a complete scan, an entry the scan was responsible for (a bundle under a
    // scanned root, or a registry plug-in when the registry was searched) is dropped
    // when its bundle was not found at all, or when the bundle's child answered
    // with a valid document that no longer lists it. A child that crashed, hung or
    // was skipped proves nothing, so its entries stay.
    juce::Array<juce::File> roots;

    for (const auto& p : scannedPaths)
        if (juce::File::isAbsolutePath (p))
            roots.add (juce::File (p));

    const auto isUnderScannedRoot = [&roots] (const juce::String& id)
    {
        if (! juce::File::isAbsolutePath (id))
            return false;

        const juce::File file (id);

        for (const auto& root : roots)
            if (file.isAChildOf (root))
                return true;

        return false;
    };

    const juce::ScopedLock sl (catalogueLock);
    const auto before = descriptions.size();

    std::erase_if (descriptions, [&] (const PluginDescription& d)
    {
        if (isStockFormat (d.pluginFormatName))
            return false;

        const auto id = d.fileOrIdentifier;
        const bool responsible = isUnderScannedRoot (id) || (registrySearched && isRegistryIdentifier (id));

        if (! responsible)
            return false;

        const bool stillReported = scanQueue.contains (id)
                                && (candidatesWithValidOutput.count (id) == 0
                                    || reportedIdentifiers.count (d.createIdentifierString()) > 0);

        if (stillReported)
            return false;

        Logger::info ("Dropping plugin no longer reported by the scan: " + d.name + " (" + id + ")");
        return true;
    });
    catalogueChanged();

    return (int) (before - descriptions.size());
}

void PluginManager::finishScan()
{
    scanning.store (false);
    lastScanTime = juce::Time::getCurrentTime();

    scannedPathModTimes.clear();

    for (const auto& p : scannedPaths)
        if (juce::File::isAbsolutePath (p))
            if (const juce::File dir (p); dir.isDirectory())
                scannedPathModTimes[p] = dir.getLastModificationTime();

    (void) dropEntriesNoLongerReported(); // each dropped entry is logged
    logScanSummary();
    injectInternalStockPlugins();
    savePluginCache();
    notifyListeners ([] (Listener& l) { l.pluginScanFinished(); });
}

void PluginManager::logScanSummary()
{
    const auto s = getScanSummary();
    const auto line = [] (const char* label, int value) { Logger::info (juce::String (label) + juce::String (value)); };

    Logger::info ("=== PLUGIN SCAN SUMMARY ===");
    line ("  Files in scan queue:      ", s.filesInQueue);
    line ("  Files processed:          ", s.filesProcessed);
    line ("  Plugins added/updated:    ", s.pluginsAdded);
    line ("  Files with 0 results:     ", s.filesWithNoResults);
    line ("  XML parse failures:       ", s.xmlParseFailures);
    line ("  Validation rejections:    ", s.validationRejections);
    line ("  Child launch failures:    ", s.childLaunchFailures);
    line ("  Child no output:          ", s.childNoOutput);
    line ("  Child timeouts (5 min):   ", s.childTimeouts);
    line ("  Skipped as blacklisted:   ", s.blacklistedSkipped);
    Logger::info ("  ---");
    line ("  Total in knownPlugins:    ", s.totalKnown);
    line ("  Blacklisted:              ", s.blacklistedCount);
    line ("  User-disabled:            ", s.userDisabledCount);
    line ("  Browsable instruments:    ", s.browsableInstruments);
    line ("  Browsable effects:        ", s.browsableEffects);
    Logger::info ("===========================");

    if (s.pluginsAdded < s.filesWithNoResults && s.filesProcessed > 0)
        Logger::warning ("WARNING: More files produced 0 results (" + juce::String (s.filesWithNoResults)
                         + ") than plugins were added (" + juce::String (s.pluginsAdded)
                         + "). Possible causes: architecture mismatch, missing shared libraries the plugins "
                           "need, or corrupt plugin bundles.");
}

PluginManager::ScanSummary PluginManager::getScanSummary() const
{
    ScanSummary s;
    s.filesInQueue = scanQueue.size();
    s.filesProcessed = filesProcessed;
    s.pluginsAdded = pluginsAdded;
    s.filesWithNoResults = filesWithNoResults;
    s.xmlParseFailures = xmlParseFailures;
    s.validationRejections = validationRejections;
    s.childLaunchFailures = childLaunchFailures;
    s.childNoOutput = childNoOutput;
    s.childTimeouts = childTimeouts;
    s.blacklistedSkipped = blacklistedSkipped;

    // A plug-in is blacklisted when it is on the list, whether the catalogue still
    // holds its entry or not, or when its entry is marked so.
    std::set<juce::String> blacklisted;
    for (const auto& entry : blacklist)
        blacklisted.insert (entry.fileOrIdentifier);

    const juce::ScopedLock sl (catalogueLock);
    s.totalKnown = (int) descriptions.size();

    for (const auto& d : descriptions)
    {
        if (d.blacklisted || blacklisted.count (d.fileOrIdentifier) > 0)
            blacklisted.insert (d.fileOrIdentifier);
        else if (isUserDisabledLocked (d))
            ++s.userDisabledCount;
        else if (d.isInstrument)
            ++s.browsableInstruments;
        else
            ++s.browsableEffects;
    }

    s.blacklistedCount = (int) blacklisted.size();
    return s;
}

void PluginManager::stopScanning()
{
    stopTimer();
    killChildAndWait();

    if (collectionCancelled != nullptr)
        collectionCancelled->store (true);

    ++scanGeneration;
    const bool wasScanning = scanning.exchange (false);
    skipRequested.store (false);
    injectInternalStockPlugins();

    // The destructor stops too; listeners hear of it only when a scan was running.
    if (wasScanning)
        notifyListeners ([] (Listener& l) { l.pluginScanFinished(); });
}
} // namespace kavrodaw::plugins
