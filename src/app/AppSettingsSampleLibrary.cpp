#include "app/AppSettings.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier sampleLibraryRootsKey ("sampleLibraryRoots");
    const juce::Identifier spliceBannerDismissedKey ("spliceBannerDismissed");
    const juce::Identifier freesoundApiKeyKey ("freesoundApiKey");
} // namespace

juce::StringArray AppSettings::getSampleLibraryRoots()
{
    return toAllAsText (getValue (sampleLibraryRootsKey));
}

void AppSettings::setSampleLibraryRoots (const juce::StringArray& roots)
{
    setValue (sampleLibraryRootsKey, fromStrings (roots));
}

void AppSettings::addSampleLibraryRoot (const juce::String& path)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    auto roots = getSampleLibraryRoots();
    roots.addIfNotAlreadyThere (path);
    setSampleLibraryRoots (roots);
}

bool AppSettings::removeSampleLibraryRoot (const juce::String& path)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    auto roots = getSampleLibraryRoots();
    const auto index = roots.indexOf (path);
    if (index < 0)
        return false;
    roots.remove (index);
    setSampleLibraryRoots (roots);
    return true;
}

bool AppSettings::hasDismissedSpliceAutoDetect()              { return getBool (spliceBannerDismissedKey, false); }
void AppSettings::setDismissedSpliceAutoDetect (bool dismissed) { setValue (spliceBannerDismissedKey, dismissed); }
juce::String AppSettings::getFreesoundApiKey()                { return getSecret (freesoundApiKeyKey); }
void AppSettings::setFreesoundApiKey (const juce::String& key) { setSecret (freesoundApiKeyKey, key); }
} // namespace kavrodaw
