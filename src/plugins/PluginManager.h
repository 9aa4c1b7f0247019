#pragma once

#include "app/OnDemandThreadPool.h"
#include "model/PluginLookup.h"
#include "plugins/PluginDescription.h"
#include "plugins/PluginLoadMarker.h"

#include <array>
#include <atomic>
#include <future>
#include <thread>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kavrodaw::model
{
class PluginState;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginHost;
class PluginSlotChain;

/** The plug-in catalogue and instance factory: one per main editor.

    It registers the formats (VST3, LV2 in the role of the native format, and the
    stock "KavroInternal" format), keeps the catalogue of known plug-in types with
    the eight stock plug-ins always present, answers queries, creates instances
    after checking the blacklist and the user's disabled list, installs the
    failure callbacks of every insert chain, keeps the catalogue files, and scans
    plug-in files one at a time in a child copy of the program.

    Everything runs on the message thread unless stated. The catalogue is guarded
    by a lock and queries return copies, so queries are safe from any thread.
    Lock order: catalogue lock, then user-settings lock.
*/
class PluginManager final : public model::PluginLookup,
                            private juce::AudioPluginFormatManager,
                            private juce::Timer
{
public:
    /** Hears of scans. Every operation has an empty default; all calls come on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pluginScanStarted() {}
        virtual void pluginScanFinished() {}
        virtual void pluginScanProgress (float /*progress*/, const juce::String& /*currentFileName*/) {}
        virtual void pluginAdded (const PluginDescription&) {}
        virtual void pluginRemoved (const PluginDescription&) {}
    };

    /** Counts of the last scan and of the catalogue. */
    struct ScanSummary
    {
        int filesInQueue = 0;
        int filesProcessed = 0;
        int pluginsAdded = 0;
        int filesWithNoResults = 0;
        int xmlParseFailures = 0;
        int validationRejections = 0;
        int childLaunchFailures = 0;
        int childNoOutput = 0;
        int childTimeouts = 0;
        /** Files of the scan passed over because they are on the blacklist. */
        int blacklistedSkipped = 0;
        int totalKnown = 0;
        /** The plug-ins on the blacklist, known to the catalogue or not. */
        int blacklistedCount = 0;
        int userDisabledCount = 0;
        int browsableInstruments = 0;
        int browsableEffects = 0;
    };

    PluginManager();
    ~PluginManager() override;

    //==============================================================================
    // Catalogue
    void injectInternalStockPlugins();
    void addPluginToKnownList (const juce::PluginDescription& description);
    void removePluginFromKnownList (const juce::PluginDescription& description);
    void addManualPlugin (const PluginDescription& description);
    void updatePluginCategories();

    juce::Array<PluginDescription> getAllPlugins() const;
    juce::Array<PluginDescription> getAllPluginsForManagement() const;
    juce::Array<PluginDescription> getInstruments() const;
    juce::Array<PluginDescription> getEffects() const;
    juce::Array<PluginDescription> getPluginsByCategory (PluginCategory category) const;
    /** The visible entries whose name, maker, category or bundle (bundleNameOf) contains
        the query, in any case; or, for a query of several words (split at spaces and
        hyphens, words of two characters or more), whose fields hold every word. */
    juce::Array<PluginDescription> searchPlugins (const juce::String& query) const;

    /** The name of the file or bundle the plug-in comes from, as a user knows it: a
        file's or bundle's name without its extension ("KavroTestGain" for
        ".../KavroTestGain.vst3"), an LV2 plug-in's URI's last path element ("darc" for
        "http://gareus.org/oss/lv2/darc#stereo", whose bundle is "darc.lv2"); empty for
        the stock plug-ins' identifiers. */
    static juce::String bundleNameOf (const juce::PluginDescription& description);

    /** The number of visible instruments (or effects) in each category, indexed by
        PluginCategory, counted in one pass without copying any entry. */
    std::array<int, (size_t) PluginCategory::Other + 1> countVisibleByCategory (bool instruments) const;

    /** Goes up with every change to what the catalogue shows (entries, their
        categories, the user's on/off switches). A view may keep what it derived
        from the catalogue for as long as this stays the same. Any thread. */
    std::uint64_t getCatalogueVersion() const noexcept { return catalogueVersion.load (std::memory_order_acquire); }

    /** A copy of the first matching entry that is not blacklisted. */
    std::optional<PluginDescription> findPlugin (const juce::String& name, const juce::String& formatName) const;
    std::optional<PluginDescription> findPluginForState (const model::PluginState& state) const;

    /** True when findPluginForState finds an entry; the project loader marks the others as missing. */
    bool isPluginAvailableForState (const model::PluginState& state) const override;

    static juce::String makeStablePluginStateId (const juce::PluginDescription& description);

    /** Copies of plug-ins that play nowhere, kept between the offline edits of records that
        load them (a copy's load costs more than the edit). takeOfflineCopy gives the copy kept
        for the description, taken out (none: the caller loads one); keepOfflineCopy keeps a
        loaded, not crashed copy once the caller is done with it. A caller writes a whole state
        into a copy it takes before it reads anything of it. A few are kept, the last kept
        first; a change of the catalogue lets them go. Message thread. */
    [[nodiscard]] std::unique_ptr<PluginHost> takeOfflineCopy (const juce::PluginDescription& description);
    void keepOfflineCopy (std::unique_ptr<PluginHost> copy);
    static juce::String categoryToString (PluginCategory category);
    static PluginCategory stringToCategory (const juce::String& text);
    static bool isPluginCompatible (const juce::PluginDescription& description);
    juce::Time getLastScanTime() const { return lastScanTime; }

    //==============================================================================
    // Instances
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::PluginDescription& description,
                                                                     double sampleRate, int blockSize,
                                                                     juce::String& errorText);
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const PluginDescription& description);

    /** Stores each value only when it is above 0. Any thread. */
    void setSessionAudioSettings (double sampleRate, int blockSize);
    double getSessionSampleRate() const noexcept { return sessionSampleRate.load(); }
    int getSessionBlockSize() const noexcept     { return sessionBlockSize.load(); }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void setupPluginSlotChainCallbacks (PluginSlotChain& chain);

    /** Registers one more format (the manager owns it); for formats beyond the standard ones. */
    void addExtraFormat (std::unique_ptr<juce::AudioPluginFormat> format);
    juce::AudioPluginFormat* findFormat (const juce::String& formatName) const;
    juce::StringArray getFormatNames() const;

    //==============================================================================
    // Blacklist and skip rules
    void blacklistPlugin (const juce::String& fileOrIdentifier, const juce::String& reason);
    void addToBlacklist (const juce::PluginDescription& description);
    void removeFromBlacklist (const juce::PluginDescription& description);
    bool isBlacklisted (const juce::PluginDescription& description) const;
    /** True when the plug-in a project's state names is blacklisted: its catalogue entry
        is on the blacklist or marked so (found as findPluginForState finds one, the
        blacklisted entries included), or, with no entry left, a blacklist entry bears
        its identifier or its name. Message thread. */
    bool isBlacklistedForState (const model::PluginState& state) const;
    juce::Array<PluginDescription> getBlacklistedPlugins() const { return blacklist; }
    /** Why the plug-in was put on the blacklist, in words ("Runtime crash: ..."); empty when
        it is not on it or the list kept no reason for it. Message thread. */
    juce::String getBlacklistReason (const juce::String& fileOrIdentifier) const;

    /** The plug-ins found running (loading or processing) when the program last ended
        unexpectedly, read at construction; each was blacklisted then. */
    const juce::Array<PluginLoadMarker::Entry>& getPluginsThatCrashedLastRun() const noexcept { return crashedLastRun; }

    /** Takes a plug-in that crashed the program off the blacklist so that it loads again. */
    void allowPluginAgain (const juce::String& fileOrIdentifier);
    int getLoadFailureCount (const juce::String& fileOrIdentifier) const;

    juce::StringArray getProblematicSkipPatterns() const;
    bool isAutoSkipProblematicEnabled() const;
    void setAutoSkipProblematicEnabled (bool enabled);
    void addProblematicSkipPattern (const juce::String& text);
    void removeProblematicSkipPattern (const juce::String& text);
    bool shouldSkipProblematicPluginFile (const juce::String& fileName) const;

    //==============================================================================
    // Catalogue files
    static juce::File getPluginCacheFile();
    static juce::File getBlacklistFile();
    static juce::File getUserPluginSettingsFile();

    bool loadPluginCache();
    void savePluginCache();
    /** Forgets when and where the last scan looked, before a full rescan. The file
        stays as it is until a scan completes and writes it again. */
    void invalidateCache();
    int pruneStalePluginsFromCache();
    bool loadBlacklist (const juce::File& file);
    bool saveBlacklist (const juce::File& file) const;
    bool loadUserPluginSettings();
    bool saveUserPluginSettings() const;

    static juce::String makePluginKey (const juce::PluginDescription& description);
    bool isPluginUserDisabled (const PluginDescription& description) const;
    void setPluginUserDisabled (const PluginDescription& description, bool disabled);

    juce::StringArray getScannedPaths() const { return scannedPaths; }
    std::map<juce::String, juce::Time> getScannedPathModTimes() const { return scannedPathModTimes; }

    //==============================================================================
    // Categorisation
    PluginCategory categorizePlugin (const juce::PluginDescription& description) const;
    PluginCategory categorizeByCategory (const juce::String& category) const;
    PluginCategory categorizeByManufacturer (const juce::String& name, const juce::String& manufacturer) const;
    PluginCategory categorizeByName (const juce::String& name) const;

    //==============================================================================
    // Scanning
    static juce::StringArray getDefaultScanPaths();
    /** A text that names the folders and changes when one of them appears, goes, or has
        an entry added or removed (its modification time and entry count).
    */
    static juce::String describeScanFolders (const juce::StringArray& roots);
    static juce::String expandScanPath (const juce::String& path);
    void scanDefaultPaths();
    void forceRescan (const juce::StringArray& roots);
    void scanPaths (const juce::StringArray& roots);
    void skipCurrentScanFile() noexcept { skipRequested.store (true); }
    void stopScanning();
    ScanSummary getScanSummary() const;

    bool isScanning() const noexcept          { return scanning.load(); }
    int getScanQueueSize() const              { return scanQueue.size(); }
    int getScanIndex() const noexcept         { return scanIndex; }
    juce::String getCurrentScanFile() const;

    /** The program started as scanner child; by default this executable. */
    void setScannerExecutable (const juce::File& executable) { scannerExecutable = executable; }
    juce::File getScannerExecutable() const;

    /** Whether a scan also asks the registry-based format (LV2) for its plug-ins. */
    void setIncludeRegistryPlugins (bool shouldInclude) { includeRegistryPlugins = shouldInclude; }

    /** Shortens the child time-out; for tests. */
    void setChildTimeoutForTesting (int milliseconds) { childTimeoutMs = milliseconds; }

    /** The output parser and validation, exposed for the scan window and tests. */
    void parseChildProcessOutput (const juce::String& output, const juce::String& candidate);
    bool validatePluginDescription (const juce::PluginDescription& description, const juce::String& candidate) const;

