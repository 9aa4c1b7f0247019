#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace kavrodaw::stems
{
/** Where the on-device inference runtime lives, whether it can be used, and
    installing a downloaded runtime archive.
*/
class OrtRuntimeManager final
{
public:
    struct RecommendedRuntime
    {
        std::string version;
        /** Empty: no archive with a known digest exists for this platform, so nothing is downloaded. */
        std::string url;
        std::uint64_t sizeBytes = 0;
    };

    /** Application data + "Kavro/ort_runtime"; not created. */
    static juce::File getRuntimeDirectory();

    /** Whether the runtime library can be opened (beside the executable, the build tree or the runtime folder). */
    static bool isAvailable();
    static bool ensureLoadable();
    static bool tryLoadLibrary();
    static void restoreDefaultDllSearchPath() {}

    static RecommendedRuntime getRecommendedRuntime();

    /** Installs the libraries and headers of a zip archive into the runtime folder (0700). */
    static bool installFromZip (const juce::File& archive);

private:
    OrtRuntimeManager() = delete;
};

/** The folder of separation models shipped with the application ("models" beside the executable). */
juce::File getBundledModelsDirectory();
} // namespace kavrodaw::stems
