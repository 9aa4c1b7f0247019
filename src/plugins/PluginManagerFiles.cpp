#include "plugins/PluginManager.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"
#include "plugins/PluginSlotChain.h"

namespace kavrodaw::plugins
{
namespace
{
juce::File kavroFolder()
{
    return kavroConfigFolder();
}

// Plug-in lists of tens of thousands of entries stay far below this.
constexpr juce::int64 maxListFileBytes = 64 * 1024 * 1024;

// Writes through the checked temporary file; a failed write leaves the previous file whole.
bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto result = AtomicFileWriter::writeText (target, text);
    if (result.failed())
        Logger::error ("Could not write " + target.getFileName() + ", the previous file is unchanged: " + result.getErrorMessage());
    return result.wasOk();
}

bool somethingIsThere (const juce::File& file)
{
    return file.exists() || file.isSymbolicLink();
}

/** Keeps a file that could not be read aside, so that the next write does not replace what it still holds. */
void keepDamagedFileAside (const juce::File& file, const juce::String& reason)
{
    (void) AtomicFileWriter::keepAside (file, file.getFileName() + " could not be read (" + reason + ")");
}

juce::String timeToText (juce::Time t)
{
    return juce::String (t.toMilliseconds());
}

juce::Time textToTime (const juce::String& text)
{
    return juce::Time (text.getLargeIntValue());
}

PluginCategory categoryFromStored (int value)
{
    return juce::isPositiveAndBelow (value, (int) PluginCategory::Other) ? (PluginCategory) value : PluginCategory::Other;
}

bool isExemptFromPruning (const PluginDescription& d)
{
    const auto& f = d.pluginFormatName;
    return f == "Internal" || f == "KavroInternal" || f == "AudioUnit" || f == "LV2"
        || d.fileOrIdentifier.startsWith ("internal:")
        || ! juce::File::isAbsolutePath (d.fileOrIdentifier);
}

namespace tags
{
const juce::Identifier pluginCache ("PluginCache"), metadata ("Metadata"), scannedPaths ("ScannedPaths"),
    path ("Path"), plugins ("Plugins"), plugin ("Plugin"), blacklist ("Blacklist");
}
} // namespace

juce::File PluginManager::getPluginCacheFile()        { return kavroFolder().getChildFile ("plugin_cache.xml"); }
juce::File PluginManager::getBlacklistFile()          { return kavroFolder().getChildFile ("plugin_blacklist.xml"); }
juce::File PluginManager::getUserPluginSettingsFile() { return kavroFolder().getChildFile ("plugin_user_settings.json"); }

juce::String PluginManager::makePluginKey (const juce::PluginDescription& description)
{
    return description.createIdentifierString();
}

//==============================================================================
bool PluginManager::loadPluginCache()
{
    const auto file = getPluginCacheFile();

    if (! somethingIsThere (file))
        return false;

    try
    {
        std::unique_ptr<juce::XmlElement> xml;

        if (const auto read = OutsideText::readXmlFile (file, xml, tags::pluginCache.toString(), maxListFileBytes); read.failed())
        {
            Logger::error ("Invalid plugin cache file: " + read.getErrorMessage());
            keepDamagedFileAside (file, read.getErrorMessage());
            return false;
        }

        if (auto* meta = xml->getChildByName (tags::metadata.toString()))
        {
            lastScanTime = textToTime (meta->getStringAttribute ("lastScanTime", "0"));

            if (auto* paths = meta->getChildByName (tags::scannedPaths.toString()))
            {
                scannedPaths.clear();

                for (auto* p : paths->getChildWithTagNameIterator (tags::path.toString()))
                {
                    const auto value = p->getStringAttribute ("value");

                    if (value.isEmpty())
                        continue;

                    scannedPaths.add (value);
                    scannedPathModTimes[value] = textToTime (p->getStringAttribute ("modificationTime", "0"));
                }
            }
        }

        bool empty = false;

        {
            const juce::ScopedLock sl (catalogueLock);
            descriptions.clear();

            if (auto* list = xml->getChildByName (tags::plugins.toString()))
            {
                for (auto* e : list->getChildWithTagNameIterator (tags::plugin.toString()))
                {
                    PluginDescription d;
                    d.name = e->getStringAttribute ("name");

                    if (d.name.isEmpty())
                        continue;

                    d.descriptiveName = e->getStringAttribute ("descriptiveName");
                    d.manufacturerName = e->getStringAttribute ("manufacturer");
                    d.version = e->getStringAttribute ("version");
                    d.fileOrIdentifier = e->getStringAttribute ("fileOrIdentifier");
                    d.category = e->getStringAttribute ("category");
                    d.isInstrument = e->getBoolAttribute ("isInstrument", false);
                    d.pluginFormatName = e->getStringAttribute ("pluginFormatName");
                    d.uniqueId = e->getIntAttribute ("uniqueId", 0);
                    d.deprecatedUid = e->getIntAttribute ("deprecatedUid", 0);
                    d.numInputChannels = e->getIntAttribute ("numInputChannels", 2);
                    d.numOutputChannels = e->getIntAttribute ("numOutputChannels", 2);
                    d.hasSharedContainer = e->getBoolAttribute ("hasSharedContainer", false);
                    d.categoryEnum = categoryFromStored (e->getIntAttribute ("categoryEnum", 0));
                    d.blacklisted = e->getBoolAttribute ("blacklisted", false);
                    descriptions.push_back (std::move (d));
                }
            }

            empty = descriptions.empty();
            catalogueChanged();
        }

        if (empty)
            Logger::info ("Cache contains 0 plugins, considering cache invalid");

        injectInternalStockPlugins();
        return ! empty;
    }
    catch (const std::exception& e)
    {
        Logger::error ("Error loading plugin cache: " + juce::String (e.what()));
    }

    return false;
}