private:
    void timerCallback() override;
    void notifyListeners (const std::function<void (Listener&)>& call);
    void registerFormats();
    void blacklistPluginsLeftLoadingByACrash();
    juce::Array<PluginDescription> copyVisible (const std::function<bool (const PluginDescription&)>& accept) const;
    bool isUserDisabledLocked (const juce::PluginDescription&) const;
    std::optional<PluginDescription> findKnownEntry (const juce::String& fileOrIdentifier) const;

    void continueScanWithCandidates (juce::StringArray candidates, int generation);
    void finishScan();
    void killChildAndWait();
    void joinScanReader();
    void collectRegistryPlugins (juce::StringArray& queue);
    int dropEntriesNoLongerReported();
    void logScanSummary();
    bool launchChild (const juce::String& candidate);

    //==============================================================================
    mutable juce::CriticalSection catalogueLock;
    std::vector<PluginDescription> descriptions;
    juce::Array<PluginDescription> blacklist;
    std::map<juce::String, juce::String> blacklistReasons; // by fileOrIdentifier

    std::atomic<bool> scanning { false };
    std::atomic<bool> skipRequested { false };
    juce::StringArray scanQueue;
    int scanIndex = 0;
    std::shared_ptr<juce::ChildProcess> scanProcess;
    std::future<juce::String> scanOutput;
    std::thread scanReader; // drains the child's output; joined before the child is let go
    juce::Time scanStartTime;
    bool childTimedOut = false;
    mutable juce::CriticalSection currentScanFileLock;
    juce::String currentScanFile;
    int filesProcessed = 0, pluginsAdded = 0, filesWithNoResults = 0, xmlParseFailures = 0,
        validationRejections = 0, childLaunchFailures = 0, childNoOutput = 0, childTimeouts = 0, blacklistedSkipped = 0;

    // What the current scan saw, for dropping entries it no longer reports.
    std::set<juce::String> reportedIdentifiers;
    std::set<juce::String> candidatesWithValidOutput;
    bool registrySearched = false;

    std::set<juce::String> userDisabledKeys;
    std::atomic<std::uint64_t> catalogueVersion { 0 };
    void catalogueChanged() noexcept { catalogueVersion.fetch_add (1, std::memory_order_acq_rel); }
    juce::StringArray problematicSkipPatterns;
    bool autoSkipProblematic = false;
    mutable juce::CriticalSection userSettingsLock;
    std::map<juce::String, int> loadFailureCounts;
    juce::Array<PluginLoadMarker::Entry> crashedLastRun;

    struct OfflineCopy
    {
        juce::String pluginId;
        std::uint64_t catalogueVersion = 0;
        std::unique_ptr<PluginHost> host;
    };
    static constexpr size_t offlineCopiesKept = 8;
    std::vector<OfflineCopy> offlineCopies; // message thread; the last kept first

    std::atomic<double> sessionSampleRate { 44100.0 };
    std::atomic<int> sessionBlockSize { 512 };
    juce::ListenerList<Listener> listeners;
    juce::Time lastScanTime;
    juce::StringArray scannedPaths;
    std::map<juce::String, juce::Time> scannedPathModTimes;

    juce::File scannerExecutable;
    bool includeRegistryPlugins = true;
    int childTimeoutMs = 5 * 60 * 1000;
    int scanGeneration = 0;
    std::shared_ptr<std::atomic<bool>> collectionCancelled;
    OnDemandThreadPool collectionPool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginManager)
};
} // namespace kavrodaw::plugins
