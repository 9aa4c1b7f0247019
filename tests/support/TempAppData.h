#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::test
{
/** A unique temporary folder that stands in for the user's home and config
    folders while it lives: HOME and XDG_CONFIG_HOME point into it and secrets go to the file store, so
    everything that resolves the application-data folder lands there. The old
    values come back and the folder is deleted when this goes out of scope.
*/
class TempAppData final
{
public:
    TempAppData();
    ~TempAppData();

    juce::File getRoot() const { return root; }

    /** The folder "Kavro" inside the per-user application-data folder. */
    juce::File getKavroFolder() const;

private:
    juce::File root;
    juce::String oldHome, oldXdgConfig, oldSecretStore;
    bool hadHome = false, hadXdgConfig = false, hadSecretStore = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempAppData)
};
} // namespace kavrodaw::test
