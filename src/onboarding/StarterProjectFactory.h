#pragma once

#include "model/Project.h"

#include <memory>

namespace kavrodaw::onboarding::starter
{
/** The beat-making project the first launch opens instead of an empty one:
    "Starter" at 150 BPM in E minor, five instrument tracks on the stock
    instruments, a vocal track, and a compressor and reverb on the master bus.
    Message thread. */
class StarterProjectFactory final
{
public:
    /** Never null; an unknown stock plug-in only leaves its slot empty. Comes back clean. */
    static std::unique_ptr<model::Project> createStarterProject();

    /** A stock plug-in slot with no saved data (the instrument's initial patch),
        or null (logged) for an identifier that is not a stock plug-in. */
    static std::unique_ptr<model::PluginState> makeStockPluginState (const juce::String& identifier,
                                                                     const juce::String& displayName);

private:
    StarterProjectFactory() = delete;
};

/** One entry point per starter instrument track, called once its instrument is set.
    No presets ship yet: each says so in the log and leaves the track as it is. */
class StarterPresets final
{
public:
    static void programKickTrack (model::Track& track);
    static void programHatsTrack (model::Track& track);
    static void programReeseBassTrack (model::Track& track);
    static void programLeadTrack (model::Track& track);
    static void programPadTrack (model::Track& track);

private:
    StarterPresets() = delete;
};
} // namespace kavrodaw::onboarding::starter