void PluginManager::savePluginCache()
{
    try
    {
        juce::XmlElement root (tags::pluginCache.toString());
        auto* meta = root.createNewChildElement (tags::metadata.toString());
        meta->setAttribute ("lastScanTime", timeToText (lastScanTime));
        auto* paths = meta->createNewChildElement (tags::scannedPaths.toString());

        for (const auto& p : scannedPaths)
        {
            auto* e = paths->createNewChildElement (tags::path.toString());
            e->setAttribute ("value", p);

            if (auto it = scannedPathModTimes.find (p); it != scannedPathModTimes.end())
                e->setAttribute ("modificationTime", timeToText (it->second));
        }

        auto* list = root.createNewChildElement (tags::plugins.toString());
        size_t count = 0;

        {
            const juce::ScopedLock sl (catalogueLock);
            count = descriptions.size();

            for (const auto& d : descriptions)
            {
                auto* e = list->createNewChildElement (tags::plugin.toString());
                e->setAttribute ("name", d.name);
                e->setAttribute ("descriptiveName", d.descriptiveName);
                e->setAttribute ("manufacturer", d.manufacturerName);
                e->setAttribute ("version", d.version);
                e->setAttribute ("fileOrIdentifier", d.fileOrIdentifier);
                e->setAttribute ("category", d.category);
                e->setAttribute ("isInstrument", d.isInstrument ? "1" : "0");
                e->setAttribute ("pluginFormatName", d.pluginFormatName);
                e->setAttribute ("uniqueId", d.uniqueId);
                e->setAttribute ("deprecatedUid", d.deprecatedUid);
                e->setAttribute ("numInputChannels", d.numInputChannels);
                e->setAttribute ("numOutputChannels", d.numOutputChannels);
                e->setAttribute ("hasSharedContainer", d.hasSharedContainer ? "1" : "0");
                e->setAttribute ("categoryEnum", (int) d.categoryEnum);
                e->setAttribute ("blacklisted", d.blacklisted ? "1" : "0");
            }
        }

        if (! kavroFolder().createDirectory())
        {
            Logger::error ("Failed to create cache directory");
            return;
        }

        juce::XmlElement::TextFormat format;
        format.newLineChars = "\n";

        if (const auto written = AtomicFileWriter::writeText (getPluginCacheFile(), root.toString (format)); written.failed())
        {
            Logger::error ("Error saving plugin cache: " + written.getErrorMessage());
            return;
        }

        Logger::info ("Saved " + juce::String ((int) count) + " plugins to cache with metadata");
    }
    catch (const std::exception& e)
    {
        Logger::error ("Error saving plugin cache: " + juce::String (e.what()));
    }
}

void PluginManager::invalidateCache()
{
    // The file stays until a scan completes and replaces it: a rescan that is cancelled,
    // or ends with the program, leaves the catalogue the user had for the next start.
    Logger::info ("Plugin cache invalidated; the file is replaced when the scan completes");
    lastScanTime = juce::Time();
    scannedPaths.clear();
    scannedPathModTimes.clear();
}

int PluginManager::pruneStalePluginsFromCache()
{
    juce::StringArray stale;

    {
        const juce::ScopedLock sl (catalogueLock);

        for (const auto& d : descriptions)
        {
            if (isExemptFromPruning (d))
                continue;

            const juce::File file (d.fileOrIdentifier);

            // A plug-in on a volume or in a folder that is not there now is kept.
            if (! file.exists() && file.getParentDirectory().isDirectory())
                stale.addIfNotAlreadyThere (d.fileOrIdentifier);
        }
    }

    if (stale.isEmpty())
        return 0;

    int count = 0;

    {
        const juce::ScopedLock sl (catalogueLock);

        std::erase_if (descriptions, [&] (const PluginDescription& d)
        {
            if (! stale.contains (d.fileOrIdentifier))
                return false;

            Logger::info ("Pruning stale cached plugin (file removed): " + d.name + " (" + d.fileOrIdentifier + ")");
            ++count;
            return true;
        });
        catalogueChanged();
    }

    if (count > 0)
    {
        Logger::info ("Pruned " + juce::String (count) + " stale plugins from cache");
        savePluginCache();
    }

    return count;
}

