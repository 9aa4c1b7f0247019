#pragma once

#include "engine/processors/MeterSet.h"

namespace kavrodaw
{
/** The pre- and post-fader meters of a mixer channel (a track or a bus) and what
    the views read of them. The channel's processor measures into them on the
    audio thread.
*/
class FaderMeters
{
public:
    float getPeakLevel (int channel) const noexcept { return postMeters.peak (channel); }
    float getRMSLevel (int channel) const noexcept { return postMeters.rms (channel); }
    float getPrePeakLevel (int channel) const noexcept { return preMeters.peak (channel); }
    float getPreRMSLevel (int channel) const noexcept { return preMeters.rms (channel); }
    float getMaxPeakLevel (int channel, bool preFader) const noexcept { return (preFader ? preMeters : postMeters).maxPeak (channel); }
    bool isClipped (int channel, bool preFader) const noexcept { return (preFader ? preMeters : postMeters).clipped (channel); }
    void resetMaxPeak() noexcept { preMeters.resetMaxPeak(); postMeters.resetMaxPeak(); }
    void clearClip() noexcept { preMeters.clearClip(); postMeters.clearClip(); }
    void resetMetering() noexcept { preMeters.resetLevels(); postMeters.resetLevels(); }
    /** See MeterSet::setQuiet. */
    void setMeteringQuiet (bool quiet) noexcept { preMeters.setQuiet (quiet); postMeters.setQuiet (quiet); }

protected:
    FaderMeters() = default;
    ~FaderMeters() = default;

    MeterSet postMeters, preMeters;
};
} // namespace kavrodaw
