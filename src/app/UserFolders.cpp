#include "app/UserFolders.h"

#include <cstdlib>

namespace kavrodaw
{
juce::File userConfigFolderFor (const char* xdgConfigHome, const juce::File& home)
{
    if (xdgConfigHome != nullptr)
    {
        // Only a path from the root counts; JUCE alone would also take "~/..." as absolute.
        const auto value = juce::String::fromUTF8 (xdgConfigHome);
        if (value.startsWithChar ('/'))
            return juce::File (value);
    }
    return home.getChildFile (".config");
}

juce::File userConfigFolder()
{
    return userConfigFolderFor (std::getenv ("XDG_CONFIG_HOME"),
                                juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

juce::File kavroConfigFolder()
{
    return userConfigFolder().getChildFile ("Kavro");
}
} // namespace kavrodaw
