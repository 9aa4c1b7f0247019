#include "plugins/PluginManager.h"

#include "app/Logger.h"
#include "model/PluginState.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginInstrumentHosting.h"
#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginSlotChain.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "plugins/internal/KavroInternalPluginFormat.h"

#include <algorithm>

namespace kavrodaw::plugins
{
namespace
{
const char* const categoryTexts[] = { "EQ", "Compressor", "Limiter", "Gate", "DeEsser", "Reverb", "Delay",
                                      "Chorus", "Flanger", "Phaser", "Distortion", "Saturation",
                                      "PitchCorrection", "Synth", "Sampler", "Drum Machine", "Utility", "Analyzer" };
} // namespace

PluginManager::PluginManager()
{
    installPluginInstrumentHosting(); // before any track can ask for an instrument
    registerFormats();
    injectInternalStockPlugins();

    {
        const juce::ScopedLock sl (userSettingsLock);
        problematicSkipPatterns.clear();
        autoSkipProblematic = false;
    }

    if (loadBlacklist (getBlacklistFile()))
        Logger::info ("Loaded plugin blacklist with " + juce::String (blacklist.size()) + " entries");
    else
        Logger::error ("No plugin blacklist found or failed to load");

    (void) loadUserPluginSettings(); // a missing or broken file leaves the defaults and is logged by the reader

    blacklistPluginsLeftLoadingByACrash();
}

PluginManager::~PluginManager()
{
    offlineCopies.clear();
    stopScanning();
    collectionPool.removeAllJobs (true, 10000);
}

std::unique_ptr<PluginHost> PluginManager::takeOfflineCopy (const juce::PluginDescription& description)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto id = makeStablePluginStateId (description);
    const auto version = getCatalogueVersion();
    std::erase_if (offlineCopies, [version] (const OfflineCopy& kept) { return kept.catalogueVersion != version; });
    const auto found = std::find_if (offlineCopies.begin(), offlineCopies.end(), [&id] (const OfflineCopy& kept) { return kept.pluginId == id; });
    if (found == offlineCopies.end())
        return nullptr;
    auto host = std::move (found->host);
    offlineCopies.erase (found);
    return host;
}

void PluginManager::keepOfflineCopy (std::unique_ptr<PluginHost> copy)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (copy == nullptr || ! copy->isLoaded() || copy->hasCrashed())
        return;
    const auto id = makeStablePluginStateId (copy->getPluginDescription());
    std::erase_if (offlineCopies, [&id] (const OfflineCopy& kept) { return kept.pluginId == id; });
    offlineCopies.insert (offlineCopies.begin(), OfflineCopy { id, getCatalogueVersion(), std::move (copy) });
    if (offlineCopies.size() > offlineCopiesKept)
        offlineCopies.erase (offlineCopies.begin() + (std::ptrdiff_t) offlineCopiesKept, offlineCopies.end());
}

void PluginManager::registerFormats()
{
    Logger::info ("VST2 support not compiled in");
    Logger::info ("Registering VST3 format");
    addFormat (new juce::VST3PluginFormat()); // the format manager owns its formats
    Logger::info ("VST3 format registered successfully");

    // LV2 takes the place of the platform's native format here.
    addFormat (new juce::LV2PluginFormat());
    addFormat (new KavroInternalPluginFormat());
}

void PluginManager::blacklistPluginsLeftLoadingByACrash()
{
    for (const auto& entry : PluginLoadMarker::takeSurvivingMarkers())
    {
        const auto doing = PluginLoadMarker::describeActivity (entry.activity);
        Logger::warning ("Plugin was " + doing + " when the program last ended unexpectedly: " + entry.name + " ("
                         + entry.fileOrIdentifier + ")");
        blacklistPlugin (entry.fileOrIdentifier, "Crashed the program while " + doing);
        if (std::none_of (crashedLastRun.begin(), crashedLastRun.end(),
                          [&entry] (const auto& e) { return e.fileOrIdentifier == entry.fileOrIdentifier; }))
            crashedLastRun.add (entry);
    }

    // Read first: the record this process may leave has the same folder.
    PluginLoadMarker::installCrashRecord();
}

void PluginManager::addExtraFormat (std::unique_ptr<juce::AudioPluginFormat> format)
{
    if (format != nullptr)
        addFormat (format.release()); // the format manager owns its formats
}

juce::AudioPluginFormat* PluginManager::findFormat (const juce::String& formatName) const
{
    for (int i = 0; i < getNumFormats(); ++i)
        if (auto* f = getFormat (i); f != nullptr && f->getName() == formatName)
            return f;

    return nullptr;
}

