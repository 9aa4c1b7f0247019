#include "app/AppSettings.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier recentProjectsKey ("recentProjects");
    const juce::Identifier recentMidiFilesKey ("recentMidiFiles");
    const juce::Identifier midiBrowserFoldersKey ("midiBrowserFolders");

    juce::StringArray firstEntries (const juce::StringArray& list, int count)
    {
        juce::StringArray result;
        for (int i = 0; i < juce::jmin (count, list.size()); ++i)
            result.add (list[i]);
        return result;
    }

    juce::StringArray withPathInFront (juce::StringArray list, const juce::String& path, int cap)
    {
        list.removeString (path); // exact, case-sensitive, every copy
        list.insert (0, path);
        while (list.size() > cap)
            list.remove (list.size() - 1);
        return list;
    }
} // namespace

juce::StringArray AppSettings::loadRecentProjectPaths()
{
    return toUniqueStrings (getValue (recentProjectsKey));
}

void AppSettings::saveRecentProjectPaths (const juce::StringArray& paths)
{
    setValue (recentProjectsKey, fromStrings (firstEntries (paths, maxRecentProjects)));
}

void AppSettings::addRecentProjectPath (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> lock (getLock());
    saveRecentProjectPaths (withPathInFront (loadRecentProjectPaths(), path, maxRecentProjects));
}

juce::StringArray AppSettings::loadRecentMidiPaths()
{
    return toUniqueStrings (getValue (recentMidiFilesKey));
}

void AppSettings::saveRecentMidiPaths (const juce::StringArray& paths)
{
    setValue (recentMidiFilesKey, fromStrings (firstEntries (paths, maxRecentMidiFiles)));
}

void AppSettings::addRecentMidiPath (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> lock (getLock());
    saveRecentMidiPaths (withPathInFront (loadRecentMidiPaths(), path, maxRecentMidiFiles));
}

juce::StringArray AppSettings::loadMidiBrowserFolders()
{
    return toUniqueStrings (getValue (midiBrowserFoldersKey));
}

void AppSettings::saveMidiBrowserFolders (const juce::StringArray& folders)
{
    setValue (midiBrowserFoldersKey, fromNonBlankStrings (folders));
}
} // namespace kavrodaw
