#pragma once

namespace kavrodaw::spatial
{
/** Where the analysis frames read the master output levels: the owner's view of the
    engine's meters. Called from the analysis thread; an implementation reads values
    the audio thread writes as relaxed atomics, without locking or allocating.
    Channel 0 is the left channel, any other value the right.
*/
class LevelSource
{
public:
    virtual ~LevelSource() = default;
    virtual float getPeakLevel (int channel) const noexcept = 0;
    virtual float getRmsLevel (int channel) const noexcept = 0;
};
} // namespace kavrodaw::spatial