juce::StringArray PluginManager::getFormatNames() const
{
    juce::StringArray names;

    for (int i = 0; i < getNumFormats(); ++i)
        names.add (getFormat (i)->getName());

    return names;
}

//==============================================================================
void PluginManager::injectInternalStockPlugins()
{
    juce::PluginDescription d;

    for (auto* fill : { &InternalStockPlugins::fillCompressorDescription, &InternalStockPlugins::fillEqDescription,
                        &InternalStockPlugins::fillDelayDescription, &InternalStockPlugins::fillReverbDescription,
                        &InternalStockPlugins::fillSamplerDescription, &InternalStockPlugins::fillGateDescription,
                        &InternalStockPlugins::fillSynthDescription, &InternalStockPlugins::fillRirUdedovoDescription })
    {
        fill (d);
        addPluginToKnownList (d);
    }
}

void PluginManager::addPluginToKnownList (const juce::PluginDescription& description)
{
    PluginDescription entry (description, categorizePlugin (description), false);
    const juce::ScopedLock sl (catalogueLock);

    for (const auto& existing : descriptions)
        if (existing.fileOrIdentifier == description.fileOrIdentifier)
            return;

    descriptions.push_back (std::move (entry));
    catalogueChanged();
}

void PluginManager::removePluginFromKnownList (const juce::PluginDescription& description)
{
    const juce::ScopedLock sl (catalogueLock);
    std::erase_if (descriptions, [&] (const PluginDescription& d) { return d.fileOrIdentifier == description.fileOrIdentifier; });
    catalogueChanged();
}

void PluginManager::addManualPlugin (const PluginDescription& description)
{
    {
        const juce::ScopedLock sl (catalogueLock);
        descriptions.push_back (description);
        catalogueChanged();
    }

    Logger::info ("Added manual plugin: " + description.name);
}

void PluginManager::updatePluginCategories()
{
    const juce::ScopedLock sl (catalogueLock);

    for (auto& d : descriptions)
        d.categoryEnum = categorizePlugin (d);
    catalogueChanged();
}

bool PluginManager::isUserDisabledLocked (const juce::PluginDescription& d) const
{
    const juce::ScopedLock sl (userSettingsLock);
    return userDisabledKeys.count (makePluginKey (d)) > 0;
}

juce::Array<PluginDescription> PluginManager::copyVisible (const std::function<bool (const PluginDescription&)>& accept) const
{
    juce::Array<PluginDescription> result;
    const juce::ScopedLock sl (catalogueLock);
    const juce::ScopedLock us (userSettingsLock);
    const bool anyDisabled = ! userDisabledKeys.empty(); // a key is built per entry only when it can matter

    for (const auto& d : descriptions)
        if (! d.blacklisted && accept (d) && (! anyDisabled || userDisabledKeys.count (makePluginKey (d)) == 0))
            result.add (d);

    return result;
}

juce::Array<PluginDescription> PluginManager::getAllPlugins() const
{
    return copyVisible ([] (const PluginDescription&) { return true; });
}

juce::Array<PluginDescription> PluginManager::getAllPluginsForManagement() const
{
    juce::Array<PluginDescription> result;
    const juce::ScopedLock sl (catalogueLock);

    for (const auto& d : descriptions)
        if (! d.blacklisted)
            result.add (d);

    return result;
}

juce::Array<PluginDescription> PluginManager::getInstruments() const
{
    return copyVisible ([] (const PluginDescription& d) { return d.isInstrument; });
}

juce::Array<PluginDescription> PluginManager::getEffects() const
{
    return copyVisible ([] (const PluginDescription& d) { return ! d.isInstrument; });
}

juce::Array<PluginDescription> PluginManager::getPluginsByCategory (PluginCategory category) const
{
    return copyVisible ([category] (const PluginDescription& d) { return d.categoryEnum == category; });
}

std::array<int, (size_t) PluginCategory::Other + 1> PluginManager::countVisibleByCategory (bool instruments) const
{
    std::array<int, (size_t) PluginCategory::Other + 1> counts {};
    const juce::ScopedLock sl (catalogueLock);
    const juce::ScopedLock us (userSettingsLock);
    const bool anyDisabled = ! userDisabledKeys.empty();

    for (const auto& d : descriptions)
    {
        if (d.blacklisted || d.isInstrument != instruments)
            continue;
        if (anyDisabled && userDisabledKeys.count (makePluginKey (d)) > 0)
            continue;
        const auto index = (size_t) d.categoryEnum;
        if (index < counts.size())
            ++counts[index];
    }
    return counts;
}

