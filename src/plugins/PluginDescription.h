#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::plugins
{
/** The system's own plug-in category: 0 EQ to 17 Analyzer, 18 for anything else. */
enum class PluginCategory : int
{
    EQ = 0,
    Compressor,
    Limiter,
    Gate,
    DeEsser,
    Reverb,
    Delay,
    Chorus,
    Flanger,
    Phaser,
    Distortion,
    Saturation,
    PitchCorrection,
    Synth,
    Sampler,
    DrumMachine,
    Utility,
    Analyzer,
    Other
};

/** The catalogue's record of one plug-in type: the framework's description plus
    the system's category and the blacklisted mark. Passed wherever a
    juce::PluginDescription is expected; only the framework's part is used there.
*/
struct PluginDescription : public juce::PluginDescription
{
    PluginDescription() = default;

    explicit PluginDescription (const juce::PluginDescription& other,
                                PluginCategory category = PluginCategory::Other,
                                bool isBlacklisted = false)
        : juce::PluginDescription (other), categoryEnum (category), blacklisted (isBlacklisted)
    {
    }

    PluginCategory categoryEnum = PluginCategory::Other;
    bool blacklisted = false;

    JUCE_LEAK_DETECTOR (PluginDescription)
};
} // namespace kavrodaw::plugins
