#pragma once

#include "model/TimeRange.h"

#include <juce_data_structures/juce_data_structures.h>

namespace kavrodaw::model
{
enum class TransportMode : int
{
    stopped = 0,
    playing = 1,
    recording = 2,
    paused = 3
};

/** Loop and punch behaviour. 0 is the normal mode; 1 to 4 differ only in the
    bound at which they loop and whether they punch in or out. */
enum class LoopMode : int
{
    normal = 0,
    loopAtEnd = 1,             // loops at the loop end
    loopAtPunchInPunchIn = 2,  // loops at the punch-in point and punches in
    loopAtEndPunchOut = 3,     // loops at the loop end and punches out
    loopAtPunchOut = 4         // loops at the punch-out point
};

/** The transport's part of the document: mode, playhead, loop and punch ranges,
    metronome and count-in. A plain value; message thread only. */
class TransportState final
{
public:
    TransportState() = default;

    [[nodiscard]] TransportMode getMode() const noexcept { return mode; }
    void setMode (TransportMode m) noexcept { mode = m; }

    [[nodiscard]] double getPositionBeats() const noexcept { return positionBeats; }
    void setPositionBeats (double beats) noexcept;
    void setPosition (double beats) noexcept { setPositionBeats (beats); }
    [[nodiscard]] double getPositionSeconds() const noexcept { return positionSeconds; }
    void setPositionSeconds (double seconds, double sampleRate) noexcept;
    void updatePositionSeconds (double) noexcept {}

    [[nodiscard]] bool isLooping() const noexcept { return looping; }
    void setLooping (bool shouldLoopRange) noexcept { looping = shouldLoopRange; }
    [[nodiscard]] LoopMode getLoopMode() const noexcept { return loopMode; }
    void setLoopMode (LoopMode m) noexcept { loopMode = m; }
    [[nodiscard]] double getLoopStartBeat() const noexcept { return loopStartBeat; }
    void setLoopStartBeat (double b) noexcept { loopStartBeat = b; }
    [[nodiscard]] double getLoopEndBeat() const noexcept { return loopEndBeat; }
    void setLoopEndBeat (double b) noexcept { loopEndBeat = b; }

    [[nodiscard]] bool isPunchEnabled() const noexcept { return punchEnabled; }
    void setPunchEnabled (bool e) noexcept { punchEnabled = e; }
    [[nodiscard]] double getPunchInBeat() const noexcept { return punchInBeat; }
    void setPunchInBeat (double b) noexcept { punchInBeat = b; }
    [[nodiscard]] double getPunchOutBeat() const noexcept { return punchOutBeat; }
    void setPunchOutBeat (double b) noexcept { punchOutBeat = b; }

    [[nodiscard]] bool isMetronomeEnabled() const noexcept { return metronomeEnabled; }
    void setMetronomeEnabled (bool e) noexcept { metronomeEnabled = e; }
    [[nodiscard]] int getCountInBars() const noexcept { return countInBars; }
    void setCountInBars (int bars) noexcept { countInBars = bars; }
    [[nodiscard]] bool isCountingIn() const noexcept { return countingIn; }
    [[nodiscard]] double getCountInStartBeat() const noexcept { return countInStartBeat; }

    [[nodiscard]] TimeRange getLoopRange() const noexcept;
    void setLoopRange (const TimeRange& range) noexcept;
    [[nodiscard]] bool isInLoopRange (double beat) const noexcept;
    [[nodiscard]] TimeRange getPunchRange() const noexcept;
    void setPunchRange (const TimeRange& range) noexcept;
    [[nodiscard]] bool isInPunchRange (double beat) const noexcept;

    void start() noexcept;
    void stop() noexcept;
    void pause() noexcept;
    void record() noexcept;
    [[nodiscard]] bool canRecord() const noexcept { return mode != TransportMode::recording; }
    void togglePlayPause() noexcept;
    void setPlaying (bool shouldPlay) noexcept;
    void setRecording (bool shouldRecord) noexcept;
    [[nodiscard]] bool isPlaying() const noexcept { return mode == TransportMode::playing; }
    [[nodiscard]] bool isRecording() const noexcept { return mode == TransportMode::recording; }
    [[nodiscard]] bool isStopped() const noexcept { return mode == TransportMode::stopped; }
    [[nodiscard]] bool isPaused() const noexcept { return mode == TransportMode::paused; }
    [[nodiscard]] bool isActive() const noexcept { return isPlaying() || isRecording(); }

    void startCountIn() noexcept;
    void stopCountIn() noexcept { countingIn = false; }

    void rewind() noexcept;
    void fastForward() noexcept;
    void goToStart() noexcept;
    void goToEnd() noexcept;
    void goToLoopStart() noexcept;
    void goToLoopEnd() noexcept;

    [[nodiscard]] bool shouldLoop (double beat) const noexcept;
    [[nodiscard]] bool shouldPunchIn (double beat) const noexcept;
    [[nodiscard]] bool shouldPunchOut (double beat) const noexcept;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static TransportState fromValueTree (const juce::ValueTree& tree);

    bool operator== (const TransportState&) const = default;

private:
    TransportMode mode = TransportMode::stopped;
    double positionBeats = 0.0;
    double positionSeconds = 0.0;
    bool looping = false;
    LoopMode loopMode = LoopMode::normal;
    double loopStartBeat = 4.0;
    double loopEndBeat = 20.0;
    bool punchEnabled = false;
    double punchInBeat = 4.0;
    double punchOutBeat = 12.0;
    bool metronomeEnabled = false;
    int countInBars = 0;
    bool countingIn = false;
    double countInStartBeat = 0.0;

};
} // namespace kavrodaw::model