juce::String PluginManager::bundleNameOf (const juce::PluginDescription& description)
{
    const auto& id = description.fileOrIdentifier;
    if (juce::File::isAbsolutePath (id))
        return juce::File (id).getFileNameWithoutExtension();

    if (! id.contains ("://") && ! id.startsWithIgnoreCase ("urn:"))
        return {};

    // A URI: its last path element, without fragment, query or a ".lv2" ending.
    auto path = id.upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false);
    while (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    auto last = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf (":", false, false);
    if (last.endsWithIgnoreCase (".lv2"))
        last = last.dropLastCharacters (4);
    return last;
}

juce::Array<PluginDescription> PluginManager::searchPlugins (const juce::String& query) const
{
    // Each category's name matched once, not once per entry.
    std::array<juce::String, (size_t) PluginCategory::Other + 1> categoryNames;
    for (size_t i = 0; i < categoryNames.size(); ++i)
        categoryNames[i] = categoryToString (static_cast<PluginCategory> (i));

    juce::StringArray words;
    for (const auto& word : juce::StringArray::fromTokens (query, " -\t", {}))
        if (word.length() >= 2)
            words.add (word);
    if (words.size() < 2)
        words.clear();

    return copyVisible ([&] (const PluginDescription& d)
    {
        const auto index = (size_t) d.categoryEnum;
        const auto& category = index < categoryNames.size() ? categoryNames[index] : categoryToString (d.categoryEnum);
        const auto bundle = bundleNameOf (d);
        const auto holds = [&] (const juce::String& text)
        {
            return d.name.containsIgnoreCase (text) || d.manufacturerName.containsIgnoreCase (text) || category.containsIgnoreCase (text)
                   || bundle.containsIgnoreCase (text);
        };

        if (holds (query))
            return true;
        if (words.isEmpty())
            return false;
        for (const auto& word : words)
            if (! holds (word))
                return false;
        return true;
    });
}

std::optional<PluginDescription> PluginManager::findPlugin (const juce::String& name, const juce::String& formatName) const
{
    const juce::ScopedLock sl (catalogueLock);

    for (const auto& d : descriptions)
        if (! d.blacklisted && d.name.equalsIgnoreCase (name)
            && (formatName.isEmpty() || d.pluginFormatName.equalsIgnoreCase (formatName)))
            return d;

    return std::nullopt;
}

bool PluginManager::isPluginAvailableForState (const model::PluginState& state) const
{
    return findPluginForState (state).has_value();
}

std::optional<PluginDescription> PluginManager::findPluginForState (const model::PluginState& state) const
{
    const auto& id = state.getPluginId();
    const auto& name = state.getPluginName();
    const auto& format = state.getPluginFormat();

    const auto find = [this] (const std::function<bool (const PluginDescription&)>& match) -> std::optional<PluginDescription>
    {
        const juce::ScopedLock sl (catalogueLock);

        for (const auto& d : descriptions)
            if (! d.blacklisted && match (d))
                return d;

        return std::nullopt;
    };

    const auto formatMatches = [&format] (const PluginDescription& d)
    {
        return format.isEmpty() || d.pluginFormatName.equalsIgnoreCase (format);
    };

    if (id.isNotEmpty())
    {
        if (auto d = find ([&] (const PluginDescription& e) { return e.createIdentifierString() == id; }))
            return d;

        if (auto d = find ([&] (const PluginDescription& e) { return e.fileOrIdentifier == id && e.name.equalsIgnoreCase (name); }))
            return d;

        {
            const juce::ScopedLock sl (catalogueLock);
            const PluginDescription* only = nullptr;
            int count = 0;

            for (const auto& d : descriptions)
            {
                if (d.fileOrIdentifier == id)
                {
                    ++count;
                    only = &d;
                }
            }

            if (count == 1 && ! only->blacklisted)
                return *only;
        }

        if (auto d = find ([&] (const PluginDescription& e)
                           { return e.pluginFormatName.equalsIgnoreCase (id) && e.name.equalsIgnoreCase (name) && formatMatches (e); }))
            return d;
    }

    // By name: another maker's plug-in may bear the same name. A stored identifier names
    // the plug-in's format and unique id (the last part of the identifier string), so
    // only an entry of both (the same plug-in moved to another file) is taken by its
    // name. Without an identifier, a name that two entries of the format bear names none.
    const auto byName = [&] (const PluginDescription& e) { return e.name.equalsIgnoreCase (name) && formatMatches (e); };
    if (id.isNotEmpty())
    {
        const auto uniqueIdPart = id.fromLastOccurrenceOf ("-", false, false);
        return find ([&] (const PluginDescription& e)
                     {
                         const auto entryId = makeStablePluginStateId (e);
                         return byName (e) && id.startsWithIgnoreCase (e.pluginFormatName + "-") && id.containsChar ('-')
                                && entryId.fromLastOccurrenceOf ("-", false, false) == uniqueIdPart;
                     });
    }

    std::optional<PluginDescription> only;
    {
        const juce::ScopedLock sl (catalogueLock);
        for (const auto& d : descriptions)
        {
            if (d.blacklisted || ! byName (d))
                continue;
            if (only && only->createIdentifierString() != d.createIdentifierString())
                return std::nullopt;
            only = d;
        }
    }
    return only;
}

