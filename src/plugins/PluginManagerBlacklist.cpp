#include "plugins/PluginManager.h"

#include "app/Logger.h"
#include "model/PluginState.h"

namespace kavrodaw::plugins
{
namespace
{
juce::String nameFromFileOrIdentifier (const juce::String& fileOrIdentifier)
{
    // The file name without extension; identifiers that are not paths keep their last component.
    auto last = fileOrIdentifier.fromLastOccurrenceOf ("/", false, false);

    if (last.isEmpty())
        last = fileOrIdentifier;

    return last.containsChar ('.') ? last.upToLastOccurrenceOf (".", false, false) : last;
}
} // namespace

void PluginManager::blacklistPlugin (const juce::String& fileOrIdentifier, const juce::String& reason)
{
    Logger::info ("Blacklisting plugin: " + fileOrIdentifier + " (Reason: " + reason + ")");

    for (const auto& entry : blacklist)
        if (entry.fileOrIdentifier == fileOrIdentifier)
            return;
    if (reason.isNotEmpty())
        blacklistReasons[fileOrIdentifier] = reason;

    PluginDescription entry;
    entry.fileOrIdentifier = fileOrIdentifier;
    entry.name = nameFromFileOrIdentifier (fileOrIdentifier);
    entry.categoryEnum = PluginCategory::Other;
    entry.blacklisted = true;
    blacklist.add (entry);

    if (! saveBlacklist (getBlacklistFile()))
        Logger::error ("Could not write the plugin blacklist file: " + getBlacklistFile().getFullPathName());
}

void PluginManager::addToBlacklist (const juce::PluginDescription& description)
{
    removePluginFromKnownList (description);

    for (const auto& entry : blacklist)
        if (entry.fileOrIdentifier == description.fileOrIdentifier)
            return;

    blacklist.add (PluginDescription (description, PluginCategory::Other, true));
}

void PluginManager::removeFromBlacklist (const juce::PluginDescription& description)
{
    const auto before = blacklist.size();
    blacklist.removeIf ([&] (const PluginDescription& e) { return e.fileOrIdentifier == description.fileOrIdentifier; });

    if (blacklist.size() == before)
        return;
    blacklistReasons.erase (description.fileOrIdentifier);

    addPluginToKnownList (description);

    if (! saveBlacklist (getBlacklistFile()))
        Logger::error ("Could not write the plugin blacklist file: " + getBlacklistFile().getFullPathName());

    // The plug-in may be loaded again: its listeners hear of it as of one added.
    const PluginDescription added (description, categorizePlugin (description), false);
    notifyListeners ([&added] (Listener& l) { l.pluginAdded (added); });
}

std::optional<PluginDescription> PluginManager::findKnownEntry (const juce::String& fileOrIdentifier) const
{
    const juce::ScopedLock sl (catalogueLock);
    for (const auto& d : descriptions)
        if (d.fileOrIdentifier == fileOrIdentifier)
            return d;
    return std::nullopt;
}

void PluginManager::allowPluginAgain (const juce::String& fileOrIdentifier)
{
    for (const auto& entry : blacklist)
        if (entry.fileOrIdentifier == fileOrIdentifier)
        {
            // The catalogue's own entry, when it has one, is what comes back.
            const auto known = findKnownEntry (fileOrIdentifier);
            removeFromBlacklist (known.has_value() ? juce::PluginDescription (*known) : juce::PluginDescription (entry));
            return;
        }
}

juce::String PluginManager::getBlacklistReason (const juce::String& fileOrIdentifier) const
{
    const auto found = blacklistReasons.find (fileOrIdentifier);
    return found != blacklistReasons.end() ? found->second : juce::String();
}

bool PluginManager::isBlacklisted (const juce::PluginDescription& description) const
{
    for (const auto& entry : blacklist)
        if (entry.fileOrIdentifier == description.fileOrIdentifier)
            return true;

    return false;
}

bool PluginManager::isBlacklistedForState (const model::PluginState& state) const
{
    const auto& id = state.getPluginId();
    const auto& name = state.getPluginName();
    const auto& format = state.getPluginFormat();
    const auto matches = [&] (const juce::PluginDescription& d)
    {
        const bool sameFormat = format.isEmpty() || d.pluginFormatName.equalsIgnoreCase (format);
        return (id.isNotEmpty() && (d.createIdentifierString() == id || d.fileOrIdentifier == id))
               || (d.name.equalsIgnoreCase (name) && sameFormat);
    };

    if (const auto found = findPluginForState (state))
        return isBlacklisted (*found);

    {
        const juce::ScopedLock sl (catalogueLock);
        for (const auto& d : descriptions)
            if (matches (d) && (d.blacklisted || isBlacklisted (d)))
                return true;
    }

    // An entry made from a crash record knows only the file and a name taken from it.
    for (const auto& entry : blacklist)
        if ((id.isNotEmpty() && (entry.fileOrIdentifier == id || entry.createIdentifierString() == id))
            || entry.name.equalsIgnoreCase (name))
            return true;
    return false;
}

int PluginManager::getLoadFailureCount (const juce::String& fileOrIdentifier) const
{
    auto it = loadFailureCounts.find (fileOrIdentifier);
    return it == loadFailureCounts.end() ? 0 : it->second;
}

juce::StringArray PluginManager::getProblematicSkipPatterns() const
{
    const juce::ScopedLock sl (userSettingsLock);
    return problematicSkipPatterns;
}

bool PluginManager::isAutoSkipProblematicEnabled() const
{
    const juce::ScopedLock sl (userSettingsLock);
    return autoSkipProblematic;
}

void PluginManager::setAutoSkipProblematicEnabled (bool enabled)
{
    {
        const juce::ScopedLock sl (userSettingsLock);
        autoSkipProblematic = enabled;
    }

    (void) saveUserPluginSettings(); // the in-memory switch holds either way
}

void PluginManager::addProblematicSkipPattern (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return;

    {
        const juce::ScopedLock sl (userSettingsLock);
        problematicSkipPatterns.addIfNotAlreadyThere (trimmed, false);
    }

    (void) saveUserPluginSettings();
}

void PluginManager::removeProblematicSkipPattern (const juce::String& text)
{
    {
        const juce::ScopedLock sl (userSettingsLock);
        problematicSkipPatterns.removeString (text, false);
    }

    (void) saveUserPluginSettings();
}

bool PluginManager::shouldSkipProblematicPluginFile (const juce::String& fileName) const
{
    const juce::ScopedLock sl (userSettingsLock);

    if (! autoSkipProblematic)
        return false;

    for (const auto& pattern : problematicSkipPatterns)
    {
        const auto p = pattern.trim();

        if (p.isNotEmpty() && p.equalsIgnoreCase (fileName))
            return true;
    }

    return false;
}
} // namespace kavrodaw::plugins