//==============================================================================
bool PluginManager::loadBlacklist (const juce::File& file)
{
    if (! somethingIsThere (file))
        return true;

    try
    {
        std::unique_ptr<juce::XmlElement> xml;

        if (const auto read = OutsideText::readXmlFile (file, xml, tags::blacklist.toString(), maxListFileBytes); read.failed())
        {
            Logger::error ("Plugin blacklist not read: " + read.getErrorMessage());
            keepDamagedFileAside (file, read.getErrorMessage());
            return false;
        }

        auto tree = juce::ValueTree::fromXml (*xml);

        blacklist.clear();
        blacklistReasons.clear();

        for (const auto& child : tree)
        {
            if (! child.hasType (tags::plugin))
                continue;

            PluginDescription d;
            d.name = child.getProperty ("name").toString();
            d.manufacturerName = child.getProperty ("manufacturer").toString();
            d.fileOrIdentifier = child.getProperty ("fileOrIdentifier").toString();
            d.categoryEnum = PluginCategory::Other;
            d.blacklisted = true;
            if (const auto reason = child.getProperty ("reason").toString(); reason.isNotEmpty())
                blacklistReasons[d.fileOrIdentifier] = reason;
            blacklist.add (d);
        }

        return true;
    }
    catch (const std::exception& e)
    {
        Logger::error ("Error loading blacklist: " + juce::String (e.what()));
    }

    return false;
}

bool PluginManager::saveBlacklist (const juce::File& file) const
{
    juce::ValueTree tree (tags::blacklist);

    for (const auto& d : blacklist)
    {
        juce::ValueTree e (tags::plugin);
        e.setProperty ("name", d.name, nullptr);
        e.setProperty ("manufacturer", d.manufacturerName, nullptr);
        e.setProperty ("fileOrIdentifier", d.fileOrIdentifier, nullptr);
        // Older readers pass over the reason; a list written without one reads as none kept.
        if (const auto reason = getBlacklistReason (d.fileOrIdentifier); reason.isNotEmpty())
            e.setProperty ("reason", reason, nullptr);
        tree.appendChild (e, nullptr);
    }

    auto xml = tree.createXml();

    if (xml == nullptr || ! file.getParentDirectory().createDirectory())
        return false;

    return replaceFileAtomically (file, xml->toString());
}

bool PluginManager::loadUserPluginSettings()
{
    const auto file = getUserPluginSettingsFile();

    if (! somethingIsThere (file))
    {
        const juce::ScopedLock sl (userSettingsLock);
        autoSkipProblematic = false;
        problematicSkipPatterns.clear();
        return true;
    }

    juce::var parsed;

    if (const auto read = OutsideText::readJsonFile (file, OutsideText::JsonType::object, parsed, maxListFileBytes); read.failed())
    {
        Logger::error ("Failed to parse plugin_user_settings.json: " + read.getErrorMessage());
        keepDamagedFileAside (file, read.getErrorMessage());
        return false;
    }

    auto* object = parsed.getDynamicObject();

    int loaded = 0;

    {
        const juce::ScopedLock sl (userSettingsLock);
        userDisabledKeys.clear();

        if (auto* disabled = object->getProperty ("disabled").getArray())
            for (const auto& v : *disabled)
                userDisabledKeys.insert (v.toString());
        catalogueChanged();

        const auto skip = object->getProperty ("autoSkipProblematic");
        autoSkipProblematic = skip.isBool() ? (bool) skip : false;

        problematicSkipPatterns.clear();

        if (auto* patterns = object->getProperty ("problematicSkipPatterns").getArray())
        {
            for (const auto& v : *patterns)
            {
                const auto text = v.toString().trim();

                if (text.isNotEmpty())
                    problematicSkipPatterns.addIfNotAlreadyThere (text, false);
            }
        }

        loaded = (int) userDisabledKeys.size();
    }

    Logger::info ("Loaded " + juce::String (loaded) + " user-disabled plugin entries");
    return true;
}

bool PluginManager::saveUserPluginSettings() const
{
    if (! kavroFolder().createDirectory())
        return false;

    juce::Array<juce::var> disabled, patterns;
    bool skip = false;

    {
        const juce::ScopedLock sl (userSettingsLock);

        for (const auto& key : userDisabledKeys)
            disabled.add (key);

        for (const auto& p : problematicSkipPatterns)
            patterns.add (p);

        skip = autoSkipProblematic;
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("disabled", disabled);
    object->setProperty ("autoSkipProblematic", skip);
    object->setProperty ("problematicSkipPatterns", patterns);

    const juce::var root (object.release()); // the var takes ownership
    return replaceFileAtomically (getUserPluginSettingsFile(), JsonWriter::toString (root, true, 15));
}

bool PluginManager::isPluginUserDisabled (const PluginDescription& description) const
{
    return isUserDisabledLocked (description);
}

void PluginManager::setPluginUserDisabled (const PluginDescription& description, bool disabled)
{
    const auto key = makePluginKey (description);

    if (key.isEmpty())
        return;

    {
        const juce::ScopedLock sl (userSettingsLock);

        if (disabled)
            userDisabledKeys.insert (key);
        else
            userDisabledKeys.erase (key);
        catalogueChanged();
    }

    (void) saveUserPluginSettings();
}
} // namespace kavrodaw::plugins