juce::String PluginManager::makeStablePluginStateId (const juce::PluginDescription& description)
{
    return description.createIdentifierString();
}

juce::String PluginManager::categoryToString (PluginCategory category)
{
    const auto value = (int) category;
    return juce::isPositiveAndBelow (value, (int) std::size (categoryTexts)) ? juce::String (categoryTexts[value])
                                                                             : juce::String ("Other");
}

PluginCategory PluginManager::stringToCategory (const juce::String& text)
{
    const auto lower = text.toLowerCase();

    for (int i = 0; i < (int) std::size (categoryTexts); ++i)
        if (lower == juce::String (categoryTexts[i]).toLowerCase())
            return (PluginCategory) i;

    return PluginCategory::Other;
}

bool PluginManager::isPluginCompatible (const juce::PluginDescription& description)
{
    const auto& f = description.pluginFormatName;
    return f == InternalStockPlugins::formatName || f == "VST3" || f == "AudioUnit" || f == "LV2";
}

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> PluginManager::createPluginInstance (const juce::PluginDescription& description,
                                                                                double sampleRate, int blockSize,
                                                                                juce::String& errorText)
{
    if (isBlacklisted (description))
    {
        errorText = "Plugin is blacklisted (crashed or failed repeatedly). Take it off the blacklist in "
                    "Settings > Manage plugin blacklist / scan skip list.";
        return nullptr;
    }

    if (isUserDisabledLocked (description))
    {
        errorText = "This plugin is disabled in Settings > Manage plugin library.";
        return nullptr;
    }

    return juce::AudioPluginFormatManager::createPluginInstance (description, sampleRate, blockSize, errorText);
}

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createPluginInstance (const PluginDescription& description)
{
    if (isBlacklisted (description))
    {
        Logger::error ("createPluginInstance: plugin is blacklisted: " + description.name);
        return nullptr;
    }

    if (isUserDisabledLocked (description))
    {
        Logger::error ("createPluginInstance: plugin is user-disabled: " + description.name);
        return nullptr;
    }

    juce::String errorText;
    auto instance = createPluginInstance (static_cast<const juce::PluginDescription&> (description),
                                          sessionSampleRate.load(), sessionBlockSize.load(), errorText);

    if (instance == nullptr)
        Logger::error ("createPluginInstance failed (not auto-blacklisting): " + description.name + " -- " + errorText);

    return instance;
}

void PluginManager::setSessionAudioSettings (double sampleRate, int blockSize)
{
    if (sampleRate > 0.0)
        sessionSampleRate.store (sampleRate);

    if (blockSize > 0)
        sessionBlockSize.store (blockSize);
}

// GCC 12 mistakes the list's iterator bookkeeping, which it undoes before
// returning, for a dangling pointer.
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void PluginManager::notifyListeners (const std::function<void (Listener&)>& call)
{
    listeners.call ([&call] (Listener& l) { call (l); });
}
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic pop
#endif

void PluginManager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // ListenerList ignores one already present
}

void PluginManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void PluginManager::setupPluginSlotChainCallbacks (PluginSlotChain& chain)
{
    juce::WeakReference<PluginManager> weakThis (this);

    chain.onPluginCrash = [weakThis] (const juce::String& id, const juce::String& reason)
    {
        if (auto* self = weakThis.get())
        {
            Logger::error ("Plugin crashed during runtime: " + id + " - " + reason);
            self->blacklistPlugin (id, "Runtime crash: " + reason);
        }
    };

    chain.onPluginLoadFailed = [weakThis] (const juce::String& id, const juce::String& reason)
    {
        auto* self = weakThis.get();

        if (self == nullptr)
            return;

        const auto count = ++self->loadFailureCounts[id];
        Logger::error ("Plugin load failed: " + id + " (attempt " + juce::String (count) + ") - " + reason);

        if (count >= 25)
        {
            Logger::error ("Plugin has failed to load " + juce::String (count) + " times (threshold 25), blacklisting: " + id);
            self->blacklistPlugin (id, "Multiple load failures (" + juce::String (count) + "): " + reason);
            self->loadFailureCounts.erase (id);
        }
    };
}
} // namespace kavrodaw::plugins
