#include "plugins/PluginManager.h"

#include "app/Logger.h"
#include "plugins/PluginSlotChain.h"

namespace kavrodaw::model
{
namespace
{
juce::File kavroFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kavro");
}

// Writes through a temporary file in the same folder and renames it into place, so
// a crash mid-write leaves the previous file whole.
bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    if (! temp.getFile().replaceWithText (text, false, false, "\n"))
        return false;

    return temp.overwriteTargetFileWithTemporary();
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

    if (! file.existsAsFile())
        return false;

    try
    {
        auto xml = juce::parseXML (file);

        if (xml == nullptr || ! xml->hasTagName (tags::pluginCache.toString()))
        {
            Logger::error ("Invalid plugin cache file");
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

        // writeTo goes through a temporary file and replaces the cache whole.
        if (! root.writeTo (getPluginCacheFile()))
        {
            Logger::error ("Error saving plugin cache: could not write " + getPluginCacheFile().getFullPathName());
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
    if (auto file = getPluginCacheFile(); file.existsAsFile())
    {
        (void) file.deleteFile(); // a cache that cannot be deleted is replaced by the next scan
        Logger::info ("Plugin cache invalidated");
    }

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
    if (! file.exists())
        return true;

    try
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        auto xml = juce::parseXML (in.readEntireStreamAsString());

        if (xml == nullptr)
            return false;

        auto tree = juce::ValueTree::fromXml (*xml);

        if (! tree.hasType (tags::blacklist))
            return false;

        blacklist.clear();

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

    if (! file.existsAsFile())
    {
        const juce::ScopedLock sl (userSettingsLock);
        autoSkipProblematic = false;
        problematicSkipPatterns.clear();
        return true;
    }

    const auto parsed = juce::JSON::parse (file.loadFileAsString());

    if (parsed.isVoid())
    {
        Logger::error ("Failed to parse plugin_user_settings.json");
        return false;
    }

    auto* object = parsed.getDynamicObject();

    if (object == nullptr)
        return false;

    int loaded = 0;

    {
        const juce::ScopedLock sl (userSettingsLock);
        userDisabledKeys.clear();

        if (auto* disabled = object->getProperty ("disabled").getArray())
            for (const auto& v : *disabled)
                userDisabledKeys.insert (v.toString());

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
    return replaceFileAtomically (getUserPluginSettingsFile(), juce::JSON::toString (root, true, 15));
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
    }

    (void) saveUserPluginSettings();
}
} // namespace kavrodaw::model
